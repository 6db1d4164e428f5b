#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"

namespace {

// A modulus-shaped byte string of exactly `bits` bits (top bit set, odd).
std::string FakeModulus(int bits) {
    std::string m(static_cast<size_t>((bits + 7) / 8), '\x5A');
    const int topBit = (bits - 1) % 8;
    m[0] = static_cast<char>((1 << topBit) | ((1 << topBit) - 1));
    m.back() = static_cast<char>(m.back() | 1);
    return m;
}

std::vector<uint8_t> Offer(uint16_t announced, const std::string& modulus, uint8_t skip = 0) {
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
    cutModulus.resize(cutModulus.size() - 1);
    std::vector<uint8_t> cutExponent = Offer(1024, FakeModulus(1024), 3);
    cutExponent.resize(4 + 3 + 2);
    std::vector<uint8_t> notOffer = Offer(1024, FakeModulus(1024));
    notOffer[0] = mcServerHello;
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
        EXPECT_EQ(p[2], static_cast<uint8_t>(c.F - 1));
        const uint32_t crc = CalcCRC32(p.data(), static_cast<uint32_t>(c.L - 4));
        EXPECT_EQ(p[c.L - 4], crc & 0xFF);
        EXPECT_EQ(p[c.L - 1], crc >> 24);
        EXPECT_EQ(CheckKeyBlock(p.data(), p.size(), c.Bits), TKeyBlockStatus::Ok);

        std::vector<uint8_t> bad = p;
        bad[10] ^= 1;
        EXPECT_EQ(CheckKeyBlock(bad.data(), bad.size(), c.Bits), TKeyBlockStatus::BadChecksum);
        EXPECT_FALSE(DeriveSessionKeys(bad.data(), bad.size(), c.Bits));
        bad = p;
        bad[0] = 0xC1;
        EXPECT_EQ(CheckKeyBlock(bad.data(), bad.size(), c.Bits), TKeyBlockStatus::BadTag);
        EXPECT_EQ(CheckKeyBlock(p.data(), p.size() - 1, c.Bits), TKeyBlockStatus::BadLength);
        EXPECT_TRUE(DeriveSessionKeys(p.data(), p.size(), c.Bits));
    }
    EXPECT_TRUE(BuildKeyBlock(448, seeds).empty());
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
    const uint32_t crc = CalcCRC32(q.data(), static_cast<uint32_t>(q.size() - 4));
    for (int i = 0; i < 4; ++i) {
        q[q.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    auto k3 = DeriveSessionKeys(q.data(), q.size(), 2000);
    ASSERT_TRUE(k3);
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
    offer.Modulus = std::string(128, '\0');  // zero modulus: the RSA step fails
    std::vector<uint8_t> frame;
    EXPECT_EQ(BuildKeyAnswer(offer, BuildKeyBlock(1024, MakeKeyBlockSeeds(1, 1)), frame),
              SecurityErrorRsa);
    EXPECT_TRUE(frame.empty());
}

TEST(Hello, Frames) {
    auto h = HelloFrame();
    EXPECT_EQ(h[0], 0x00);
    EXPECT_EQ(h[1], 0x01);
    EXPECT_EQ(h[2], 0xC0);
    EXPECT_EQ(BuildServerHello(), std::vector<uint8_t>{0xBE});
}
