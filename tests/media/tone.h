// Test signals at 16 kHz: a sine tone and the power of one frequency in a run of samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tone {

constexpr double kPi = 3.14159265358979323846;

// samples of a sine of hz at amplitude amp, from sample start of the tone.
inline std::vector<int16_t> Tone(double hz, size_t samples, double amp, size_t start = 0) {
    std::vector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = int16_t(amp * std::sin(2 * kPi * hz * double(i + start) / 16000.0));
    return s;
}

// Power of one frequency (Goertzel), normalised by length.
inline double Goertzel(const int16_t* s, size_t n, double hz) {
    const double w = 2 * kPi * hz / 16000.0, coeff = 2 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double q0 = coeff * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    return (q1 * q1 + q2 * q2 - coeff * q1 * q2) / double(n);
}

}  // namespace tone
