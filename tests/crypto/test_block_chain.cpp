/*
 * Checks the chained block cipher against a second implementation built from single-block
 * libgcrypt calls and against fixed ECB vectors, then the passphrase-keyed Blowfish, RC4 and SHA-2
 * helpers. The parameterised tests run once per cipher kind: the fixture draws a key and IV from a
 * fixed-seed generator, and each cipher it makes starts from that same pair. The chaining value
 * carries over between calls, so two objects stay in step when they process the same pieces in the
 * same order. Tests therefore compare the chaining value as well as the data, or make a new cipher
 * where a clean start matters.
 */
#include "crypto/block_chain.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/gcrypt_init.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits per byte, so "4EF9" gives 0x4E, 0xF9. An odd last digit is dropped, and empty
// input gives an empty vector.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes the high half of each byte first and in upper case. The expected strings below are
// compared as text, so they must be upper case too.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}
std::string ToHex(const Bytes& b) {
    return ToHex(b.data(), b.size());
}

// Uses one draw per byte and keeps its low 8 bits. The caller's generator moves on, so an added or
// removed call changes all data drawn after it.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// The chaining rule written out with single-block ECB calls, straight on libgcrypt.
class RefChain {
public:
    // The IV is copied and must hold one block: 8 bytes for Blowfish, 16 for Twofish. GoogleTest's
    // ASSERT macros cannot be used in a constructor, so a failure here is recorded but does not
    // stop the test.
    RefChain(BlockCipherKind kind, const Bytes& key, const Bytes& iv)
        : bs_(kind == BlockCipherKind::Blowfish448 ? 8 : 16), chain_(iv) {
        // libgcrypt has to be initialised before a handle is opened.
        EnsureGcrypt();
        int algo = kind == BlockCipherKind::Twofish256   ? GCRY_CIPHER_TWOFISH
                   : kind == BlockCipherKind::Twofish128 ? GCRY_CIPHER_TWOFISH128
                                                         : GCRY_CIPHER_BLOWFISH;
        EXPECT_EQ(gcry_cipher_open(&h_, algo, GCRY_CIPHER_MODE_ECB, 0), 0u);
        EXPECT_EQ(gcry_cipher_setkey(h_, key.data(), key.size()), 0u);
    }
    ~RefChain() { gcry_cipher_close(h_); }

    // Works on its own copy of data and returns it, while chain_ stays changed for the next call.
    // With 8-byte blocks, 20 bytes run as two chained blocks and a 4-byte tail.
    Bytes Run(Bytes data, bool encrypt) {
        size_t pos = 0;
        for (; pos + bs_ <= data.size(); pos += bs_) {
            uint8_t* blk = data.data() + pos;
            if (encrypt) {
                for (size_t i = 0; i < bs_; ++i) {
                    blk[i] ^= chain_[i];
                }
                // A null input of length 0 makes libgcrypt encrypt blk in place.
                gcry_cipher_encrypt(h_, blk, bs_, nullptr, 0);
                chain_.assign(blk, blk + bs_);
            } else {
                // The ciphertext block is the next chaining value, so it is saved before
                // decryption overwrites it.
                Bytes c(blk, blk + bs_);
                gcry_cipher_decrypt(h_, blk, bs_, nullptr, 0);
                for (size_t i = 0; i < bs_; ++i) {
                    blk[i] ^= chain_[i];
                }
                chain_ = c;
            }
        }
        // The tail is XORed with the encrypted chaining value. The same step serves both
        // directions, because a second XOR with the same bytes undoes the first. chain_ keeps the
        // whole encrypted block even if one byte of it was used; with no tail it stays at the last
        // ciphertext block.
        if (pos < data.size()) {
            gcry_cipher_encrypt(h_, chain_.data(), bs_, nullptr, 0);
            for (size_t i = 0; pos + i < data.size(); ++i) {
                data[pos + i] ^= chain_[i];
            }
        }
        return data;
    }

private:
    size_t bs_;
    Bytes chain_;
    // Owned by this object and closed in the destructor, so a RefChain must not be copied: both
    // copies would close the same handle.
    gcry_cipher_hd_t h_ = nullptr;
};

struct Setup {
    BlockCipherKind kind;
    const char* name;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Setup.
// Without it, a parameter would be printed as raw bytes, pointer included.
void PrintTo(const Setup& s, std::ostream* os) {
    *os << s.name;
}

const Setup kKinds[] = {{BlockCipherKind::Twofish256, "Twofish256"},
                        {BlockCipherKind::Twofish128, "Twofish128"},
                        {BlockCipherKind::Blowfish448, "Blowfish448"}};

// Lengths 0 to 40 give every tail size for both block sizes, with up to two whole 16-byte blocks
// before it. Of the long ones, 65533 is 4095 blocks of 16 plus 13 bytes, and 64 * 1024 has no
// tail. The order counts where one running chain takes them all.
std::vector<size_t> MessageLengths() {
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 40; ++n) {
        lens.push_back(n);
    }
    for (size_t n : {65533u, 1000u, 4099u, 777u, 64u * 1024u}) {
        lens.push_back(n);
    }
    return lens;
}

