// Layouts of the session messages that offer, accept, refuse and end a shared desktop. Byte 0
// is the code, byte 1 the sender's session id, byte 2 the peer's, bytes 3 and 4 the session id
// the sharer drew. Address lists are texts each ended by 0xFF, then 0, then the UDP port, high
// byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktopframes {

using TBytes = std::vector<uint8_t>;

struct TDesktopId {
    uint8_t S1 = 0, S2 = 0;
    bool operator==(const TDesktopId&) const = default;
};

bool IsDesktopCode(uint8_t code);

constexpr size_t KeySize = 32;
constexpr size_t IVSize = 16;
constexpr size_t AcceptFixed = 5 + KeySize + IVSize;  // code, two ids, session id, key, IV
constexpr size_t NoticeSize = 5;                      // offer, end notice
constexpr size_t RefusedSize = 6;
// Bounds on a received address list: the interfaces of one machine.
constexpr size_t MaxAddressBytes = 512;
constexpr size_t MaxAddresses = 16;
constexpr size_t MaxAddressLength = 15;  // "255.255.255.255"
constexpr size_t MaxAccept = AcceptFixed + MaxAddressBytes + 3;
constexpr size_t MaxEndpoints = 5 + MaxAddressBytes + 3;

// Refusal reasons.
constexpr uint8_t RefusedBusy = 1;
constexpr uint8_t RefusedNotContact = 2;

// Dotted numeric IPv4 text ("a.b.c.d", each 0..255, at most three digits); names never pass.
bool NumericIPv4(std::string_view text);

struct TAddressList {
    std::vector<std::string> Addresses;
    uint16_t Port = 0;
};
// Appends the list as given (every address, then 0 and the port).
void AppendAddresses(TBytes& out, const TAddressList& list);
// Reads a list from the start of data. Texts that are not numeric IPv4 addresses are dropped,
// at most MaxAddresses are kept; a missing 0 byte or port gives nothing.
std::optional<TAddressList> ParseAddresses(std::span<const uint8_t> data);

// mcDesktopOffer and mcDesktopEnded: [code][sender][peer][S1][S2].
struct TNotice {
    uint8_t Code = 0;
    uint8_t SenderId = 0, PeerId = 0;
    TDesktopId Id;
};
TBytes BuildNotice(const TNotice& n);
// Exactly 5 bytes of one of the two codes.
std::optional<TNotice> ParseNotice(std::span<const uint8_t> frame);

// mcDesktopRefused: the notice and the reason byte.
struct TRefused {
    uint8_t SenderId = 0, PeerId = 0;
    TDesktopId Id;
    uint8_t Reason = RefusedBusy;
};
TBytes BuildRefused(const TRefused& r);
std::optional<TRefused> ParseRefused(std::span<const uint8_t> frame);

// mcDesktopAccept (viewer to sharer): key, IV and the viewer's addresses.
struct TAccept {
    uint8_t ViewerId = 0, SharerId = 0;
    TDesktopId Id;
    std::array<uint8_t, KeySize> Key{};
    std::array<uint8_t, IVSize> IV{};
    TAddressList Local;
};
TBytes BuildAccept(const TAccept& a);
// Shorter than the fixed part plus the port, longer than MaxAccept or with a broken list:
// nothing.
std::optional<TAccept> ParseAccept(std::span<const uint8_t> frame);

// mcDesktopEndpoints (sharer to viewer): the sharer's addresses.
struct TEndpoints {
    uint8_t SharerId = 0, ViewerId = 0;
    TDesktopId Id;
    TAddressList Local;
};
TBytes BuildEndpoints(const TEndpoints& e);
std::optional<TEndpoints> ParseEndpoints(std::span<const uint8_t> frame);

}  // namespace desktopframes
