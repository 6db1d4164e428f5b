// The program's random byte generator for key material: a 256-byte state stirred with
// the monotonic clock on every call. All functions, and TRandomByteRun, are serialised by one
// lock.
#pragma once

#include <array>
#include <cstdint>

// One generator state; the process-wide one is behind the free functions below.
struct TRandomState {
    std::array<uint8_t, 256> S;
    uint8_t I, J, K, Z, A;

    TRandomState();           // the fixed initial contents
    void Step(uint8_t x);     // RandomStep on this state
    void Steps(uint8_t x, uint32_t n);  // n steps, each with the input x
    void Feed32(uint32_t v);  // RandomFeed32 on this state
};

uint8_t RandomByte();
void RandomStep(uint8_t x);
void RandomStir();
void RandomFeed32(uint32_t value);
void RandomSeed();

// Many RandomByte calls under one taking of the lock, for callers that draw hundreds of bytes
// at once (the key block). The counter is read once per CounterSpan steps, the tick of the
// performance counter the generator was made for (about 100 ns); the steps within one
// reading stir the same low byte, as consecutive calls within one tick did.
class TRandomByteRun {
public:
    static constexpr unsigned CounterSpan = 16;

    TRandomByteRun();  // takes the generator's lock
    ~TRandomByteRun();
    TRandomByteRun(const TRandomByteRun&) = delete;
    TRandomByteRun& operator=(const TRandomByteRun&) = delete;

    uint8_t Byte();             // one RandomByte
    void Discard(uint32_t n);   // n RandomByte calls whose results are thrown away

private:
    uint8_t Counter = 0;
    unsigned Left = 0;  // steps left on the current counter reading
};

// A copy of the process-wide state, taken under the lock (for tests and diagnostics).
TRandomState RandomStateSnapshot();
