/*
 * Checks the MD5 class and its one-call helpers against the RFC 1321 suite and against libgcrypt.
 * Most inputs are chosen around the 64-byte block and the stream buffer size, where buffering and
 * padding change course. The later tests cover the order of calls: input is accepted until Final,
 * the digest can be read only after it, and Reset starts a new message.
 */
#include "crypto/md5.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/gcrypt_init.h"

namespace {

// Reference digest from libgcrypt.
std::string GcryMd5Hex(std::string_view data) {
    EnsureGcrypt();
    unsigned char out[16];
    gcry_md_hash_buffer(GCRY_MD_MD5, out, data.data(), data.size());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// Deterministic, non-repeating test bytes.
std::string Pattern(size_t len) {
    std::string s(len, '\0');
    uint32_t x = 0x12345678;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of a generator like this repeat after a short
        // period.
        c = char(x >> 24);
    }
    return s;
}

// Goes through the piece sizes in turn until the data is used up, cutting the last piece to fit.
// With {10, 54, 64} and 517 bytes, four rounds cover 512 and a 5-byte piece ends it. At least one
// size must be above zero, or the loop would not end.
std::string DigestPieces(const std::string& data, const std::vector<size_t>& pieces) {
    TMD5 md5;
    size_t pos = 0;
    for (size_t i = 0; pos < data.size(); ++i) {
        size_t n = std::min(pieces[i % pieces.size()], data.size() - pos);
        md5.Update(data.data() + pos, 0);  // empty pieces change nothing
        md5.Update(data.data() + pos, int32_t(n));
        pos += n;
    }
    md5.Final();
    return md5.HexDigest();
}

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Runs each input through the one-call helper and through the object, which must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.hex) << '"' << c.input << '"';
        TMD5 md5;
        md5.UpdateString(c.input);
        md5.Final();
        EXPECT_EQ(md5.HexDigest(), c.hex);
        EXPECT_EQ(md5.AlgorithmName(), "MD5");
    }
}

TEST(Md5, PaddingBoundariesMatchReference) {
    // 55 bytes fit the padding into the last block, 56 need another; around 64 and 128 too.
    for (size_t len : {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        std::string data = Pattern(len);
        std::string hex = Md5Hex(data);
        EXPECT_EQ(hex, GcryMd5Hex(data)) << "length " << len;
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Md5, BytesAgreeWithHex) {
    std::vector<uint8_t> raw = Md5Bytes("abc");
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);
}

TEST(Md5, SplitUpdatesGiveSameDigest) {
    const std::string data = Pattern(517);
    const std::string whole = GcryMd5Hex(data);
    const std::vector<std::vector<size_t>> splits = {
        {1},           // byte by byte
        {63, 1},       // every piece straddles or completes a block
        {65},          // larger than a block
        {10, 54, 64},  // exact fill of a partly buffered block, then a whole block
        {3, 200, 7},   // a piece covering several blocks while bytes are buffered
        {517},         // one piece
    };
    for (const auto& split : splits) {
        EXPECT_EQ(DigestPieces(data, split), whole) << "first piece " << split[0];
    }
}

// Records the last block compressed, to read the length field that Final writes.
class LengthProbe : public TMD5 {
public:
    // Sets the count of blocks already hashed, so a huge message length can be tested without
    // feeding the data. Call it before Update.
    void SetBlockCount(int64_t n) { BlockCount = n; }
    std::vector<uint8_t> last;

protected:
    void Compress(const uint8_t* data, int32_t count) override {
        // count is in 64-byte blocks and must be at least 1. Each call replaces last, so after
        // Final it holds the padded block with the length field.
        last.assign(data + (count - 1) * 64, data + count * 64);
        TMD5::Compress(data, count);
    }
};

TEST(Md5, LengthFieldIsSixtyFourBitsLittleEndian) {
    struct Case {
        int64_t blocks;
        int32_t extra;
    };
    // The second case is past 2^31 blocks (128 GiB), where a 32-bit count would wrap.
    for (const Case& c : {Case{0, 3}, Case{int64_t(3) << 31, 5}}) {
        LengthProbe md5;
        md5.SetBlockCount(c.blocks);
        // Only the first extra bytes of "hello" are hashed. Both cases stay below 56 bytes, so the
        // data, the 0x80 byte and the length share one block.
        md5.Update("hello", c.extra);
        md5.Final();
        // The length counts bits. The first case gives 3 * 8 = 24, stored as 18 and seven zero
        // bytes. The second gives 3 * 2^40 + 40, stored as 28 00 00 00 00 03 00 00.
        const uint64_t bits = (uint64_t(c.blocks) * 64 + uint64_t(c.extra)) * 8;
        ASSERT_EQ(md5.last.size(), 64u);
        EXPECT_EQ(md5.last[size_t(c.extra)], 0x80);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(md5.last[size_t(56 + i)], uint8_t(bits >> (8 * i))) << "byte " << i;
        }
    }
}

