// A voice call between two clients' phones behind two real NATs: the caller's bridge and the
// callee's path search register at the local server's rendezvous in the "internet"
// namespace, open their NATs with gate openers and punch through, and the call runs on the
// direct path. Each side hears the other's tone and not its own, the server side gets the
// direct-call reports, and the caller's hang-up ends both. Each phone runs its main-thread
// turns inside its own namespace, so its sockets and threads live there.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "localserver/session_reports.h"
#include "localserver/udp_services.h"
#include "media/phone_client.h"
#include "media/session_report.h"
#include "tests/media/tone.h"
#include "tests/nat/nat_lab.h"

namespace {

using namespace std::chrono_literals;

class TFastClock : public IMediaClock {
public:
    explicit TFastClock(int k) : K(k), Start(std::chrono::steady_clock::now()) {}
    uint32_t Now() override {
        return uint32_t(1000 + std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - Start)
                                       .count() *
                                   K / 1000);
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / K)); }

private:
    int K;
    std::chrono::steady_clock::time_point Start;
};

struct TNatParty;

// The server's side of the session frames: call frames routed by byte 2, session reports
// checked and kept.
struct TNatServer {
    std::map<uint8_t, TNatParty*> Parties;
    TSessionReportLog Reports;
    void Route(uint8_t from, const std::vector<uint8_t>& frame);
};

struct TNatParty : TPhoneHost {
    TNatParty(TNatServer& server, uint8_t id, const char* login, std::string ns, const char* local,
              double toneHz, uint16_t rendezvousPort, IMediaClock& clock)
        : Server(server), Id(id), Login(login), Ns(std::move(ns)), Tone(toneHz), Clock(clock) {
        TPhoneConfig c;
        c.OwnSessionId = id;
        c.OwnLogin = login;
        c.OwnAddresses = {local};  // not reachable from the other side: only the rendezvous helps
        c.ServerHost = "203.0.113.10";
        c.RendezvousPort = rendezvousPort;
        c.CallPort = 40600;
        c.Capture.VoiceActivation = false;
        Phone = std::make_unique<TPhoneClient>(c, *this, clock);
        server.Parties[id] = this;
    }
    ~TNatParty() override {
        InNs(Ns, [&] {
            Phone.reset();
            return 0;
        });
    }

    void Post(std::function<void()> fn) override {
        std::lock_guard g(QueueLock);
        Queue.push_back(std::move(fn));
    }
    void SendFrame(const std::vector<uint8_t>& frame) override { Server.Route(Id, frame); }
    std::optional<TCallContact> ContactById(uint8_t id) const override {
        auto it = Server.Parties.find(id);
        if (it == Server.Parties.end() || id == Id)
            return std::nullopt;
        TCallContact c;
        c.Login = it->second->Login;
        c.Online = true;
        return c;
    }
    bool VoiceAvailable() const override { return true; }
    std::unique_ptr<IWaveIn> MakeWaveIn(IMediaClock& clock) override {
        return std::make_unique<TTestWaveIn>(clock, [hz = Tone, n = size_t(0)](int16_t* out, int samples) mutable {
            const auto t = tone::Tone(hz, size_t(samples), 6000, n);
            std::copy(t.begin(), t.end(), out);
            n += size_t(samples);
        });
    }
    std::unique_ptr<IWaveOut> MakeWaveOut(IMediaClock& clock) override {
        return std::make_unique<TRecordingOut>(clock, Played);
    }
    void Notice(const TPhoneNotice& n) override {
        if (n.Event == TPhoneEvent::Ringing)
            ++Rings;
        if (n.Event == TPhoneEvent::Connected)
            Direct = n.Direct;
        if (n.Event != TPhoneEvent::Members)
            Window = n.Event != TPhoneEvent::Ended;
    }
    bool CallWindowVisible() const override { return Window; }
    void Warn(TCallWarning kind, uint8_t) override { Warnings.push_back(kind); }

    // The main thread's turn inside the party's namespace: queued calls, the 500-ms and the
    // one-second timers.
    void Turn() {
        InNs(Ns, [&] {
            std::deque<std::function<void()>> q;
            {
                std::lock_guard g(QueueLock);
                q.swap(Queue);
            }
            for (auto& fn : q)
                fn();
            if (Clock.Now() - LastTick >= 500) {
                LastTick = Clock.Now();
                Phone->Tick();
            }
            if (Clock.Now() - LastWatch >= 1000) {
                LastWatch = Clock.Now();
                Phone->Watchdog();
            }
            return 0;
        });
    }
    template <class F>
    auto Run(F f) {
        return InNs(Ns, f);
    }

    class TRecordingOut : public TTestWaveOut {
    public:
        TRecordingOut(IMediaClock& clock, std::vector<int16_t>& sink) : TTestWaveOut(clock), Sink(sink) {}
        ~TRecordingOut() override { Sink.insert(Sink.end(), Played.begin(), Played.end()); }

