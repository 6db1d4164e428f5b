/*
 * Builds and parses the shared desktop's datagrams and computes the sizes, intervals and
 * coordinates that go with them. Each reader checks length, type and session bytes before it takes
 * the fields, and gives an empty optional on a mismatch. Header chunks and their acknowledgements
 * carry a CRC16 in bytes 0 and 1, inputs a CRC-32 in bytes 3 to 6, while fragments carry no
 * checksum. TDatagramCipher works in place on a finished datagram, so it comes after a builder and
 * before a reader.
 */
#include "media/desktop_packets.h"

#include <algorithm>
#include <cmath>

#include "crypto/crc32.h"

namespace sd {

namespace {

void Put16(TBytes& out, uint16_t v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Crc16Right(std::span<const uint8_t> d) {
    TBytes copy(d.begin(), d.end());
    return CheckCrc16Field(copy.data(), copy.size(), 0);
}

}  // namespace

int FragmentCount(size_t n) {
    // With 540 bytes in fragment 1 and 542 in each later one, 540 bytes make 1 fragment, 541 and
    // 1082 make 2, and 1083 make 3.
    if (n == 0)
        return 0;
    if (n <= FirstFragmentData)
        return 1;
    return 1 + int((n - FirstFragmentData + FragmentData - 1) / FragmentData);
}

size_t FragmentOffset(uint16_t index) {
    // Fragment 2 starts at 540 and fragment 3 at 1082; index 0 would give 0 just like index 1, so
    // it has to be ruled out before.
    return index <= 1 ? 0 : FirstFragmentData + FragmentData * size_t(index - 2);
}

int ResendInterval(int frameRate, int roundTripMs) {
    // At 10 frames a second 400 / 10 is raised to 70 ms, at 2 it is 200; a round trip of 300 ms
    // lifts either to 360, and 800 is the ceiling. The clamp also keeps the divisor from being
    // zero.
    int r = std::max(70, 400 / ClampFrameRate(frameRate));
    const int fromTrip = int(int64_t(roundTripMs) * 12 / 10);
    if (fromTrip > r)
        r = fromTrip;
    return std::min(r, 800);
}

int CaptureDimension(int pixels) { return pixels <= 0 ? 0 : (pixels + 15) / 16 * 16; }

int PictureHeight(int h) {
    switch (h) {
        case 112:
            return 120;
        case 592:
            return 600;
        case 1050:
            return 1040;
        default:
            return h;
    }
}

int ClampFrameRate(int v) { return std::clamp(v, 2, 10); }
int ClampQuality(int v) { return std::clamp(v, 0, 12); }

TBytes BuildKeepAlive(TSessionId id, bool allowsControl, uint8_t random0, uint8_t random1) {
    return {random0, random1, tKeepAlive, id.S1, id.S2, uint8_t(allowsControl ? 1 : 0)};
}

std::vector<TBytes> BuildHeaderChunks(TSessionId id, std::span<const uint8_t> blob) {
    const size_t count = (blob.size() + ChunkData - 1) / ChunkData;
    if (count == 0 || count > MaxChunks)
        return {};
    std::vector<TBytes> out;
    for (size_t i = 0; i < count; ++i) {
        const auto part = blob.subspan(i * ChunkData, std::min(ChunkData, blob.size() - i * ChunkData));
        TBytes d{0, 0, tHeaderChunk, id.S1, id.S2, uint8_t(i), uint8_t(count)};
        d.insert(d.end(), part.begin(), part.end());
        // The checksum goes in last, once the body it covers is in place.
        StoreCrc16Field(d.data(), d.size(), 0);
        out.push_back(std::move(d));
    }
    return out;
}

TBytes BuildHeaderAck(TSessionId id, uint8_t index) {
    TBytes d{0, 0, tHeaderAck, id.S1, id.S2, index};
    StoreCrc16Field(d.data(), d.size(), 0);
    return d;
}

TBytes BuildFragment(uint16_t frame, TSessionId id, uint16_t index, uint16_t count,
                     std::span<const uint8_t> data) {
    TBytes d;
    Put16(d, frame);
    d.insert(d.end(), {tFragment, id.S1, id.S2});
    Put16(d, index);
    // The two bytes of the count are balanced by fragment 1 holding 540 data bytes instead of 542:
    // a full datagram is 549 bytes either way.
    if (index == 1)
        Put16(d, count);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

TBytes BuildFragmentAck(std::span<const uint8_t> fragment, uint16_t heldBelow) {
    // Takes frame number, session bytes and index from the fragment, which must hold at least
    // FragmentHead bytes.
    TBytes d(fragment.begin(), fragment.begin() + FragmentHead);
    d[2] = tFragmentAck;
    Put16(d, heldBelow);
    return d;
}

TBytes BuildResendRequest(std::span<const uint8_t> fragment, uint16_t wanted) {
    TBytes d(fragment.begin(), fragment.begin() + FragmentHead);
    d[2] = tResendRequest;
    d[5] = uint8_t(wanted & 0xFF);
    d[6] = uint8_t(wanted >> 8);
    return d;
}

TBytes BuildInput(uint16_t seq, TSessionId id, const TInput& in) {
    TBytes d(InputSize, 0);
    d[0] = uint8_t(seq & 0xFF);
    d[1] = uint8_t(seq >> 8);
    d[2] = tInput;
    d[7] = id.S1;
    d[8] = id.S2;
    d[9] = in.Command;
    if (in.Command == icMouse) {
        d[10] = in.Button;
        d[11] = in.Action;
        Put32(&d[12], uint32_t(in.X));
        Put32(&d[16], uint32_t(in.Y));
    } else if (in.Command == icKey) {
        d[10] = uint8_t(in.VirtualKey & 0xFF);
        d[11] = uint8_t(in.VirtualKey >> 8);
        d[12] = in.Modifiers;
    }
    // The CRC is computed while bytes 3 to 6 are still zero; ReadInput zeroes the same four bytes
    // in its copy to arrive at the same value.
    Put32(&d[3], CalcCRC32(d.data(), uint32_t(d.size())));
    return d;
}

TBytes BuildInputAck(uint16_t seq, TSessionId id, uint8_t command) {
    return {uint8_t(seq & 0xFF), uint8_t(seq >> 8), tInputAck, id.S1, id.S2, command};
}

std::optional<TInputPacket> ReadInput(std::span<const uint8_t> d, TSessionId id) {
    if (d.size() != InputSize || d[2] != tInput || d[7] != id.S1 || d[8] != id.S2)
        return std::nullopt;
    TInputPacket p;
    p.Seq = Get16(&d[0]);
    TBytes copy(d.begin(), d.end());
    std::fill_n(copy.begin() + 3, 4, 0);
    // A wrong CRC does not reject the packet; the caller must look at CrcRight before using Input.
    p.CrcRight = CalcCRC32(copy.data(), uint32_t(copy.size())) == Get32(&d[3]);
    p.Input.Command = d[9];
    if (d[9] == icMouse) {
        p.Input.Button = d[10];
        p.Input.Action = d[11];
        p.Input.X = int32_t(Get32(&d[12]));
        p.Input.Y = int32_t(Get32(&d[16]));
    } else if (d[9] == icKey) {
        p.Input.VirtualKey = Get16(&d[10]);
        p.Input.Modifiers = d[12];
    }
    return p;
}

std::optional<TFragment> ReadFragment(std::span<const uint8_t> d, TSessionId id) {
    if (d.size() < FragmentHead || d[2] != tFragment || d[3] != id.S1 || d[4] != id.S2)
        return std::nullopt;
    TFragment f;
    f.Frame = Get16(&d[0]);
    f.Index = Get16(&d[5]);
    if (f.Index == 0)
        return std::nullopt;
    if (f.Index == 1) {
        if (d.size() < FirstFragmentHead)
            return std::nullopt;
        f.Count = Get16(&d[7]);
        // Data is a view into d, valid only while the datagram's buffer lives; Count is passed on
        // unchecked.
        f.Data = d.subspan(FirstFragmentHead);
    } else {
        f.Data = d.subspan(FragmentHead);
    }
    return f;
}

std::optional<TChunk> ReadHeaderChunk(std::span<const uint8_t> d, TSessionId id) {
    if (d.size() < ChunkHead || d.size() > ChunkHead + ChunkData || d[2] != tHeaderChunk ||
        d[3] != id.S1 || d[4] != id.S2)
        return std::nullopt;
    const uint8_t index = d[5], count = d[6];
    if (count == 0 || count > MaxChunks || index >= count || !Crc16Right(d))
        return std::nullopt;
    return TChunk{index, count, d.subspan(ChunkHead)};
}

std::optional<uint8_t> ReadHeaderAck(std::span<const uint8_t> d, TSessionId id) {
    if (d.size() != 6 || d[2] != tHeaderAck || d[3] != id.S1 || d[4] != id.S2 || !Crc16Right(d))
        return std::nullopt;
    return d[5];
}

TPoint MapMouse(TPoint c, int controlW, int controlH, int remoteW, int remoteH, bool stretched) {
    if (!stretched || controlW <= 0 || controlH <= 0 || remoteW <= 0 || remoteH <= 0)
        return c;
    // A 1920 x 1080 picture in an 800 x 600 control has the ratios 2.4 and 1.8, so d is 2.4, the
    // picture is 450 high and the margin 75; the point (400, 300) maps to (960, 540). A point in a
    // margin gives a coordinate outside the picture, which is not clamped here.
    double x = c.X, y = c.Y, d;
    // Wider in proportion than the control: full width, margins above and below.
    if (double(remoteW) / controlW > double(remoteH) / controlH) {
        d = double(remoteW) / controlW;
        y -= (controlH - std::lround(remoteH / d)) / 2;
    } else {
        d = double(remoteH) / controlH;
        x -= (controlW - std::lround(remoteW / d)) / 2;
    }
    return {int32_t(std::lround(x * d)), int32_t(std::lround(y * d))};
}

TDatagramCipher::TDatagramCipher(std::span<const uint8_t, 32> key, std::span<const uint8_t, 16> iv)
    : Cipher(BlockCipherKind::Twofish256, key.data(), key.size()) {
    std::copy(iv.begin(), iv.end(), IV.begin());
    Cipher.SetIV(IV.data());
}

void TDatagramCipher::Encrypt(std::span<uint8_t> d) {
    // Starting each datagram from the same IV lets it be deciphered even when the one before it
    // was lost or came out of order.
    Cipher.SetIV(IV.data());
    Cipher.Encrypt(d.data(), d.size());
}

void TDatagramCipher::Decrypt(std::span<uint8_t> d) {
    Cipher.SetIV(IV.data());
    Cipher.Decrypt(d.data(), d.size());
}

}  // namespace sd
