/*
 * Encrypts and decrypts buffers in place with chained Twofish or Blowfish and with RC4, and
 * computes SHA-2 digests, all through libgcrypt. A chained cipher needs a key first and then an
 * IV, because setting a key clears the IV. Encrypt and Decrypt start from the stored chain value
 * and leave a new one behind, so consecutive calls continue one stream until Reset goes back to
 * the IV. Data keeps its length, since an incomplete last block is XORed with a pad instead of
 * being filled up. Failures of libgcrypt surface as exceptions.
 */
#include "crypto/block_chain.h"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "crypto/gcrypt_init.h"

namespace {

constexpr size_t kMaxBlock = 16;

// explicit_bzero is used because the compiler may drop a plain memset on memory that is not read
// again.
void Wipe(void* p, size_t n) {
    explicit_bzero(p, n);
}

void Check(gcry_error_t err, const char* what) {
    if (err) {
        throw std::runtime_error(std::string(what) + ": " + gcry_strerror(err));
    }
}

int Algo(BlockCipherKind kind) {
    switch (kind) {
        case BlockCipherKind::Twofish256:
            return GCRY_CIPHER_TWOFISH;
        case BlockCipherKind::Twofish128:
            return GCRY_CIPHER_TWOFISH128;
        case BlockCipherKind::Blowfish448:
            return GCRY_CIPHER_BLOWFISH;
    }
    throw std::invalid_argument("unknown block cipher");
}

// The caller owns the returned handle and releases it with Close. On a refused key the handle is
// closed before Check throws, so nothing leaks.
gcry_cipher_hd_t OpenKeyed(int algo, int mode, const uint8_t* key, size_t keyLen) {
    gcry_cipher_hd_t h = nullptr;
    Check(gcry_cipher_open(&h, algo, mode, 0), "cipher open");
    gcry_error_t err = gcry_cipher_setkey(h, key, keyLen);
    if (err) {
        gcry_cipher_close(h);
        Check(err, "cipher key");
    }
    return h;
}

void Close(gcry_cipher_hd_t& h) {
    if (h) {
        gcry_cipher_close(h);  // libgcrypt wipes the context
        h = nullptr;
    }
}

void XorInto(uint8_t* data, const uint8_t* pad, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        data[i] ^= pad[i];
    }
}

}  // namespace

// The ECB handle does single blocks (the partial tail, EncryptECB); the CBC handle does runs
// of whole blocks, which libgcrypt's CBC computes exactly as the chaining rule asks.
struct TChainedCipher::Impl {
    BlockCipherKind kind;
    size_t bs;
    gcry_cipher_hd_t ecb = nullptr;
    gcry_cipher_hd_t cbc = nullptr;
    std::array<uint8_t, kMaxBlock> iv{};
    // The running state of the stream. For Blowfish only the first 8 of the 16 bytes are used.
    std::array<uint8_t, kMaxBlock> chain{};

    void RequireKeyed() const {
        if (!ecb || !cbc) {
            throw std::logic_error("block cipher is not keyed");
        }
    }
    void EncryptChainInPlace() {
        Check(gcry_cipher_encrypt(ecb, chain.data(), bs, nullptr, 0), "cipher encrypt");
    }
    // Partial tail of n < bs bytes: chain := E(chain), data ^= chain.
    void Tail(uint8_t* data, size_t n) {
        // Both directions encrypt the chain here, since XOR with the same pad undoes itself. The
        // chain becomes the pad and not the cipher text, so a stream cut in mid-block differs from
        // one processed whole: 20 bytes and then 12 do not equal 32 at once.
        EncryptChainInPlace();
        XorInto(data, chain.data(), n);
    }
};

TChainedCipher::TChainedCipher(BlockCipherKind kind, const uint8_t* key, size_t keyLen)
    : d(std::make_unique<Impl>()) {
    d->kind = kind;
    d->bs = kind == BlockCipherKind::Blowfish448 ? 8 : 16;
    SetKey(key, keyLen);
}

TChainedCipher::~TChainedCipher() {
    Burn();
}

size_t TChainedCipher::KeyLength(BlockCipherKind kind) {
    switch (kind) {
        case BlockCipherKind::Twofish256:
            return 32;
        case BlockCipherKind::Twofish128:
            return 16;
        case BlockCipherKind::Blowfish448:
            return 56;
    }
    return 0;
}

BlockCipherKind TChainedCipher::Kind() const {
    return d->kind;
}

size_t TChainedCipher::BlockSize() const {
    return d->bs;
}

void TChainedCipher::SetKey(const uint8_t* key, size_t keyLen) {
    // Checked before Burn, so a wrong length leaves the previous key and chain in use.
    if (!key || keyLen != KeyLength(d->kind)) {
        throw std::invalid_argument("wrong block cipher key length");
    }
    EnsureGcrypt();
    Burn();
    const int algo = Algo(d->kind);
    d->ecb = OpenKeyed(algo, GCRY_CIPHER_MODE_ECB, key, keyLen);
    try {
        d->cbc = OpenKeyed(algo, GCRY_CIPHER_MODE_CBC, key, keyLen);
    } catch (...) {
        // Needed above all when the constructor is the caller: its destructor does not run after a
        // throw, and Impl does not close handles itself.
        Close(d->ecb);
        throw;
    }
}

bool TChainedCipher::Keyed() const {
    return d->ecb && d->cbc;
}

void TChainedCipher::SetIV(const uint8_t* iv) {
    // Reads a full block from iv, 8 or 16 bytes. Call it after SetKey, which zeroes both arrays.
    std::memcpy(d->iv.data(), iv, d->bs);
    std::memcpy(d->chain.data(), iv, d->bs);
}

