// The HTTP relay's timed runs of the transfer benches: a relayed transfer through a local
// server's relay and a plain upload and download of the same chunks to the same server.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "localserver/http_relay.h"
#include "tests/support/mem_transfer_file.h"
#include "transfer/http_relay_transfer.h"

// Seconds of a relayed transfer of bytes (sender and receiver threads on libcurl); 0 when it
// did not finish whole.
inline double RelayRun(const std::string& url, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    TRelayParams p;
    p.Id = {1, 1};
    p.SenderLogin = "a";
    p.ReceiverLogin = "b";
    p.FileSize = bytes;
    TMemFile src, dst;
    src.Bytes.assign(bytes, 0x33);
    dst.Bytes.reserve(bytes);  // the file's growth is no part of the transfer
    std::atomic<bool> stop{false};
    TCurlRelayPoster ps(url, "", 0, stop), pr(url, "", 0, stop);
    THttpRelaySender s(p, ps, src, stop);
    THttpRelayReceiver r(p, pr, dst, stop);
    const auto t0 = Clock::now();
    std::thread ts([&] { s.Run(); });
    r.Run();
    ts.join();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    return s.State() == TTransferState::Finished && r.State() == TTransferState::Finished &&
                   dst.Bytes.size() == bytes
               ? t
               : 0;
}

// Seconds of the same bytes up and down through the same server by one client, no cipher,
// no polling.
inline double PlainRun(const std::string& url, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    TCurlRelayPoster poster(url, "", 0, stop);
    const auto token = RelayToken("p", "q", {2, 2});
    std::vector<uint8_t> chunk(RelayChunkSize, 0x33);
    const auto t0 = Clock::now();
    for (size_t done = 0; done < bytes; done += RelayChunkSize) {
        poster.Post(BuildRelayPut(token, false, chunk.data(), chunk.size()));
        poster.Post(BuildRelayRequest(token, hrGet));
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