// GoogleTest builds a new fixture for each test, so rng restarts from the same seed and the key
// and IV do not depend on which tests ran before.
class ChainTest : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        kind = GetParam().kind;
        key = RandomBytes(rng, TChainedCipher::KeyLength(kind));
        bs = kind == BlockCipherKind::Blowfish448 ? 8 : 16;
        iv = RandomBytes(rng, bs);
    }
    // Each call returns a separate cipher with the same key and IV, so advancing one leaves the
    // others at the start.
    std::unique_ptr<TChainedCipher> Make() {
        auto c = std::make_unique<TChainedCipher>(kind, key.data(), key.size());
        c->SetIV(iv.data());
        return c;
    }

    std::mt19937 rng{12345};
    BlockCipherKind kind{};
    Bytes key, iv;
    size_t bs = 0;
};

// Each length as a fresh message, and all of them in a row on one running chain.
TEST_P(ChainTest, MatchesBlockByBlockReference) {
    auto enc = Make();
    auto dec = Make();
    RefChain refEnc(kind, key, iv);
    RefChain refDec(kind, key, iv);
    for (size_t len : MessageLengths()) {
        SCOPED_TRACE("length " + std::to_string(len));
        const Bytes plain = RandomBytes(rng, len);

        auto fresh = Make();
        Bytes single = plain;
        fresh->Encrypt(single.data(), single.size());
        EXPECT_EQ(single, RefChain(kind, key, iv).Run(plain, true));

        Bytes running = plain;
        enc->Encrypt(running.data(), running.size());
        const Bytes expected = refEnc.Run(plain, true);
        // These are ASSERTs because the chains run on: after one mismatch, every later length
        // would fail as well.
        ASSERT_EQ(running, expected);
        ASSERT_EQ(refDec.Run(running, false), plain);
        dec->Decrypt(running.data(), running.size());
        ASSERT_EQ(running, plain);
        // Encryption and decryption must leave the same chaining value: the last ciphertext block,
        // or the encrypted chain after a tail. Length 0 must move neither.
        EXPECT_EQ(0, std::memcmp(enc->ChainValue(), dec->ChainValue(), bs));
    }
}

// Splitting the ciphertext is harmless as long as every piece but the last is whole blocks.
TEST_P(ChainTest, DecryptsInWholeBlockPieces) {
    for (size_t total : {0u, 5u, 48u, 100u, 333u, 4096u}) {
        SCOPED_TRACE("total " + std::to_string(total));
        const Bytes plain = RandomBytes(rng, total);
        Bytes data = plain;
        Make()->Encrypt(data.data(), data.size());

        auto dec = Make();
        size_t pos = 0;
        while (pos < total) {
            // One to four whole blocks. Only the piece that reaches the end is cut to what
            // remains, so a partial block can occur only there: 100 bytes in 16-byte blocks end
            // with a 4-byte tail.
            size_t piece = bs * (1 + rng() % 4);
            if (pos + piece > total) {
                piece = total - pos;
            }
            dec->Decrypt(data.data() + pos, piece);
            pos += piece;
        }
        EXPECT_EQ(data, plain);
    }
}

// A partial block moves the chain on: two partial pieces are not one message of their length.
TEST_P(ChainTest, PartialBlockAdvancesChain) {
    // Six bytes are less than a block for each kind, so the whole message is handled as a tail.
    const Bytes plain = RandomBytes(rng, 6);
    Bytes whole = plain;
    Make()->Encrypt(whole.data(), whole.size());

    auto split = Make();
    Bytes pieces = plain;
    split->Encrypt(pieces.data(), 3);
    Bytes e0(bs, 0);
    // Called between the two pieces, so the next check also needs EncryptECB to leave the chaining
    // value alone.
    split->EncryptECB(iv.data(), e0.data());
    EXPECT_EQ(Bytes(split->ChainValue(), split->ChainValue() + bs), e0);
    split->Encrypt(pieces.data() + 3, 3);
    // The first three bytes agree because both runs XOR them with the start of the encrypted IV.
    // After that, whole goes on with bytes 3 to 5 of that block, while pieces uses bytes 0 to 2 of
    // the block encrypted once more.
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 3), Bytes(pieces.begin(), pieces.begin() + 3));
    EXPECT_NE(whole, pieces);

    // Decryption has to be cut at the same places as encryption to go through the same chaining
    // values.
    Bytes back = pieces;
    auto dec = Make();
    dec->Decrypt(back.data(), 3);
    dec->Decrypt(back.data() + 3, 3);
    EXPECT_EQ(back, plain);
}

