// Session messages of file transfer: the offer, the acceptance, the endpoints answer, the
// refusal, the not-allowed notice and the cancel notice. Layouts both ways; parsers check
// every length and refuse what cannot be read safely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TTransferBytes = std::vector<uint8_t>;
using TTransferKey = std::array<uint8_t, 32>;
using TTransferIV = std::array<uint8_t, 16>;

// Sizes are carried in 40 bits: 2^40 and above cannot be offered.
constexpr int64_t MaxOfferSize = (int64_t(1) << 40) - 1;
// Peer address lists are cut to this many entries; longer texts than this are dropped.
constexpr size_t MaxPeerAddresses = 16;
constexpr size_t MaxPeerAddressLength = 15;  // "255.255.255.255"
// The window byte the receiver always sends: (63 + 1) * 32 = 2048 blocks.
constexpr uint8_t ReceiverWindowByte = 63;
constexpr int DefaultWindowBlocks = 256;

struct TTransferId {
    uint8_t Hi = 0, Lo = 0;
    bool operator==(const TTransferId&) const = default;
    int Index() const { return Hi * 256 + Lo; }
};

struct TFileOffer {
    uint8_t SenderId = 0;
    uint8_t ReceiverId = 0;
    TTransferId Id;
    int64_t Size = 0;
    TTransferKey Key{};
    TTransferIV IV{};
    std::string FileName;  // 8-bit wire text, as sent (not yet made safe)
};
// Empty when the size is negative or above MaxOfferSize.
TTransferBytes BuildFileOffer(const TFileOffer& o);
// At least 58 bytes with code 0x82.
std::optional<TFileOffer> ParseFileOffer(const uint8_t* p, size_t len);

// The address list of an acceptance or of the endpoints answer.
struct TEndpointList {
    std::vector<std::string> Addresses;
    uint16_t Port = 0;
    std::optional<uint8_t> WindowByte;  // absent in acceptances of older peers
};
// Window in blocks from the window byte: (w + 1) * 32; 0 when absent (the threads use 256).
int WindowBlocksOf(const std::optional<uint8_t>& windowByte);
// The window byte answered: blocks / 32 - 1, blocks 0 counting as 256.
uint8_t WindowByteOf(int windowBlocks);
// Local addresses as sent: with skipHamachi those beginning "5." are left out.
std::vector<std::string> AnnouncedAddresses(const std::vector<std::string>& local,
                                            bool skipHamachi);

struct TFileAccept {
    uint8_t ReceiverId = 0;
    uint8_t SenderId = 0;
    TTransferId Id;
    int64_t ResumeOffset = 0;
    std::optional<TEndpointList> Endpoints;  // absent when the frame ends after the offset
};
TTransferBytes BuildFileAccept(const TFileAccept& a);
std::optional<TFileAccept> ParseFileAccept(const uint8_t* p, size_t len);

struct TTransferEndpoints {
    uint8_t SenderId = 0;
    uint8_t ReceiverId = 0;
    TTransferId Id;
    TEndpointList Endpoints;
};
TTransferBytes BuildTransferEndpoints(const TTransferEndpoints& e);
std::optional<TTransferEndpoints> ParseTransferEndpoints(const uint8_t* p, size_t len);

// mcFileRefuse, mcFileNotAllowed and mcTransferCancel: [code][own][peer][hi][lo].
struct TTransferNotice {
    uint8_t Code = 0;
    uint8_t FromId = 0;
    uint8_t ToId = 0;
    TTransferId Id;
};
TTransferBytes BuildTransferNotice(uint8_t code, uint8_t own, uint8_t peer, TTransferId id);
// Exactly the code given and at least 5 bytes.
std::optional<TTransferNotice> ParseTransferNotice(uint8_t code, const uint8_t* p, size_t len);

// Reads the list from byte `at`: texts ended by 0xFF, then 0, port (high, low), optional window
// byte. Texts that are not dotted numeric IPv4 addresses are dropped; at most
// MaxPeerAddresses are kept. Empty when the 0 byte or the port is missing.
std::optional<TEndpointList> ParseEndpointList(const uint8_t* p, size_t len, size_t at);
void AppendEndpointList(TTransferBytes& out, const TEndpointList& e);
bool NumericIPv4(const std::string& text);
