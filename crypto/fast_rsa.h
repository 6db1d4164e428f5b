// RSA encryption of the key-exchange block, on an arbitrary-precision integer of our own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Signed integer: Number[0] = digit count n (>= 1), Number[1..n] digits in base 2^31,
// least significant first. Sign 1 = zero or positive, 0 = negative.
struct TFastRSAMaxDigit {
    uint8_t Sign = 1;
    std::vector<int64_t> Number{1, 0};
};

void MontgomeryModExp(const TFastRSAMaxDigit& base, const TFastRSAMaxDigit& exponent,
                      const TFastRSAMaxDigit& modulus, TFastRSAMaxDigit& result);

class TFastRSA {
public:
    // Big-endian byte strings; leading zero bytes are ignored. Throws std::runtime_error.
    void SetKeys(const std::string& modulus, const std::string& publicExponent,
                 const std::string& privateExponent);
    // Encrypts len bytes into output (room for the modulus length per block); returns the count.
    int32_t Encrypt(const void* data, int32_t len, void* output);
    static void EncryptString(const std::string& p, const TFastRSAMaxDigit& exponent,
                              const TFastRSAMaxDigit& modulus, std::string& e);

    TFastRSAMaxDigit Modulus;
    TFastRSAMaxDigit PrivateExponent;
    TFastRSAMaxDigit PublicExponent;
};
