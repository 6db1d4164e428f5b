// Bounds-checked reading of one received payload. Offsets count from 0 (byte 0 = code).
// A read that does not fit leaves the position where it was, returns false and marks the
// reader failed (Failed() stays true); it never reads past the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TFrameReader {
public:
    TFrameReader(const uint8_t* data, size_t len) : Data(data), Len(data ? len : 0) {}
    explicit TFrameReader(std::span<const uint8_t> s) : TFrameReader(s.data(), s.size()) {}

    size_t Size() const { return Len; }
    size_t Pos() const { return Position; }
    size_t Remaining() const { return Len - Position; }
    bool AtEnd() const { return Position >= Len; }
    bool Failed() const { return Fail; }
    // True when n more bytes can be read (no state change).
    bool Has(size_t n) const { return n <= Remaining(); }

    bool Seek(size_t pos);  // absolute position, pos <= Size()
    bool Skip(size_t n);
    bool Peek(uint8_t& v) const;  // next byte without moving; does not mark failure

    bool U8(uint8_t& v);
    bool U16BE(uint16_t& v);
    bool U16LE(uint16_t& v);
    bool U32BE(uint32_t& v);
    bool U32LE(uint32_t& v);
    bool Bytes(void* out, size_t n);
    bool Bytes(size_t n, std::string& out);
    bool Bytes(size_t n, std::span<const uint8_t>& out);  // view into the payload

    // A text field ended by term (0xFF for most fields): the bytes up to the terminator, which
    // is consumed. Without a terminator the field runs to the end of the payload (ReadFFString
    // style): returns EndOfFrame with the rest in out. At the end, out is empty. Never fails.
    enum class TFieldEnd { Terminator, EndOfFrame };
    TFieldEnd Field(std::string& out, uint8_t term = 0xFF);
    // Same, but a missing terminator is a failure (nothing consumed, out emptied).
    bool TerminatedField(std::string& out, uint8_t term = 0xFF);

    // Everything from the position to the end; moves to the end.
    std::string Rest();
    std::span<const uint8_t> RestSpan();

private:
    bool Need(size_t n);

    const uint8_t* Data;
    size_t Len;
    size_t Position = 0;
    bool Fail = false;
};
