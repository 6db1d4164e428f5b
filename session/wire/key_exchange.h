// Key exchange of the session: hello, the server's RSA key offer, the key block that the client
// encrypts under that key, and the session keys both sides derive from the block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The code of the "internal security error" that the client shows when the exchange fails
// (refused key offer, RSA failure). Nothing is sent then.
constexpr uint8_t SecurityErrorRsa = 0x04;

// Smallest RsaKeyBits whose key block has room for the RC4 material.
constexpr uint16_t MinRsaKeyBits = 456;

// Frame bytes of the plaintext hello: 00 01 C0.
std::array<uint8_t, 3> HelloFrame();

// mcServerHello payload (the code alone).
std::vector<uint8_t> BuildServerHello();

struct TKeyOffer {
    uint16_t RsaKeyBits = 0;  // announced modulus size in bits
    std::string Exponent;     // 4 big-endian bytes
    std::string Modulus;      // RsaKeyBits / 8 big-endian bytes
};

enum class TKeyOfferStatus {
    Ok,
    NotAnOffer,        // code byte is not mcKeyOffer
    Truncated,         // frame shorter than code, size, skip count, skipped bytes and exponent
    KeyTooSmall,       // RsaKeyBits below MinRsaKeyBits: no room for the key block
    ModulusTruncated,  // the modulus runs past the end of the frame
    ModulusTooShort,   // the modulus has fewer bits than announced
};
const char* KeyOfferStatusText(TKeyOfferStatus s);
// 0 for Ok, SecurityErrorRsa for every refusal.
uint8_t SecurityErrorCode(TKeyOfferStatus s);

// Parses an mcKeyOffer payload (byte 0 = 0xC1) through the bounds-checked reader.
TKeyOfferStatus ParseKeyOffer(const uint8_t* payload, size_t len, TKeyOffer& out);
// Server side: the payload [C1][bits BE][k][k skipped bytes][exponent 4][modulus].
// Modulus and exponent are taken as given (exponent left-padded / cut to 4 bytes).
std::vector<uint8_t> BuildKeyOffer(uint16_t rsaKeyBits, const std::string& exponent,
                                   const std::string& modulus, uint8_t skipCount = 0);

// Key block geometry for an announced size (only meaningful for bits >= MinRsaKeyBits).
size_t KeyBlockLength(uint16_t rsaKeyBits);     // L = bits / 8 - 1
size_t Rc4MaterialLength(uint16_t rsaKeyBits);  // f = bits / 8 - 56, at most 256

// Byte offsets inside the key block.
constexpr size_t KeyBlockTkOffset = 3;    // 32 bytes Twofish key material
constexpr size_t KeyBlockTivOffset = 35;  // 16 bytes Twofish IV material
constexpr size_t KeyBlockROffset = 51;    // f bytes RC4 key material

// The three seed digests of the client's block building. Burn() overwrites them with zeros.
struct TKeyBlockSeeds {
    std::array<uint8_t, 16> Md5{};
    std::array<uint8_t, 32> Sha256{};
    std::array<uint8_t, 64> Sha512{};
    void Burn();
};
// Digests over the decimal texts of two handles and the tick count (read again per digest).
TKeyBlockSeeds MakeKeyBlockSeeds(uint64_t appHandle, uint64_t mainHandle);

// Client side: the key block P (L bytes) built from Random, RandomByte and the seeds, with
// the CRC-32 in its last four bytes. Empty when bits < MinRsaKeyBits.
std::vector<uint8_t> BuildKeyBlock(uint16_t rsaKeyBits, const TKeyBlockSeeds& seeds);

// Where the block's bytes come from: Random(256) and RandomByte.
class TKeyByteSource {
public:
    virtual ~TKeyByteSource() = default;
    virtual uint8_t General() = 0;          // Random(256)
    virtual uint8_t Byte() = 0;             // RandomByte
    virtual void Discard(uint32_t n) = 0;   // n RandomByte calls, results thrown away
};
// The same block from the given source: each key byte is General + Byte + seed byte, then a
// count General + Byte + 1 of discarded bytes; the filler is Byte.
std::vector<uint8_t> BuildKeyBlock(uint16_t rsaKeyBits, const TKeyBlockSeeds& seeds,
                                   TKeyByteSource& source);

enum class TKeyBlockStatus { Ok, BadLength, BadTag, BadRc4Length, BadChecksum };
const char* KeyBlockStatusText(TKeyBlockStatus s);
// Checks length L, the bytes C2 00 (f-1) and the checksum.
TKeyBlockStatus CheckKeyBlock(const uint8_t* block, size_t len, uint16_t rsaKeyBits);

// Keys both sides derive from the block. Burn() wipes them.
struct TSessionKeys {
    std::array<uint8_t, 32> KeySeed{};         // SHA-256(TK): the Twofish-256 key
    std::array<uint8_t, 16> IVSeed{};          // MD5(TIV): the Twofish IV
    std::array<uint8_t, 256> SessionRc4Key{};  // four SHA-512 digests over quarters of R
    void Burn();
};
// nullopt unless CheckKeyBlock is Ok.
std::optional<TSessionKeys> DeriveSessionKeys(const uint8_t* block, size_t len,
                                              uint16_t rsaKeyBits);

// Client side, all in one: checks nothing about the offer beyond what ParseKeyOffer did,
// encrypts the block with TFastRSA and gives the key answer frame (2-byte length + ciphertext).
// Returns 0, or SecurityErrorRsa when the RSA step fails (bad key); frame is then empty.
uint8_t BuildKeyAnswer(const TKeyOffer& offer, const std::vector<uint8_t>& block,
                       std::vector<uint8_t>& frame);
