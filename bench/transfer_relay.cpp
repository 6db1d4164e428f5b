// A relayed transfer (sender and receiver threads on libcurl through the local server's HTTP
// relay) next to a plain upload and download of the same chunks to the same server, one
// client, no cipher and no polling. Counter "vs_plain": the plain run's time over the relay's.
#include <benchmark/benchmark.h>

#include "bench/relay_runs.h"

namespace {

constexpr size_t FileBytes = 16 << 20;

void HttpRelayVsPlain(benchmark::State& state) {
    TRelayStore store;
    THttpRelayServer server(store);
    server.Start("127.0.0.1", 0);
    double relay = 0, plain = 0;
    for (auto _ : state) {
        const double t = RelayRun(server.RelayUrl(), FileBytes);
        if (t == 0) {
            state.SkipWithError("the relayed transfer did not finish");
            break;
        }
        relay += t;
        plain += PlainRun(server.RelayUrl(), FileBytes);
        state.SetIterationTime(t);
    }
    state.counters["vs_plain"] = relay > 0 ? plain / relay : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes));
    server.Stop();
}
BENCHMARK(HttpRelayVsPlain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
