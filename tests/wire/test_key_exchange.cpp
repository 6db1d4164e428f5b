/*
 * Follows the key exchange from the server's offer to the session keys. An offer is parsed and its
 * RSA size and modulus checked, a key block of matching size is drawn and sealed with a CRC-32,
 * and both ends derive the same keys from that block. The tests pin the block's geometry, the
 * order in which random bytes are drawn for it and the error given for each kind of bad input. A
 * scripted byte source replaces the random one where single bytes have to be predicted.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"

namespace {

// A modulus-shaped byte string of exactly `bits` bits (top bit set, odd).
std::string FakeModulus(int bits) {
    std::string m(static_cast<size_t>((bits + 7) / 8), '\x5A');
    // The top byte gets its highest wanted bit and all bits below it. For 1024 bits topBit is 7
    // and the byte 0xFF; for 1023 the string is still 128 bytes long, but topBit is 6 and the byte
    // 0x7F.
    const int topBit = (bits - 1) % 8;
    m[0] = static_cast<char>((1 << topBit) | ((1 << topBit) - 1));
    m.back() = static_cast<char>(m.back() | 1);
    return m;
}

std::vector<uint8_t> Offer(uint16_t announced, const std::string& modulus, uint8_t skip = 0) {
    // The exponent starts with a zero byte, so its length of 4 must be given or the string would
    // come out empty.
    return BuildKeyOffer(announced, std::string("\x00\x01\x00\x01", 4), modulus, skip);
}

}  // namespace

TEST(KeyOffer, ParseResultsAndSecurityCodes) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Payload;
        TKeyOfferStatus Want;
    };
    std::vector<uint8_t> cutModulus = Offer(1024, FakeModulus(1024));
    // One byte less is enough: the modulus comes last, so the parser finds fewer bytes than the
    // announced size needs.
    cutModulus.resize(cutModulus.size() - 1);
    std::vector<uint8_t> cutExponent = Offer(1024, FakeModulus(1024), 3);
    // Keeps the 4 leading bytes, the 3 skipped ones and only 2 of the 4 exponent bytes.
    cutExponent.resize(4 + 3 + 2);
    std::vector<uint8_t> notOffer = Offer(1024, FakeModulus(1024));
    notOffer[0] = mcServerHello;
    // The size is judged by significant bits, not by length: a 128-byte modulus with a leading
    // zero byte or a top byte of 0x7F is too short for 1024. 456 bits is the lower limit because
    // the key block for 448 would have no room for even one byte of RC4 material.
    const Case cases[] = {
        {"good 1024", Offer(1024, FakeModulus(1024)), TKeyOfferStatus::Ok},
        {"good 2048 with skipped bytes", Offer(2048, FakeModulus(2048), 255), TKeyOfferStatus::Ok},
        {"smallest usable", Offer(456, FakeModulus(456)), TKeyOfferStatus::Ok},
        {"too small", Offer(448, FakeModulus(448)), TKeyOfferStatus::KeyTooSmall},
        {"zero bits", Offer(0, ""), TKeyOfferStatus::KeyTooSmall},
        {"modulus longer than frame", cutModulus, TKeyOfferStatus::ModulusTruncated},
        {"fewer bits than announced", Offer(1024, FakeModulus(1023)),
         TKeyOfferStatus::ModulusTooShort},
        {"leading zero byte", Offer(1024, std::string(1, '\0') + FakeModulus(1016)),
         TKeyOfferStatus::ModulusTooShort},
        {"announced not a byte multiple", Offer(1025, FakeModulus(1024)),
         TKeyOfferStatus::ModulusTooShort},
        {"exponent cut", cutExponent, TKeyOfferStatus::Truncated},
        {"code only", {mcKeyOffer}, TKeyOfferStatus::Truncated},
        {"empty", {}, TKeyOfferStatus::Truncated},
        {"other code", notOffer, TKeyOfferStatus::NotAnOffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyOffer offer;
        TKeyOfferStatus s = ParseKeyOffer(c.Payload.data(), c.Payload.size(), offer);
        EXPECT_EQ(s, c.Want) << KeyOfferStatusText(s);
        // Each failure, whatever its status, is reported to the peer as the same code; the finer
        // status serves only the local text.
        EXPECT_EQ(SecurityErrorCode(s), c.Want == TKeyOfferStatus::Ok ? 0 : SecurityErrorRsa);
        if (s == TKeyOfferStatus::Ok) {
            EXPECT_EQ(offer.Exponent, std::string("\x00\x01\x00\x01", 4));
            EXPECT_EQ(offer.Modulus.size(), offer.RsaKeyBits / 8u);
        }
    }
    EXPECT_EQ(SecurityErrorRsa, 0x04);
}

TEST(KeyBlock, GeometryAndChecksum) {
    struct Case {
        uint16_t Bits;
        size_t L, F;
    };
    // L is the modulus length in bytes less one, and F is what remains after 3 leading bytes, 32 +
    // 16 key bytes and a 4-byte checksum, at most 256. For 1024 bits that is 128 - 1 = 127 and 127
    // - 55 = 72; for 4096 it is 511 - 55 = 456, cut to 256.
    const Case cases[] = {
        {456, 56, 1}, {1024, 127, 72}, {2000, 249, 194}, {2048, 255, 200}, {4096, 511, 256},
    };
    TKeyBlockSeeds seeds = MakeKeyBlockSeeds(1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        EXPECT_EQ(KeyBlockLength(c.Bits), c.L);
        EXPECT_EQ(Rc4MaterialLength(c.Bits), c.F);
        std::vector<uint8_t> p = BuildKeyBlock(c.Bits, seeds);
        ASSERT_EQ(p.size(), c.L);
        EXPECT_EQ(p[0], 0xC2);
        EXPECT_EQ(p[1], 0x00);
        // The count is stored less one so that the largest value, 256, still fits in a byte as
        // 255.
        EXPECT_EQ(p[2], static_cast<uint8_t>(c.F - 1));
        const uint32_t crc = CalcCRC32(p.data(), static_cast<uint32_t>(c.L - 4));
        // The checksum covers everything before it and is stored low byte first.
        EXPECT_EQ(p[c.L - 4], crc & 0xFF);
        EXPECT_EQ(p[c.L - 1], crc >> 24);
        EXPECT_EQ(CheckKeyBlock(p.data(), p.size(), c.Bits), TKeyBlockStatus::Ok);

        std::vector<uint8_t> bad = p;
        // Byte 10 lies among the key bytes, so only the checksum can reveal the change.
        bad[10] ^= 1;
        EXPECT_EQ(CheckKeyBlock(bad.data(), bad.size(), c.Bits), TKeyBlockStatus::BadChecksum);
        EXPECT_FALSE(DeriveSessionKeys(bad.data(), bad.size(), c.Bits));
        bad = p;
        // This change spoils the checksum as well, yet BadTag is expected: the tag has to be
        // tested before the checksum.
        bad[0] = 0xC1;
        EXPECT_EQ(CheckKeyBlock(bad.data(), bad.size(), c.Bits), TKeyBlockStatus::BadTag);
        EXPECT_EQ(CheckKeyBlock(p.data(), p.size() - 1, c.Bits), TKeyBlockStatus::BadLength);
        EXPECT_TRUE(DeriveSessionKeys(p.data(), p.size(), c.Bits));
    }
    EXPECT_TRUE(BuildKeyBlock(448, seeds).empty());
}

// Numbered draws, so that every byte of the block can be traced to the draws it came from.
class TScriptedKeyBytes final : public TKeyByteSource {
public:
    // The two sequences have different steps and starts, so a General draw used in place of a Byte
    // draw gives a wrong sum. Both wrap at 256.
    static uint8_t GeneralValue(size_t n) { return static_cast<uint8_t>(17 * n + 3); }
    static uint8_t ByteValue(size_t n) { return static_cast<uint8_t>(29 * n + 11); }
    uint8_t General() override { return GeneralValue(Generals++); }
    uint8_t Byte() override { return ByteValue(Bytes++); }
    // Only records the count; it doesn't advance Generals or Bytes, so discarded bytes leave the
    // numbering of the later draws alone.
    void Discard(uint32_t n) override { Discards.push_back(n); }

    size_t Generals = 0, Bytes = 0;
    std::vector<uint32_t> Discards;
};

TEST(KeyBlock, EachByteFollowsTheDrawRule) {
    for (uint16_t bits : {uint16_t(1024), uint16_t(4096)}) {
        SCOPED_TRACE(bits);
        const TKeyBlockSeeds seeds = MakeKeyBlockSeeds(3, 4);
        TScriptedKeyBytes source;
        const std::vector<uint8_t> p = BuildKeyBlock(bits, seeds, source);
        const size_t f = Rc4MaterialLength(bits), L = KeyBlockLength(bits);
        ASSERT_EQ(p.size(), L);
        // Key byte k: General + Byte + seed; then General + Byte + 1 (1..511) discarded bytes.
        size_t k = 0;
        // Each key byte uses two draws of both kinds. For k = 0 the value is 3 + 11 + seed, and
        // the next pair, 20 and 40, gives a discard of 61. The calls below must keep the order of
        // the block, since k numbers the draws.
        auto expectKey = [&](uint8_t got, uint8_t seed) {
            EXPECT_EQ(got, uint8_t(TScriptedKeyBytes::GeneralValue(2 * k) +
                                   TScriptedKeyBytes::ByteValue(2 * k) + seed))
                << "key byte " << k;
            ASSERT_LT(k, source.Discards.size());
            EXPECT_EQ(source.Discards[k], uint32_t(TScriptedKeyBytes::GeneralValue(2 * k + 1)) +
                                              TScriptedKeyBytes::ByteValue(2 * k + 1) + 1);
            ++k;
        };
        for (size_t i = 0; i < 32; ++i) expectKey(p[KeyBlockTkOffset + i], seeds.Sha256[i]);
        for (size_t i = 0; i < 16; ++i) expectKey(p[KeyBlockTivOffset + i], seeds.Md5[i]);
        // The index starts at 1, so the first of these bytes takes Sha512[1], and Sha512[0] is
        // first used for the 64th.
        for (size_t i = 1; i <= f; ++i) expectKey(p[KeyBlockROffset + i - 1], seeds.Sha512[i % 64]);
        EXPECT_EQ(source.Discards.size(), k);
        EXPECT_EQ(source.Generals, 2 * k);
        // The filler comes from RandomByte directly, in order, after the key bytes' draws.
        const size_t filler = L - 4 - (KeyBlockROffset + f);
        EXPECT_EQ(filler, bits == 4096 ? 200u : 0u);
        // With 4,096 bits there are 32 + 16 + 256 = 304 key bytes, so the filler starts at Byte
        // draw 608. It takes no seed, no General draw and no discard.
        for (size_t i = 0; i < filler; ++i) {
            EXPECT_EQ(p[KeyBlockROffset + f + i], TScriptedKeyBytes::ByteValue(2 * k + i));
        }
        EXPECT_EQ(source.Bytes, 2 * k + filler);
        EXPECT_EQ(CheckKeyBlock(p.data(), p.size(), bits), TKeyBlockStatus::Ok);
    }
}

// The program's own draws: with the seeds fixed, every key byte is still uniform over 0..255
// (chi-square over 256 values, 255 degrees of freedom: mean 255, deviation 22.6), and so is
// the filler of a 4,096-bit block.
TEST(KeyBlock, KeyBytesAndFillerAreUniform) {
    const TKeyBlockSeeds seeds = MakeKeyBlockSeeds(5, 6);
    std::array<double, 256> keyCounts{}, fillerCounts{};
    double keyTotal = 0, fillerTotal = 0;
    for (int n = 0; n < 200; ++n) {
        const std::vector<uint8_t> p = BuildKeyBlock(4096, seeds);
        ASSERT_EQ(CheckKeyBlock(p.data(), p.size(), 4096), TKeyBlockStatus::Ok);
        // Covers the three key fields as one run, 304 bytes a block; the leading bytes and the
        // checksum stay out because they are not drawn.
        for (size_t i = KeyBlockTkOffset; i < KeyBlockROffset + 256; ++i, ++keyTotal) {
            keyCounts[p[i]]++;
        }
        for (size_t i = KeyBlockROffset + 256; i < p.size() - 4; ++i, ++fillerTotal) {
            fillerCounts[p[i]]++;
        }
    }
    auto chiSquare = [](const std::array<double, 256>& counts, double total) {
        const double expected = total / 256;
        double x = 0;
        for (double c : counts) x += (c - expected) * (c - expected) / expected;
        return x;
    };
    // 400 lies more than six deviations above the mean, so a sound generator practically never
    // fails here, while a clear bias does.
    EXPECT_LT(chiSquare(keyCounts, keyTotal), 400);
    EXPECT_LT(chiSquare(fillerCounts, fillerTotal), 400);
    // And the first key byte, the one most tied to its seed, takes many values.
    std::array<bool, 256> seen{};
    int distinct = 0;
    for (int n = 0; n < 200; ++n) {
        const uint8_t b = BuildKeyBlock(1024, seeds)[KeyBlockTkOffset];
        distinct += !seen[b];
        seen[b] = true;
    }
    // 200 uniform draws from 256 values give about 139 different ones on average, so 100 leaves a
    // wide margin for chance.
    EXPECT_GT(distinct, 100);
}

TEST(KeyBlock, SessionKeysFollowTheBlock) {
    TKeyBlockSeeds seeds = MakeKeyBlockSeeds(7, 8);
    std::vector<uint8_t> p = BuildKeyBlock(2000, seeds);  // f = 194: quarters of 48 and 50
    auto k = DeriveSessionKeys(p.data(), p.size(), 2000);
    ASSERT_TRUE(k);
    auto k2 = DeriveSessionKeys(p.data(), p.size(), 2000);
    EXPECT_EQ(k->KeySeed, k2->KeySeed);
    EXPECT_EQ(k->SessionRc4Key, k2->SessionRc4Key);
    // The last RC4 quarter covers R bytes 144..193: changing byte 193 changes only it.
    std::vector<uint8_t> q = p;
    q[KeyBlockROffset + 193] ^= 0x80;
    // Without a new checksum DeriveSessionKeys would refuse the changed block and there would be
    // nothing to compare.
    const uint32_t crc = CalcCRC32(q.data(), static_cast<uint32_t>(q.size() - 4));
    for (int i = 0; i < 4; ++i) {
        q[q.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    auto k3 = DeriveSessionKeys(q.data(), q.size(), 2000);
    ASSERT_TRUE(k3);
    // The four quarters of the material fill four equal stretches of the RC4 key, so a change in
    // the last quarter must leave the first 192 bytes as they were.
    EXPECT_TRUE(std::equal(k->SessionRc4Key.begin(), k->SessionRc4Key.begin() + 192,
                           k3->SessionRc4Key.begin()));
    EXPECT_FALSE(std::equal(k->SessionRc4Key.begin() + 192, k->SessionRc4Key.end(),
                            k3->SessionRc4Key.begin() + 192));
    EXPECT_EQ(k->KeySeed, k3->KeySeed);
    k->Burn();
    EXPECT_EQ(k->KeySeed, decltype(k->KeySeed){});
    // Two blocks drawn one after the other differ.
    EXPECT_NE(BuildKeyBlock(2000, seeds), p);
}

TEST(KeyAnswer, RsaFailureIsTheSecurityError) {
    TKeyOffer offer;
    offer.RsaKeyBits = 1024;
    offer.Exponent = std::string("\x00\x01\x00\x01", 4);
    // The length is right for 1024 bits, so it is the value that makes the step fail; the output
    // frame must then stay empty.
    offer.Modulus = std::string(128, '\0');  // zero modulus: the RSA step fails
    std::vector<uint8_t> frame;
    EXPECT_EQ(BuildKeyAnswer(offer, BuildKeyBlock(1024, MakeKeyBlockSeeds(1, 1)), frame),
              SecurityErrorRsa);
    EXPECT_TRUE(frame.empty());
}

TEST(Hello, Frames) {
    // The client's hello comes complete with its length header, 0x00 0x01, whereas
    // BuildServerHello gives the bare payload.
    auto h = HelloFrame();
    EXPECT_EQ(h[0], 0x00);
    EXPECT_EQ(h[1], 0x01);
    EXPECT_EQ(h[2], 0xC0);
    EXPECT_EQ(BuildServerHello(), std::vector<uint8_t>{0xBE});
}
