// Representation, conversions, addition, multiplication, shifts and bit fields.
#include "crypto/rsa_integer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace rsa_integer {

namespace detail {

// Only the Number[0] digits after the count are copied, so spare elements at the end of the vector
// are ignored. The copy may still carry zero top digits, since IsWellFormed accepts them.
Digits DigitsOf(const TFastRSAMaxDigit& x) {
    if (!IsWellFormed(x)) {
        throw std::runtime_error("RSA: Malformed number");
    }
    return Digits(x.Number.begin() + 1, x.Number.begin() + 1 + x.Number[0]);
}

// Brings a result to the canonical form: zero top digits go, an empty vector becomes the single
// digit 0, and the count is written in front. For example {5, 0, 0} becomes Number {1, 5}. The
// digits themselves are not range-checked, so callers must pass values from 0 to kDigitMask.
TFastRSAMaxDigit FromDigits(Digits digits, bool negative) {
    while (digits.size() > 1 && digits.back() == 0) {
        digits.pop_back();
    }
    if (digits.empty()) {
        digits.push_back(0);
    }
    TFastRSAMaxDigit r;
    r.Number.resize(digits.size() + 1);
    r.Number[0] = int64_t(digits.size());
    std::copy(digits.begin(), digits.end(), r.Number.begin() + 1);
    // Zero gets Sign 1 whatever the caller asked for, so there is one form of zero; Negate(0) and
    // 5 + (-5) rely on this.
    r.Sign = (negative && !(digits.size() == 1 && digits[0] == 0)) ? 0 : 1;
    return r;
}

}  // namespace detail

using detail::Digits;
using detail::DigitsOf;
using detail::FromDigits;

namespace {

bool IsZeroDigits(const Digits& d) {
    return std::all_of(d.begin(), d.end(), [](int64_t v) { return v == 0; });
}

// The shorter number is read as if padded with zeros, so {5} and {5, 0} compare equal and
// untrimmed input is fine.
int CompareDigits(const Digits& a, const Digits& b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = n; i-- > 0;) {
        int64_t x = i < a.size() ? a[i] : 0;
        int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

Digits AddDigits(const Digits& a, const Digits& b) {
    // The extra digit takes the last carry, which is at most 1: {kDigitMask} + {1} gives t = 2^31,
    // so digit 0 and carry 1, hence {0, 1}.
    Digits r(std::max(a.size(), b.size()) + 1, 0);
    int64_t carry = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        int64_t t = (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0) + carry;
        r[i] = t & kDigitMask;
        carry = t >> kDigitBits;
    }
    r.back() = carry;
    return r;
}

// a - b for a >= b.
Digits SubtractDigits(const Digits& a, const Digits& b) {
    Digits r(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t t = a[i] - (i < b.size() ? b[i] : 0) - borrow;
        borrow = t < 0 ? 1 : 0;
        // Masking a negative t adds 2^31 to it. In {0, 1} - {1} the first t is -1, which becomes
        // kDigitMask with borrow 1, and the next digit is 1 - 0 - 1 = 0. With a >= b no borrow is
        // left at the end.
        r[i] = t & kDigitMask;
    }
    return r;
}

// Schoolbook multiplication that keeps at most limit digits, which is the product's magnitude
// modulo 2^(31 * limit). A limit of a.size() + b.size() keeps the whole product; a limit of 0
// gives an empty vector, which FromDigits turns into zero.
Digits MultiplyDigits(const Digits& a, const Digits& b, size_t limit) {
    Digits r(std::min(a.size() + b.size(), limit), 0);
    for (size_t i = 0; i < a.size() && i < r.size(); ++i) {
        if (a[i] == 0) {
            continue;
        }
        int64_t carry = 0;
        size_t j = 0;
        for (; j < b.size() && i + j < r.size(); ++j) {
            // < 2^31 + 2^62 + 2^32: fits.
            int64_t t = r[i + j] + a[i] * b[j] + carry;
            r[i + j] = t & kDigitMask;
            carry = t >> kDigitBits;
        }
        // Places the carry left when b runs out. If the row stopped at the limit instead, i + j
        // equals r.size() and the carry is dropped with the other high digits.
        for (size_t k = i + j; carry != 0 && k < r.size(); ++k) {
            int64_t t = r[k] + carry;
            r[k] = t & kDigitMask;
            carry = t >> kDigitBits;
        }
    }
    return r;
}

// Each cross product is computed once instead of twice. For {3, 2} the first pass gives 6 at digit
// 1, doubling makes it 12, and the squares 9 and 4 land on digits 0 and 2, so the result is {9,
// 12, 4, 0}.
Digits SquareDigits(const Digits& a) {
    const size_t n = a.size();
    Digits r(2 * n, 0);
    // Cross products a[i] * a[j] for i < j, then doubled, then the squares added.
    for (size_t i = 0; i < n; ++i) {
        int64_t carry = 0;
        for (size_t j = i + 1; j < n; ++j) {
            int64_t t = r[i + j] + a[i] * a[j] + carry;
            r[i + j] = t & kDigitMask;
            carry = t >> kDigitBits;
        }
        // Plain assignment is enough: earlier rows reached at most index i + n - 1, so this digit
        // is still 0.
        r[i + n] = carry;
    }
    int64_t carry = 0;
    for (auto& d : r) {
        int64_t t = (d << 1) + carry;
        d = t & kDigitMask;
        carry = t >> kDigitBits;
    }
    carry = 0;
    // The square of digit i covers digits 2i and 2i + 1; the carry out of that pair goes into the
    // next pair.
    for (size_t i = 0; i < n; ++i) {
        int64_t t = r[2 * i] + a[i] * a[i] + carry;
        r[2 * i] = t & kDigitMask;
        t = r[2 * i + 1] + (t >> kDigitBits);
        r[2 * i + 1] = t & kDigitMask;
        carry = t >> kDigitBits;
    }
    return r;
}

// The strict bounds make |k| fit in one digit, which keeps the int64_t sums in MultiplySmall and
// DivideSmall from overflowing.
void CheckSmall(int64_t k) {
    if (k <= -kDigitBase || k >= kDigitBase) {
        throw std::runtime_error("RSA: Small factor out of range");
    }
}

}  // namespace

