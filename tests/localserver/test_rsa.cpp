// TFastRSA and its integer module against libgcrypt, and the local server's key and inverse
// framing against TFastRSA.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/fast_rsa.h"
#include "crypto/gcrypt_init.h"
#include "crypto/rsa_integer.h"
#include "localserver/rsa_key.h"

namespace ri = rsa_integer;

namespace {

using Bytes = std::string;

// Frees the number when its Mpi goes out of scope, also when an ASSERT leaves a test early.
struct MpiRelease {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;

// EnsureGcrypt comes before the first library call, so a test may start with this helper without
// preparing libgcrypt itself. The returned Mpi owns the number.
Mpi ToMpi(const Bytes& bytes) {
    EnsureGcrypt();
    gcry_mpi_t m = nullptr;
    if (bytes.empty()) {
        return Mpi(gcry_mpi_new(0));
    }
    EXPECT_EQ(gcry_mpi_scan(&m, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr), 0u);
    return Mpi(m);
}

// Minimal big-endian bytes, zero as one 0x00 byte (as ri::ToBytes).
Bytes FromMpi(gcry_mpi_t m) {
    // Zero is handled apart so that it comes out as one 0x00 byte, the form ri::ToBytes gives.
    // Otherwise the comparisons of zero results could differ in length alone.
    if (gcry_mpi_cmp_ui(m, 0) == 0) {
        return Bytes(1, '\0');
    }
    unsigned char* buf = nullptr;
    size_t n = 0;
    EXPECT_EQ(gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &n, m), 0u);
    Bytes out(reinterpret_cast<char*>(buf), n);
    // gcry_mpi_aprint allocates the buffer and leaves it to the caller, so it is copied first and
    // then released with gcry_free.
    gcry_free(buf);
    return out;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n, '\0');
    for (auto& c : b) {
        c = char(rng() & 0xFF);
    }
    return b;
}

// A random number of exactly `bits` bits (top bit set), optionally odd.
Bytes RandomNumber(std::mt19937& rng, size_t bits, bool odd) {
    // Bits must be at least 1, because b[0] is written. For 31 bits there are 4 bytes and an
    // excess of 1: the first byte is masked with 0x7F and gets 0x40 set, which makes the number
    // exactly 31 bits long.
    Bytes b = RandomBytes(rng, (bits + 7) / 8);
    const size_t excess = b.size() * 8 - bits;
    b[0] = char((uint8_t(b[0]) & (0xFF >> excess)) | (0x80 >> excess));
    if (odd) {
        b.back() = char(uint8_t(b.back()) | 1);
    }
    return b;
}

Bytes Encrypt(TFastRSA& rsa, const Bytes& p) {
    // Exactly the announced bound, so that a write past it shows under the sanitizers.
    std::vector<uint8_t> out(size_t(rsa.MaxEncryptedLength(int32_t(p.size()))));
    // The returned length can be smaller than the announced bound, so the result is cut to n
    // bytes.
    int32_t n = rsa.Encrypt(p.data(), int32_t(p.size()), out.data());
    return Bytes(reinterpret_cast<const char*>(out.data()), size_t(n));
}

// Gives nullopt for a refused block, which keeps a refusal distinct from a block that decrypts to
// no bytes.
std::optional<Bytes> Decrypt(const RsaPrivateKey& key, const Bytes& c) {
    return RsaDecryptBlock(key, reinterpret_cast<const uint8_t*>(c.data()), c.size());
}

// --- Tiny keys with a plain 64-bit reference of the framing --------------------------------

uint64_t PowMod(uint64_t b, uint64_t e, uint64_t n) {
    // Products are formed in 64 bits, so n must stay below 2^32; the moduli used here have at most
    // 12 bits. Starting from 1 % n gives the right answer 0 for n = 1.
    uint64_t r = 1 % n;
    b %= n;
    for (; e; e >>= 1) {
        if (e & 1) {
            r = r * b % n;
        }
        b = b * b % n;
    }
    return r;
}

// The do loop runs at least once, so zero gives one 0x00 byte. For example, 2599 is 0x0A27 and
// gives the two bytes 0A 27.
Bytes BigEndian(uint64_t v) {
    Bytes out;
    do {
        out.insert(out.begin(), char(v & 0xFF));
        v >>= 8;
    } while (v);
    return out;
}

// 2599 = 23 * 113: a 12-bit modulus, blocks of 11 bits; with e = 3 some first blocks
// encrypt below 16, so both output lengths occur.
constexpr uint64_t kToyN = 2599, kToyE = 3, kToyD = 1643;

// The exponents fit together: 3 * 1643 = 4929 = 2 * 2464 + 1, where 2464 = 22 * 112. The last two
// fields stay empty, so this key carries no factors.
RsaPrivateKey ToyKey() {
    return RsaPrivateKey{BigEndian(kToyN), BigEndian(kToyE), BigEndian(kToyD), {}, {}};
}

