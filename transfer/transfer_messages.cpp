/*
 * Turns file-transfer messages into bytes and back. Each frame starts with the same five bytes:
 * the code, the side sending the frame, the side it goes to, and the two id bytes. The parsers of
 * whole frames check the code and the least length before they read further, and return an empty
 * optional for a frame they cannot read. The acceptance and the endpoints answer share one writer
 * and one reader for their address lists.
 */
#include "transfer/transfer_messages.h"

#include <cstring>

#include "session/wire/message_codes.h"

namespace {

void AppendIdHeader(TTransferBytes& out, uint8_t code, uint8_t a, uint8_t b, TTransferId id) {
    out.insert(out.end(), {code, a, b, id.Hi, id.Lo});
}

}  // namespace

bool NumericIPv4(const std::string& text) {
    if (text.empty() || text.size() > MaxPeerAddressLength)
        return false;
    int parts = 0, digits = 0, value = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++parts;
            digits = value = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3)
                return false;
            value = value * 10 + (c - '0');
            if (value > 255)
                return false;
        } else {
            return false;
        }
    }
    // Three dots and a digit after the last one make four parts, so "1.2.3" and "1.2.3." both
    // fail.
    return parts == 3 && digits > 0;
}

TTransferBytes BuildFileOffer(const TFileOffer& o) {
    // A larger size would lose its top bits in the five size bytes. The caller sees this only as
    // an empty frame.
    if (o.Size < 0 || o.Size > MaxOfferSize)
        return {};
    TTransferBytes out;
    // 58 is the fixed part: 5 header bytes, 5 of size, 32 of key and 16 of IV. The name takes the
    // rest of the frame and has no length or end mark.
    out.reserve(58 + o.FileName.size());
    AppendIdHeader(out, mcFileOffer, o.SenderId, o.ReceiverId, o.Id);
    for (int shift = 32; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(o.Size >> shift));
    out.insert(out.end(), o.Key.begin(), o.Key.end());
    out.insert(out.end(), o.IV.begin(), o.IV.end());
    out.insert(out.end(), o.FileName.begin(), o.FileName.end());
    return out;
}

std::optional<TFileOffer> ParseFileOffer(const uint8_t* p, size_t len) {
    if (!p || len < 58 || p[0] != mcFileOffer)
        return std::nullopt;
    TFileOffer o;
    o.SenderId = p[1];
    o.ReceiverId = p[2];
    o.Id = {p[3], p[4]};
    // The size comes high byte first: 00 00 00 01 2C is 300.
    for (int i = 5; i < 10; ++i)
        o.Size = o.Size << 8 | p[i];
    std::memcpy(o.Key.data(), p + 10, 32);
    std::memcpy(o.IV.data(), p + 42, 16);
    o.FileName.assign(reinterpret_cast<const char*>(p + 58), len - 58);
    return o;
}

int WindowBlocksOf(const std::optional<uint8_t>& windowByte) {
    return windowByte ? (int(*windowByte) + 1) * 32 : 0;
}

uint8_t WindowByteOf(int windowBlocks) {
    if (windowBlocks <= 0)
        windowBlocks = DefaultWindowBlocks;
    // Counts that are not a multiple of 32 round down: 100 blocks give byte 2, which reads back as
    // 96. Below 32 the result would be -1 and is raised to 0; above 8192 it is held at 255.
    const int w = windowBlocks / 32 - 1;
    return static_cast<uint8_t>(w < 0 ? 0 : w > 255 ? 255 : w);
}

std::vector<std::string> AnnouncedAddresses(const std::vector<std::string>& local,
                                            bool skipHamachi) {
    std::vector<std::string> out;
    for (const auto& a : local) {
        if (skipHamachi && a.size() >= 2 && a[0] == '5' && a[1] == '.')
            continue;
        // 0xFF and 0 are the separators of the wire list, so an address holding one would break
        // the list apart.
        if (a.find('\xFF') != std::string::npos || a.find('\0') != std::string::npos)
            continue;
        out.push_back(a);
    }
    return out;
}