TEST(Md5, UpdateStreamReadsToTheEnd) {
    // 2048 is an exact multiple of the 1024-byte buffer: the last read is empty.
    for (size_t len : {0, 1, 1023, 1024, 1025, 2048, 3000}) {
        const std::string data = Pattern(len);
        std::istringstream in(data);
        TMD5 md5;
        md5.UpdateStream(in);
        md5.Final();
        EXPECT_EQ(md5.HexDigest(), GcryMd5Hex(data)) << "length " << len;
    }
}

TEST(Md5, UpdateStreamStartsAtCurrentPosition) {
    const std::string data = "skipthis" + Pattern(1500);
    std::istringstream in(data);
    // Moves past the 8 bytes of "skipthis"; a rewind inside UpdateStream would bring them into the
    // digest.
    in.seekg(8);
    TMD5 md5;
    md5.UpdateStream(in);
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), GcryMd5Hex(data.substr(8)));
}

TEST(Md5, ResetMakesObjectReusable) {
    TMD5 md5;
    md5.UpdateString(Pattern(300));
    md5.Final();
    md5.Reset();
    md5.UpdateString("abc");
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");

    // Reset in the middle of a message drops the buffered bytes too.
    md5.Reset();
    // These 13 bytes do not fill a block, so they are still waiting in the buffer when Reset is
    // called.
    md5.UpdateString("partial input");
    md5.Reset();
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, CompletedDigestRejectsInput) {
    TMD5 md5;
    md5.UpdateString("abc");
    md5.Final();
    const std::string before = md5.HexDigest();

    // Passes only if the call throws a runtime_error with exactly this text. ADD_FAILURE does not
    // throw by default, so it is reached just when the call returns normally; an exception of
    // another type leaves the lambda and fails the test.
    auto expectComplete = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Message digest already complete.");
        }
    };
    const char byte = 'x';
    expectComplete([&] { md5.Update(&byte, 1); });
    // Empty input is refused as well, so the completed state has to be checked before the length.
    expectComplete([&] { md5.Update(&byte, 0); });
    expectComplete([&] { md5.UpdateString("x"); });
    expectComplete([&] { md5.UpdateString(""); });
    expectComplete([&] {
        std::istringstream in("x");
        md5.UpdateStream(in);
    });
    expectComplete([&] { md5.Final(); });
    // The refused calls, a second Final among them, must leave the finished digest as it was.
    EXPECT_EQ(md5.HexDigest(), before);
}

TEST(Md5, DigestBeforeFinalIsAnError) {
    auto expectNotComplete = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Message digest not complete.");
        }
    };
    TMD5 md5;
    md5.UpdateString("abc");
    expectNotComplete([&] { (void)md5.HexDigest(); });
    expectNotComplete([&] { (void)md5.DigestBytes(); });
    // Completes the digest first, so that the next check shows Reset taking that state back.
    md5.Final();
    md5.Reset();  // a new message is not complete either
    expectNotComplete([&] { (void)md5.HexDigest(); });
}

}  // namespace