TFastRSA ToyRsa() {
    TFastRSA rsa;
    // The private exponent is not used for encrypting, but SetKeys refuses an empty one. The text
    // "0" is the byte 0x30, not a zero byte, so it passes as a number.
    rsa.SetKeys(BigEndian(kToyN), BigEndian(kToyE), "0");
    return rsa;
}

// --- Generated keys, each once per run ------------------------------------------------------

const RsaPrivateKey& KeyOf(int bits) {
    // Generating a key is slow, so the map keeps one for each size. References into a std::map
    // stay valid when others are inserted, so tests may hold the result while asking for another
    // size. Failure throws, since a function returning a value cannot use ASSERT.
    static std::map<int, RsaPrivateKey> keys;
    auto it = keys.find(bits);
    if (it == keys.end()) {
        std::string error;
        auto key = GenerateRsaKey(bits, &error);
        if (!key) {
            throw std::runtime_error(error);
        }
        it = keys.emplace(bits, *key).first;
    }
    return it->second;
}

TFastRSA RsaOf(const RsaPrivateKey& key) {
    TFastRSA rsa;
    rsa.SetKeys(key.ModulusBytes(), key.PublicExponentBytes(), "0");
    return rsa;
}

// KeyOf keeps each generated key for the rest of the run.
class RsaKeySize : public testing::TestWithParam<int> {};

TEST_P(RsaKeySize, GeneratedKeyHasTheAnnouncedShape) {
    const int bits = GetParam();
    const RsaPrivateKey& key = KeyOf(bits);
    EXPECT_EQ(key.Bits(), bits);
    // Dividing by 8 is exact because the sizes in this suite are multiples of 8; 2000 bits make
    // 250 bytes.
    EXPECT_EQ(key.ModulusBytes().size(), size_t(bits / 8));
    // The public exponent is 65537 written in four bytes, with a leading zero byte that belongs to
    // the expected form.
    EXPECT_EQ(key.PublicExponentBytes(), Bytes("\x00\x01\x00\x01", 4));
}

// Key blocks of bits/8 - 1 bytes make one block; the server gets them back, also when the
// ciphertext or the block starts with zero bytes.
TEST_P(RsaKeySize, KeyBlockRoundTrip) {
    const int bits = GetParam();
    const RsaPrivateKey& key = KeyOf(bits);
    TFastRSA rsa = RsaOf(key);
    // For 1024 bits, full is 128 and blockLen is 127. The three prefix bits and 127 * 8 data bits
    // make 1019, which fits in one block of 1023 bits.
    const size_t full = size_t(bits + 7) / 8, blockLen = size_t(bits / 8 - 1);
    std::mt19937 rng{unsigned(bits)};

    int decrypted = 0, shortCiphertexts = 0;
    // A ciphertext is short when its top byte is zero, which happens about once in 128 to 256
    // tries. The loop stops after two of them, and the limit of 4000 keeps it from running on if
    // none appear.
    for (int attempt = 0; attempt < 4000 && shortCiphertexts < 2; ++attempt) {
        Bytes p = RandomBytes(rng, blockLen);
        // A third of the blocks begin with two zero bytes, which would be lost if the framing did
        // not mark where the data starts.
        if (attempt % 3 == 1) {
            p[0] = 0;
            p[1] = 0;
        }
        const Bytes c = Encrypt(rsa, p);
        ASSERT_LE(c.size(), full);
        // Encrypt strips leading zeros from the result, which is why the length can fall below the
        // modulus size at all.
        ASSERT_NE(c[0], '\0');
        const bool isShort = c.size() < full;
        // Decrypting is the slow side: every short one, and a few of the others.
        if (isShort || attempt < 4) {
            shortCiphertexts += isShort;
            ++decrypted;
            auto back = Decrypt(key, c);
            ASSERT_TRUE(back) << "attempt " << attempt;
            EXPECT_EQ(*back, p) << "attempt " << attempt;
            // Leading zero bytes in front of the number change nothing.
            EXPECT_EQ(Decrypt(key, Bytes(full - c.size() + 1, '\0') + c), p);
        }
    }
    EXPECT_GE(shortCiphertexts, 1);
    EXPECT_GE(decrypted, 4);
}