void AppendEndpointList(TTransferBytes& out, const TEndpointList& e) {
    for (const auto& a : e.Addresses) {
        if (a.empty() || a.find('\xFF') != std::string::npos || a.find('\0') != std::string::npos)
            continue;
        out.insert(out.end(), a.begin(), a.end());
        out.push_back(0xFF);
    }
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(e.Port >> 8));
    out.push_back(static_cast<uint8_t>(e.Port));
    if (e.WindowByte)
        out.push_back(*e.WindowByte);
}

std::optional<TEndpointList> ParseEndpointList(const uint8_t* p, size_t len, size_t at) {
    TEndpointList e;
    size_t i = at;
    std::string current;
    // Only a 0xFF completes a text; one cut off by the 0 byte is dropped.
    while (i < len && p[i] != 0) {
        if (p[i] == 0xFF) {
            if (NumericIPv4(current) && e.Addresses.size() < MaxPeerAddresses)
                e.Addresses.push_back(current);
            current.clear();
        } else if (current.size() <= MaxPeerAddressLength) {
            // The text may grow to 16 characters, one over the limit, so that an overlong one
            // fails NumericIPv4. Cutting it at 15 would turn "255.255.255.2551" into a valid
            // address.
            current.push_back(static_cast<char>(p[i]));
        }
        ++i;
    }
    // If the 0 byte never came, i equals len and this check fails as well.
    if (i + 3 > len)  // the 0 byte and the two port bytes
        return std::nullopt;
    e.Port = static_cast<uint16_t>(p[i + 1] << 8 | p[i + 2]);
    if (i + 3 < len)
        e.WindowByte = p[i + 3];
    return e;
}

TTransferBytes BuildFileAccept(const TFileAccept& a) {
    TTransferBytes out;
    AppendIdHeader(out, mcFileAccept, a.ReceiverId, a.SenderId, a.Id);
    const uint64_t offset = static_cast<uint64_t>(a.ResumeOffset);
    // Low byte first, unlike the size in the offer: 300 goes out as 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    if (a.Endpoints)
        AppendEndpointList(out, *a.Endpoints);
    return out;
}

std::optional<TFileAccept> ParseFileAccept(const uint8_t* p, size_t len) {
    if (!p || len < 13 || p[0] != mcFileAccept)
        return std::nullopt;
    TFileAccept a;
    // The first id is the side sending this frame, here the file's receiver, so the two ids stand
    // the other way round than in the offer.
    a.ReceiverId = p[1];
    a.SenderId = p[2];
    a.Id = {p[3], p[4]};
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i)
        offset = offset << 8 | p[5 + i];
    a.ResumeOffset = static_cast<int64_t>(offset);
    // Exactly 13 bytes is a valid acceptance without endpoints, but a list that is present and
    // unreadable rejects the whole frame.
    if (len > 13) {
        a.Endpoints = ParseEndpointList(p, len, 13);
        if (!a.Endpoints)
            return std::nullopt;
    }
    return a;
}

TTransferBytes BuildTransferEndpoints(const TTransferEndpoints& e) {
    TTransferBytes out;
    AppendIdHeader(out, mcTransferEndpoints, e.SenderId, e.ReceiverId, e.Id);
    AppendEndpointList(out, e.Endpoints);
    return out;
}

std::optional<TTransferEndpoints> ParseTransferEndpoints(const uint8_t* p, size_t len) {
    if (!p || len < 5 || p[0] != mcTransferEndpoints)
        return std::nullopt;
    auto list = ParseEndpointList(p, len, 5);
    if (!list)
        return std::nullopt;
    TTransferEndpoints e;
    e.SenderId = p[1];
    e.ReceiverId = p[2];
    e.Id = {p[3], p[4]};
    e.Endpoints = std::move(*list);
    return e;
}

TTransferBytes BuildTransferNotice(uint8_t code, uint8_t own, uint8_t peer, TTransferId id) {
    TTransferBytes out;
    AppendIdHeader(out, code, own, peer, id);
    return out;
}

std::optional<TTransferNotice> ParseTransferNotice(uint8_t code, const uint8_t* p, size_t len) {
    if (!p || len < 5 || p[0] != code)
        return std::nullopt;
    return TTransferNotice{code, p[1], p[2], {p[3], p[4]}};
}
