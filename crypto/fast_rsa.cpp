// RSA public-key encryption with the block framing the server inverts.
#include "crypto/fast_rsa.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ri = rsa_integer;

namespace {

// Montgomery reduction with R = 2^bits: t * R^-1 mod n for 0 <= t < n * R.
struct Montgomery {
    TFastRSAMaxDigit n;
    TFastRSAMaxDigit nPrime;  // R - n^-1 mod R
    size_t bits = 0;

    // m is chosen so that t + m * n is divisible by R, which makes the shift exact. Since t < n *
    // R and m < R, u is below 2n and one subtraction is enough. With n = 7, bits = 3 and nPrime =
    // 1, t = 20 gives m = 4 and u = (20 + 28) / 8 = 6; indeed 6 * 8 and 20 both leave 6 modulo 7.
    TFastRSAMaxDigit Reduce(const TFastRSAMaxDigit& t) const {
        const size_t digits = bits / ri::kDigitBits + 1;
        TFastRSAMaxDigit m =
            ri::LowBits(ri::MultiplyLow(ri::LowBits(t, bits), nPrime, digits), bits);
        TFastRSAMaxDigit u = ri::ShiftRightBits(ri::Add(t, ri::Multiply(m, n)), bits);
        if (ri::CompareMagnitude(u, n) >= 0) {
            ri::SubtractInPlace(u, n);
        }
        return u;
    }
};

// Eight characters per byte, most significant bit first.
std::string BytesToBits(const std::string& bytes) {
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (char c : bytes) {
        for (int i = 7; i >= 0; --i) {
            bits.push_back(((uint8_t(c) >> i) & 1) ? '1' : '0');
        }
    }
    return bits;
}

// Zeros in front up to a multiple of 8, then one byte per eight characters.
std::string BitsToBytes(std::string bits) {
    // The outer % 8 keeps a length that is already a multiple of 8 from gaining a whole zero byte;
    // 13 bits get 3 zeros and make 2 bytes.
    bits.insert(0, (8 - bits.size() % 8) % 8, '0');
    std::string bytes(bits.size() / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            bytes[i / 8] = char(uint8_t(bytes[i / 8]) | (0x80 >> (i % 8)));
        }
    }
    return bytes;
}

// A key string: bytes to bits, leading zero bits removed, bits to number. A string of zero
// bytes leaves no bits and does not convert.
TFastRSAMaxDigit KeyFromBytes(const std::string& bytes) {
    std::string bits = BytesToBits(bytes);
    // With no '1' in the string the search returns npos and erase removes everything.
    bits.erase(0, bits.find_first_not_of('0'));
    return ri::FromBitString(bits);
}

bool IsSet(const TFastRSAMaxDigit& x) {
    return ri::IsWellFormed(x) && !ri::IsZero(x);
}

}  // namespace

// Works on values multiplied by R, so that each modular product needs a Reduce instead of a
// division. The result is assigned last, after every argument has been read, which is what lets it
// alias one of them.
void MontgomeryModExp(const TFastRSAMaxDigit& base, const TFastRSAMaxDigit& exponent,
                      const TFastRSAMaxDigit& modulus, TFastRSAMaxDigit& result) {
    if (ri::IsNegative(modulus) || !ri::IsOdd(modulus)) {
        throw std::runtime_error("RSA: Modulus must be odd and positive");
    }
    if (ri::IsNegative(exponent)) {
        throw std::runtime_error("RSA: Negative exponent");
    }
    Montgomery mont;
    mont.n = ri::Abs(modulus);
    mont.bits = ri::BitLength(mont.n);
    const TFastRSAMaxDigit r = ri::ShiftLeftBits(ri::FromDecimal("1"), mont.bits);
    // R is a power of two and n is odd, so the inverse exists; this is why an even modulus is
    // refused above.
    mont.nPrime = ri::Subtract(r, ri::ModInverse(mont.n, r));

    // R mod n stands for 1 in Montgomery form, so a zero exponent ends as 1 mod n.
    TFastRSAMaxDigit acc = ri::Mod(r, mont.n);
    TFastRSAMaxDigit power = ri::Mod(ri::ShiftLeftBits(ri::Mod(base, mont.n), mont.bits), mont.n);
    // Right to left over the exponent bits.
    const size_t exponentBits = ri::BitLength(exponent);
    for (size_t i = 0; i < exponentBits; ++i) {
        if (ri::TestBit(exponent, i)) {
            acc = mont.Reduce(ri::Multiply(acc, power));
        }
        // The square after the top bit would not be used, so it is skipped.
        if (i + 1 < exponentBits) {
            power = mont.Reduce(ri::Square(power));
        }
    }
    // One more reduction takes out the remaining factor R.
    result = mont.Reduce(acc);
}