// Generated and loaded keys know their factors; decryption through them gives what d alone
// gives, for every input, also where the block is refused.
TEST_P(RsaKeySize, FactorsAreFoundAndDecryptAsTheExponentDoes) {
    const int bits = GetParam();
    const RsaPrivateKey& key = KeyOf(bits);
    ASSERT_FALSE(key.PrimeP.empty());
    ASSERT_FALSE(key.PrimeQ.empty());
    // A copy without the factors has to decrypt through d, which makes it the reference for the
    // two keys that have them.
    RsaPrivateKey plain = key;
    plain.PrimeP.clear();
    plain.PrimeQ.clear();
    // Found again from n, e and d alone (as after loading the file).
    char tmpl[] = "/tmp/vantok-rsa-crt-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/k";
    ASSERT_TRUE(SaveRsaKey(key, path));
    const auto loaded = LoadRsaKey(path);
    // The folder is removed before the load is asserted, so a failed load does not leave the key
    // file behind.
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
    ASSERT_TRUE(loaded);
    // The factors are searched for anew on loading and may come out in either order, so both are
    // accepted.
    EXPECT_TRUE((loaded->PrimeP == key.PrimeP && loaded->PrimeQ == key.PrimeQ) ||
                (loaded->PrimeP == key.PrimeQ && loaded->PrimeQ == key.PrimeP));

    TFastRSA rsa = RsaOf(key);
    std::mt19937 rng{unsigned(bits) + 7};
    for (int i = 0; i < 6; ++i) {
        // The first three inputs are real ciphertexts. The others are random and may lie above n
        // or lack the prefix; two refusals count as agreement, since both sides are then nullopt.
        const Bytes c = i < 3 ? Encrypt(rsa, RandomBytes(rng, size_t(bits / 8 - 1)))
                              : RandomBytes(rng, size_t(bits / 8));  // mostly refused
        EXPECT_EQ(Decrypt(key, c), Decrypt(plain, c)) << i;
        EXPECT_EQ(Decrypt(*loaded, c), Decrypt(plain, c)) << i;
    }
}

