// The program's random byte generator for key material: a 256-byte state stirred with
// the monotonic clock on every call. All functions are serialised by one lock.
#pragma once

#include <array>
#include <cstdint>

// One generator state; the process-wide one is behind the free functions below.
struct TRandomState {
    std::array<uint8_t, 256> S;
    uint8_t I, J, K, Z, A;

    TRandomState();           // the fixed initial contents
    void Step(uint8_t x);     // RandomStep on this state
    void Feed32(uint32_t v);  // RandomFeed32 on this state
};

uint8_t RandomByte();
void RandomStep(uint8_t x);
void RandomStir();
void RandomFeed32(uint32_t value);
void RandomSeed();

// A copy of the process-wide state, taken under the lock (for tests and diagnostics).
TRandomState RandomStateSnapshot();
