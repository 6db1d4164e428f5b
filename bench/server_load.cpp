// The local server under chat load: pairs of signed-in raw clients, one sending to the other
// with at most a window of unacknowledged messages, the other acknowledging each. Reports
// messages relayed and acknowledged per second and the delivery latency (median, 99th
// percentile), beside the same clients sending the same frames through a plain TCP echo on
// loopback in the same run ("vs_echo" = our rate divided by the echo's).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/local_server.h"
#include "platform/tcp_socket.h"
#include "tests/localserver/raw_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
// The same window applies to the relay and the echo. A different one on either side would make
// their rates and latencies incomparable.
constexpr int kWindow = 64;
constexpr int kTotalMessages = 40000;

// Sender and recipient are threads of one process reading the same steady clock, so a time stamped
// by one can be subtracted in the other.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// [07][own][to][8-byte send time][filler][id 4]
TBytes ChatFrame(uint8_t own, uint8_t to, uint32_t id) {
    // The frame is 3 + 8 + 40 + 4 = 55 bytes long, with the time at offset 3 and the id at offset
    // 51. Both numbers go low byte first: id 258 is written as 2, 1, 0, 0.
    TBytes f{mcChatSend, own, to};
    const int64_t t = NowNs();
    for (int i = 0; i < 8; ++i)
        f.push_back(uint8_t(t >> (8 * i)));
    f.insert(f.end(), 40, 'x');
    for (int i = 0; i < 4; ++i)
        f.push_back(uint8_t(id >> (8 * i)));
    return f;
}
// Reverses the byte order of ChatFrame. It checks no length, so p must hold at least at + 8 bytes:
// 11 for the offset 3 used here.
int64_t SentAt(const TBytes& p, size_t at) {
    int64_t t = 0;
    for (int i = 0; i < 8; ++i)
        t |= int64_t(p[at + size_t(i)]) << (8 * i);
    return t;
}

// All zeros stand for a run without a result; the ratio to the echo is then reported as 0 too.
struct TResult {
    double PerSecond = 0, P50Ms = 0, P99Ms = 0;
};
// Sorts latNs in place and picks the percentiles by index: of 40,000 samples, numbers 20,000 and
// 39,600, counted from 0. The rate uses messages, which callers count apart from the samples.
TResult Summarize(std::vector<int64_t>& latNs, int messages, double seconds) {
    TResult r;
    if (latNs.empty() || seconds <= 0)
        return r;
    std::sort(latNs.begin(), latNs.end());
    r.PerSecond = messages / seconds;
    r.P50Ms = double(latNs[latNs.size() / 2]) / 1e6;
    r.P99Ms = double(latNs[std::min(latNs.size() - 1, latNs.size() * 99 / 100)]) / 1e6;
    return r;
}

// Connects, shakes hands, sends the login and reads on until the server accepts it, skipping other
// frames. The 5 seconds apply to each read, not to the whole wait. On success id is the session's
// number, which the chat frames need as sender and recipient.
bool SignIn(TRawClient& c, uint16_t port, const std::string& login, uint8_t& id) {
    TBytes p{mcLogin, 0x00, 0x02, 0x3F, 0x01, 0, 15, 1, 2, 3, 1, 144};
    // Must match the accounts BenchServer creates: user3 has the password pwuser3, and both sides
    // take its MD5 as hex text.
    const std::string hex = Md5Hex("pw" + login);
    p.insert(p.end(), login.begin(), login.end());
    p.push_back(0xFF);
    p.insert(p.end(), hex.begin(), hex.end());
    TBytes r;
    if (!c.Connect("127.0.0.1", port))
        return false;
    c.Socket.SetNoDelay(true);  // as the echo's clients
    if (!c.Handshake(r) || !c.Send(p))
        return false;
    while (c.Read(r, 5000)) {
        if (!r.empty() && r[0] == mcLoginAccepted && r.size() >= 2) {
            id = r[1];
            return true;
        }
    }
    return false;
}

