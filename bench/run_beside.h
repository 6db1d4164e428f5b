// Times our code and a reference beside each other on every iteration. The iteration time is
// ours; the counter (by default "vs_gcrypt") is our total time divided by the reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <typename Ours, typename Theirs>
void RunBeside(benchmark::State& state, Ours ours, Theirs theirs,
               const char* counter = "vs_gcrypt") {
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, theirsTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += a;
        theirsTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    state.counters[counter] = theirsTotal > 0 ? oursTotal / theirsTotal : 0;
}