    private:
        std::vector<int16_t>& Sink;
    };

    TNatServer& Server;
    uint8_t Id;
    std::string Login, Ns;
    double Tone;
    IMediaClock& Clock;
    std::unique_ptr<TPhoneClient> Phone;
    std::mutex QueueLock;
    std::deque<std::function<void()>> Queue;
    uint32_t LastTick = 0, LastWatch = 0;
    std::vector<TCallWarning> Warnings;
    std::vector<int16_t> Played;
    int Rings = 0;
    bool Window = false, Direct = false;
};

void TNatServer::Route(uint8_t from, const std::vector<uint8_t>& frame) {
    if (frame.size() < 3 || frame[1] != from)
        return;  // the server checks the sender
    if (TSessionReportLog::Handles(frame[0])) {
        Reports.HandleFrame(frame, from);
        return;
    }
    auto it = Parties.find(frame[2]);
    if (it == Parties.end())
        return;
    TNatParty* to = it->second;
    to->Post([to, frame] { to->Phone->HandleFrame(frame); });
}

template <class F>
bool RunUntil(std::initializer_list<TNatParty*> parties, F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        for (TNatParty* p : parties)
            p->Turn();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

double Ratio(const std::vector<int16_t>& s, double want, double unwanted) {
    if (s.size() < 16000)
        return 0;
    const size_t from = s.size() / 4;
    return tone::Goertzel(s.data() + from, s.size() - from, want) /
           (tone::Goertzel(s.data() + from, s.size() - from, unwanted) + 1);
}

TEST(NatVoiceCall, DirectThroughTwoNats) {
    TNatLab lab(false);
    if (!lab.Ready)
        GTEST_SKIP() << lab.Why;
    TUdpServiceConfig sc;
    sc.Address = "203.0.113.10";
    sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
    sc.Mode = 3;  // gate openers of rising TTL before punching, as the NATs need
    TUdpServices udp(
        sc,
        [](uint8_t id) {
            // The sessions' TCP peers: the NATs' public addresses.
            if (id == 1)
                return std::optional<std::string>("198.51.100.2");
            if (id == 2)
                return std::optional<std::string>("198.51.100.18");
            return std::optional<std::string>();
        },
        TUdpServices::TDeliver{});
    ASSERT_TRUE(InNs(lab.N("srv"), [&] { return udp.Start(); }));

    TFastClock clock(2);
    TNatServer server;
    TNatParty alice(server, 1, "alice", lab.N("ca"), "192.0.2.2", 613, udp.RendezvousPort(), clock);
    TNatParty bob(server, 2, "bob", lab.N("cb"), "192.0.2.18", 1009, udp.RendezvousPort(), clock);
    auto diagnostics = [&] {
        return "pairs " + std::to_string(udp.PairsMade()) + ", dropped " + std::to_string(udp.Dropped()) +
               ", bob's state " + std::to_string(bob.Phone->CallState()) + ", reports " +
               std::to_string(server.Reports.Entries().size());
    };

    ASSERT_TRUE(alice.Run([&] { return alice.Phone->Place(2); }));
    // Bob's phone rings once the bridge's hello came through both NATs.
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return bob.Rings > 0; }, 60s)) << diagnostics();
    bob.Run([&] {
        bob.Phone->Accept();
        return 0;
    });
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return bob.Phone->Leaf() != TLeafKind::None; }, 20s))
        << diagnostics();
    EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::Direct);
    EXPECT_TRUE(bob.Direct);
    const uint32_t t0 = clock.Now();
    RunUntil({&alice, &bob}, [&] { return clock.Now() - t0 > 5000; }, 10s);
    EXPECT_TRUE(bob.Phone->InCall());

    alice.Run([&] {
        alice.Phone->HangUp();
        return 0;
    });
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 10s))
        << diagnostics();
    EXPECT_FALSE(alice.Window);
    EXPECT_FALSE(bob.Window);
    EXPECT_TRUE(bob.Warnings.empty());
    EXPECT_GT(Ratio(alice.Played, 1009, 613), 20);
    EXPECT_GT(Ratio(bob.Played, 613, 1009), 20);
    EXPECT_GE(udp.PairsMade(), 1);
    // Both sides told the server the call runs directly.
    bool fromCaller = false, fromCallee = false;
    for (const TSessionReportEntry& e : server.Reports.Entries()) {
        fromCaller |= e.Code == srDirectCall && e.Sender == 1;
        fromCallee |= e.Code == srDirectCall && e.Sender == 2;
    }
    EXPECT_TRUE(fromCaller) << diagnostics();
    EXPECT_TRUE(fromCallee) << diagnostics();
    udp.Stop();
}

}  // namespace
