// Requests and replies of the server's HTTP relay for transfers that find no direct path:
// the body of each POST is [token 16][command][flag][data]; the reply's first byte its code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/transfer_messages.h"

enum : uint8_t {
    hrPut = 17,
    hrSenderPoll = 21,
    hrReady = 22,
    hrWait = 23,
    hrGet = 37,
    hrData = 38,
    hrNoData = 39,
    hrClose = 48,
};
enum : uint8_t { hrFlagMore = 1, hrFlagLast = 2 };

constexpr size_t RelayChunkSize = 262144;
using TRelayToken = std::array<uint8_t, 16>;

// MD5 over the upper-cased sender login, the upper-cased receiver login, id high, id low.
// Callers pass the bare logins (never an alias), so that both ends draw the same token.
TRelayToken RelayToken(const std::string& senderLogin, const std::string& receiverLogin,
                       TTransferId id);
// The login of a shown peer name "alias (login)"; a name without brackets is the login.
std::string BareLogin(const std::string& peerName);

TTransferBytes BuildRelayRequest(const TRelayToken& token, uint8_t command);
TTransferBytes BuildRelayPut(const TRelayToken& token, bool last, const uint8_t* data,
                             size_t len);
// The 18 bytes before the data of an hrPut: token, command, flag.
constexpr size_t RelayPutHeaderSize = 18;
void WriteRelayPutHeader(uint8_t* p, const TRelayToken& token, bool last);

struct TRelayRequest {
    TRelayToken Token{};
    uint8_t Command = 0;
    uint8_t Flag = 0;               // hrPut only
    std::vector<uint8_t> Data;      // hrPut only
};
// A known command of the right length (hrPut: flag 1 or 2, at most one chunk of data).
std::optional<TRelayRequest> ParseRelayRequest(const uint8_t* p, size_t len);
