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

// A test microphone's source: the endless sine of hz, each call going on where the last ended.
inline auto Source(double hz, double amp = 6000) {
    return [hz, amp, n = size_t(0)](int16_t* out, int samples) mutable {
        const auto t = Tone(hz, size_t(samples), amp, n);
        for (size_t i = 0; i < t.size(); ++i)
            out[i] = t[i];
        n += size_t(samples);
    };
}

// How much stronger want is than unwanted in what a side played, past its first quarter (the
// codecs' start); 0 for less than a second of sound.
inline double Ratio(const std::vector<int16_t>& s, double want, double unwanted) {
    if (s.size() < 16000)
        return 0;
    const size_t from = s.size() / 4;
    return Goertzel(s.data() + from, s.size() - from, want) / (Goertzel(s.data() + from, s.size() - from, unwanted) + 1);
}

}  // namespace tone
