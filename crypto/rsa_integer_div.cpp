// Division with remainder, modular reduction, greatest common divisor and inverse.
#include <stdexcept>
#include <utility>

#include "crypto/rsa_integer.h"

namespace rsa_integer {

using detail::Digits;
using detail::DigitsOf;
using detail::FromDigits;

namespace {

// DigitsOf may return zero top digits, while LessDigits compares by length and LongDivide needs a
// non-zero top digit, so DivMod trims both operands first.
void Trim(Digits& d) {
    while (d.size() > 1 && d.back() == 0) {
        d.pop_back();
    }
}

// Long division of magnitudes, a by b with b.size() >= 2 and a non-zero top digit: each
// quotient digit is estimated from the top digits and corrected (at most twice, then once
// more by adding back).
void LongDivide(const Digits& a, const Digits& b, Digits& quotient, Digits& remainder) {
    const size_t n = b.size();
    // Needs a.size() >= b.size(), or the unsigned difference wraps; DivMod ensures it by handling
    // |a| < |b| beforehand.
    const size_t m = a.size() - n;
    int shift = 0;
    // Ends after at most 30 steps because the top digit is not zero.
    while ((b.back() << shift) < (kDigitBase >> 1)) {
        ++shift;
    }
    // Normalise so that the divisor's top digit is at least 2^30.
    Digits v(n, 0), u(a.size() + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        int64_t t = b[i] << shift;
        v[i] |= t & kDigitMask;
        if (i + 1 < n) {
            v[i + 1] |= t >> kDigitBits;
        }
    }
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t t = a[i] << shift;
        u[i] |= t & kDigitMask;
        u[i + 1] |= t >> kDigitBits;
    }
    quotient.assign(m + 1, 0);
    const int64_t top = v[n - 1], next = v[n - 2];
    // Quotient digits come out highest first. Each step works on the window u[j] to u[j + n] and
    // leaves there what remains after subtracting qhat times the divisor.
    for (size_t j = m + 1; j-- > 0;) {
        const int64_t num = (u[j + n] << kDigitBits) | u[j + n - 1];
        int64_t qhat = num / top, rhat = num % top;
        // The second divisor digit exposes an estimate that is too large. Once rhat reaches 2^31
        // the test can no longer find an excess, so the loop stops.
        while (qhat >= kDigitBase || qhat * next > (rhat << kDigitBits) + u[j + n - 2]) {
            --qhat;
            rhat += top;
            if (rhat >= kDigitBase) {
                break;
            }
        }
        // Two separate running values: carry belongs to the product qhat * v, borrow to the
        // subtraction from u.
        int64_t borrow = 0, carry = 0;
        for (size_t i = 0; i < n; ++i) {
            int64_t p = qhat * v[i] + carry;
            carry = p >> kDigitBits;
            int64_t t = u[i + j] - (p & kDigitMask) - borrow;
            borrow = t < 0 ? 1 : 0;
            u[i + j] = t & kDigitMask;
        }
        int64_t t = u[j + n] - carry - borrow;
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            int64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                int64_t s = u[i + j] + v[i] + c;
                u[i + j] = s & kDigitMask;
                c = s >> kDigitBits;
            }
            // The carry from adding back cancels the negative top digit.
            t += c;
        }
        u[j + n] = t & kDigitMask;
        quotient[j] = qhat;
    }
    // Undo the normalisation of the remainder.
    remainder.assign(n, 0);
    // The remainder sits in the low n digits of u, still multiplied by 2^shift. Reading u[i + 1]
    // is in bounds for the last i because u has one digit more than a.
    for (size_t i = 0; i < n; ++i) {
        int64_t x = u[i] >> shift;
        if (shift != 0) {
            x |= (u[i + 1] << (kDigitBits - shift)) & kDigitMask;
        }
        remainder[i] = x;
    }
}

// Deciding by length first is correct only for trimmed input.
bool LessDigits(const Digits& a, const Digits& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

}  // namespace

// Works on copied magnitudes and writes the outputs last, so quotient or remainder may be the same
// object as a or b.
void DivMod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b, TFastRSAMaxDigit& quotient,
            TFastRSAMaxDigit& remainder) {
    Digits x = DigitsOf(a), y = DigitsOf(b);
    Trim(x);
    Trim(y);
    if (y.size() == 1 && y[0] == 0) {
        throw std::runtime_error("RSA: Division by zero");
    }
    const bool na = IsNegative(a), nb = IsNegative(b);
    Digits q, r;
    if (LessDigits(x, y)) {
        q = {0};
        r = std::move(x);
    } else if (y.size() == 1) {
        // One-digit divisors go this way because LongDivide reads the divisor's second digit. The
        // dividend is passed as non-negative, so rem is too, and the signs are set below.
        int64_t rem = 0;
        TFastRSAMaxDigit qs = DivideSmall(FromDigits(std::move(x), false), y[0], rem);
        q = DigitsOf(qs);
        r = {rem};
    } else {
        LongDivide(x, y, q, r);
    }
    quotient = FromDigits(std::move(q), na != nb);
    remainder = FromDigits(std::move(r), na);
}

TFastRSAMaxDigit Mod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& n) {
    TFastRSAMaxDigit q, r;
    DivMod(a, n, q, r);
    // Lifts a negative remainder into range: -7 mod 3 leaves -1, and adding 3 gives 2.
    return IsNegative(r) ? Add(r, Abs(n)) : r;
}

TFastRSAMaxDigit MulMod(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b,
                        const TFastRSAMaxDigit& n) {
    return Mod(Multiply(a, b), n);
}

// Euclid's algorithm: 12 and 18 go to (18, 12), (12, 6), (6, 0) and give 6. If one argument is
// zero the result is the other's magnitude, and two zeros give zero.
TFastRSAMaxDigit Gcd(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& b) {
    TFastRSAMaxDigit x = Abs(a), y = Abs(b);
    while (!IsZero(y)) {
        TFastRSAMaxDigit r = Mod(x, y);
        x = std::move(y);
        y = std::move(r);
    }
    return x;
}

TFastRSAMaxDigit ModInverse(const TFastRSAMaxDigit& a, const TFastRSAMaxDigit& n) {
    if (IsNegative(n) || IsZero(n)) {
        throw std::runtime_error("RSA: Modulus of an inverse must be positive");
    }
    // Extended Euclid, keeping only the coefficient of a.
    TFastRSAMaxDigit t = FromDecimal("0"), newT = FromDecimal("1");
    TFastRSAMaxDigit r = n, newR = Mod(a, n);
    // Each pass keeps r = t * a and newR = newT * a modulo n. For a = 3, n = 7 the pairs (r, t)
    // run (7, 0), (3, 1), (1, -2), and -2 mod 7 is 5; indeed 3 * 5 = 15 = 1 (mod 7).
    while (!IsZero(newR)) {
        TFastRSAMaxDigit q, rem;
        DivMod(r, newR, q, rem);
        // Must be computed before newT is moved into t.
        TFastRSAMaxDigit nextT = Subtract(t, Multiply(q, newT));
        t = std::move(newT);
        newT = std::move(nextT);
        r = std::move(newR);
        newR = std::move(rem);
    }
    // r now holds gcd(a, n). For n = 1 the loop does not run and the result is 0.
    if (Compare(r, FromDecimal("1")) != 0) {
        throw std::runtime_error("RSA: Number has no inverse");
    }
    return Mod(t, n);
}

}  // namespace rsa_integer