// A server on loopback with the accounts user0... (password "pwuser<i>") in a new data folder
// made from tmpl; every user may connect at once.
LocalServerOptions BenchServer(char* tmpl, int users) {
    // mkdtemp writes the chosen name over the X's, so tmpl must be a writable array and not a
    // string literal.
    const std::string dir = mkdtemp(tmpl);
    {
        // The inner scope closes this store before the options are returned, so the accounts are
        // in place and the folder is released when the server starts on it.
        TAccountStore accounts(1);
        accounts.Open(dir);
        for (int i = 0; i < users; ++i)
            accounts.Create("user" + std::to_string(i), Md5Hex("pwuser" + std::to_string(i)));
    }
    LocalServerOptions o;
    o.ListenAddress = "127.0.0.1";
    // The system picks a free port; clients learn it from server.port() after Start.
    o.Port = 0;
    o.DataDir = dir;
    o.KeyBits = 1024;
    o.HashRounds = 1;
    o.PingIntervalMs = 0;
    o.MaxUnsignedPerAddress = users + 8;
    o.Log = [](const std::string&) {};
    return o;
}

// Signs all clients in first and starts the clock only then, so the rate covers chat alone. Each
// pair gets two threads, a sender and a recipient, each using only its own client. A failed start
// or sign-in gives the zero result.
TResult RunRelay(int pairs, int each) {
    char tmpl[] = "/tmp/vantok-bench-load-XXXXXX";
    const LocalServerOptions o = BenchServer(tmpl, 2 * pairs);
    TResult result;
    {
        LocalServer server(o);
        if (!server.Start())
            return result;
        // Client 2k sends and client 2k + 1 receives: pair 3 is user6 and user7. Being declared
        // after the server, the clients are gone before it is destroyed.
        std::vector<std::unique_ptr<TRawClient>> clients(size_t(2 * pairs));
        std::vector<uint8_t> ids(size_t(2 * pairs));
        for (int i = 0; i < 2 * pairs; ++i) {
            clients[size_t(i)] = std::make_unique<TRawClient>();
            if (!SignIn(*clients[size_t(i)], server.port(), "user" + std::to_string(i),
                        ids[size_t(i)]))
                return result;
        }
        // Each recipient writes only to its own pair's vector, so no lock is needed; they are
        // merged after the join.
        std::vector<std::vector<int64_t>> lat(static_cast<size_t>(pairs));
        std::atomic<int> acked{0};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int k = 0; k < pairs; ++k) {
            TRawClient& a = *clients[size_t(2 * k)];
            TRawClient& b = *clients[size_t(2 * k + 1)];
            const uint8_t aid = ids[size_t(2 * k)], bid = ids[size_t(2 * k + 1)];
            // k and bid are copied because they end with this pass of the loop while the thread
            // runs on. The recipient stops after its share, or when nothing arrives for 10
            // seconds.
            threads.emplace_back([&, k, bid] {  // the recipient
                TBytes p;
                int got = 0;
                lat[size_t(k)].reserve(size_t(each));
                while (got < each && b.Read(p, 10000)) {
                    // Other frames from the server are not counted. The length test also
                    // guarantees the 11 bytes SentAt reads.
                    if (p.size() < 11 || p[0] != mcChatMessage)
                        continue;
                    // Taken before the acknowledgement is sent, so the latency is the way from
                    // sender to recipient only. It includes any queueing behind the other frames
                    // of the window.
                    lat[size_t(k)].push_back(NowNs() - SentAt(p, 3));
                    // Returns the number the server gave in byte 2; the sender's window moves on
                    // only when its delivery notice comes.
                    b.Send({mcChatAck, bid, p[2]});
                    ++got;
                }
            });
            threads.emplace_back([&, aid, bid] {  // the sender
                TBytes p;
                int sent = 0, done = 0;
                while (done < each) {
                    // Fills the window, then waits for one frame. The first pass sends ids 0 to
                    // 63; after that each delivery notice makes room for one more, until each are
                    // sent. Without the window the sender would flood the server and the latency
                    // would measure its queue.
                    while (sent < each && sent - done < kWindow)
                        a.Send(ChatFrame(aid, bid, uint32_t(sent++)));
                    if (!a.Read(p, 10000))
                        break;
                    if (!p.empty() && p[0] == mcChatDelivered) {
                        ++done;
                        // Shared by all senders, hence atomic. After a timeout it holds just the
                        // confirmed messages, and the rate is based on those.
                        ++acked;
                    }
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<int64_t> all;
        for (auto& l : lat)
            all.insert(all.end(), l.begin(), l.end());
        result = Summarize(all, acked.load(), seconds);
    }
    // Runs after the block above has destroyed the clients and the server, so nothing still uses
    // the folder.
    std::error_code ec;
    std::filesystem::remove_all(o.DataDir, ec);
    return result;
}

// The same frames through an echo on loopback: each sender gets its frame back as if it had
// been delivered.
TResult RunEcho(int pairs, int each) {
    TTcpListener listener;
    if (!listener.Listen("127.0.0.1", 0, 256))
        return {};
    std::atomic<bool> stop{false};
    std::vector<std::thread> echoes;
    std::thread acceptor([&] {
        // Accepts one connection per pair and ends early if none comes for 5 seconds.
        for (int i = 0; i < pairs && !stop; ++i) {
            TTcpSocket s;
            if (listener.Accept(s, 5000) != TIoResult::Ok)
                break;
            // The captures of this lambda are const, so the socket is held through a pointer,
            // which lets the thread use it and keeps it alive until the thread ends.
            echoes.emplace_back([sock = std::make_shared<TTcpSocket>(std::move(s)), &stop] {
                uint8_t buf[65536];
                while (!stop) {
                    size_t got = 0;
                    // The short limit makes an idle thread look at stop every 200 ms; otherwise
                    // the join at the end could hang on a connection that is still open.
                    const TIoResult r = sock->ReadSome(buf, sizeof buf, got, 200);
                    if (r == TIoResult::Timeout)
                        continue;
                    if (r != TIoResult::Ok || !sock->WriteAll(buf, got, 5000))
                        break;
                }
            });
        }
    });
    std::vector<std::unique_ptr<TRawClient>> clients(static_cast<size_t>(pairs));
    for (auto& c : clients) {
        c = std::make_unique<TRawClient>();
        c->Connect("127.0.0.1", listener.Port());
        c->Socket.SetNoDelay(true);
    }
    // Once the acceptor has ended, echoes no longer changes and this thread may use it without a
    // lock.
    acceptor.join();
    std::vector<std::vector<int64_t>> lat(static_cast<size_t>(pairs));
    std::atomic<int> back{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int k = 0; k < pairs; ++k) {
        // One thread is sender and recipient at once, as its own frames come back. The latency is
        // therefore a round trip through the echo, with the same window as the relay.
        threads.emplace_back([&, k] {
            TRawClient& c = *clients[size_t(k)];
            TBytes p;
            int sent = 0, done = 0;
            while (done < each) {
                while (sent < each && sent - done < kWindow)
                    c.Send(ChatFrame(1, 2, uint32_t(sent++)));
                if (!c.Read(p, 10000))
                    break;
                lat[size_t(k)].push_back(NowNs() - SentAt(p, 3));
                ++done;
                ++back;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Set only after all the clients have finished, as an earlier stop would cut off frames still
    // on their way.
    stop = true;
    for (std::thread& t : echoes)
        t.join();
    std::vector<int64_t> all;
    for (auto& l : lat)
        all.insert(all.end(), l.begin(), l.end());
    return Summarize(all, back.load(), seconds);
}

void BM_RelayAndAcknowledge(benchmark::State& state) {
    const int pairs = int(state.range(0));
    // Splits the total among the pairs: 2 pairs send 20,000 each, 10 send 4,000 and 50 send 800.
    // The floor of 500 takes effect from 81 pairs on.
    const int each = std::max(500, kTotalMessages / pairs);
    TResult ours, echo;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours = RunRelay(pairs, each);
        // The time column covers the whole run with server start and sign-ins, but not the echo.
        // The message rate comes from the narrower span measured inside RunRelay.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        echo = RunEcho(pairs, each);
    }
    state.counters["msgs_per_s"] = ours.PerSecond;
    state.counters["p50_ms"] = ours.P50Ms;
    state.counters["p99_ms"] = ours.P99Ms;
    state.counters["echo_msgs_per_s"] = echo.PerSecond;
    state.counters["echo_p50_ms"] = echo.P50Ms;
    state.counters["echo_p99_ms"] = echo.P99Ms;
    // Below 1 the relay is slower than the bare echo: 30,000 against 120,000 messages per second
    // gives 0.25.
    state.counters["vs_echo"] = echo.PerSecond > 0 ? ours.PerSecond / echo.PerSecond : 0;
    std::printf("pairs %d: relay %.0f, echo %.0f, ratio %.2f, p99 relay %.1f echo %.1f\n", pairs,
                ours.PerSecond, echo.PerSecond,
                echo.PerSecond > 0 ? ours.PerSecond / echo.PerSecond : 0, ours.P99Ms, echo.P99Ms);
}

// Resident memory of the process in kB (the server runs inside it).
long RssKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        // The second number of statm is the resident size in pages; the first is read only to get
        // past it. With pages of 4,096 bytes, 2,500 pages make 10,000 kB.
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        std::fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// 200 users sign in, chat in pairs and leave: the server's memory before, with them, and once
// they have gone.
void BM_MemoryAfterUsersLeave(benchmark::State& state) {
    const int users = 200;
    long before = 0, peak = 0, after = 0;
    for (auto _ : state) {
        char tmpl[] = "/tmp/vantok-bench-mem-XXXXXX";
        LocalServerOptions o = BenchServer(tmpl, users);
        o.MaxUnsigned = users + 8;
        LocalServer server(o);
        if (!server.Start())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = RssKb();
        {
            // The clients live in this process too, so the peak includes their memory as well as
            // the server's. The block ends their connections before the last reading.
            std::vector<std::unique_ptr<TRawClient>> clients(static_cast<size_t>(users));
            std::vector<uint8_t> ids(static_cast<size_t>(users));
            for (int i = 0; i < users; ++i) {
                clients[size_t(i)] = std::make_unique<TRawClient>();
                SignIn(*clients[size_t(i)], server.port(), "user" + std::to_string(i),
                       ids[size_t(i)]);
            }
            std::vector<std::thread> threads;
            for (int k = 0; k < users / 2; ++k) {
                threads.emplace_back([&, k] {
                    TRawClient& a = *clients[size_t(2 * k)];
                    TRawClient& b = *clients[size_t(2 * k + 1)];
                    const uint8_t bid = ids[size_t(2 * k + 1)];
                    TBytes p;
                    for (int m = 0; m < 200; ++m) {
                        a.Send(ChatFrame(ids[size_t(2 * k)], bid, uint32_t(m)));
                        // Skips other frames until the chat message arrives or a read fails. Each
                        // pair thus has one message under way at a time, unlike the windowed load
                        // of RunRelay.
                        while (b.Read(p, 2000) && !(p.size() > 2 && p[0] == mcChatMessage)) {
                        }
                        b.Send({mcChatAck, bid, p.size() > 2 ? p[2] : uint8_t(0)});
                    }
                });
            }
            for (std::thread& t : threads)
                t.join();
            // Read after the chat threads have ended but while all the clients are still
            // connected.
            peak = RssKb();
        }
        // Every session ends and is reaped.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        after = RssKb();
        // The server is stopped before its folder is removed, and only after the last reading, so
        // that figure is of a running server without users.
        server.Stop();
        std::error_code ec;
        std::filesystem::remove_all(o.DataDir, ec);
    }
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_users_kb"] = double(peak);
    state.counters["rss_after_kb"] = double(after);
    std::printf("memory: before %ld kB, with %d users %ld kB, after they left %ld kB\n", before,
                users, peak, after);
}

}  // namespace

BENCHMARK(BM_MemoryAfterUsersLeave)->Iterations(1)->Unit(benchmark::kMillisecond);
// Manual time is needed because the loop also runs the echo, which must not count as the relay's
// time.
BENCHMARK(BM_RelayAndAcknowledge)->Arg(2)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
