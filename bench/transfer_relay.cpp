// A relayed transfer (sender and receiver threads on libcurl through the local server's HTTP
// relay) next to a plain upload and download of the same chunks to the same server, one
// client, no cipher and no polling. Counter "vs_plain": the plain run's time over the relay's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "localserver/http_relay.h"
#include "tests/support/mem_transfer_file.h"
#include "transfer/http_relay_transfer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t FileBytes = 16 << 20;

double RelayRun(const std::string& url) {
    TRelayParams p;
    p.Id = {1, 1};
    p.SenderLogin = "a";
    p.ReceiverLogin = "b";
    p.FileSize = FileBytes;
    TMemFile src, dst;
    src.Bytes.assign(FileBytes, 0x33);
    std::atomic<bool> stop{false};
    TCurlRelayPoster ps(url, "", 0, stop), pr(url, "", 0, stop);
    THttpRelaySender s(p, ps, src, stop);
    THttpRelayReceiver r(p, pr, dst, stop);
    const auto t0 = Clock::now();
    std::thread ts([&] { s.Run(); });
    r.Run();
    ts.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double PlainRun(const std::string& url) {
    std::atomic<bool> stop{false};
    TCurlRelayPoster poster(url, "", 0, stop);
    const auto token = RelayToken("p", "q", {2, 2});
    std::vector<uint8_t> chunk(RelayChunkSize, 0x33);
    const auto t0 = Clock::now();
    for (size_t done = 0; done < FileBytes; done += RelayChunkSize) {
        poster.Post(BuildRelayPut(token, false, chunk.data(), chunk.size()));
        poster.Post(BuildRelayRequest(token, hrGet));
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void HttpRelayVsPlain(benchmark::State& state) {
    TRelayStore store;
    THttpRelayServer server(store);
    server.Start("127.0.0.1", 0);
    double relay = 0, plain = 0;
    for (auto _ : state) {
        const double t = RelayRun(server.RelayUrl());
        relay += t;
        plain += PlainRun(server.RelayUrl());
        state.SetIterationTime(t);
    }
    state.counters["vs_plain"] = relay > 0 ? plain / relay : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes));
    server.Stop();
}
BENCHMARK(HttpRelayVsPlain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
