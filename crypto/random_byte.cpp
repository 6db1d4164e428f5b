/*
 * Keeps one process-wide byte generator: a 256-byte permutation table with five index bytes,
 * stepped mostly with the low byte of the monotonic clock. RandomSeed rebuilds it from the fixed
 * start with memory figures, the local time and 1001 clock steps. The free functions take the lock
 * for each call, while a TRandomByteRun holds it from construction to destruction. A thread that
 * has a run open must therefore not call them or open a second run, because the mutex is not
 * recursive.
 */
#include "crypto/random_byte.h"

#include <sys/sysinfo.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <mutex>

namespace {

struct Generator {
    std::mutex lock;
    TRandomState state;
};

// Built on first use, so callers running during static start-up still find it ready.
Generator& Gen() {
    static Generator g;
    return g;
}

// Low byte of the monotonic clock in nanoseconds.
uint8_t CounterLowByte() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 1000000000 is a multiple of 256, so the seconds add nothing to this byte and it follows the
    // nanoseconds alone.
    return uint8_t(uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec));
}

void StirLocked(TRandomState& st) {
    st.Step(CounterLowByte());
}

void FeedMemoryStatus(TRandomState& st) {
    struct sysinfo si {};
    // On failure nothing is fed and seeding goes on with the other inputs.
    if (sysinfo(&si) != 0) {
        return;
    }
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    uint64_t freePhys = uint64_t(si.freeram) * unit;
    uint64_t freeSwap = uint64_t(si.freeswap) * unit;
    uint64_t freeVirtual = (uint64_t(si.freeram) + si.bufferram + si.freeswap) * unit;
    // Only the low 32 bits of each byte count enter the state.
    st.Feed32(uint32_t(freePhys));
    st.Feed32(uint32_t(freeSwap));
    st.Feed32(uint32_t(freeVirtual));
}

// Local date as days since 30 Dec 1899 and the elapsed fraction of the local day.
void FeedLocalDateTime(TRandomState& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t secs = now.tv_sec;
    tm local{};
    localtime_r(&secs, &local);

    using namespace std::chrono;
    year_month_day ymd{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                       day{unsigned(local.tm_mday)}};
    // 1 January 1900 gives 2.
    auto days = (sys_days{ymd} - sys_days{year{1899} / December / 30}).count();
    st.Feed32(uint32_t(int64_t(days)));

    double secondsOfDay =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + double(now.tv_nsec) / 1e9;
    double fraction = secondsOfDay / 86400.0;
    if (fraction >= 1.0) {  // a leap second
        fraction = std::nextafter(1.0, 0.0);
    }
    // Scales the day to 0 .. 2147483647; noon gives 1073741824.
    st.Feed32(uint32_t(std::llround(fraction * 2147483647.0)));
}

}  // namespace

TRandomState::TRandomState() : I(0x3B), J(0xC5), K(0x71), Z(0x0E), A(0xA2) {
    // Any fixed permutation will do; 167 is odd, so i -> 167 i + 89 is one.
    for (int i = 0; i < 256; ++i) {
        S[size_t(i)] = uint8_t(i * 167 + 89);
    }
}

namespace {

// One step on the table and the five bytes held in locals: the table's byte stores cannot
// then alias them, so a run of steps keeps them in registers.
inline void StepOn(std::array<uint8_t, 256>& S, uint8_t& I, uint8_t& J, uint8_t& K, uint8_t& Z,
                   uint8_t& A, uint8_t x) {
    J = uint8_t(J + S[I]);
    I = uint8_t(I + 1);
    const uint8_t t = S[A];
    S[A] = S[J];
    S[J] = S[Z];
    S[Z] = S[I];
    S[I] = t;
    K = uint8_t(K + S[t]);
    const uint8_t out = x ^ S[uint8_t(S[J] + S[I])] ^ S[S[uint8_t(S[Z] + S[A] + S[K])]];
    A = out;
    Z = x;
}

}  // namespace

void TRandomState::Step(uint8_t x) {
    Steps(x, 1);
}

void TRandomState::Steps(uint8_t x, uint32_t n) {
    uint8_t i = I, j = J, k = K, z = Z, a = A;
    for (uint32_t s = 0; s < n; ++s) {
        StepOn(S, i, j, k, z, a, x);
    }
    I = i;
    J = j;
    K = k;
    Z = z;
    A = a;
}

void TRandomState::Feed32(uint32_t v) {
    // Least significant byte first, one step for each.
    for (int i = 0; i < 4; ++i) {
        Step(uint8_t(v >> (8 * i)));
    }
}

uint8_t RandomByte() {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    StirLocked(g.state);
    return g.state.A;
}

void RandomStep(uint8_t x) {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    g.state.Step(x);
}

void RandomStir() {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    StirLocked(g.state);
}

void RandomFeed32(uint32_t value) {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    g.state.Feed32(value);
}

void RandomSeed() {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    // Drops all earlier state, including whatever was fed in before.
    g.state = TRandomState();
    FeedMemoryStatus(g.state);
    FeedLocalDateTime(g.state);
    // The clock is read anew for every step, so the steps differ by their timing.
    for (int i = 0; i < 1001; ++i) {
        StirLocked(g.state);
    }
}

TRandomByteRun::TRandomByteRun() {
    Gen().lock.lock();
}

TRandomByteRun::~TRandomByteRun() {
    Gen().lock.unlock();
}

uint8_t TRandomByteRun::Byte() {
    // One clock reading serves CounterSpan steps, which saves a system clock call for each byte.
    if (Left == 0) {
        Counter = CounterLowByte();
        Left = CounterSpan;
    }
    --Left;
    TRandomState& st = Gen().state;
    st.Step(Counter);
    return st.A;
}

// Moves the state as n calls of Byte would, spending the same Left budget, but takes each stretch
// under one clock reading in a single Steps call.
void TRandomByteRun::Discard(uint32_t n) {
    TRandomState& st = Gen().state;
    while (n > 0) {
        if (Left == 0) {
            Counter = CounterLowByte();
            Left = CounterSpan;
        }
        const uint32_t run = n < Left ? n : Left;
        st.Steps(Counter, run);
        Left -= run;
        n -= run;
    }
}

// Returns a copy made under the lock, so it cannot show a half-finished step.
TRandomState RandomStateSnapshot() {
    Generator& g = Gen();
    std::lock_guard lock(g.lock);
    return g.state;
}
