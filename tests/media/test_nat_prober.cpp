// The NAT prober against a scripted server on a manual clock: the probe socket and the
// clock are the test's, so every step and every reply lands at a known moment.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "media/nat_prober.h"

namespace {

using TBytes = std::vector<uint8_t>;
constexpr uint8_t OwnId = 42;
const std::string Server = "203.0.113.10";

struct TSent {
    int AtMs;
    uint16_t Port;
    TBytes Datagram;
};

// A reply the script gives: at AtMs, or, with AfterPort, that long after the first probe to
// that port.
struct TReply {
    int AtMs = -1;
    TBytes Datagram;
    uint16_t AfterPort = 0;
    int DelayMs = 0;
};

struct TScript {
    int NowMs = 0;
    std::set<uint16_t> TakenPorts;
    std::vector<TReply> Replies;
    std::vector<TSent> Sent;
    std::function<void(const uint8_t*, size_t)> Deliver;
    bool Closed = false;

    void Due() {
        for (TReply& r : Replies) {
            if (r.AtMs < 0 && r.AfterPort) {
                for (const TSent& s : Sent) {
                    if (s.Port == r.AfterPort) {
                        r.AtMs = s.AtMs + r.DelayMs;
                        break;
                    }
                }
            }
            if (r.AtMs >= 0 && r.AtMs <= NowMs && Deliver && !Closed) {
                Deliver(r.Datagram.data(), r.Datagram.size());
                r.AtMs = 1 << 30;  // once
            }
        }
    }
    int CountTo(uint16_t port) const {
        int n = 0;
        for (const TSent& s : Sent)
            n += s.Port == port;
        return n;
    }
};

class TScriptSocket final : public INatProbeSocket {
public:
    explicit TScriptSocket(TScript& s) : S(s) {}
    bool Bind(uint16_t port) override {
        if (S.TakenPorts.count(port))
            return false;
        Port = port;
        return true;
    }
    uint16_t LocalPort() const override { return Port; }
    void Listen(std::function<void(const uint8_t*, size_t)> onRead) override {
        S.Deliver = std::move(onRead);
    }
    void SendTo(const std::string& host, uint16_t port, const TBytes& d) override {
        EXPECT_EQ(host, Server);
        S.Sent.push_back({S.NowMs, port, d});
    }
    void Close() override { S.Closed = true; }

private:
    TScript& S;
    uint16_t Port = 0;
};

class TManualClock final : public IProbeClock {
public:
    explicit TManualClock(TScript& s) : S(s) {}
    void SleepMs(int ms) override {
        // Replies due within the sleep arrive during it.
        for (int i = 0; i < ms; ++i) {
            ++S.NowMs;
            S.Due();
        }
        if (OnSleep)
            OnSleep();
    }
    std::function<void()> OnSleep;

private:
    TScript& S;
};

struct TOutcome {
    bool Done = false, Blocked = false;
    int UdpShown = 0, PortsShown = 0, DoneCalls = 0;
    bool DoneBlocked = false;
    int EndMs = 0;
};

TOutcome RunProber(TScript& s, TNATprober** out = nullptr,
             const std::function<void(TNATprober&)>& onSleep = {}) {
    TOutcome o;
    TManualClock clock(s);
    TNatProberHooks hooks;
    hooks.ShowUdpBlocked = [&] { ++o.UdpShown; };
    hooks.ShowPortsBlocked = [&] { ++o.PortsShown; };
    hooks.Done = [&](bool b) {
        ++o.DoneCalls;
        o.DoneBlocked = b;
    };
    TNATprober p(Server, OwnId, std::make_unique<TScriptSocket>(s), clock, hooks);
    if (onSleep)
        clock.OnSleep = [&] { onSleep(p); };
    if (out)
        *out = &p;
    p.Execute();
    o.Done = p.NatProbeDone();
    o.Blocked = p.UdpBlocked();
    o.EndMs = s.NowMs;
    EXPECT_EQ(o.DoneCalls, 1);
    EXPECT_EQ(o.DoneBlocked, o.Blocked);
    EXPECT_TRUE(s.Closed);
    return o;
}

TBytes MainReply(uint16_t port, uint8_t id = OwnId) {
    return BuildNatReply(npMainReply, id, port);
}
TBytes AltReply(uint8_t id = OwnId) {
    return BuildNatReply(npAltReply, id);
}
TBytes PortReply() {
    return BuildNatReply(npPortReply, OwnId);
}

}  // namespace

TEST(NatProber, ProbeLayouts) {
    const TBytes p = BuildNatProbe(npProbeMain, 9, 38954);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(TBytes(p.begin() + 4, p.end()), (TBytes{3, 9, 0x98, 0x2A}));
    EXPECT_TRUE(DatagramSealed(p.data(), p.size()));
    EXPECT_EQ(BuildNatProbe(npProbeAlt, 9, 1)[4], 7);
    EXPECT_EQ(BuildNatProbe(npProbePort, 9, 1)[4], 5);
    const TBytes r = MainReply(38967);
    EXPECT_EQ(TBytes(r.begin() + 4, r.end()), (TBytes{4, OwnId, 0x98, 0x37}));
}