TEST_P(ChainTest, IvHandling) {
    auto c = Make();
    Bytes zero(bs, 0), e0(bs, 0);
    c->EncryptECB(zero.data(), e0.data());
    c->SetIVFromZeroBlock();
    EXPECT_EQ(Bytes(c->ChainValue(), c->ChainValue() + bs), e0);

    // Reset goes back to the last IV, wherever the chain ran.
    c->SetIV(iv.data());
    // 37 bytes are whole blocks plus a 5-byte tail for both block sizes, so Reset has to undo both
    // kinds of chain step.
    const Bytes plain = RandomBytes(rng, 37);
    Bytes first = plain, second = plain;
    c->Encrypt(first.data(), first.size());
    c->Reset();
    EXPECT_EQ(Bytes(c->ChainValue(), c->ChainValue() + bs), iv);
    c->Encrypt(second.data(), second.size());
    EXPECT_EQ(first, second);

    // A new cipher starts from a zero chaining value.
    TChainedCipher fresh(kind, key.data(), key.size());
    EXPECT_EQ(Bytes(fresh.ChainValue(), fresh.ChainValue() + bs), zero);
}

TEST_P(ChainTest, BurnWipesAndRefuses) {
    auto c = Make();
    Bytes data = RandomBytes(rng, 20);
    // Moves the chain away from the IV first, so that the zero check after Burn sees a value that
    // had been in use.
    c->Encrypt(data.data(), data.size());
    ASSERT_TRUE(c->Keyed());
    c->Burn();
    EXPECT_FALSE(c->Keyed());
    EXPECT_EQ(Bytes(c->ChainValue(), c->ChainValue() + bs), Bytes(bs, 0));
    // The refused calls must throw before they write anything, which the comparison with this copy
    // checks.
    const Bytes before = data;
    EXPECT_THROW(c->Encrypt(data.data(), data.size()), std::logic_error);
    EXPECT_THROW(c->Decrypt(data.data(), data.size()), std::logic_error);
    EXPECT_THROW(c->SetIVFromZeroBlock(), std::logic_error);
    EXPECT_THROW(c->EncryptECB(data.data(), data.data()), std::logic_error);
    EXPECT_EQ(data, before);

    // Keyed again, it works as a new cipher.
    c->SetKey(key.data(), key.size());
    c->SetIV(iv.data());
    Bytes plain = RandomBytes(rng, 50), viaNew = plain, viaRekey = plain;
    c->Encrypt(viaRekey.data(), viaRekey.size());
    Make()->Encrypt(viaNew.data(), viaNew.size());
    EXPECT_EQ(viaRekey, viaNew);
}

TEST_P(ChainTest, RejectsWrongKeyLength) {
    const Bytes k = RandomBytes(rng, 64);
    // The list holds the right length for each kind, so a key that fits one cipher must be refused
    // by the others. k is as long as the largest n, so no constructor can read past it.
    for (size_t n : {0u, 8u, 16u, 24u, 32u, 56u, 64u}) {
        if (n == key.size()) {
            EXPECT_NO_THROW(TChainedCipher(kind, k.data(), n));
        } else {
            EXPECT_THROW(TChainedCipher(kind, k.data(), n), std::invalid_argument) << n;
        }
    }
}

