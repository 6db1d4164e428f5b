/*
 * Checks CalcCRC32 against fixed values and a slow bitwise reference, then the 32-bit and 16-bit
 * checksum fields kept inside a datagram. The field tests store a checksum at a given position,
 * check it, and then damage the datagram or move the field out of range. Both field forms go
 * through one table of function pointers, so they face the same cases.
 */
#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Bit-by-bit reference: reflected polynomial 0xEDB88320, start 0, no final inversion.
uint32_t BitwiseCrc(const uint8_t* p, size_t len) {
    // With a zero start and no inversion, leading zero bytes do not change the result, and empty
    // input gives 0.
    uint32_t r = 0;
    for (size_t i = 0; i < len; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k) {
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        }
    }
    return r;
}

uint32_t Crc(const std::string& s) {
    return CalcCRC32(s.data(), uint32_t(s.size()));
}

TEST(Crc32, CheckValues) {
    EXPECT_EQ(Crc("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(Crc("abc"), 0xCA6598D0u);
    EXPECT_EQ(CalcCRC32(nullptr, 0), 0u);
    EXPECT_EQ(Crc(std::string(1, '\x01')), 0x77073096u);  // table entry 1
}

TEST(Crc32, MatchesBitwiseReferenceForEveryTailLength) {
    std::vector<uint8_t> buf(300);
    for (size_t i = 0; i < buf.size(); ++i) {
        buf[i] = uint8_t(i * 37 + 11);
    }
    // Lengths 0..3 run the byte loop only; the rest mix groups of four and a tail.
    for (size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 64, 65, 255, 299, 300}) {
        EXPECT_EQ(CalcCRC32(buf.data(), uint32_t(len)), BitwiseCrc(buf.data(), len))
            << "length " << len;
    }
    // Misaligned start.
    EXPECT_EQ(CalcCRC32(buf.data() + 1, 17), BitwiseCrc(buf.data() + 1, 17));
}

std::vector<uint8_t> SampleDatagram() {
    std::vector<uint8_t> d(24);
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = uint8_t(0xA5 ^ (i * 29));
    }
    return d;
}

// store and check take the data, its length and the field position. check needs writable data
// because it zeroes the field.
struct FieldForm {
    const char* name;
    size_t width;
    void (*store)(uint8_t*, size_t, size_t);
    bool (*check)(uint8_t*, size_t, size_t);
};

const FieldForm kForms[] = {
    {"32-bit", 4, StoreCrc32Field, CheckCrc32Field},
    {"16-bit", 2, StoreCrc16Field, CheckCrc16Field},
};

TEST(Crc32Field, StoredLayout) {
    auto d = SampleDatagram();
    // The checksum covers the datagram with its own field set to zero, hence the zeroed copy
    // below.
    StoreCrc32Field(d.data(), d.size(), 4);
    auto zeroed = SampleDatagram();
    std::memset(zeroed.data() + 4, 0, 4);
    uint32_t crc = CalcCRC32(zeroed.data(), uint32_t(zeroed.size()));
    EXPECT_EQ(d[4], uint8_t(crc));
    EXPECT_EQ(d[7], uint8_t(crc >> 24));

    d = SampleDatagram();
    StoreCrc16Field(d.data(), d.size(), 1);
    zeroed = SampleDatagram();
    zeroed[1] = zeroed[2] = 0;
    crc = CalcCRC32(zeroed.data(), uint32_t(zeroed.size()));
    // The short form keeps the middle 16 bits, high byte first. A CRC of 0x12345678 is stored as
    // 34 56, while the 32-bit form begins with 78 and ends with 12.
    EXPECT_EQ(d[1], uint8_t(crc >> 16));
    EXPECT_EQ(d[2], uint8_t(crc >> 8));
}

TEST(Crc32Field, AcceptsGoodDatagramAndRejectsEveryOneBitChange) {
    for (const auto& form : kForms) {
        // The start, an odd offset inside, and the last place where the field still fits: 20 or
        // 22.
        for (size_t pos : {size_t(0), size_t(5), size_t(24) - form.width}) {
            auto good = SampleDatagram();
            form.store(good.data(), good.size(), pos);

            // check clears the field, so it gets a copy and good stays intact for the bit flips.
            auto copy = good;
            EXPECT_TRUE(form.check(copy.data(), copy.size(), pos)) << form.name << " @" << pos;
            for (size_t k = 0; k < form.width; ++k) {
                EXPECT_EQ(copy[pos + k], 0) << "field left zeroed";
            }

            for (size_t bit = 0; bit < good.size() * 8; ++bit) {
                auto bad = good;
                bad[bit / 8] ^= uint8_t(1u << (bit % 8));
                EXPECT_FALSE(form.check(bad.data(), bad.size(), pos))
                    << form.name << " field @" << pos << ", bit " << bit;
            }
        }
    }
}

TEST(Crc32Field, FieldOutsideDatagram) {
    for (const auto& form : kForms) {
        auto d = SampleDatagram();
        // The first position that no longer fits: 21 for four bytes, 23 for two. With SIZE_MAX,
        // adding the width would wrap round to a small number, so a plain sum would not catch it.
        const size_t past = d.size() - form.width + 1;
        EXPECT_THROW(form.store(d.data(), d.size(), past), std::out_of_range) << form.name;
        EXPECT_THROW(form.store(d.data(), d.size(), SIZE_MAX), std::out_of_range);
        EXPECT_FALSE(form.check(d.data(), d.size(), past)) << form.name;
        EXPECT_FALSE(form.check(d.data(), d.size(), SIZE_MAX));
        EXPECT_EQ(d, SampleDatagram()) << "nothing written";
    }
}

}  // namespace