// Works from the left, multiplying by 10 and adding the next digit: "-42" goes 0, 4, 42 and is
// negated at the end. A lone "-" and a leading "+" are rejected, and "-0" gives plain zero.
TFastRSAMaxDigit FromDecimal(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        throw std::runtime_error("RSA: Invalid decimal number");
    }
    TFastRSAMaxDigit r;
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw std::runtime_error("RSA: Invalid decimal number");
        }
        TFastRSAMaxDigit digit = FromDigits({int64_t(c - '0')}, false);
        r = Add(MultiplySmall(r, 10), digit);
    }
    return negative ? Negate(r) : r;
}

TFastRSAMaxDigit FromBitString(std::string_view bits) {
    if (bits.empty()) {
        throw std::runtime_error("RSA: Empty bit string");
    }
    // Rounds up to whole digits, so 32 characters need two.
    Digits d((bits.size() + kDigitBits - 1) / kDigitBits, 0);
    // Digits of 31 bits are filled from the last character backwards.
    for (size_t i = 0; i < bits.size(); ++i) {
        char c = bits[bits.size() - 1 - i];
        if (c != '0' && c != '1') {
            throw std::runtime_error("RSA: Invalid bit string");
        }
        if (c == '1') {
            // Bit i counts from the end of the text; bit 33, for instance, is bit 2 of digit 1.
            d[i / kDigitBits] |= int64_t{1} << (i % kDigitBits);
        }
    }
    return FromDigits(std::move(d), false);
}

std::string ToBitString(const TFastRSAMaxDigit& x) {
    const size_t n = BitLength(x);
    if (n == 0) {
        return "0";
    }
    std::string s(n, '0');
    for (size_t i = 0; i < n; ++i) {
        if (TestBit(x, i)) {
            s[n - 1 - i] = '1';
        }
    }
    return s;
}

TFastRSAMaxDigit FromBytes(std::string_view bytes) {
    // The extra digit keeps the write to d[digit + 1] below in bounds and lets empty input yield
    // zero; FromDigits trims it if unused.
    Digits d((bytes.size() * 8 + kDigitBits - 1) / kDigitBits + 1, 0);
    size_t bit = 0;
    for (size_t i = bytes.size(); i-- > 0; bit += 8) {
        // The cast stops a byte of 0x80 or more from being sign-extended where char is signed.
        int64_t v = uint8_t(bytes[i]);
        size_t digit = bit / kDigitBits, shift = bit % kDigitBits;
        d[digit] |= (v << shift) & kDigitMask;
        // A byte can straddle two digits. At bit 24 the low 7 bits stay in digit 0, and v >> 7
        // puts the top bit into digit 1.
        if (shift + 8 > size_t(kDigitBits)) {
            d[digit + 1] |= v >> (kDigitBits - shift);
        }
    }
    return FromDigits(std::move(d), false);
}

