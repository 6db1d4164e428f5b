// The UDP transfer engine on loopback next to the ideal loop of the same machine: the same
// Twofish per 524-byte datagram, CRC and one send and receive per datagram, no window logic.
// Counter "vs_ideal": the ideal loop's time over the engine's (goal: at least 0.6).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "tests/support/mem_transfer_file.h"
#include "transfer/udp_transferer.h"
#include "tests/support/transfer_events.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t FileBytes = 8 << 20;

double EngineRun() {
    TTransferParams p;
    p.Id = {1, 2};
    p.FileSize = FileBytes;
    p.WindowBlocks = 2048;
    auto s = std::make_unique<TUdpEndpoint>(1 << 20);
    auto r = std::make_unique<TUdpEndpoint>(1 << 20);
    s->Bind("127.0.0.1", 0);
    r->Bind("127.0.0.1", 0);
    auto sp = p, rp = p;
    sp.Peer = {"127.0.0.1", r->LocalPort()};
    rp.Peer = {"127.0.0.1", s->LocalPort()};
    auto src = std::make_unique<TMemFile>();
    src->Bytes.assign(FileBytes, 0x5A);
    auto dst = std::make_unique<TMemFile>();
    TUdpTransferer sender(TUdpTransferer::TSide::Sender, sp, std::move(s), std::move(src),
                          std::make_unique<TTransferEventLog>());
    TUdpTransferer receiver(TUdpTransferer::TSide::Receiver, rp, std::move(r), std::move(dst),
                            std::make_unique<TTransferEventLog>());
    sender.Start();
    receiver.Start();
    while (!sender.Progress().Ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto pr = sender.Progress();
    return double(pr.EndTick - pr.StartTick) / 1000.0;  // data phase only
}

double IdealRun() {
    const int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t l = sizeof addr;
    ::getsockname(b, reinterpret_cast<sockaddr*>(&addr), &l);
    uint8_t key[32] = {}, iv[16] = {};
    TChainedCipher enc(BlockCipherKind::Twofish256, key, 32), dec(BlockCipherKind::Twofish256, key, 32);
    std::vector<uint8_t> d(524), in(600);
    const auto t0 = Clock::now();
    for (size_t sent = 0; sent < FileBytes; sent += 512) {
        StoreCrc32Field(d.data(), d.size(), 4);
        enc.SetIV(iv);
        enc.Encrypt(d.data(), d.size());
        ::sendto(a, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        const ssize_t n = ::recv(b, in.data(), in.size(), 0);
        dec.SetIV(iv);
        dec.Decrypt(in.data(), size_t(n));
        CheckCrc32Field(in.data(), size_t(n), 4);
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(a);
    ::close(b);
    return t;
}

void UdpEngineVsIdeal(benchmark::State& state) {
    double ours = 0, ideal = 0;
    for (auto _ : state) {
        const double e = EngineRun();
        ours += e;
        ideal += IdealRun();
        state.SetIterationTime(e);
    }
    state.counters["vs_ideal"] = ours > 0 ? ideal / ours : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes));
}
BENCHMARK(UdpEngineVsIdeal)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
