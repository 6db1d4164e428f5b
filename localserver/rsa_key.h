// The local server's RSA private key: generated with libgcrypt, kept in a small text file of
// our own (mode 0600) and used to undo the client's RSA block framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

constexpr int kRsaMinKeyBits = 456;  // room for the key block's fixed fields
constexpr int kRsaMaxKeyBits = 16384;
constexpr uint32_t kRsaPublicExponent = 65537;
// A ciphertext of more blocks than this is refused (the key block takes one).
constexpr size_t kRsaMaxBlocks = 8;

struct RsaPrivateKey {
    std::string Modulus;          // n, big-endian, no leading zero bytes
    std::string PublicExponent;   // e, big-endian, no leading zero bytes
    std::string PrivateExponent;  // d, big-endian, no leading zero bytes
    // The prime factors of n (big-endian), for decryption by the Chinese remainder theorem;
    // empty when not known (then d alone is used). Not kept in the file: found from n, e, d.
    std::string PrimeP, PrimeQ;

    // Number of bits of the modulus: the key size to announce.
    int Bits() const;
    // n as (Bits() + 7) / 8 big-endian bytes; the offer carries Bits() / 8 of them, so
    // announced keys have a multiple of 8 bits.
    std::string ModulusBytes() const;
    // e as 4 big-endian bytes; empty when e does not fit (never for generated or loaded keys).
    std::string PublicExponentBytes() const;
};

// A fresh key with e = 65537 and a modulus of exactly bits bits (even, kRsaMinKeyBits to
// kRsaMaxKeyBits). nullopt with a reason in *error when it cannot be made.
std::optional<RsaPrivateKey> GenerateRsaKey(int bits, std::string* error = nullptr);

// Writes the key to path (through a temporary file in the same folder, mode 0600, then renamed
// over path). The folder must exist.
bool SaveRsaKey(const RsaPrivateKey& key, const std::string& path, std::string* error = nullptr);
// Reads and checks a key written by SaveRsaKey; nullopt with a reason for a missing, damaged or
// inconsistent file.
std::optional<RsaPrivateKey> LoadRsaKey(const std::string& path, std::string* error = nullptr);

// The inverse of the client's framing: the bytes as one number, cut into blocks of Bits() bits
// (zeros in front), each decrypted and written as Bits() - 1 bits, joined, leading zeros and the
// prefix bits 111 dropped; the rest are the plaintext bytes, leading zero bytes included.
// nullopt for anything malformed (empty, too long, block >= n, no prefix, ragged bit count).
std::optional<std::string> RsaDecryptBlock(const RsaPrivateKey& key, const uint8_t* data,
                                           size_t len);