std::string ToBytes(const TFastRSAMaxDigit& x) {
    const size_t bytes = std::max<size_t>(1, (BitLength(x) + 7) / 8);
    std::string out(bytes, '\0');
    const Digits d = DigitsOf(x);
    for (size_t i = 0; i < bytes; ++i) {
        size_t bit = i * 8, digit = bit / kDigitBits, shift = bit % kDigitBits;
        int64_t v = d[digit] >> shift;
        // The top byte may reach past the highest digit, where there is nothing more to read; its
        // upper bits then stay 0.
        if (shift + 8 > size_t(kDigitBits) && digit + 1 < d.size()) {
            v |= d[digit + 1] << (kDigitBits - shift);
        }
        out[bytes - 1 - i] = char(uint8_t(v & 0xFF));
    }
    return out;
}

bool IsWellFormed(const TFastRSAMaxDigit& x) {
    const auto& v = x.Number;
    // The test for v[0] < 1 must come before the unsigned comparison, as a negative count would
    // turn into a huge value. Elements beyond the count are allowed and not looked at.
    if (v.empty() || v[0] < 1 || uint64_t(v[0]) > v.size() - 1) {
        return false;
    }
    const size_t n = size_t(v[0]);
    for (size_t i = 1; i <= n; ++i) {
        if (v[i] < 0 || v[i] > kDigitMask) {
            return false;
        }
    }
    return x.Sign <= 1;
}

bool IsZero(const TFastRSAMaxDigit& x) {
    return IsZeroDigits(DigitsOf(x));
}

// A zero with Sign 0 counts as not negative, so such a value still compares and adds as zero.
bool IsNegative(const TFastRSAMaxDigit& x) {
    return x.Sign == 0 && !IsZero(x);
}

bool IsOdd(const TFastRSAMaxDigit& x) {
    return (DigitsOf(x)[0] & 1) != 0;
}

size_t BitLength(const TFastRSAMaxDigit& x) {
    const Digits d = DigitsOf(x);
    for (size_t i = d.size(); i-- > 0;) {
        if (d[i] != 0) {
            size_t bits = 0;
            for (int64_t v = d[i]; v != 0; v >>= 1) {
                ++bits;
            }
            // Zero top digits are skipped: {0, 5} stops at i = 1 with 3 bits and returns 34.
            return i * kDigitBits + bits;
        }
    }
    return 0;
}

bool TestBit(const TFastRSAMaxDigit& x, size_t bit) {
    if (!IsWellFormed(x)) {
        throw std::runtime_error("RSA: Malformed number");
    }
    size_t digit = bit / kDigitBits;
    if (digit >= size_t(x.Number[0])) {
        return false;
    }
    // The + 1 steps over the count element; bit 40 is read from Number[2] at offset 9. Bits beyond
    // the top digit read as 0.
    return ((x.Number[digit + 1] >> (bit % kDigitBits)) & 1) != 0;
}

int CompareMagnitude(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    return CompareDigits(DigitsOf(a), DigitsOf(b));
}

int Compare(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    bool na = IsNegative(a), nb = IsNegative(b);
    if (na != nb) {
        return na ? -1 : 1;
    }
    int m = CompareMagnitude(a, b);
    // Between two negatives the larger magnitude is the smaller number: for -5 and -3 the
    // magnitudes give 1, so the result is -1.
    return na ? -m : m;
}

// The result is built before dst is assigned, so src and dst may be the same object, and dst ends
// up in canonical form.
void Copy(const TFastRSAMaxDigit& src, TFastRSAMaxDigit& dst) {
    dst = FromDigits(DigitsOf(src), IsNegative(src));
}

TFastRSAMaxDigit Add(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    const Digits x = DigitsOf(a), y = DigitsOf(b);
    const bool na = IsNegative(a), nb = IsNegative(b);
    if (na == nb) {
        return FromDigits(AddDigits(x, y), na);
    }
    // Opposite signs: the larger magnitude gives the sign.
    if (CompareDigits(x, y) >= 0) {
        return FromDigits(SubtractDigits(x, y), na);
    }
    return FromDigits(SubtractDigits(y, x), nb);
}

TFastRSAMaxDigit Subtract(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    return Add(a, Negate(b));
}

void SubtractInPlace(TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    a = Subtract(a, b);
}

TFastRSAMaxDigit Negate(const TFastRSAMaxDigit& a) {
    return FromDigits(DigitsOf(a), !IsNegative(a));
}

TFastRSAMaxDigit Abs(const TFastRSAMaxDigit& a) {
    return FromDigits(DigitsOf(a), false);
}

TFastRSAMaxDigit Multiply(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    const Digits x = DigitsOf(a), y = DigitsOf(b);
    return FromDigits(MultiplyDigits(x, y, x.size() + y.size()), IsNegative(a) != IsNegative(b));
}

TFastRSAMaxDigit Square(const TFastRSAMaxDigit& a) {
    return FromDigits(SquareDigits(DigitsOf(a)), false);
}

