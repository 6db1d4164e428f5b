/*
 * Builds and parses the frames that offer, accept, refuse and end a shared desktop. AppendHead
 * writes the five leading bytes common to all of them, and each parser reads those offsets back
 * after checking the code and the size, exactly for fixed messages and within bounds for those
 * with an address list. Received address texts are filtered through NumericIPv4, while the
 * builders write what they are given. No state is kept, so the functions may be called in any
 * order.
 */
#include "session/wire/desktop_frames.h"

#include <algorithm>

#include "session/wire/message_codes.h"

namespace desktopframes {

namespace {

constexpr uint8_t TextEnd = 0xFF;

void AppendHead(TBytes& out, uint8_t code, uint8_t sender, uint8_t peer, TDesktopId id) {
    out.insert(out.end(), {code, sender, peer, id.S1, id.S2});
}

}  // namespace

bool IsDesktopCode(uint8_t code) {
    return code == mcDesktopOffer || code == mcDesktopAccept || code == mcDesktopEndpoints ||
           code == mcDesktopRefused || code == mcDesktopEnded;
}

bool NumericIPv4(std::string_view text) {
    if (text.empty() || text.size() > MaxAddressLength)
        return false;
    int dots = 0, digits = 0, value = 0;
    for (char c : text) {
        if (c == '.') {
            // Catches a leading dot and two dots in a row; an empty last part is caught by the
            // final test.
            if (digits == 0)
                return false;
            ++dots;
            digits = value = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Tested after every digit, so value never grows past 2559 and cannot overflow.
            if (++digits > 3 || value > 255)
                return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

void AppendAddresses(TBytes& out, const TAddressList& list) {
    for (const std::string& a : list.Addresses) {
        out.insert(out.end(), a.begin(), a.end());
        out.push_back(TextEnd);
    }
    out.push_back(0);
    out.push_back(uint8_t(list.Port >> 8));
    out.push_back(uint8_t(list.Port & 0xFF));
}

std::optional<TAddressList> ParseAddresses(std::span<const uint8_t> data) {
    TAddressList list;
    std::string cur;
    bool tooLong = false;
    size_t pos = 0;
    for (; pos < data.size() && data[pos] != 0; ++pos) {
        if (data[pos] == TextEnd) {
            // A text that fails here is dropped without failing the list, as is each one after the
            // first MaxAddresses good ones.
            if (!tooLong && NumericIPv4(cur) && list.Addresses.size() < MaxAddresses)
                list.Addresses.push_back(cur);
            cur.clear();
            tooLong = false;
        } else if (cur.size() < MaxAddressLength) {
            cur.push_back(char(data[pos]));
        } else {
            // Remembers that the text went past 15 characters. Without it "255.255.255.2550" would
            // be cut to its first 15 and pass as a valid address.
            tooLong = true;
        }
    }
    // pos stands on the 0 byte, which must be followed by two port bytes. Text before the 0
    // without its own 0xFF is dropped, not treated as a failure.
    if (pos + 3 > data.size())
        return std::nullopt;
    list.Port = uint16_t((data[pos + 1] << 8) | data[pos + 2]);
    return list;
}

TBytes BuildNotice(const TNotice& n) {
    TBytes out;
    AppendHead(out, n.Code, n.SenderId, n.PeerId, n.Id);
    return out;
}

std::optional<TNotice> ParseNotice(std::span<const uint8_t> f) {
    if (f.size() != NoticeSize || (f[0] != mcDesktopOffer && f[0] != mcDesktopEnded))
        return std::nullopt;
    return TNotice{f[0], f[1], f[2], {f[3], f[4]}};
}

TBytes BuildRefused(const TRefused& r) {
    TBytes out;
    AppendHead(out, mcDesktopRefused, r.SenderId, r.PeerId, r.Id);
    out.push_back(r.Reason);
    return out;
}

std::optional<TRefused> ParseRefused(std::span<const uint8_t> f) {
    if (f.size() != RefusedSize || f[0] != mcDesktopRefused)
        return std::nullopt;
    // The reason is passed on as received, so it may be a value other than the two named ones.
    return TRefused{f[1], f[2], {f[3], f[4]}, f[5]};
}

TBytes BuildAccept(const TAccept& a) {
    TBytes out;
    AppendHead(out, mcDesktopAccept, a.ViewerId, a.SharerId, a.Id);
    out.insert(out.end(), a.Key.begin(), a.Key.end());
    out.insert(out.end(), a.IV.begin(), a.IV.end());
    AppendAddresses(out, a.Local);
    return out;
}

std::optional<TAccept> ParseAccept(std::span<const uint8_t> f) {
    // Allows 56 to 568 bytes. The lower bound has to be tested before the fixed-offset copies and
    // the subspan below.
    if (f.size() < AcceptFixed + 3 || f.size() > MaxAccept || f[0] != mcDesktopAccept)
        return std::nullopt;
    auto list = ParseAddresses(f.subspan(AcceptFixed));
    if (!list)
        return std::nullopt;
    TAccept a;
    a.ViewerId = f[1];
    a.SharerId = f[2];
    a.Id = {f[3], f[4]};
    std::copy_n(f.begin() + 5, KeySize, a.Key.begin());
    std::copy_n(f.begin() + 5 + KeySize, IVSize, a.IV.begin());
    a.Local = std::move(*list);
    return a;
}

TBytes BuildEndpoints(const TEndpoints& e) {
    TBytes out;
    AppendHead(out, mcDesktopEndpoints, e.SharerId, e.ViewerId, e.Id);
    AppendAddresses(out, e.Local);
    return out;
}

std::optional<TEndpoints> ParseEndpoints(std::span<const uint8_t> f) {
    // Allows 8 to 520 bytes: the head, up to 512 bytes of addresses, the 0 and the port.
    if (f.size() < 5 + 3 || f.size() > MaxEndpoints || f[0] != mcDesktopEndpoints)
        return std::nullopt;
    auto list = ParseAddresses(f.subspan(5));
    if (!list)
        return std::nullopt;
    return TEndpoints{f[1], f[2], {f[3], f[4]}, std::move(*list)};
}

}  // namespace desktopframes
