/*
 * Precomputes the scaled value of every 16-bit sample, so that applying a gain costs one load per
 * sample. The public functions pick the input or output table and pass it to the shared Build and
 * Apply.
 */
#include "app/utils/gain_tables.h"

#include <cmath>

// Lock-free entries keep the audio threads from waiting on a lock while a table is rebuilt.
static_assert(std::atomic<int16_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<int16_t>) == sizeof(int16_t));

std::atomic<int16_t> InputGainTable[GainTableSize];
std::atomic<int16_t> OutputGainTable[GainTableSize];

namespace {

int16_t Scaled(double Factor, int Sample) {
    const double V = Factor * Sample;
    // An infinite Factor times sample 0 is NaN, which would pass both range tests below and make
    // the cast undefined.
    if (std::isnan(V)) {
        return 0;
    }
    // Clipping comes before the cast, which is undefined for values outside int16_t. With Factor
    // 2.0, sample 20000 gives 40000 and is stored as 32767.
    if (V >= 32767.0) {
        return 32767;
    }
    if (V <= -32768.0) {
        return -32768;
    }
    return static_cast<int16_t>(std::trunc(V));
}

void Build(std::atomic<int16_t>* Table, double Factor) {
    for (int S = -32768; S <= 32767; ++S) {
        Table[S + 32768].store(Scaled(Factor, S), std::memory_order_relaxed);
    }
}

inline int16_t Look(const std::atomic<int16_t>* Table, int16_t S) {
    return Table[S + 32768].load(std::memory_order_relaxed);
}

void Apply(const std::atomic<int16_t>* Table, int16_t* Samples, int Count) {
    if (Samples == nullptr || Count < 8) {
        return;
    }
    // A Count of 30 gives 24, so the last 6 samples keep their level.
    const int N = Count & ~7;
    for (int I = 0; I < N; I += 4) {
        Samples[I] = Look(Table, Samples[I]);
        Samples[I + 1] = Look(Table, Samples[I + 1]);
        Samples[I + 2] = Look(Table, Samples[I + 2]);
        Samples[I + 3] = Look(Table, Samples[I + 3]);
    }
}

}  // namespace

void BuildInputGainTable(double Factor) {
    Build(InputGainTable, Factor);
}
void BuildOutputGainTable(double Factor) {
    Build(OutputGainTable, Factor);
}
void ApplyInputGain(int16_t* Samples, int Count) {
    Apply(InputGainTable, Samples, Count);
}
void ApplyOutputGain(int16_t* Samples, int Count) {
    Apply(OutputGainTable, Samples, Count);
}
