// The UDP transfer engine on loopback next to the ideal loop of the same machine: the same
// Twofish per 524-byte datagram, CRC and one send and receive per datagram, no window logic.
// Loss is made in-process by a forwarder between the two ends that drops datagrams (both
// ways) with a fixed seed, so the figure repeats. The HTTP relay (sender and receiver threads
// through the local server's relay) is timed next to a plain upload and download of the same
// chunks to the same server.
// Prints one line per case:
//   loss <N>%: <MB/s> MB/s, ratio <R> to the ideal loop
//   http relay: <MB/s> MB/s, ratio <R> to a plain upload and download
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "bench/relay_runs.h"
#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "localserver/http_relay.h"
#include "tests/support/mem_transfer_file.h"
#include "transfer/http_relay_transfer.h"
#include "transfer/udp_transferer.h"
#include "tests/support/transfer_events.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t FileBytes = 8 << 20;
constexpr size_t RelayFileBytes = 16 << 20;

int BoundSocket(sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int buf = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t l = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &l);
    return fd;
}

// Two sockets between the ends: what the sender sends to `ForSender` leaves `ForReceiver`
// towards the receiver and the other way round; each datagram is dropped with the given
// chance, drawn from one seeded generator.
class TLossyForwarder {
public:
    TLossyForwarder(double loss, uint16_t senderPort, uint16_t receiverPort)
        : DropBelow(uint32_t(loss * 4294967295.0)), Rng(20261227) {
        A = BoundSocket(AAddr);
        B = BoundSocket(BAddr);
        SenderAt = Loopback(senderPort);
        ReceiverAt = Loopback(receiverPort);
        Thread = std::thread([this] { Run(); });
    }
    ~TLossyForwarder() {
        Quit = true;
        Thread.join();
        ::close(A);
        ::close(B);
    }
    uint16_t ForSender() const { return ntohs(AAddr.sin_port); }
    uint16_t ForReceiver() const { return ntohs(BAddr.sin_port); }

private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    void Run() {
        uint8_t buf[2048];
        pollfd p[2] = {{A, POLLIN, 0}, {B, POLLIN, 0}};
        while (!Quit) {
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                for (;;) {
                    const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n < 0)
                        break;
                    if (DropBelow > 0 && Rng() < DropBelow)
                        continue;
                    const int out = i == 0 ? B : A;
                    const sockaddr_in& to = i == 0 ? ReceiverAt : SenderAt;
                    ::sendto(out, buf, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to);
                }
            }
        }
    }
    uint32_t DropBelow;
    std::mt19937 Rng;
    int A = -1, B = -1;
    sockaddr_in AAddr{}, BAddr{}, SenderAt{}, ReceiverAt{};
    std::atomic<bool> Quit{false};
    std::thread Thread;
};

// Seconds of the data phase, 0 when the transfer did not finish intact within the limit.
double EngineRun(double loss) {
    TTransferParams p;
    p.Id = {1, 2};
    p.FileSize = FileBytes;
    p.WindowBlocks = 2048;
    auto s = std::make_unique<TUdpEndpoint>(1 << 20);
    auto r = std::make_unique<TUdpEndpoint>(1 << 20);
    s->Bind("127.0.0.1", 0);
    r->Bind("127.0.0.1", 0);
    TLossyForwarder fwd(loss, s->LocalPort(), r->LocalPort());
    auto sp = p, rp = p;
    sp.Peer = {"127.0.0.1", fwd.ForSender()};
    rp.Peer = {"127.0.0.1", fwd.ForReceiver()};
    auto src = std::make_unique<TMemFile>();
    src->Bytes.resize(FileBytes);
    std::mt19937 g(7);
    for (auto& b : src->Bytes)
        b = uint8_t(g());
    const auto want = src->Bytes;
    auto dst = std::make_unique<TMemFile>();
    dst->Bytes.reserve(FileBytes);
    auto* out = dst.get();
    TUdpTransferer sender(TUdpTransferer::TSide::Sender, sp, std::move(s), std::move(src),
                          std::make_unique<TTransferEventLog>());
    TUdpTransferer receiver(TUdpTransferer::TSide::Receiver, rp, std::move(r), std::move(dst),
                            std::make_unique<TTransferEventLog>());
    sender.Start();
    receiver.Start();
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!(sender.Progress().Ended && receiver.Progress().Ended) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto pr = sender.Progress();
    sender.Stop();
    receiver.Stop();
    sender.Join();
    receiver.Join();
    if (pr.State != TTransferState::Finished || out->Bytes != want)
        return 0;
    return double(pr.EndTick - pr.StartTick) / 1000.0;
}

double IdealRun() {
    sockaddr_in addr{}, from{};
    const int a = BoundSocket(from), b = BoundSocket(addr);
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

double MBps(size_t bytes, double seconds) {
    return seconds > 0 ? double(bytes) / seconds / 1e6 : 0;
}

void UdpEngineUnderLoss(benchmark::State& state) {
    const int percent = int(state.range(0));
    double ours = 0, ideal = 0;
    bool failed = false;
    for (auto _ : state) {
        const double e = EngineRun(percent / 100.0);
        failed = failed || e == 0;
        ours += e;
        ideal += IdealRun();
        state.SetIterationTime(e > 0 ? e : 60);
    }
    const double n = double(state.iterations());
    const double ratio = failed || ours <= 0 ? 0 : ideal / ours;
    state.counters["vs_ideal"] = ratio;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes));
    std::printf("loss %d%%: %.1f MB/s, ratio %.2f to the ideal loop%s\n", percent,
                failed ? 0 : MBps(FileBytes, ours / n), ratio, failed ? " (not completed)" : "");
    std::fflush(stdout);
}
BENCHMARK(UdpEngineUnderLoss)
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void HttpRelayVsPlain(benchmark::State& state) {
    TRelayStore store;
    THttpRelayServer server(store);
    server.Start("127.0.0.1", 0);
    double relay = 0, plain = 0;
    bool failed = false;
    for (auto _ : state) {
        const double t = RelayRun(server.RelayUrl(), RelayFileBytes);
        failed = failed || t == 0;
        relay += t;
        plain += PlainRun(server.RelayUrl(), RelayFileBytes);
        state.SetIterationTime(t > 0 ? t : 60);
    }
    const double n = double(state.iterations());
    const double ratio = failed || relay <= 0 ? 0 : plain / relay;
    state.counters["vs_plain"] = ratio;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RelayFileBytes));
    server.Stop();
    std::printf("http relay: %.1f MB/s, ratio %.2f to a plain upload and download%s\n",
                failed ? 0 : MBps(RelayFileBytes, relay / n), ratio,
                failed ? " (not completed)" : "");
    std::fflush(stdout);
}
BENCHMARK(HttpRelayVsPlain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
