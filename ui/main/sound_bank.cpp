/*
 * Synthesizes the built-in event sounds from tables of notes, so no sound files have to be
 * shipped. A wave number picks a recipe, Render mixes its notes into 16-bit samples, and MakeWav
 * puts a WAV header before them. The recipe table is built once and then only read, while the
 * audio itself is rendered again on each request, so a caller that plays a wave often should keep
 * the bytes.
 */
#include "ui/main/sound_bank.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One note of a sound: a sine with an optional second partial, sweeping from F0 to F1 or,
// with a warble rate, switching between them; Decay (1/s) 0 keeps the level flat.
struct TNote {
    int StartMs;
    int DurMs;
    double F0;
    double F1;
    double Decay;
    double WarbleHz;
    double Partial;  // level of the partial at 2.76 x the base, a bell colour
};

struct TRecipe {
    TWaveSpec Spec;
    std::vector<TNote> Notes;
};

// Each cycle is 1200 ms of tone and 900 ms of silence, with starts at 0, 2100, 4200 and 6300 ms.
// The last tone ends at 7500 ms, and the recipe's length of 8440 ms leaves 940 ms of silence
// before a loop starts over.
std::vector<TNote> RingNotes() {
    std::vector<TNote> notes;
    for (int cycle = 0; cycle < 4; ++cycle) {
        notes.push_back({cycle * 2100, 1200, 800, 1000, 0, 20, 0});
    }
    return notes;
}

// The position in this array is the wave number, so the order must match TBuiltInWave. Notes may
// overlap: the file-offer recipe starts a note every 200 ms while the earlier ones still sound.
// The table is built on the first call.
const std::array<TRecipe, BuiltInWaveCount>& Recipes() {
    static const std::array<TRecipe, BuiltInWaveCount> recipes = {{
        {{16000, 8440}, RingNotes()},
        {{16000, 2430}, {{0, 1000, 425, 425, 0, 0, 0}}},
        {{16000, 1020},
         {{0, 300, 660, 660, 3, 0, 0.2},
          {330, 300, 523, 523, 3, 0, 0.2},
          {660, 350, 392, 392, 3, 0, 0.2}}},
        {{16000, 700}, {{0, 300, 880, 880, 4, 0, 0}, {320, 360, 587, 587, 4, 0, 0}}},
        {{16000, 1780},
         {{0, 600, 523, 523, 3, 0, 0.3},
          {200, 600, 659, 659, 3, 0, 0.3},
          {400, 600, 784, 784, 3, 0, 0.3},
          {600, 1150, 1047, 1047, 2.5, 0, 0.3}}},
        {{16000, 1200}, {{0, 500, 988, 988, 4, 0, 0.4}, {250, 900, 1319, 1319, 3, 0, 0.4}}},
        {{16000, 790}, {{0, 320, 587, 587, 4, 0, 0}, {340, 420, 880, 880, 4, 0, 0}}},
        {{16000, 4040},
         {{0, 1500, 784, 784, 1.5, 0, 0.5},
          {500, 1500, 988, 988, 1.5, 0, 0.5},
          {1000, 1500, 1175, 1175, 1.5, 0, 0.5},
          {1500, 2500, 1568, 1568, 1.2, 0, 0.5}}},
        {{16000, 280}, {{0, 260, 700, 1050, 0, 0, 0}}},
        {{16000, 390}, {{0, 370, 1050, 600, 0, 0, 0}}},
        {{22050, 1140},
         {{0, 260, 523, 523, 4, 0, 0.2},
          {250, 260, 659, 659, 4, 0, 0.2},
          {500, 260, 784, 784, 4, 0, 0.2},
          {750, 380, 1047, 1047, 3, 0, 0.2}}},
        {{44100, 870}, {{0, 860, 1568, 1568, 4, 0, 0.6}}},
        {{16000, 430}, {{0, 150, 1000, 1000, 0, 0, 0}, {250, 150, 1000, 1000, 0, 0, 0}}},
        {{16000, 140}, {{0, 120, 700, 700, 0, 0, 0}}},
    }};
    return recipes;
}

// Mixes in floating point and converts at the end, so overlapping notes add up without rounding or
// wrapping. A recipe of 140 ms at 16000 Hz gives 2240 samples. The sum starts at silence, so gaps
// between notes need no handling.
std::vector<int16_t> Render(const TRecipe& recipe) {
    const int rate = recipe.Spec.SampleRate;
    const size_t count = static_cast<size_t>(int64_t(rate) * recipe.Spec.LengthMs / 1000);
    std::vector<double> mix(count, 0.0);
    const double twoPi = 6.283185307179586;
    const double fade = 0.005;  // 5 ms edges against clicks
    for (const TNote& n : recipe.Notes) {
        const size_t first = static_cast<size_t>(int64_t(rate) * n.StartMs / 1000);
        const double dur = n.DurMs / 1000.0;
        double phase = 0.0;
        double phase2 = 0.0;
        // The bound on count cuts off a note that would run past the recipe's length.
        for (size_t i = first; i < count; ++i) {
            const double t = double(i - first) / rate;
            if (t >= dur) {
                break;
            }
            double f = n.F0 + (n.F1 - n.F0) * (t / dur);
            if (n.WarbleHz > 0) {
                // The pitch switches twice per warble period: at 20 Hz it changes every 25 ms, so
                // t = 0.03 s gives int(1.2) = 1, which is odd, and F1 sounds.
                f = (int(t * n.WarbleHz * 2) % 2 == 0) ? n.F0 : n.F1;
            }
            // The phase is accumulated rather than computed as frequency times t, which would make
            // the wave jump when the pitch sweeps or warbles.
            phase += twoPi * f / rate;
            phase2 += twoPi * f * 2.76 / rate;
            double env = n.Decay > 0 ? std::exp(-n.Decay * t) : 1.0;
            // The level rises from 0 over the first 5 ms and falls over the last 5 ms; at t = 1 ms
            // the factor is 0.2.
            env *= std::min({1.0, t / fade, (dur - t) / fade});
            mix[i] += env * (std::sin(phase) + n.Partial * std::sin(phase2)) / (1.0 + n.Partial);
        }
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // The factor 0.45 lets two notes at full level sum to 0.9 without clipping; larger sums
        // are clamped so the conversion to 16 bits can't overflow.
        const double v = std::clamp(mix[i] * 0.45, -1.0, 1.0);
        samples[i] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

void Put32(QByteArray& out, uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void Put16(QByteArray& out, uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// The header takes 44 bytes, and the RIFF size leaves out its own first 8. For 2240 samples the
// data size is 4480, the RIFF size 4516 and the whole file 4524 bytes.
QByteArray MakeWav(const std::vector<int16_t>& samples, int rate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    QByteArray out;
    out.reserve(int(44 + dataBytes));
    out.append("RIFF", 4);
    Put32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.append("data", 4);
    Put32(out, dataBytes);
    for (int16_t s : samples) {
        Put16(out, uint16_t(s));
    }
    return out;
}

}  // namespace

TWaveSpec BuiltInWaveSpec(int Index) {
    if (Index < 0 || Index >= BuiltInWaveCount) {
        return {0, 0};
    }
    return Recipes()[size_t(Index)].Spec;
}

// The index is checked before the table is touched, so a bad number yields an empty array instead
// of a read out of bounds.
QByteArray BuiltInWave(int Index) {
    if (Index < 0 || Index >= BuiltInWaveCount) {
        return {};
    }
    const TRecipe& r = Recipes()[size_t(Index)];
    return MakeWav(Render(r), r.Spec.SampleRate);
}
