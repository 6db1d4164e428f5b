// Datagrams between the transfer engines: layouts, checksums, enciphering and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "transfer/transfer_datagrams.h"

namespace {

using TBytes = std::vector<uint8_t>;
constexpr TTransferId Id{0x12, 0x34};

// The checksum covers the whole datagram with its own field, bytes 4 to 7, counted as zero. The
// datagram is taken by value so the caller's copy keeps its checksum; it must hold at least 8
// bytes.
uint32_t CrcOf(TBytes d) {
    for (int i = 4; i < 8; ++i)
        d[i] = 0;
    return CalcCRC32(d.data(), static_cast<uint32_t>(d.size()));
}

TEST(TransferDatagrams, Layouts) {
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    struct TCase {
        TBytes Built;
        TBytes HeadWithoutCrc;  // bytes 0..3 and 8..
    };
    // Byte 2 is the N field and byte 3 the type. The sequence number follows the checksum in
    // little-endian order, so 0x01020304 is sent as 4, 3, 2, 1. A hello has no sequence number and
    // is just 8 bytes long.
    const TCase cases[] = {
        {BuildDataDatagram(Id, 0x01020304, data, 3, false),
         {0x12, 0x34, 0, 1, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xBB, 0xCC}},
        {BuildDataDatagram(Id, 7, data, 3, true), {0x12, 0x34, 0, 4, 7, 0, 0, 0, 0xAA, 0xBB, 0xCC}},
        {BuildAckDatagram(Id, 0x0100, 5), {0x12, 0x34, 5, 2, 0x00, 0x01, 0, 0}},
        {BuildDoneDatagram(Id, 9), {0x12, 0x34, 255, 6, 9, 0, 0, 0}},
        {BuildHelloDatagram(Id, false), {0x12, 0x34, 0, 10}},
        {BuildHelloDatagram(Id, true), {0x12, 0x34, 0, 11}},
    };
    for (const auto& c : cases) {
        // This has to stop the test on failure, because the lines below form iterators at offset
        // 8.
        ASSERT_EQ(c.Built.size(), c.HeadWithoutCrc.size() + 4);
        TBytes without(c.Built.begin(), c.Built.begin() + 4);
        without.insert(without.end(), c.Built.begin() + 8, c.Built.end());
        EXPECT_EQ(without, c.HeadWithoutCrc);
        const uint32_t crc = CrcOf(c.Built);
        // The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80
        // or more would be shifted into the sign bit.
        EXPECT_EQ(c.Built[4] | c.Built[5] << 8 | c.Built[6] << 16 | uint32_t(c.Built[7]) << 24,
                  crc);
        const auto g = ParseTransferDatagram(c.Built.data(), c.Built.size(), Id);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Type, c.Built[3]);
    }
}

TEST(TransferDatagrams, FullBlockAndFields) {
    TBytes block(TransferBlockSize);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    const auto d = BuildDataDatagram(Id, 42, block.data(), block.size(), true);
    // A full block behind the 12 header bytes is exactly the largest datagram allowed, so this
    // checks that the upper limit itself is still accepted.
    ASSERT_EQ(d.size(), MaxTransferDatagram);
    const auto g = ParseTransferDatagram(d.data(), d.size(), Id);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Type, ftLastData);
    EXPECT_EQ(g->Seq, 42u);
    EXPECT_EQ(TBytes(g->Data, g->Data + g->DataLen), block);
    const auto ack = BuildAckDatagram(Id, 77, 3);
    const auto a = ParseTransferDatagram(ack.data(), ack.size(), Id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->N, 3);
    EXPECT_EQ(a->Seq, 77u);
}

TEST(TransferDatagrams, Refused) {
    const uint8_t one = 1;
    auto data = BuildDataDatagram(Id, 1, &one, 1, false);
    auto flip = data;
    // Offset 12 is the single payload byte. The checksum is left as it was, so it no longer
    // matches.
    flip[12] ^= 1;
    auto otherId = BuildDataDatagram({0x12, 0x35}, 1, &one, 1, false);
    TBytes finished{0x12, 0x34, 0, ftFinished, 0, 0, 0, 0};
    // The checksum is stored again after each hand-made change, so these datagrams are refused for
    // their type or length and not for a bad checksum.
    StoreCrc32Field(finished.data(), finished.size(), 4);
    // The header is complete, with sequence number 1, but no payload follows it.
    TBytes emptyData{0x12, 0x34, 0, ftData, 0, 0, 0, 0, 1, 0, 0, 0};
    StoreCrc32Field(emptyData.data(), emptyData.size(), 4);
    auto longAck = BuildAckDatagram(Id, 1, 0);
    longAck.push_back(0);
    StoreCrc32Field(longAck.data(), longAck.size(), 4);
    TBytes oversize(MaxTransferDatagram + 1, 0);
    oversize[0] = 0x12;
    oversize[1] = 0x34;
    oversize[3] = ftData;
    StoreCrc32Field(oversize.data(), oversize.size(), 4);
    // The empty vector may hand over a null pointer with size 0, so the length has to be checked
    // before any byte is read.
    for (const TBytes& d : {flip, otherId, finished, emptyData, longAck, oversize, TBytes{}})
        EXPECT_FALSE(ParseTransferDatagram(d.data(), d.size(), Id)) << d.size();
    // Seven bytes end inside the checksum field. The same datagram at full length is accepted
    // next, which shows that the starting point of the flipped copy was valid.
    EXPECT_FALSE(ParseTransferDatagram(data.data(), 7, Id));
    EXPECT_TRUE(ParseTransferDatagram(data.data(), data.size(), Id));
}

TEST(TransferDatagrams, EncipheredWithIvResetPerDatagram) {
    TTransferKey key{};
    TTransferIV iv{};
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<uint8_t>(0xF0 - i);
    TChainedCipher enc(BlockCipherKind::Twofish256, key.data(), key.size());
    TChainedCipher dec(BlockCipherKind::Twofish256, key.data(), key.size());
    // Short datagrams are the plain text XOR the enciphered IV: equal inputs give equal outputs.
    auto a = BuildHelloDatagram(Id, false), b = a;
    EncipherTransfer(enc, iv, a);
    // The same cipher object is used a second time on purpose: if chaining state carried over from
    // the first datagram, the two results would differ.
    EncipherTransfer(enc, iv, b);
    EXPECT_EQ(a, b);
    uint8_t eiv[16];
    enc.EncryptECB(iv.data(), eiv);
    const auto plain = BuildHelloDatagram(Id, false);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(a[i], plain[i] ^ eiv[i]);
    // A data block round-trips.
    TBytes block(300, 0x5A);
    // With the header this makes 312 bytes, 19 whole cipher blocks of 16 and 8 bytes over, so both
    // the chained part and the short tail are exercised.
    auto d = BuildDataDatagram(Id, 3, block.data(), block.size(), false);
    const auto sent = d;
    EncipherTransfer(enc, iv, d);
    // Without this check, a pair of functions that did nothing would pass the round trip.
    EXPECT_NE(d, sent);
    DecipherTransfer(dec, iv, d.data(), d.size());
    EXPECT_EQ(d, sent);
}

}  // namespace
