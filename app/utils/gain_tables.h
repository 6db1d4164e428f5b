// The two 16-bit gain tables of the voice path: one look-up per sample, no clipping test.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int GainTableSize = 65536;

// The entry for sample s sits at s + 32768. The main thread rebuilds a table while the audio
// threads read it; each entry is read and written whole (relaxed atomics), so a frame may mix
// old and new levels but never sees a torn entry. Both tables are silent (all 0) until built.
extern std::atomic<int16_t> InputGainTable[GainTableSize];
extern std::atomic<int16_t> OutputGainTable[GainTableSize];

// Entry for s := Factor * s truncated toward zero and clipped to -32768..32767.
void BuildInputGainTable(double Factor);
void BuildOutputGainTable(double Factor);

// Maps the first Count samples in place through the table; Count is rounded down to a
// multiple of 8 first and the samples beyond it are left as they are.
void ApplyInputGain(int16_t* Samples, int Count);
void ApplyOutputGain(int16_t* Samples, int Count);
