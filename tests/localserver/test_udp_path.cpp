// Two path owners on loopback opening one path through the server's rendezvous, on a clock of
// the test's (time passes by the ticks given, datagrams by the real sockets): the mode byte,
// the gate openers, the registration limit, a peer with another key, and the peer's probe
// heard while registering.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "crypto/block_chain.h"
#include "localserver/udp_services.h"
#include "media/udp_endpoint.h"
#include "media/udp_path.h"

namespace {

struct TRun {
    TPathState A = TPathState::Registering, B = TPathState::Registering;
    uint32_t OpenedAtMs = 0;  // virtual time when both were open
    std::vector<uint8_t> GateA, GateB;
    int RegistrationsA = 0;
    bool ServerAnsweredA = false;
};

struct TCase {
    const char* Name;
    uint8_t Mode;
    uint8_t NatType;
    bool WrongServerPort = false;
    bool OtherKey = false;
};

TRun OpenOnLoopback(const TCase& c, const std::string& host) {
    TRun out;
    TUdpServiceConfig sc;
    sc.Address = host;
    sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
    sc.Mode = c.Mode;
    TUdpServices server(
        sc,
        [](uint8_t id) {
            return id == 1 || id == 2 ? std::optional<std::string>("127.0.0.1") : std::nullopt;
        },
        {});
    EXPECT_TRUE(server.Start());
    TUdpEndpoint sa, sb;
    EXPECT_TRUE(sa.Bind("127.0.0.1", 0));
    EXPECT_TRUE(sb.Bind("127.0.0.1", 0));
    TUdpPathConfig base;
    base.Id = {0x21, 0x22};
    base.Key.fill(7);
    base.IV.fill(9);
    base.Server = {host, static_cast<uint16_t>(server.RendezvousPort() + (c.WrongServerPort ? 1 : 0))};
    base.NatType = c.NatType;
    base.PunchLimit = 10;
    TUdpPathConfig ca = base, cb = base;
    ca.OwnSessionId = 1;
    cb.OwnSessionId = 2;
    if (c.OtherKey)
        cb.Key[0] ^= 1;
    {
        TUdpPathOpener a(ca, sa), b(cb, sb);
        a.StartReceiving();
        b.StartReceiving();
        // 100 ms of the path's time per 2 ms of real time, 40 s at most.
        for (uint32_t now = 1000; now < 41000; now += 100) {
            a.Tick(now);
            b.Tick(now);
            if (a.State() == TPathState::Open && b.State() == TPathState::Open &&
                a.HellosReceived() && b.HellosReceived()) {
                out.OpenedAtMs = now - 1000;
                break;
            }
            if (a.State() == TPathState::Failed && b.State() == TPathState::Failed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sa.Close();
        sb.Close();
        out.A = a.State();
        out.B = b.State();
        out.GateA = a.GateTtlsSent();
        out.GateB = b.GateTtlsSent();
        out.RegistrationsA = a.RegistrationsSent();
        out.ServerAnsweredA = a.ServerAnswered();
    }
    return out;
}

}  // namespace

TEST(UdpPath, ModeByteAndGateOpeners) {
    std::vector<uint8_t> rising{2, 2};
    for (const TTimedGateOpener& g : SessionGateSchedule())
        rising.push_back(g.Ttl);
    struct TExpect {
        TCase Case;
        std::vector<uint8_t> Gate;
        uint32_t OpenAfterMs, OpenBeforeMs;
    };
    const TExpect cases[] = {
        {{"mode 0, class A: punching at once", 0, 1}, {}, 0, 1500},
        {{"mode 0, class B: two openers, no gate phase", 0, 2}, {2, 2}, 0, 1500},
        {{"mode 1: a quiet wait of 10 s", 1, 1}, {}, 10000, 11500},
        {{"mode 3: openers of rising TTL", 3, 1}, rising, 10900, 12500},
        {{"mode 7: no gate phase", 7, 4}, {2, 2}, 0, 1500},
    };
    int n = 0;
    for (const TExpect& e : cases) {
        const TRun r = OpenOnLoopback(e.Case, "127.0.0." + std::to_string(180 + n++));
        EXPECT_EQ(r.A, TPathState::Open) << e.Case.Name;
        EXPECT_EQ(r.B, TPathState::Open) << e.Case.Name;
        EXPECT_EQ(r.GateA, e.Gate) << e.Case.Name;
        EXPECT_EQ(r.GateB, e.Gate) << e.Case.Name;
        EXPECT_GE(r.OpenedAtMs, e.OpenAfterMs) << e.Case.Name;
        EXPECT_LT(r.OpenedAtMs, e.OpenBeforeMs) << e.Case.Name;
    }
}

TEST(UdpPath, GivingUp) {
    // No answer from the rendezvous: the 21st registration is the last.
    const TRun silent = OpenOnLoopback({"no server", 0, 1, true, false}, "127.0.0.186");
    EXPECT_EQ(silent.A, TPathState::Failed);
    EXPECT_EQ(silent.RegistrationsA, SessionRegisterLimit);
    EXPECT_FALSE(silent.ServerAnsweredA);
    // A peer with another key: paired, punching, never an answer that deciphers.
    const TRun foreign = OpenOnLoopback({"other key", 0, 1, false, true}, "127.0.0.187");
    EXPECT_TRUE(foreign.ServerAnsweredA);
    EXPECT_EQ(foreign.A, TPathState::Failed);
    EXPECT_EQ(foreign.B, TPathState::Failed);
}

// The peer's rvProbe heard while the path is registering: it is answered, the registrations
// stop and start over, and the rounds probe the peer (its address as heard) again. The peer's
// answer opens the path; without one the probing ends with the 60th local round.
TEST(UdpPath, AProbeHeardWhileRegisteringGoesBackToProbing) {
    struct TCase {
        const char* Name;
        bool LocalFirst;
        bool PeerAnswers;
        int ProbeRounds;  // after the probe was heard, when the peer never answers
    } cases[] = {
        {"server first, answered", false, true, 0},
        {"server first, unanswered", false, false, 60},
        {"local first, unanswered", true, false, 52},  // rounds 9 to 60
    };
    const TPathId id{0x41, 0x42};
    std::array<uint8_t, 32> key;
    key.fill(5);
    std::array<uint8_t, 16> iv;
    iv.fill(6);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TUdpEndpoint own, server, peer;
        ASSERT_TRUE(own.Bind("127.0.0.188", 0));
        ASSERT_TRUE(server.Bind("127.0.0.188", 0));
        ASSERT_TRUE(peer.Bind("127.0.0.188", 0));
        std::mutex lock;
        int registrations = 0, probes = 0, answers = 0;
        server.Start([&](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            std::lock_guard<std::mutex> g(lock);
            registrations += ParseRvRegister(d, n) ? 1 : 0;
        });
        TChainedCipher peerCipher(BlockCipherKind::Twofish256, key.data(), key.size());
        peer.Start([&](const uint8_t* d, size_t n, const std::string& from, uint16_t port) {
            const TRecognised r = RecogniseDatagram(d, n, from, port, "127.0.0.188",
                                                    {"127.0.0.188", server.LocalPort()},
                                                    &peerCipher, iv.data(), false);
            std::lock_guard<std::mutex> g(lock);
            if (r.Source == TDatagramSource::Peer && r.Peer->Id == id) {
                probes += r.Peer->Kind == TPeerKind::Probe ? 1 : 0;
                answers += r.Peer->Kind == TPeerKind::ProbeAnswer ? 1 : 0;
            }
        });
        const auto seen = [&](int& what) {
            std::lock_guard<std::mutex> g(lock);
            return what;
        };
        // Waits (at most a second) for a count to be reached, then a moment for any extra.
        const auto reach = [&](int& what, int expected) {
            for (int i = 0; i < 200 && seen(what) < expected; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        const auto settle = [&](int& what, int expected) {
            reach(what, expected);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return seen(what);
        };
        TUdpPathConfig pc;
        pc.Id = id;
        pc.OwnSessionId = 3;
        pc.Key = key;
        pc.IV = iv;
        pc.Server = {"127.0.0.188", server.LocalPort()};
        // Local addresses where nobody listens: the probes that reach the peer went to the
        // address it was heard from.
        pc.PeerLocalAddresses = {"127.0.0.189"};
        pc.PeerLocalPort = peer.LocalPort();
        pc.LocalFirst = c.LocalFirst;
        TUdpPathOpener o(pc, own);
        // One round, then its probe has arrived before the next (a loaded receiver thread
        // would otherwise see a burst overflow its socket).
        int rounds = 0;
        const auto probeRound = [&](uint32_t at) {
            o.Tick(at);
            reach(probes, ++rounds);
        };
        uint32_t now = 1000;
        const int registering = c.LocalFirst ? 7 : 0;  // probing rounds before registering
        for (int round = 0; round < registering + 2; ++round, now += 500)
            o.Tick(now);
        ASSERT_EQ(o.State(), TPathState::Registering);
        EXPECT_EQ(settle(registrations, 2), 2);

        TDatagram probe = BuildRvProbe(false, 4, id);
        TChainedCipher c2(BlockCipherKind::Twofish256, key.data(), key.size());
        EncipherDatagram(c2, iv.data(), probe);
        o.OnDatagram(probe.data(), probe.size(), "127.0.0.188", peer.LocalPort());
        EXPECT_EQ(settle(answers, 1), 1) << "the probe is answered";
        EXPECT_EQ(o.State(), TPathState::LocalProbing);
        EXPECT_EQ(o.RegistrationsSent(), 0);
        EXPECT_EQ(o.PeerPort(), peer.LocalPort());

        for (int round = 0; round < 3; ++round, now += 500)
            probeRound(now);
        EXPECT_EQ(settle(probes, 3), 3) << "one probe a round to the peer as heard";
        if (c.PeerAnswers) {
            TDatagram answer = BuildRvProbe(true, 4, id);
            EncipherDatagram(c2, iv.data(), answer);
            o.OnDatagram(answer.data(), answer.size(), "127.0.0.188", peer.LocalPort());
            EXPECT_EQ(o.State(), TPathState::Open);
        } else {
            for (int round = 3; round < c.ProbeRounds; ++round, now += 500)
                probeRound(now);
            EXPECT_EQ(o.State(), TPathState::LocalProbing);
            o.Tick(now);
            EXPECT_EQ(o.State(), TPathState::Failed);
            EXPECT_EQ(settle(probes, c.ProbeRounds), c.ProbeRounds);
        }
        EXPECT_EQ(seen(registrations), 2) << "no registration once the peer was heard";
        own.Close();
        server.Close();
        peer.Close();
    }
}