void TChainedCipher::SetIVFromZeroBlock() {
    d->RequireKeyed();
    // The IV becomes the encryption of an all-zero block, so it depends on the key alone.
    d->chain.fill(0);
    d->EncryptChainInPlace();
    d->iv = d->chain;
}

void TChainedCipher::Reset() {
    d->chain = d->iv;
}

// Points at the live state: the bytes change with the next call that moves the chain.
const uint8_t* TChainedCipher::ChainValue() const {
    return d->chain.data();
}

void TChainedCipher::EncryptECB(const uint8_t* in, uint8_t* out) const {
    d->RequireKeyed();
    Check(gcry_cipher_encrypt(d->ecb, out, d->bs, in, d->bs), "cipher encrypt");
}

// With 16-byte blocks, 37 bytes split into 32 through CBC and a tail of 5. The chain is then
// cipher bytes 16 to 31, and the tail is XORed with their encryption.
void TChainedCipher::Encrypt(uint8_t* data, size_t len) {
    d->RequireKeyed();
    const size_t bs = d->bs;
    const size_t whole = len - len % bs;
    if (whole > 0) {
        // Set on every call because Tail, Reset and SetIV change the chain without telling the CBC
        // handle.
        Check(gcry_cipher_setiv(d->cbc, d->chain.data(), bs), "cipher iv");
        Check(gcry_cipher_encrypt(d->cbc, data, whole, nullptr, 0), "cipher encrypt");
        std::memcpy(d->chain.data(), data + whole - bs, bs);
    }
    if (len > whole) {
        d->Tail(data + whole, len - whole);
    }
}

void TChainedCipher::Decrypt(uint8_t* data, size_t len) {
    d->RequireKeyed();
    const size_t bs = d->bs;
    const size_t whole = len - len % bs;
    if (whole > 0) {
        std::array<uint8_t, kMaxBlock> next;
        std::memcpy(next.data(), data + whole - bs, bs);  // last cipher block, before in place
        Check(gcry_cipher_setiv(d->cbc, d->chain.data(), bs), "cipher iv");
        Check(gcry_cipher_decrypt(d->cbc, data, whole, nullptr, 0), "cipher decrypt");
        // Must precede Tail, which derives its pad from the last cipher block just as Encrypt did.
        d->chain = next;
    }
    if (len > whole) {
        d->Tail(data + whole, len - whole);
    }
}

// May be called repeatedly, as Close nulls the handles. Afterwards the cipher throws until SetKey
// succeeds.
void TChainedCipher::Burn() {
    Close(d->ecb);
    Close(d->cbc);
    Wipe(d->iv.data(), d->iv.size());
    Wipe(d->chain.data(), d->chain.size());
}

std::unique_ptr<TChainedCipher> NewPassphraseBlowfish(const void* text, size_t len,
                                                      size_t ivOffset) {
    constexpr size_t kKeyLen = 56;
    constexpr size_t kIvLen = 8;
    // The SHA-512 digest has 64 bytes and the key takes bytes 0 to 55. Offset 56 still passes,
    // using bytes 56 to 63; 57 throws.
    if (ivOffset + kIvLen > 64) {
        throw std::invalid_argument("IV offset outside the digest");
    }
    std::vector<uint8_t> digest = Sha512(text, len);
    std::unique_ptr<TChainedCipher> cipher;
    try {
        cipher =
            std::make_unique<TChainedCipher>(BlockCipherKind::Blowfish448, digest.data(), kKeyLen);
    } catch (...) {
        Wipe(digest.data(), digest.size());
        throw;
    }
    // Follows construction because keying clears the IV; the bytes are copied, so the digest can
    // be wiped next.
    cipher->SetIV(digest.data() + ivOffset);
    Wipe(digest.data(), digest.size());
    return cipher;
}

struct TRc4::Impl {
    gcry_cipher_hd_t h = nullptr;
};

TRc4::TRc4(const uint8_t* key, size_t keyLen) : d(std::make_unique<Impl>()) {
    SetKey(key, keyLen);
}

TRc4::~TRc4() {
    Burn();
}

void TRc4::SetKey(const uint8_t* key, size_t keyLen) {
    if (!key || keyLen < 5 || keyLen > 256) {
        throw std::invalid_argument("wrong RC4 key length");
    }
    EnsureGcrypt();
    // The old key is gone from here on; if opening the new one throws, Keyed returns false.
    Burn();
    d->h = OpenKeyed(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, key, keyLen);
}

bool TRc4::Keyed() const {
    return d->h != nullptr;
}

// The same call encrypts and decrypts. The handle keeps the keystream position between calls, so
// both ends must process the same byte counts in order; only SetKey starts over.
void TRc4::Crypt(uint8_t* data, size_t len) {
    if (!d->h) {
        throw std::logic_error("RC4 is not keyed");
    }
    if (len > 0) {
        Check(gcry_cipher_encrypt(d->h, data, len, nullptr, 0), "RC4");
    }
}

void TRc4::Burn() {
    Close(d->h);
}

namespace {

std::vector<uint8_t> Digest(int algo, const void* data, size_t len) {
    EnsureGcrypt();
    static const uint8_t kEmpty = 0;
    std::vector<uint8_t> out(gcry_md_get_algo_dlen(algo));
    // Empty input gets the address of a dummy byte, so data may be null when len is 0.
    gcry_md_hash_buffer(algo, out.data(), len > 0 ? data : &kEmpty, len);
    return out;
}

}  // namespace

std::vector<uint8_t> Sha256(const void* data, size_t len) {
    return Digest(GCRY_MD_SHA256, data, len);
}

std::vector<uint8_t> Sha512(const void* data, size_t len) {
    return Digest(GCRY_MD_SHA512, data, len);
}
