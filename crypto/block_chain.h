// Block ciphers with the program's chaining: CBC on whole blocks; a final partial block is
// XORed with the encryption of the chaining value, which then becomes the chaining value.
// Decryption uses the same rule. The chaining value runs on from call to call until SetIV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class BlockCipherKind { Twofish256, Twofish128, Blowfish448 };

class TChainedCipher {
public:
    // key must have the cipher's key length (32, 16 or 56 bytes).
    TChainedCipher(BlockCipherKind kind, const uint8_t* key, size_t keyLen);
    ~TChainedCipher();
    TChainedCipher(const TChainedCipher&) = delete;
    TChainedCipher& operator=(const TChainedCipher&) = delete;

    size_t BlockSize() const;                 // 16 for Twofish, 8 for Blowfish
    void SetIV(const uint8_t* iv);            // BlockSize bytes
    void SetIVFromZeroBlock();                // chaining value = encryption of a zero block
    const uint8_t* ChainValue() const;
    void EncryptECB(const uint8_t* in, uint8_t* out) const;  // one block, no chaining
    void Encrypt(uint8_t* data, size_t len);  // in place
    void Decrypt(uint8_t* data, size_t len);  // in place
    void Burn();                              // wipes key schedule and chaining value

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class TRc4 {
public:
    TRc4(const uint8_t* key, size_t keyLen);
    ~TRc4();
    TRc4(const TRc4&) = delete;
    TRc4& operator=(const TRc4&) = delete;
    void Crypt(uint8_t* data, size_t len);  // in place; the keystream runs on
    void Burn();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

std::vector<uint8_t> Sha256(const void* data, size_t len);
std::vector<uint8_t> Sha512(const void* data, size_t len);