TEST(NatProber, TakenPortGivesTheNextAndRepliesEndEarly) {
    TScript s;
    s.TakenPorts = {38953};
    // Both replies in the first 2 s, then the port reply 300 ms after the port probe.
    s.Replies = {{150, MainReply(38967)}, {400, AltReply()}, {-1, PortReply(), 38967, 300}};
    const TOutcome o = RunProber(s);
    EXPECT_TRUE(o.Done);
    EXPECT_FALSE(o.Blocked);
    EXPECT_EQ(o.UdpShown + o.PortsShown, 0);
    ASSERT_FALSE(s.Sent.empty());
    for (const TSent& x : s.Sent) {
        ASSERT_EQ(x.Datagram.size(), 8u);
        EXPECT_EQ(x.Datagram[5], OwnId);
        EXPECT_EQ(x.Datagram[6] << 8 | x.Datagram[7], 38954);  // the port bound
        EXPECT_TRUE(DatagramSealed(x.Datagram.data(), x.Datagram.size()));
    }
    // One pair only: the alternative first, then the main probe 1 ms later.
    ASSERT_EQ(s.CountTo(NatProbePort), 1);
    ASSERT_EQ(s.CountTo(DefaultServerPort), 1);
    EXPECT_EQ(s.Sent[0].Port, NatProbePort);
    EXPECT_EQ(s.Sent[1].Port, DefaultServerPort);
    EXPECT_EQ(s.Sent[1].AtMs - s.Sent[0].AtMs, 1);
    // The first phase ended within the step after the second reply; one port probe.
    EXPECT_EQ(s.CountTo(38967), 1);
    EXPECT_LE(s.Sent[2].AtMs, 500);
    EXPECT_LE(o.EndMs, 1000);
}

TEST(NatProber, FirstPhaseScenarios) {
    struct TCase {
        const char* Name;
        std::vector<TReply> Replies;
        bool Blocked;
        int UdpShown, PortsShown;
        int ProbePairs;  // pairs of first-phase probes sent
        int PortProbes;
    };
    const TCase cases[] = {
        // Nothing at all: six pairs every 2 s, then UDP blocked after 12 s.
        {"no reply", {}, true, 1, 0, 6, 0},
        // The main reply at 11.95 s, no alternative reply: the second phase still starts.
        {"main reply at the last moment",
         {{11950, MainReply(38967)}, {-1, PortReply(), 38967, 50}},
         false, 0, 0, 6, 1},
        // A main reply of 9 bytes counts for nothing.
        {"9-byte main reply", {{100, [] {
                                    TBytes d = MainReply(38967);
                                    d.push_back(0);
                                    SealDatagram(d);
                                    return d;
                                }()}},
         true, 1, 0, 6, 0},
        {"main reply for another session", {{100, MainReply(38967, OwnId + 1)}}, true, 1, 0, 6, 0},
        {"main reply with a bad checksum", {{100, [] {
                                                 TBytes d = MainReply(38967);
                                                 d[0] ^= 1;
                                                 return d;
                                             }()}},
         true, 1, 0, 6, 0},
        // The port reply came during the first phase: the second phase sends nothing.
        {"port reply early", {{50, PortReply()}, {60, MainReply(38967)}, {70, AltReply()}},
         false, 0, 0, 1, 0},
        // No port reply: a port probe every 500 ms for 8 s, then ports blocked.
        {"no port reply", {{50, MainReply(38967)}, {60, AltReply()}}, true, 0, 1, 1, 16},
    };
    for (const TCase& c : cases) {
        TScript s;
        s.Replies = c.Replies;
        const TOutcome o = RunProber(s);
        EXPECT_TRUE(o.Done) << c.Name;
        EXPECT_EQ(o.Blocked, c.Blocked) << c.Name;
        EXPECT_EQ(o.UdpShown, c.UdpShown) << c.Name;
        EXPECT_EQ(o.PortsShown, c.PortsShown) << c.Name;
        EXPECT_EQ(s.CountTo(DefaultServerPort), c.ProbePairs) << c.Name;
        EXPECT_EQ(s.CountTo(NatProbePort), c.ProbePairs) << c.Name;
        EXPECT_EQ(s.CountTo(38967), c.PortProbes) << c.Name;
    }
}

TEST(NatProber, PhaseTimes) {
    TScript none;
    EXPECT_NEAR(RunProber(none).EndMs, 12000, 20);
    TScript ports;
    ports.Replies = {{50, MainReply(38967)}, {60, AltReply()}};
    EXPECT_NEAR(RunProber(ports).EndMs, 100 + 8000, 20);
}

TEST(NatProber, StoppedTestReportsNoFailure) {
    // Terminated during either phase, or no port to bind: done, nothing shown, not blocked.
    struct TCase {
        const char* Name;
        std::vector<TReply> Replies;
        int StopAtMs;
        std::set<uint16_t> Taken;
    };
    std::set<uint16_t> all;
    for (uint32_t p = NatProbeFirstLocalPort; p <= NatProbeLastLocalPort; ++p)
        all.insert(static_cast<uint16_t>(p));
    const TCase cases[] = {
        {"stopped in the first phase", {}, 3000, {}},
        {"stopped in the second phase", {{50, MainReply(38967)}, {60, AltReply()}}, 2000, {}},
        {"no local port", {}, -1, all},
    };
    for (const TCase& c : cases) {
        TScript s;
        s.Replies = c.Replies;
        s.TakenPorts = c.Taken;
        const TOutcome o = RunProber(s, nullptr, [&](TNATprober& p) {
            if (c.StopAtMs >= 0 && s.NowMs >= c.StopAtMs)
                p.Terminate();
        });
        EXPECT_TRUE(o.Done) << c.Name;
        EXPECT_FALSE(o.Blocked) << c.Name;
        EXPECT_EQ(o.UdpShown + o.PortsShown, 0) << c.Name;
        if (c.StopAtMs >= 0) {
            EXPECT_LE(o.EndMs, c.StopAtMs + 101) << c.Name;
        } else {
            EXPECT_TRUE(s.Sent.empty());
        }
    }
}
