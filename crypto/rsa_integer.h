// Arbitrary-precision signed integers for the RSA code: base 2^31 digits in 64-bit elements,
// so that sums and products of two digits plus carries never overflow.
// Every function throws std::runtime_error on a malformed number or an invalid argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Signed integer: Number[0] = digit count n (>= 1), Number[1..n] digits in base 2^31,
// least significant first. Sign 1 = zero or positive, 0 = negative.
// The top digit is not zero unless the number is zero, which is one digit 0.
struct TFastRSAMaxDigit {
    uint8_t Sign = 1;
    std::vector<int64_t> Number{1, 0};
};

namespace rsa_integer {

constexpr int kDigitBits = 31;
constexpr int64_t kDigitBase = int64_t{1} << kDigitBits;
constexpr int64_t kDigitMask = kDigitBase - 1;

// Conversions. Bit strings are text of '0' and '1', most significant first.
TFastRSAMaxDigit FromDecimal(std::string_view text);    // optional '-', then decimal digits
TFastRSAMaxDigit FromBitString(std::string_view bits);  // non-empty; leading zeros allowed
std::string ToBitString(const TFastRSAMaxDigit& x);     // magnitude, no leading zeros ("0")
TFastRSAMaxDigit FromBytes(std::string_view bytes);     // big-endian magnitude, may be empty
std::string ToBytes(const TFastRSAMaxDigit& x);         // minimal big-endian; zero is "\0"

// Inspection.
bool IsWellFormed(const TFastRSAMaxDigit& x);
bool IsZero(const TFastRSAMaxDigit& x);
bool IsNegative(const TFastRSAMaxDigit& x);
bool IsOdd(const TFastRSAMaxDigit& x);
size_t BitLength(const TFastRSAMaxDigit& x);  // position of the highest 1 bit; 0 for zero
bool TestBit(const TFastRSAMaxDigit& x, size_t bit);
int CompareMagnitude(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);  // -1, 0, 1
int Compare(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);           // signed

// Arithmetic with signs.
void Copy(const TFastRSAMaxDigit& src, TFastRSAMaxDigit& dst);
TFastRSAMaxDigit Add(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);
TFastRSAMaxDigit Subtract(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);
void SubtractInPlace(TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);  // a -= b
TFastRSAMaxDigit Negate(const TFastRSAMaxDigit& a);
TFastRSAMaxDigit Abs(const TFastRSAMaxDigit& a);
TFastRSAMaxDigit Multiply(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);
TFastRSAMaxDigit Square(const TFastRSAMaxDigit& a);
// |k| < 2^31. Division truncates towards zero; the remainder has the sign of a.
TFastRSAMaxDigit MultiplySmall(const TFastRSAMaxDigit& a, int64_t k);
TFastRSAMaxDigit DivideSmall(const TFastRSAMaxDigit& a, int64_t k, int64_t& remainder);

// Shifts of the magnitude (the sign stays; right shifts truncate towards zero).
TFastRSAMaxDigit ShiftDigitLeft(const TFastRSAMaxDigit& a);   // times 2^31
TFastRSAMaxDigit ShiftDigitRight(const TFastRSAMaxDigit& a);  // divided by 2^31
TFastRSAMaxDigit ShiftLeftBits(const TFastRSAMaxDigit& a, size_t bits);
TFastRSAMaxDigit ShiftRightBits(const TFastRSAMaxDigit& a, size_t bits);

// Low parts of the magnitude (the sign stays).
TFastRSAMaxDigit LowDigits(const TFastRSAMaxDigit& a, size_t digits);
TFastRSAMaxDigit LowBits(const TFastRSAMaxDigit& a, size_t bits);
// The low digits of a * b, computing only the partial products that reach them.
TFastRSAMaxDigit MultiplyLow(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b, size_t digits);

// Division truncates towards zero: a = q * b + r, r has the sign of a, |r| < |b|.
void DivMod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b, TFastRSAMaxDigit& quotient,
            TFastRSAMaxDigit& remainder);
TFastRSAMaxDigit Mod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& n);  // 0 <= r < |n|
TFastRSAMaxDigit MulMod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b,
                        const TFastRSAMaxDigit& n);
TFastRSAMaxDigit Gcd(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b);  // non-negative
// x with a * x = 1 (mod n), 0 <= x < n; n > 0 and gcd(a, n) = 1.
TFastRSAMaxDigit ModInverse(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& n);

namespace detail {
using Digits = std::vector<int64_t>;         // least significant first, no count element
Digits DigitsOf(const TFastRSAMaxDigit& x);  // checked copy of the magnitude
TFastRSAMaxDigit FromDigits(Digits digits, bool negative);  // trims the top
}  // namespace detail

}  // namespace rsa_integer