// Inputs other than the key block: several blocks, and the empty input (one block).
TEST_P(RsaKeySize, OtherLengthsRoundTrip) {
    const int bits = GetParam();
    const RsaPrivateKey& key = KeyOf(bits);
    TFastRSA rsa = RsaOf(key);
    std::mt19937 rng{unsigned(bits) + 1};
    for (size_t len : {size_t(0), size_t(1), size_t(bits / 8), size_t(bits / 4 + 3)}) {
        const Bytes p = RandomBytes(rng, len);
        const Bytes c = Encrypt(rsa, p);
        // Rounds 3 + 8 * len bits up to whole blocks of bits - 1. With 1024 bits and len 128 there
        // are 1027 bits, one block holds 1023, and the formula gives 2049 / 1023 = 2 blocks. With
        // len 0 it gives 1.
        const size_t blocks = (3 + 8 * len + bits - 2) / size_t(bits - 1);
        // The bound assumes that all blocks keep their full width: two blocks of 1024 bits are 256
        // bytes. The real output may be shorter because zeros at the very front are dropped.
        EXPECT_EQ(rsa.MaxEncryptedLength(int32_t(len)), int64_t(blocks * size_t(bits) + 7) / 8);
        EXPECT_LE(int64_t(c.size()), rsa.MaxEncryptedLength(int32_t(len))) << len;
        EXPECT_EQ(Decrypt(key, c), p) << len;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RsaKeySize, testing::Values(1024, 2000, 2048, 4096));

TEST(RsaKey, GenerateRefusesSizesItCannotMakeExactly) {
    for (int bits : {0, 455, 1025, kRsaMaxKeyBits + 2}) {
        std::string error;
        EXPECT_FALSE(GenerateRsaKey(bits, &error)) << bits;
        EXPECT_FALSE(error.empty());
    }
    // The smallest size that this test sees accepted, called without the error pointer, which is
    // optional.
    auto smallest = GenerateRsaKey(456);
    ASSERT_TRUE(smallest);
    EXPECT_EQ(smallest->Bits(), 456);
}

// --- Framing on the 12-bit key --------------------------------------------------------------

// The reference: "111" + bits, zeros in front to a multiple of 11, 12-bit ciphertext blocks.
Bytes ToyReference(const Bytes& p) {
    // The three one bits mark where the data begins, so zero bits at the start of the data survive
    // the padding in front of them.
    std::vector<int> bits = {1, 1, 1};
    for (char c : p) {
        for (int i = 7; i >= 0; --i) {
            bits.push_back((uint8_t(c) >> i) & 1);
        }
    }
    // The outer remainder gives no padding when the count is already a multiple of 11. Two bytes
    // make 19 bits, 19 % 11 is 8, so 3 zeros go in front and there are 22 bits, or two blocks.
    bits.insert(bits.begin(), (11 - bits.size() % 11) % 11, 0);
    uint64_t joined = 0;  // enough for the inputs used here (up to 5 blocks)
    for (size_t at = 0; at < bits.size(); at += 11) {
        uint64_t m = 0;
        for (size_t i = 0; i < 11; ++i) {
            m = m * 2 + uint64_t(bits[at + i]);
        }
        // Each result takes a slot of 12 bits even when it is small, so later blocks keep their
        // place. Five blocks use 60 of the 64 bits.
        joined = (joined << 12) | PowMod(m, kToyE, kToyN);
    }
    return BigEndian(joined);
}

TEST(RsaFraming, EveryTwoByteInputOnTheTwelveBitKey) {
    TFastRSA rsa = ToyRsa();
    const RsaPrivateKey key = ToyKey();
    int lengths[4] = {};
    // The step of 7 takes 9363 of the 65536 values, from 0 to 65534.
    for (unsigned v = 0; v < 0x10000; v += 7) {
        const Bytes p = {char(v >> 8), char(v & 0xFF)};
        const Bytes c = Encrypt(rsa, p);
        ASSERT_EQ(c, ToyReference(p)) << v;
        // Two blocks of 12 bits make 3 bytes. When the first block encrypts below 16, its upper 8
        // bits are zero and the output has 2 bytes. The check also keeps c.size() inside the
        // lengths array.
        ASSERT_TRUE(c.size() == 2 || c.size() == 3) << v;
        ++lengths[c.size()];
        ASSERT_EQ(Decrypt(key, c), p) << v;
    }
    EXPECT_GT(lengths[2], 0);
    EXPECT_GT(lengths[3], 0);
}

TEST(RsaFraming, EdgeCasesOnTheTwelveBitKey) {
    TFastRSA rsa = ToyRsa();
    const RsaPrivateKey key = ToyKey();
    struct Case {
        const char* name;
        Bytes p;
        Bytes expected;
    };
    const Case cases[] = {
        // The prefix alone: 00000000111 = 7.
        {"empty input", "", BigEndian(PowMod(7, kToyE, kToyN))},
        // 000111 00000 | 00000000000: the second block is all zeros and keeps 12 bits.
        {"all-zero later block", Bytes(2, '\0'), BigEndian(PowMod(0xE0, kToyE, kToyN) << 12)},
        {"one byte", "\x5A", ToyReference("\x5A")},
        {"four bytes", Bytes("\x00\xFF\x10\x00", 4), ToyReference(Bytes("\x00\xFF\x10\x00", 4))},
    };
    for (const Case& c : cases) {
        const Bytes e = Encrypt(rsa, c.p);
        EXPECT_EQ(e, c.expected) << c.name;
        EXPECT_EQ(Decrypt(key, e), c.p) << c.name;
        Bytes viaString;
        // The static function takes the key parts directly and must give the same bytes as the
        // object that holds them.
        TFastRSA::EncryptString(c.p, rsa.PublicExponent, rsa.Modulus, viaString);
        EXPECT_EQ(viaString, e) << c.name;
    }
}

// Moduli of 2 and 3 bits: blocks of one and two bits.
TEST(RsaFraming, SmallestModuli) {
    for (uint64_t n : {3u, 5u, 7u}) {
        TFastRSA rsa;
        rsa.SetKeys(BigEndian(n), "\x03", "0");
        // A block is one bit shorter than the modulus, so its value stays below n: 3 has 2 bits
        // and takes blocks of 1, while 5 and 7 have 3 bits and take blocks of 2.
        const uint64_t w = (n == 3) ? 1 : 2;
        const Bytes e = Encrypt(rsa, "");
        // "111" in blocks of w bits, each block encrypted into w + 1 bits.
        uint64_t joined = 0;
        const uint64_t blocks = (3 + w - 1) / w;
        const uint64_t b = 7;
        // Runs from the highest block down to 0. For n = 5 the padded bits 01 11 are the blocks 1
        // and 3; their cubes mod 5 are 1 and 2, joined as 001 010, so the output is 0x0A.
        for (uint64_t i = blocks; i-- > 0;) {
            const uint64_t m = (b >> (i * w)) & ((1u << w) - 1);
            joined = (joined << (w + 1)) | PowMod(m, 3, n);
        }
        EXPECT_EQ(e, BigEndian(joined)) << n;
    }
}

// --- Keys and errors ------------------------------------------------------------------------

TEST(RsaKeys, LeadingZeroBytesAreIgnored) {
    const RsaPrivateKey& key = KeyOf(1024);
    TFastRSA plain = RsaOf(key), padded;
    // All three parts get zero bytes in front: the modulus three, the public exponent five before
    // 01 00 01, and the private exponent one. The stored numbers must be the same as without them.
    padded.SetKeys(Bytes(3, '\0') + key.ModulusBytes(), Bytes("\0\0\0\0\0\x01\x00\x01", 8),
                   Bytes("\0", 1) + "0");
    EXPECT_EQ(padded.Modulus.Number, plain.Modulus.Number);
    EXPECT_EQ(padded.PublicExponent.Number, plain.PublicExponent.Number);
    EXPECT_EQ(padded.PrivateExponent.Number, plain.PrivateExponent.Number);
    const Bytes p(127, '\x42');
    EXPECT_EQ(Encrypt(padded, p), Encrypt(plain, p));
}

// Fails when f returns normally or when the text differs. An exception of another type is not
// caught here and fails the test through the framework.
void ExpectMessage(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(RsaKeys, SetKeysErrors) {
    const Bytes n = BigEndian(kToyN), e = BigEndian(kToyE), zeros(3, '\0');
    struct Case {
        Bytes n, e, d;
        const char* message;
    };
    const Case cases[] = {
        {"", e, "0", "Keys: Invalid one or more keys"},
        {n, "", "0", "Keys: Invalid one or more keys"},
        {n, e, "", "Keys: Invalid one or more keys"},
        {zeros, e, "0", "Keys: Invalid format of one or more keys"},
        {n, zeros, "0", "Keys: Invalid format of one or more keys"},
        {n, e, zeros, "Keys: Invalid format of one or more keys"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh toy key, so the encryption after the failed call shows
        // whether that one call disturbed it.
        TFastRSA rsa = ToyRsa();
        ExpectMessage([&] { rsa.SetKeys(c.n, c.e, c.d); }, c.message);
        // A failed call leaves the previous key in place.
        EXPECT_EQ(Encrypt(rsa, "ab"), ToyReference("ab"));
    }
}

TEST(RsaKeys, EncryptErrors) {
    uint8_t out[64];
    TFastRSA unset;
    ExpectMessage([&] { unset.Encrypt("x", 1, out); }, "RSA: Modulus or Public Exponent are null");

    // Even moduli and moduli below 2 bits fail with an exception and write nothing.
    for (const Bytes& n : {Bytes("\x01"), Bytes("\x02"), Bytes("\x0C\xA0"), Bytes("\x80\x00")}) {
        TFastRSA rsa;
        // SetKeys accepts these moduli. The error comes from Encrypt, so that is the call wrapped
        // in EXPECT_THROW.
        rsa.SetKeys(n, "\x03", "0");
        // The known fill value makes a write to the start of the output visible after the
        // exception.
        std::fill(std::begin(out), std::end(out), 0xAA);
        EXPECT_THROW(rsa.Encrypt("ab", 2, out), std::runtime_error) << int(uint8_t(n.back()));
        EXPECT_EQ(out[0], 0xAA);
    }
    TFastRSA rsa = ToyRsa();
    EXPECT_THROW(rsa.Encrypt("ab", -1, out), std::runtime_error);
    EXPECT_THROW(rsa.Encrypt(nullptr, 2, out), std::runtime_error);
}

// --- The inverse framing refuses what does not decrypt --------------------------------------

TEST(RsaDecrypt, MalformedInputs) {
    const RsaPrivateKey& key = KeyOf(1024);
    const Bytes n = key.ModulusBytes();
    Mpi mn = ToMpi(n), me = ToMpi(key.PublicExponentBytes());
    // The ciphertext of a chosen plaintext number.
    auto cipherOf = [&](const Bytes& plain) {
        Mpi m = ToMpi(plain), c(gcry_mpi_new(0));
        gcry_mpi_powm(c.get(), m.get(), me.get(), mn.get());
        return FromMpi(c.get());
    };
    // In an input of several blocks each one takes the full modulus width, so a shorter ciphertext
    // needs zeros in front before it is joined to another.
    auto padded = [&](const Bytes& c) { return Bytes(n.size() - c.size(), '\0') + c; };
    Bytes nMinusOne = n;
    // The last byte of an odd n is at least 1, so no borrow is needed. The value n - 1 has 1024
    // bits while a block carries 1023, so its decryption must be refused.
    nMinusOne.back() = char(uint8_t(nMinusOne.back()) - 1);  // n is odd
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"zero", Bytes(1, '\0')},
        {"block equal to n", n},
        {"block above n", Bytes(n.size(), '\xFF')},
        {"first block above n", Bytes(n.size(), '\xFF') + padded(cipherOf("\x07\x01"))},
        {"later block above n", padded(cipherOf("\x07\x01")) + Bytes(n.size(), '\xFF')},
        {"too long", Bytes(kRsaMaxBlocks * n.size() + 1, '\x01')},
        {"no prefix", cipherOf("\x05\x41")},
        {"prefix then ragged bits", cipherOf("\x3F")},
        {"plaintext wider than a block", cipherOf(nMinusOne)},
    };
    for (const Case& c : cases) {
        // Three rows decrypt to numbers that break the framing. 0x05 begins with the bits 101
        // instead of 111, 0x3F is the prefix followed by 3 bits, which is no whole byte, and n - 1
        // is too wide.
        EXPECT_EQ(Decrypt(key, c.data), std::nullopt) << c.name;
    }
    EXPECT_EQ(RsaDecryptBlock(key, nullptr, 4), std::nullopt);
    // The plain prefix alone is the empty block.
    EXPECT_EQ(Decrypt(key, cipherOf("\x07")), Bytes());
    // 0x07 0x41 is the prefix 111 followed by the eight bits of "A", the smallest block here that
    // holds a whole byte.
    EXPECT_EQ(Decrypt(key, cipherOf("\x07\x41")), Bytes("A"));
}

// --- Key file -------------------------------------------------------------------------------

class RsaKeyFile : public testing::Test {
protected:
    // Each test gets a folder of its own, so no test can load a key file that another one left.
    void SetUp() override {
        char tmpl[] = "/tmp/vantok-rsa-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/rsa-1024.key";
    }
    // Runs after a failed assertion in the test body too, so the keys do not stay in the temporary
    // folder.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the test loads the file. An existing file is replaced.
    void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string dir_, path_;
};

TEST_F(RsaKeyFile, SaveLoadRoundTripWithMode0600) {
    const RsaPrivateKey& key = KeyOf(1024);
    std::string error;
    ASSERT_TRUE(SaveRsaKey(key, path_, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits, so 0600 means that the
    // owner alone can read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto loaded = LoadRsaKey(path_, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->Modulus, key.Modulus);
    EXPECT_EQ(loaded->PublicExponent, key.PublicExponent);
    EXPECT_EQ(loaded->PrivateExponent, key.PrivateExponent);
    // Saving again replaces the file and keeps the mode.
    ASSERT_TRUE(SaveRsaKey(KeyOf(2048), path_, &error)) << error;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(LoadRsaKey(path_)->Bits(), 2048);
}

TEST_F(RsaKeyFile, DamagedFilesAreRefused) {
    const RsaPrivateKey& key = KeyOf(1024);
    ASSERT_TRUE(SaveRsaKey(key, path_));
    std::ifstream in(path_);
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    // Finds the line that starts with "d " and steps over the newline, the letter and the space to
    // the first hex digit of the private exponent.
    const size_t d = good.find("\nd ") + 3;
    std::string wrongD = good;
    // Swaps one digit for another valid one that is certain to differ. The file still parses, so
    // it can be refused only because the numbers do not fit together.
    wrongD[d + 10] = wrongD[d + 10] == '1' ? '2' : '1';
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no header", good.substr(good.find('\n') + 1)},
        {"truncated", good.substr(0, d + 5)},
        {"odd hex", good.substr(0, good.size() - 2) + "\n"},
        {"bad hex", std::string(good).replace(d, 2, "zz")},
        {"wrong private exponent", wrongD},
        {"huge", good + std::string(100000, 'x')},
    };
    for (const Case& c : cases) {
        WriteFile(c.text);
        std::string error;
        // The error text is a new variable for each case, so a message left by an earlier case
        // cannot satisfy the check below.
        EXPECT_EQ(LoadRsaKey(path_, &error), std::nullopt) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    EXPECT_EQ(LoadRsaKey(dir_ + "/missing.key", &error), std::nullopt);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SaveRsaKey(key, dir_ + "/no/such/folder/rsa.key", &error));
}

// --- Integer module against libgcrypt -------------------------------------------------------

TFastRSAMaxDigit Num(const Bytes& b) {
    return ri::FromBytes(b);
}

TEST(RsaInteger, MontgomeryModExpMatchesGcrypt) {
    EnsureGcrypt();
    std::mt19937 rng(7);
    struct Size {
        size_t modulus, base, exponent;
    };
    // The integer module stores 31 bits in a digit, so many sizes sit at or next to 31, 62, 93 and
    // 124, where the digit count changes. Several bases are longer than the modulus and have to be
    // reduced first.
    const Size sizes[] = {{2, 2, 1},       {5, 9, 3},        {31, 31, 31},      {32, 40, 17},
                          {62, 70, 62},    {63, 63, 64},     {93, 200, 40},     {124, 124, 124},
                          {521, 530, 521}, {1024, 1100, 17}, {2048, 2048, 2048}};
    for (const Size& s : sizes) {
        for (int round = 0; round < 3; ++round) {
            // The modulus is made odd because the Montgomery method requires it. Base and exponent
            // may be even.
            const Bytes n = RandomNumber(rng, s.modulus, true);
            const Bytes b = RandomNumber(rng, s.base, false);
            const Bytes e = RandomNumber(rng, s.exponent, false);
            TFastRSAMaxDigit ours;
            MontgomeryModExp(Num(b), Num(e), Num(n), ours);
            Mpi mb = ToMpi(b), me = ToMpi(e), mn = ToMpi(n), r(gcry_mpi_new(0));
            gcry_mpi_powm(r.get(), mb.get(), me.get(), mn.get());
            EXPECT_EQ(ri::ToBytes(ours), FromMpi(r.get())) << s.modulus << "/" << round;
        }
    }
}

TEST(RsaInteger, MontgomeryModExpSpecialOperands) {
    const TFastRSAMaxDigit n = ri::FromDecimal("3233");
    auto modExp = [](const TFastRSAMaxDigit& b, const TFastRSAMaxDigit& e,
                     const TFastRSAMaxDigit& m) {
        TFastRSAMaxDigit r;
        MontgomeryModExp(b, e, m, r);
        return ri::ToBitString(r);
    };
    const auto d = [](const char* s) { return ri::FromDecimal(s); };
    // Any base to the power 0 gives 1 for a modulus above 1, while modulus 1 leaves 0 as the sole
    // possible result. A base equal to the modulus reduces to 0.
    EXPECT_EQ(modExp(d("5"), d("0"), n), "1");
    EXPECT_EQ(modExp(d("0"), d("5"), n), "0");
    EXPECT_EQ(modExp(d("3233"), d("5"), n), "0");
    EXPECT_EQ(modExp(d("-2"), d("3"), n), ri::ToBitString(d("3225")));  // -8 mod n
    EXPECT_EQ(modExp(d("12345"), d("7"), d("1")), "0");
    // The result may be one of the operands.
    TFastRSAMaxDigit x = d("65");
    // x is base and result at once, so the function must not overwrite its output before it has
    // finished reading its inputs.
    MontgomeryModExp(x, d("17"), n, x);
    EXPECT_EQ(ri::ToBitString(x), ri::ToBitString(d("2790")));
    TFastRSAMaxDigit r;
    // 3232 is even, so the method does not apply to it. Zero and negative moduli and a negative
    // exponent must be refused too, with an exception and not a wrong number.
    EXPECT_THROW(MontgomeryModExp(d("2"), d("3"), d("3232"), r), std::runtime_error);
    EXPECT_THROW(MontgomeryModExp(d("2"), d("3"), d("0"), r), std::runtime_error);
    EXPECT_THROW(MontgomeryModExp(d("2"), d("3"), d("-3233"), r), std::runtime_error);
    EXPECT_THROW(MontgomeryModExp(d("2"), d("-3"), n, r), std::runtime_error);
}

// Division: random operands and digit patterns that make the quotient estimate too large.
TEST(RsaInteger, DivModMatchesGcrypt) {
    EnsureGcrypt();
    std::mt19937 rng(11);
    std::vector<std::pair<Bytes, Bytes>> pairs;
    // The last size pair has a dividend shorter than its divisor, so the quotient is 0 and the
    // remainder is the dividend itself.
    const std::pair<int, int> sizes[] = {{64, 40},     {100, 62},    {93, 93},  {700, 63},
                                         {2100, 1024}, {4096, 2049}, {300, 31}, {30, 200}};
    for (auto [a, b] : sizes) {
        for (int round = 0; round < 4; ++round) {
            pairs.emplace_back(RandomNumber(rng, size_t(a), false),
                               RandomNumber(rng, size_t(b), false));
        }
    }
    // Divisors whose top digits are 2^30 and all ones, dividends of all ones and of 2^k.
    auto digits = [](std::vector<int64_t> d) {
        return ri::ToBytes(ri::detail::FromDigits(d, false));
    };
    // Digits are listed lowest first. With 31 bits to a digit, ones is the largest digit and half
    // is the smallest one with its top bit set.
    const int64_t ones = ri::kDigitMask, half = int64_t{1} << 30;
    pairs.emplace_back(digits({ones, ones, ones, ones, ones}), digits({1, 0, half}));
    pairs.emplace_back(digits({0, 0, 0, 0, half}), digits({ones, ones, half}));
    pairs.emplace_back(digits({0, 0, ones - 1, ones}), digits({1, ones}));
    // With base B this is B^3 divided by B^2 + 1. The leading digits suggest B, but B * (B^2 + 1)
    // is larger than B^3, so the true quotient is B - 1 and the estimate has to be corrected.
    pairs.emplace_back(digits({0, 0, 0, 1}), digits({1, 0, 1}));
    pairs.emplace_back(digits({ones, 0, ones, 0, ones}), digits({ones, ones}));
    for (const auto& [a, b] : pairs) {
        TFastRSAMaxDigit q, r;
        ri::DivMod(Num(a), Num(b), q, r);
        Mpi ma = ToMpi(a), mb = ToMpi(b), mq(gcry_mpi_new(0)), mr(gcry_mpi_new(0));
        // The final 0 selects rounding toward zero. All operands here are positive, so quotient
        // and remainder are the usual ones.
        gcry_mpi_div(mq.get(), mr.get(), ma.get(), mb.get(), 0);
        EXPECT_EQ(ri::ToBytes(q), FromMpi(mq.get())) << a.size() << "/" << b.size();
        EXPECT_EQ(ri::ToBytes(r), FromMpi(mr.get())) << a.size() << "/" << b.size();
        EXPECT_TRUE(ri::IsWellFormed(q) && ri::IsWellFormed(r));
    }
}

TEST(RsaInteger, SignedArithmetic) {
    const auto d = [](const char* s) { return ri::FromDecimal(s); };
    // Checks the sign and the digit array besides the value, so a result with the right value in
    // another representation does not pass.
    const auto same = [](const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
        return ri::Compare(a, b) == 0 && a.Sign == b.Sign && a.Number == b.Number;
    };
    EXPECT_TRUE(same(ri::Add(d("-5"), d("3")), d("-2")));
    EXPECT_TRUE(same(ri::Add(d("5"), d("-5")), d("0")));
    EXPECT_EQ(ri::Add(d("5"), d("-5")).Sign, 1);  // zero is positive
    // 2147483648 is 2^31, the first value that needs two digits, so the subtraction has to borrow
    // across a digit boundary.
    EXPECT_TRUE(same(ri::Subtract(d("3"), d("2147483648")), d("-2147483645")));
    EXPECT_TRUE(same(ri::Multiply(d("-4294967296"), d("-3")), d("12884901888")));
    EXPECT_TRUE(same(ri::Negate(d("0")), d("0")));
    EXPECT_TRUE(same(ri::Abs(d("-77")), d("77")));
    TFastRSAMaxDigit q, r;
    ri::DivMod(d("-7"), d("2"), q, r);
    // DivMod rounds toward zero and the remainder takes the sign of the dividend: -7 = 2 * -3 - 1.
    EXPECT_TRUE(same(q, d("-3")) && same(r, d("-1")));
    // Mod, unlike DivMod, gives a result that is not negative here: -7 = 3 * -3 + 2.
    EXPECT_TRUE(same(ri::Mod(d("-7"), d("3")), d("2")));
    int64_t rem = 0;
    EXPECT_TRUE(
        same(ri::DivideSmall(d("-4611686018427387904"), 3, rem), d("-1537228672809129301")));
    // The small division rounds the same way as DivMod: 3 * 1537228672809129301 is one less than
    // 2^62, so -1 is left.
    EXPECT_EQ(rem, -1);
    EXPECT_TRUE(same(ri::Gcd(d("-462"), d("1071")), d("21")));
    // 17 * 2753 = 46801 = 15 * 3120 + 1. The next check must throw because 6 and 9 share the
    // factor 3, so no inverse exists.
    EXPECT_TRUE(same(ri::ModInverse(d("17"), d("3120")), d("2753")));
    EXPECT_THROW(ri::ModInverse(d("6"), d("9")), std::runtime_error);
    EXPECT_THROW(ri::DivMod(d("6"), d("0"), q, r), std::runtime_error);
    // Squaring and multiplying agree on numbers of many digits.
    std::mt19937 rng(3);
    // From a single digit up to 133 digits, since 4100 bits are 132 full digits and part of
    // another.
    for (size_t bits : {1u, 31u, 62u, 1000u, 4100u}) {
        const TFastRSAMaxDigit x = Num(RandomNumber(rng, bits, false));
        EXPECT_TRUE(same(ri::Square(x), ri::Multiply(x, x))) << bits;
        EXPECT_TRUE(
            same(ri::LowBits(ri::Square(x), 40), ri::LowBits(ri::MultiplyLow(x, x, 2), 40)));
    }
}

TEST(RsaInteger, ConversionsAndMalformedNumbers) {
    EXPECT_EQ(ri::ToBitString(ri::FromBitString("000101")), "101");
    EXPECT_EQ(ri::ToBitString(ri::FromBitString("0")), "0");
    const std::string long_bits = "1" + std::string(61, '0') + "1";
    EXPECT_EQ(ri::ToBitString(ri::FromBitString(long_bits)), long_bits);
    // Number holds the count of digits first and then the digits, lowest first. Bits 0 and 62 are
    // set, and 62 = 2 * 31, so the first and third digits are 1 and the middle one is 0.
    EXPECT_EQ(ri::FromBitString(long_bits).Number, (std::vector<int64_t>{3, 1, 0, 1}));
    EXPECT_EQ(ri::ToBytes(ri::FromBytes(Bytes("\0\0\x01\x02", 4))), "\x01\x02");
    EXPECT_EQ(ri::ToBytes(ri::FromBytes("")), Bytes(1, '\0'));
    for (const char* bad : {"", "012", " 1"}) {
        EXPECT_THROW(ri::FromBitString(bad), std::runtime_error) << bad;
    }
    // A minus sign needs digits after it, and a plus sign is not accepted at all.
    for (const char* bad : {"", "-", "12a", "+1"}) {
        EXPECT_THROW(ri::FromDecimal(bad), std::runtime_error) << bad;
    }
    // Digit counts that do not match the array, and digits out of range, are refused.
    for (std::vector<int64_t> number : std::vector<std::vector<int64_t>>{
             {}, {0}, {2, 5}, {-1, 5}, {1, ri::kDigitBase}, {1, -3}}) {
        TFastRSAMaxDigit x;
        x.Number = number;
        // The bad arrays cover a missing count, a zero count with no digit, a count larger than
        // the array, a negative count, a digit equal to the base, which is one too large, and a
        // negative digit.
        EXPECT_FALSE(ri::IsWellFormed(x));
        EXPECT_THROW(ri::Add(x, x), std::runtime_error);
        TFastRSA rsa;
        // The fields are set directly, past the checks of SetKeys, so Encrypt must test them
        // itself. The null output shows that the exception has to come before the first write.
        rsa.Modulus = x;
        rsa.PublicExponent = x;
        EXPECT_THROW(rsa.Encrypt("a", 1, nullptr), std::runtime_error);
    }
}

}  // namespace
