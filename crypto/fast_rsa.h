// RSA encryption of the key-exchange block, on an arbitrary-precision integer of our own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/rsa_integer.h"  // TFastRSAMaxDigit

// base^exponent mod modulus by Montgomery multiplication; the modulus must be odd and positive
// and the exponent non-negative (else std::runtime_error). result may alias an argument.
void MontgomeryModExp(const TFastRSAMaxDigit& base, const TFastRSAMaxDigit& exponent,
                      const TFastRSAMaxDigit& modulus, TFastRSAMaxDigit& result);

class TFastRSA {
public:
    // Big-endian byte strings; leading zero bytes are ignored. Throws std::runtime_error.
    void SetKeys(const std::string& modulus, const std::string& publicExponent,
                 const std::string& privateExponent);
    // Encrypts len bytes into output (room for the modulus length per block); returns the count.
    int32_t Encrypt(const void* data, int32_t len, void* output);
    // The most bytes Encrypt writes for len input bytes under the current modulus; 0 while the
    // modulus is not usable. A modulus shorter than announced makes more blocks than expected.
    int64_t MaxEncryptedLength(int32_t len) const;
    // Frames p into blocks of (modulus bits - 1) bits behind the prefix bits 111, encrypts each
    // into a block of modulus bits and returns the joined blocks as bytes without leading zeros.
    static void EncryptString(const std::string& p, const TFastRSAMaxDigit& exponent,
                              const TFastRSAMaxDigit& modulus, std::string& e);

    TFastRSAMaxDigit Modulus;
    TFastRSAMaxDigit PrivateExponent;
    TFastRSAMaxDigit PublicExponent;
};
