// Block ciphers with the program's chaining: CBC on whole blocks; a final partial block is
// XORed with the encryption of the chaining value, which then becomes the chaining value.
// Decryption uses the same rule. The chaining value runs on from call to call until SetIV.
//
// None of these objects is thread-safe: callers that share one guard it with their own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class BlockCipherKind { Twofish256, Twofish128, Blowfish448 };

class TChainedCipher {
public:
    // key must have the cipher's key length (32, 16 or 56 bytes), else std::invalid_argument.
    // A new or re-keyed cipher has an all-zero IV and chaining value.
    TChainedCipher(BlockCipherKind kind, const uint8_t* key, size_t keyLen);
    ~TChainedCipher();
    TChainedCipher(const TChainedCipher&) = delete;
    TChainedCipher& operator=(const TChainedCipher&) = delete;

    static size_t KeyLength(BlockCipherKind kind);  // 32, 16 or 56
    BlockCipherKind Kind() const;
    size_t BlockSize() const;  // 16 for Twofish, 8 for Blowfish

    void SetKey(const uint8_t* key, size_t keyLen);  // keys again (also after Burn)
    bool Keyed() const;                              // false after Burn

    void SetIV(const uint8_t* iv);  // BlockSize bytes; becomes the IV and the chaining value
    void SetIVFromZeroBlock();      // IV = chaining value = encryption of a zero block
    void Reset();                   // chaining value back to the last IV
    const uint8_t* ChainValue() const;

    // Encrypt, Decrypt, EncryptECB and SetIVFromZeroBlock throw std::logic_error when the
    // cipher is burnt, so that a burnt cipher never leaves data in the clear.
    void EncryptECB(const uint8_t* in, uint8_t* out) const;  // one block, no chaining
    void Encrypt(uint8_t* data, size_t len);                 // in place
    void Decrypt(uint8_t* data, size_t len);                 // in place
    void Burn();  // wipes key schedule, IV and chaining value

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Blowfish-448 keyed from a passphrase: D = SHA-512 of the len bytes at text; key = D[0..55],
// IV = D[ivOffset .. ivOffset+7] (ivOffset 0 to 56, else std::invalid_argument).
// The chat history uses ivOffset 56, call records 55.
std::unique_ptr<TChainedCipher> NewPassphraseBlowfish(const void* text, size_t len,
                                                      size_t ivOffset);

class TRc4 {
public:
    // keyLen 5 to 256 bytes, else std::invalid_argument.
    TRc4(const uint8_t* key, size_t keyLen);
    ~TRc4();
    TRc4(const TRc4&) = delete;
    TRc4& operator=(const TRc4&) = delete;
    void SetKey(const uint8_t* key, size_t keyLen);  // a fresh keystream (also after Burn)
    bool Keyed() const;
    void Crypt(uint8_t* data, size_t len);  // in place; the keystream runs on; throws when burnt
    void Burn();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

std::vector<uint8_t> Sha256(const void* data, size_t len);
std::vector<uint8_t> Sha512(const void* data, size_t len);
