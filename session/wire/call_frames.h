// Layouts of the session messages that set up, refuse and end voice and video calls. Byte 0
// is the code; ids are session ids; a call is named by its two id bytes. Address lists are
// texts each ended by 0xFF, then a 0 byte, then the UDP port, high byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace callframes {

using TBytes = std::vector<uint8_t>;

struct TCallId {
    uint8_t Id1 = 0, Id2 = 0;
    bool operator==(const TCallId&) const = default;
};

// Voice and video share every layout; only the codes differ.
bool IsCallCode(uint8_t code);
bool IsVideoCode(uint8_t code);
// The voice or video twin of a voice code (mcCallInvite -> mcVideoInvite when video).
uint8_t CodeFor(uint8_t voiceCode, bool video);

constexpr size_t KeySize = 32;
constexpr size_t IVSize = 16;
constexpr size_t OfferFixed = 5 + KeySize + IVSize;  // code, two ids, call id, key, IV
// A bound on the address list (interfaces of one machine) the server also enforces.
constexpr size_t MaxAddressBytes = 512;

struct TAddressList {
    std::vector<std::string> Addresses;
    uint16_t Port = 0;
};
// Appends the list; addresses beginning with "5." are left out when skipHamachi.
void AppendAddresses(TBytes& out, const TAddressList& list, bool skipHamachi = false);
// Reads a list from the start of data. A text longer than the data or a missing port gives
// nothing. Bytes after the port are ignored.
std::optional<TAddressList> ParseAddresses(std::span<const uint8_t> data);

// mcCallInvite / mcVideoInvite.
struct TOffer {
    bool Video = false;
    uint8_t CallerId = 0, CalleeId = 0;
    TCallId Call;
    std::array<uint8_t, KeySize> Key{};
    // An offer of 53 bytes or fewer carries no IV and no addresses.
    bool HasIV = false;
    std::array<uint8_t, IVSize> IV{};
    TAddressList Local;
};
TBytes BuildOffer(const TOffer& offer, bool skipHamachi = false);
// Offers shorter than the key, of the wrong code or with a broken address list give nothing.
std::optional<TOffer> ParseOffer(std::span<const uint8_t> frame);

// mcCallAnswer / mcVideoAnswer.
struct TAnswer {
    bool Video = false;
    uint8_t AnsweringId = 0, PeerId = 0;
    TCallId Call;
    TAddressList Local;
};
TBytes BuildAnswer(const TAnswer& answer, bool skipHamachi = false);
std::optional<TAnswer> ParseAnswer(std::span<const uint8_t> frame);

// The five-byte messages: refused, busy, not in contacts, blocked, hang-up. mcVideoRefused may
// carry a reason byte, mcCallBlocked / mcVideoBlocked always do.
struct TShort {
    uint8_t Code = 0;
    uint8_t SenderId = 0, PeerId = 0;
    TCallId Call;
    std::optional<uint8_t> Reason;
};
bool IsShortCode(uint8_t code);
TBytes BuildShort(const TShort& m);
std::optional<TShort> ParseShort(std::span<const uint8_t> frame);

// Reasons of a received mcVideoRefused.
constexpr uint8_t VideoRefusedNoDevice = 0xFF;
constexpr uint8_t VideoRefusedNoDirectPath = 0xFE;
// Reason of mcCallBlocked / mcVideoBlocked.
constexpr uint8_t BlockedByConnectivity = 1;

// A refusal always goes out as two frames: the refusal and its reason (busy or not in
// contacts), both 5 bytes, addressed back to the caller with the call id as received.
enum class TRefusalReason { Busy, NotInContacts };
std::array<TBytes, 2> BuildRefusal(bool video, uint8_t ownId, uint8_t callerId, TCallId call,
                                   TRefusalReason reason);

// mcUnknownSender: [0x67][own][the sender id that is no contact].
TBytes BuildUnknownSender(uint8_t ownId, uint8_t senderId);

}  // namespace callframes
