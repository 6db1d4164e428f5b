/*
 * Computes a table-driven CRC-32 and uses it to write and verify checksum fields inside datagrams.
 * The table is built at compile time and the register then takes the buffer one byte at a time.
 * Store and Check both run over the whole datagram with the field's own bytes set to zero, so the
 * two sides hash the same content wherever the field lies. A Check whose field fits therefore
 * alters the buffer it is given.
 */
#include "crypto/crc32.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) {
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        }
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u);

inline uint32_t StepByte(uint32_t r, uint8_t b) {
    return (r >> 8) ^ kTable[(r ^ b) & 0xFF];
}

// Subtracts only once fieldPos is known to be within len, so a huge fieldPos cannot wrap: len 10,
// fieldPos 7, width 4 fails because 4 > 3.
bool FieldFits(size_t len, size_t fieldPos, size_t width) {
    return fieldPos <= len && width <= len - fieldPos;
}

}  // namespace

// Unrolled by four; the tail loop takes the last 0 to 3 bytes, and a length of 0 returns 0.
uint32_t CalcCRC32(const void* buf, uint32_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    uint32_t r = 0;
    for (uint32_t n = len / 4; n > 0; --n, p += 4) {
        r = StepByte(r, p[0]);
        r = StepByte(r, p[1]);
        r = StepByte(r, p[2]);
        r = StepByte(r, p[3]);
    }
    for (uint32_t n = len % 4; n > 0; --n, ++p) {
        r = StepByte(r, *p);
    }
    return r;
}

void StoreCrc32Field(uint8_t* datagram, size_t len, size_t fieldPos) {
    if (!FieldFits(len, fieldPos, 4) || len > UINT32_MAX) {
        throw std::out_of_range("checksum field outside the datagram");
    }
    std::memset(datagram + fieldPos, 0, 4);
    uint32_t crc = CalcCRC32(datagram, uint32_t(len));
    for (int i = 0; i < 4; ++i) {
        datagram[fieldPos + size_t(i)] = uint8_t(crc >> (8 * i));
    }
}

bool CheckCrc32Field(uint8_t* datagram, size_t len, size_t fieldPos) {
    if (!FieldFits(len, fieldPos, 4) || len > UINT32_MAX) {
        return false;
    }
    uint32_t got = 0;
    for (int i = 0; i < 4; ++i) {
        got |= uint32_t(datagram[fieldPos + size_t(i)]) << (8 * i);
    }
    std::memset(datagram + fieldPos, 0, 4);
    return CalcCRC32(datagram, uint32_t(len)) == got;
}

void StoreCrc16Field(uint8_t* datagram, size_t len, size_t fieldPos) {
    if (!FieldFits(len, fieldPos, 2) || len > UINT32_MAX) {
        throw std::out_of_range("checksum field outside the datagram");
    }
    datagram[fieldPos] = 0;
    datagram[fieldPos + 1] = 0;
    uint32_t crc = CalcCRC32(datagram, uint32_t(len));
    // A checksum of 0x12345678 is stored as 0x34, 0x56.
    datagram[fieldPos] = uint8_t(crc >> 16);
    datagram[fieldPos + 1] = uint8_t(crc >> 8);
}

bool CheckCrc16Field(uint8_t* datagram, size_t len, size_t fieldPos) {
    if (!FieldFits(len, fieldPos, 2) || len > UINT32_MAX) {
        return false;
    }
    uint8_t hi = datagram[fieldPos];
    uint8_t lo = datagram[fieldPos + 1];
    datagram[fieldPos] = 0;
    datagram[fieldPos + 1] = 0;
    uint32_t crc = CalcCRC32(datagram, uint32_t(len));
    return uint8_t(crc >> 16) == hi && uint8_t(crc >> 8) == lo;
}