// The suffix names the cipher in the test name, as in Kinds/ChainTest.IvHandling/Twofish256.
// GoogleTest needs these names to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Kinds, ChainTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// All strings are hex. A null key stands for 56 zero bytes, and cipher must be in upper case to
// match ToHex.
struct EcbVector {
    BlockCipherKind kind;
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(BlockCipherVectors, PublishedEcbVectors) {
    const std::string fedc = "FEDCBA9876543210";
    std::string fedc7;
    for (int i = 0; i < 7; ++i) {
        fedc7 += fedc;  // an 8-byte key cycled to 56 bytes schedules like the 8-byte key
    }
    // The last entry borrows the buffer of fedc7, so that string must be complete before this
    // point and stay unchanged while the table is in use.
    const EcbVector vectors[] = {
        {BlockCipherKind::Twofish128, "00000000000000000000000000000000",
         "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {BlockCipherKind::Twofish128, "00000000000000000000000000000000",
         "9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419"},
        {BlockCipherKind::Twofish256,
         "0000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
        {BlockCipherKind::Twofish256,
         "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
         "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
        {BlockCipherKind::Blowfish448, nullptr, "0000000000000000", "4EF997456198DD78"},
        {BlockCipherKind::Blowfish448, fedc7.c_str(), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& v : vectors) {
        Bytes key = v.key ? FromHex(v.key) : Bytes(56, 0);
        Bytes plain = FromHex(v.plain), out(plain.size());
        TChainedCipher c(v.kind, key.data(), key.size());
        c.EncryptECB(plain.data(), out.data());
        EXPECT_EQ(ToHex(out), v.cipher) << ToHex(key);
        // One whole block from a zero IV is the same as ECB.
        c.SetIV(Bytes(c.BlockSize(), 0).data());
        // Encrypts plain in place, so the ECB call above has to come first.
        c.Encrypt(plain.data(), plain.size());
        EXPECT_EQ(ToHex(plain), v.cipher);
    }
}

TEST(BlockCipherVectors, BlowfishUsesAll448KeyBits) {
    Bytes key(56);
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    Bytes changed = key;
    // Flips one bit in the last of the 56 key bytes. A key setup that stopped at 55 bytes would
    // give equal blocks.
    changed[55] ^= 1;
    const Bytes plain(8, 0x5A);
    Bytes a(8), b(8);
    TChainedCipher(BlockCipherKind::Blowfish448, key.data(), key.size())
        .EncryptECB(plain.data(), a.data());
    TChainedCipher(BlockCipherKind::Blowfish448, changed.data(), changed.size())
        .EncryptECB(plain.data(), b.data());
    EXPECT_NE(a, b);
}

TEST(PassphraseBlowfish, KeyAndIvComeFromSha512) {
    const std::string text = "SOMEUSER";
    const Bytes digest = Sha512(text.data(), text.size());
    const Bytes key(digest.begin(), digest.begin() + 56);
    std::mt19937 rng(7);
    const Bytes plain = RandomBytes(rng, 29);
    // The key is digest bytes 0 to 55 and the IV is the 8 bytes at offset. Offset 56 takes the
    // last 8 of the 64 bytes; offset 55 shares one byte with the key.
    for (size_t offset : {56u, 55u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        const Bytes iv(digest.begin() + offset, digest.begin() + offset + 8);
        auto c = NewPassphraseBlowfish(text.data(), text.size(), offset);
        EXPECT_EQ(Bytes(c->ChainValue(), c->ChainValue() + 8), iv);
        Bytes data = plain;
        c->Encrypt(data.data(), data.size());
        EXPECT_EQ(data, RefChain(BlockCipherKind::Blowfish448, key, iv).Run(plain, true));
        // Returns the chain to the IV taken from the digest, so the same object can decrypt what
        // it has just encrypted.
        c->Reset();
        c->Decrypt(data.data(), data.size());
        EXPECT_EQ(data, plain);
    }
    // An IV at 57 would end at byte 65 of a 64-byte digest.
    EXPECT_THROW(NewPassphraseBlowfish(text.data(), text.size(), 57), std::invalid_argument);
    EXPECT_NO_THROW(NewPassphraseBlowfish(nullptr, 0, 0));
}

TEST(Rc4, KnownVectorAcrossCalls) {
    const std::string key = "Secret";
    std::string text = "Attack at dawn";
    TRc4 rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    auto* p = reinterpret_cast<uint8_t*>(text.data());
    // The keystream position carries over between calls, and the empty call must not move it: 6 +
    // 0 + 8 bytes give the same result as one call with 14.
    rc4.Crypt(p, 6);
    rc4.Crypt(p + 6, 0);
    rc4.Crypt(p + 6, text.size() - 6);
    EXPECT_EQ(ToHex(p, text.size()), "45A01F645FC35B383552544B9BF5");

    // Setting the key restarts the keystream, and XOR with the same stream turns the ciphertext
    // back into the text.
    rc4.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    rc4.Crypt(p, text.size());
    EXPECT_EQ(text, "Attack at dawn");

    rc4.Burn();
    EXPECT_FALSE(rc4.Keyed());
    EXPECT_THROW(rc4.Crypt(p, 1), std::logic_error);
}

TEST(Rc4, KeyLengthLimits) {
    // Longer than the largest length tried, so the rejected 257 still lies within the buffer.
    const Bytes k(300, 1);
    EXPECT_THROW(TRc4(k.data(), 4), std::invalid_argument);
    EXPECT_THROW(TRc4(k.data(), 257), std::invalid_argument);
    EXPECT_NO_THROW(TRc4(k.data(), 5));
    EXPECT_NO_THROW(TRc4(k.data(), 256));
}

TEST(Sha2, KnownVectors) {
    EXPECT_EQ(ToHex(Sha256("abc", 3)),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(ToHex(Sha512("abc", 3)),
              "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
              "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
    // A null pointer is accepted as long as the length is 0.
    EXPECT_EQ(ToHex(Sha256(nullptr, 0)),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

}  // namespace
