/*
 * Reads integers, byte runs and terminated texts from one payload by moving a position forward.
 * Fixed-size reads ask Need first, which records a failure without moving. A failure does not
 * block later reads, so a caller may go on after one, but must look at each result or at Failed()
 * before using the values. The payload is borrowed: it has to outlive the reader and every span
 * taken from it.
 */
#include "session/wire/frame_reader.h"

#include <cstring>

bool TFrameReader::Need(size_t n) {
    // Compares n with what is left instead of adding it to Position, so a huge n cannot wrap
    // around. Position never passes Len, which keeps Remaining() from wrapping.
    if (n <= Remaining()) {
        return true;
    }
    Fail = true;
    return false;
}

bool TFrameReader::Seek(size_t pos) {
    // A position equal to Len is allowed and means the end.
    if (pos > Len) {
        Fail = true;
        return false;
    }
    Position = pos;
    return true;
}

bool TFrameReader::Skip(size_t n) {
    if (!Need(n)) {
        return false;
    }
    Position += n;
    return true;
}

bool TFrameReader::Peek(uint8_t& v) const {
    if (AtEnd()) {
        return false;
    }
    v = Data[Position];
    return true;
}

bool TFrameReader::U8(uint8_t& v) {
    if (!Need(1)) {
        return false;
    }
    v = Data[Position++];
    return true;
}

bool TFrameReader::U16BE(uint16_t& v) {
    if (!Need(2)) {
        return false;
    }
    v = static_cast<uint16_t>((Data[Position] << 8) | Data[Position + 1]);
    Position += 2;
    return true;
}

bool TFrameReader::U16LE(uint16_t& v) {
    if (!Need(2)) {
        return false;
    }
    v = static_cast<uint16_t>(Data[Position] | (Data[Position + 1] << 8));
    Position += 2;
    return true;
}

bool TFrameReader::U32BE(uint32_t& v) {
    if (!Need(4)) {
        return false;
    }
    const uint8_t* p = Data + Position;
    // The casts come before the shifts because a byte from 0x80 up, shifted by 24 as an int, would
    // reach the sign bit.
    v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    Position += 4;
    return true;
}

bool TFrameReader::U32LE(uint32_t& v) {
    if (!Need(4)) {
        return false;
    }
    const uint8_t* p = Data + Position;
    v = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    Position += 4;
    return true;
}

bool TFrameReader::Bytes(void* out, size_t n) {
    if (!Need(n)) {
        return false;
    }
    // The data pointer may be null for an empty payload, and memcpy must not be given null even
    // for zero bytes.
    if (n) {
        std::memcpy(out, Data + Position, n);
    }
    Position += n;
    return true;
}

bool TFrameReader::Bytes(size_t n, std::string& out) {
    if (!Need(n)) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(Data) + Position, n);
    Position += n;
    return true;
}

bool TFrameReader::Bytes(size_t n, std::span<const uint8_t>& out) {
    if (!Need(n)) {
        return false;
    }
    out = std::span<const uint8_t>(Data + Position, n);
    Position += n;
    return true;
}

// For the bytes 'a' 'b' FF 'c' the first call gives "ab" and Terminator, the second "c" and
// EndOfFrame. The result also tells an empty field (Terminator) from the end of the payload.
TFrameReader::TFieldEnd TFrameReader::Field(std::string& out, uint8_t term) {
    const uint8_t* start = Data + Position;
    size_t left = Remaining();
    const void* hit = left ? std::memchr(start, term, left) : nullptr;
    if (!hit) {
        out.assign(reinterpret_cast<const char*>(start), left);
        Position = Len;
        return TFieldEnd::EndOfFrame;
    }
    size_t n = static_cast<const uint8_t*>(hit) - start;
    out.assign(reinterpret_cast<const char*>(start), n);
    // The extra 1 steps over the terminator.
    Position += n + 1;
    return TFieldEnd::Terminator;
}

bool TFrameReader::TerminatedField(std::string& out, uint8_t term) {
    size_t left = Remaining();
    const uint8_t* start = Data + Position;
    // Looks for the terminator before calling Field, which would otherwise consume the rest of the
    // payload.
    if (!left || !std::memchr(start, term, left)) {
        out.clear();
        Fail = true;
        return false;
    }
    Field(out, term);
    return true;
}

std::string TFrameReader::Rest() {
    std::string s(reinterpret_cast<const char*>(Data) + Position, Remaining());
    Position = Len;
    return s;
}

std::span<const uint8_t> TFrameReader::RestSpan() {
    std::span<const uint8_t> s(Data + Position, Remaining());
    Position = Len;
    return s;
}