TFastRSAMaxDigit MultiplySmall(const TFastRSAMaxDigit& a, int64_t k) {
    CheckSmall(k);
    const Digits x = DigitsOf(a);
    const int64_t m = k < 0 ? -k : k;
    Digits r(x.size() + 1, 0);
    int64_t carry = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // At most (2^31 - 1)^2 plus a carry below 2^31, so it fits; the final carry is itself a
        // single digit.
        int64_t t = x[i] * m + carry;
        r[i] = t & kDigitMask;
        carry = t >> kDigitBits;
    }
    r.back() = carry;
    return FromDigits(std::move(r), IsNegative(a) != (k < 0));
}

// Divides magnitudes from the top digit down and applies the signs afterwards. For -7 by 2 the
// magnitude gives 3 with 1 left, so the quotient is -3 and the remainder -1.
TFastRSAMaxDigit DivideSmall(const TFastRSAMaxDigit& a, int64_t k, int64_t& remainder) {
    CheckSmall(k);
    if (k == 0) {
        throw std::runtime_error("RSA: Division by zero");
    }
    Digits x = DigitsOf(a);
    const int64_t m = k < 0 ? -k : k;
    int64_t rem = 0;
    for (size_t i = x.size(); i-- > 0;) {
        int64_t t = (rem << kDigitBits) | x[i];  // rem < 2^31: fits
        // As rem < m, the quotient digit stays below 2^31.
        x[i] = t / m;
        rem = t % m;
    }
    const bool negative = IsNegative(a);
    remainder = negative ? -rem : rem;
    return FromDigits(std::move(x), negative != (k < 0));
}

TFastRSAMaxDigit ShiftDigitLeft(const TFastRSAMaxDigit& a) {
    return ShiftLeftBits(a, kDigitBits);
}

TFastRSAMaxDigit ShiftDigitRight(const TFastRSAMaxDigit& a) {
    return ShiftRightBits(a, kDigitBits);
}

TFastRSAMaxDigit ShiftLeftBits(const TFastRSAMaxDigit& a, size_t bits) {
    const Digits x = DigitsOf(a);
    const size_t whole = bits / kDigitBits, shift = bits % kDigitBits;
    Digits r(x.size() + whole + 1, 0);
    for (size_t i = 0; i < x.size(); ++i) {
        // The two halves can be merged with OR because the low part has its lowest shift bits
        // clear, just where the previous digit's overflow sits. Shifting 5 by 32 gives whole = 1,
        // shift = 1 and the digits {0, 10}.
        int64_t v = x[i] << shift;  // < 2^61
        r[i + whole] |= v & kDigitMask;
        r[i + whole + 1] |= v >> kDigitBits;
    }
    return FromDigits(std::move(r), IsNegative(a));
}

TFastRSAMaxDigit ShiftRightBits(const TFastRSAMaxDigit& a, size_t bits) {
    const Digits x = DigitsOf(a);
    const size_t whole = bits / kDigitBits, shift = bits % kDigitBits;
    if (whole >= x.size()) {
        return TFastRSAMaxDigit{};
    }
    Digits r(x.size() - whole, 0);
    for (size_t i = 0; i < r.size(); ++i) {
        int64_t v = x[i + whole] >> shift;
        // The vacated high bits come from the next digit up; the top digit has none and is filled
        // with zeros.
        if (shift != 0 && i + whole + 1 < x.size()) {
            v |= (x[i + whole + 1] << (kDigitBits - shift)) & kDigitMask;
        }
        r[i] = v;
    }
    return FromDigits(std::move(r), IsNegative(a));
}

// For a negative number this gives minus the low part, not a non-negative residue. Asking for 0
// digits gives zero.
TFastRSAMaxDigit LowDigits(const TFastRSAMaxDigit& a, size_t digits) {
    Digits x = DigitsOf(a);
    if (x.size() > digits) {
        x.resize(digits);
    }
    return FromDigits(std::move(x), IsNegative(a));
}

TFastRSAMaxDigit LowBits(const TFastRSAMaxDigit& a, size_t bits) {
    Digits x = DigitsOf(a);
    const size_t whole = bits / kDigitBits, shift = bits % kDigitBits;
    if (whole < x.size()) {
        x.resize(whole + 1);
        // For 33 bits, whole is 1 and the mask is 3. When bits is a multiple of 31 the mask is 0,
        // which clears this digit so that FromDigits can trim it.
        x[whole] &= (int64_t{1} << shift) - 1;
    }
    return FromDigits(std::move(x), IsNegative(a));
}

// Same value as LowDigits(Multiply(a, b), digits), without the work on the digits above.
TFastRSAMaxDigit MultiplyLow(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b, size_t digits) {
    return FromDigits(MultiplyDigits(DigitsOf(a), DigitsOf(b), digits),
                      IsNegative(a) != IsNegative(b));
}

}  // namespace rsa_integer