void TFastRSA::SetKeys(const std::string& modulus, const std::string& publicExponent,
                       const std::string& privateExponent) {
    if (modulus.empty() || publicExponent.empty() || privateExponent.empty()) {
        throw std::runtime_error("Keys: Invalid one or more keys");
    }
    // Converted into locals first, so a key that fails to convert leaves the three current keys
    // untouched.
    TFastRSAMaxDigit n, e, d;
    try {
        n = KeyFromBytes(modulus);
        e = KeyFromBytes(publicExponent);
        d = KeyFromBytes(privateExponent);
    } catch (const std::exception&) {
        throw std::runtime_error("Keys: Invalid format of one or more keys");
    }
    Modulus = std::move(n);
    PublicExponent = std::move(e);
    PrivateExponent = std::move(d);
}

// The capacity of output is not known here, so the caller must size it beforehand, for example
// with MaxEncryptedLength.
int32_t TFastRSA::Encrypt(const void* data, int32_t len, void* output) {
    if (!IsSet(Modulus) || !IsSet(PublicExponent)) {
        throw std::runtime_error("RSA: Modulus or Public Exponent are null");
    }
    if (len < 0 || (len > 0 && data == nullptr)) {
        throw std::runtime_error("RSA: Invalid input");
    }
    const std::string p(static_cast<const char*>(data), size_t(len));
    std::string e;
    EncryptString(p, PublicExponent, Modulus, e);
    if (output == nullptr || e.size() > size_t(std::numeric_limits<int32_t>::max())) {
        throw std::runtime_error("RSA: Invalid output");
    }
    std::memcpy(output, e.data(), e.size());
    return int32_t(e.size());
}

int64_t TFastRSA::MaxEncryptedLength(int32_t len) const {
    if (len < 0 || !ri::IsWellFormed(Modulus) || ri::BitLength(Modulus) < 2) {
        return 0;
    }
    const int64_t m = int64_t(ri::BitLength(Modulus)), w = m - 1;
    // Rounds up the 3 prefix bits plus the data bits to whole blocks. For a 1024-bit modulus and
    // 200 bytes, 1603 bits over w = 1023 make 2 blocks, at most 256 bytes.
    const int64_t blocks = (3 + 8 * int64_t(len) + w - 1) / w;
    return (blocks * m + 7) / 8;
}

void TFastRSA::EncryptString(const std::string& p, const TFastRSAMaxDigit& exponent,
                             const TFastRSAMaxDigit& modulus, std::string& e) {
    const size_t m = ri::BitLength(modulus);
    if (m < 2) {
        throw std::runtime_error("RSA: Modulus is too small");
    }
    if (ri::IsNegative(modulus) || !ri::IsOdd(modulus)) {
        throw std::runtime_error("RSA: Modulus must be odd and positive");
    }
    // One bit less than the modulus keeps each block's number below the modulus, without which it
    // could not be recovered.
    const size_t w = m - 1;
    std::string b = "111" + BytesToBits(p);
    // The zeros go in front of the 111 prefix, so its first 1 marks where the padding ends. One
    // byte with w = 15 makes 11 bits and gets 4 zeros.
    b.insert(0, (w - b.size() % w) % w, '0');

    std::string joined;
    joined.reserve(b.size() / w * m);
    for (size_t at = 0; at < b.size(); at += w) {
        TFastRSAMaxDigit c;
        MontgomeryModExp(ri::FromBitString(std::string_view(b).substr(at, w)), exponent, modulus,
                         c);
        std::string bits = ri::IsZero(c) ? std::string() : ri::ToBitString(c);
        // Each result is widened to exactly m bits, because the block borders in the joined string
        // are found only by counting.
        joined.append(m - bits.size(), '0');
        joined += bits;
    }
    // If there is no '1' at all, the minimum keeps one '0', so that a single zero byte comes out
    // instead of an empty string.
    joined.erase(0, std::min(joined.find_first_not_of('0'), joined.size() - 1));
    e = BitsToBytes(std::move(joined));
}
