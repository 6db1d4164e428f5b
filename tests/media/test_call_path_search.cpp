// The answering side's path search on a recording fake socket, tick by tick.
#include <gtest/gtest.h>

#include "media/call_path_search.h"
#include "media/rendezvous.h"

namespace {

constexpr const char* kServer = "192.0.2.1";

struct TRecordingIo : TPathSearchIo {
    struct TSent {
        std::string Host;
        uint16_t Port;
        TBytes Data;
    };
    std::vector<TSent> Sent;
    std::vector<int> GateTtls;
    std::vector<TBytes> Frames;
    std::vector<std::vector<std::string>> Incomings;
    bool Online = true;
    int Firewall = 0;
    void SendTo(const std::string& h, uint16_t p, const TBytes& d) override { Sent.push_back({h, p, d}); }
    void SendGateOpener(const std::string&, uint16_t, int ttl) override { GateTtls.push_back(ttl); }
    void SendSessionFrame(const TBytes& f) override { Frames.push_back(f); }
    bool PeerOnline() override { return Online; }
    void Incoming(const std::vector<std::string>& m) override { Incomings.push_back(m); }
    void FirewallWarning() override { ++Firewall; }
    void Progress(int position) override { Bars.push_back(position); }
    void PeerAnswered() override { ++Answered; }
    std::vector<int> Bars;
    int Answered = 0;
    size_t To(const std::string& h, int port = -1) const {
        size_t n = 0;
        for (const TSent& s : Sent)
            n += s.Host == h && (port < 0 || s.Port == port);
        return n;
    }
};

class PathSearch : public ::testing::Test {
protected:
    TRecordingIo Io;
    TPathSearchConfig Config;
    void SetUp() override {
        Config.OwnSessionId = 2;
        Config.OwnLogin = "bob";
        Config.PeerId = 1;
        Config.Ids = {5, 6};
        Config.Key.fill(0x42);
        Config.ServerIp = kServer;
        Config.OwnPort = 40000;
        Config.NameMap = {{"alice", "Aunt Alice"}};
    }
    TBytes Seal(TBytes plain) {
        TVoiceCipher c(Config.Key.data(), Config.IV.data());
        c.Encrypt(plain.data(), plain.size());
        return plain;
    }
    void From(TCallPathSearch& s, const std::string& host, uint16_t port, const TBytes& d) {
        s.OnDatagram(host, port, d.data(), d.size());
    }
    void PeerAddress(TCallPathSearch& s, const std::string& host, uint16_t port, uint8_t mode) {
        From(s, kServer, 38963, BuildRvPeerAddress(TPathId{5, 6}, host, port, mode));
    }
};

TEST_F(PathSearch, LocalProbesThenTheRendezvous) {
    Config.PeerAddrs = {"10.0.0.7", "5.1.2.3"};
    Config.PeerLocalPort = 38964;
    Config.SkipHamachi = true;
    TCallPathSearch s(Config, Io);
    ASSERT_TRUE(s.Probing());
    for (int t = 0; t < 8; ++t)
        s.Tick();
    EXPECT_EQ(Io.To("10.0.0.7", 38964), 8u);
    EXPECT_EQ(Io.To("5.1.2.3"), 0u);
    EXPECT_EQ(Io.To(kServer), 0u);
    // The call window's bar advances with each probe.
    EXPECT_EQ(Io.Bars, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    s.Tick();  // the ninth tick registers at once
    EXPECT_FALSE(s.Probing());
    EXPECT_EQ(Io.To(kServer, 38963), 1u);
    EXPECT_EQ(Io.Bars.back(), 9);
}

TEST_F(PathSearch, TheCallersHelloRingsOnceAndAcceptanceHandsThePathOver) {
    TCallPathSearch s(Config, Io);
    s.Tick();
    const TBytes hello = Seal(BuildHello(Config.Ids, {"alice", "", "carol"}));
    From(s, "198.51.100.9", 7000, hello);
    From(s, "198.51.100.9", 7000, hello);
    ASSERT_EQ(Io.Incomings.size(), 1u);
    EXPECT_EQ(Io.Incomings[0], (std::vector<std::string>{"Aunt Alice", "carol"}));
    EXPECT_EQ(Io.To("198.51.100.9", 7000), 1u);  // the answer
    ASSERT_EQ(Io.Frames.size(), 1u);
    EXPECT_EQ(Io.Frames[0], (TBytes{0xFA, 2, 10, 5, 6, 1}));

    // Without acceptance the answer keeps going out; a keep-alive of the peer is no acceptance.
    From(s, "198.51.100.9", 7000, Seal(BuildKeepAlive(1, 5, Config.Ids, false)));
    From(s, "198.51.100.9", 7000, Seal({0, 0, 15, 5, 6}));
    s.Tick();
    EXPECT_EQ(s.Outcome(), TPathOutcome::Searching);
    EXPECT_FALSE(s.CallAccepted());
    s.Accept();
    Io.Sent.clear();
    s.Tick();
    EXPECT_EQ(s.Outcome(), TPathOutcome::Direct);
    ASSERT_EQ(Io.Sent.size(), 3u);
    TBytes start = Io.Sent[0].Data;
    TVoiceCipher c(Config.Key.data(), Config.IV.data());
    c.Decrypt(start.data(), start.size());
    EXPECT_EQ(start, (TBytes{0, 0, 15, 5, 6}));
}

TEST_F(PathSearch, AVideoCallerTakesTheStartSignalAsAcceptance) {
    Config.Role = TPathRole::VideoCaller;
    TCallPathSearch s(Config, Io);
    From(s, "198.51.100.9", 7000, Seal(BuildHelloAnswer(Config.Ids)));
    EXPECT_TRUE(s.PeerKnown());
    EXPECT_EQ(Io.Answered, 1);  // the callee rings: the ringback starts
    From(s, "198.51.100.9", 7000, Seal({0, 0, 15, 5, 6}));
    EXPECT_TRUE(s.CallAccepted());
}

TEST_F(PathSearch, NoPathFallsBackToTheRelay) {
    struct TCase {
        const char* Name;
        bool PeerAddressArrives;
        uint8_t NatType;
        int Ticks;  // ticks until the fallback
        int Firewall;
    } cases[] = {
        {"no rendezvous answer", false, 1, 41, 1},
        {"no rendezvous answer, NAT not known", false, 0, 41, 0},
        {"punching unanswered", true, 1, 1 + 40 + 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Io = {};
        Config.NatType = c.NatType;
        TCallPathSearch s(Config, Io);
        s.Tick();
        if (c.PeerAddressArrives)
            PeerAddress(s, "203.0.113.4", 9000, 0);
        int ticks = 1;
        while (s.Outcome() == TPathOutcome::Searching && ticks < 200) {
            s.Tick();
            ++ticks;
        }
        EXPECT_EQ(s.Outcome(), TPathOutcome::Relay);
        EXPECT_EQ(ticks, c.Ticks);
        EXPECT_EQ(Io.Firewall, c.Firewall);
    }
}

TEST_F(PathSearch, TheGatePhaseHoldsThePunchingBack) {
    Config.NatType = 2;
    TCallPathSearch s(Config, Io);
    s.Tick();
    PeerAddress(s, "203.0.113.4", 9000, 3);
    EXPECT_EQ(Io.GateTtls, (std::vector<int>{2, 2}));
    // A late copy of the peer's address does not move the endpoint.
    PeerAddress(s, "203.0.113.99", 1, 0);
    for (int t = 0; t < 18; ++t)
        s.Tick();
    EXPECT_EQ(Io.To("203.0.113.4"), 0u);
    EXPECT_EQ(s.PunchRounds(), 0);
    s.Tick();
    EXPECT_EQ(s.PunchRounds(), 1);
    EXPECT_EQ(Io.To("203.0.113.4", 9000), 1u);
    EXPECT_EQ(Io.To("203.0.113.99"), 0u);
    const std::vector<int> ttls(Io.GateTtls.begin() + 2, Io.GateTtls.end());
    EXPECT_EQ(ttls, (std::vector<int>{2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST_F(PathSearch, PredictedPortsGrowWithTheRounds) {
    struct TCase {
        int Rounds;
        std::vector<uint16_t> Ports;
    } cases[] = {
        {3, {}},
        {4, {9001, 9002}},
        {6, {9001, 9002, 9003, 9004, 9005, 9006}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PathPredictedPorts(c.Rounds, 9000, 38964), c.Ports) << c.Rounds;
    // Rows are taken once the rounds exceed their threshold: the local port above 14, the
    // first low ports above 15.
    const auto at15 = PathPredictedPorts(15, 9000, 38964);
    const auto at16 = PathPredictedPorts(16, 9000, 38964);
    EXPECT_NE(std::find(at15.begin(), at15.end(), 38964), at15.end());
    EXPECT_EQ(std::find(at15.begin(), at15.end(), 1024), at15.end());
    EXPECT_NE(std::find(at16.begin(), at16.end(), 1030), at16.end());
    EXPECT_EQ(std::find(at16.begin(), at16.end(), 1031), at16.end());
    for (uint16_t p : PathPredictedPorts(30, 65530, 0))
        EXPECT_GT(p, 0);  // ports past 65,535 are left out
    EXPECT_EQ(PathPredictedPorts(30, 9000, 0xFFFF).size(), PathPredictedPorts(30, 9000, 0).size());
}

TEST_F(PathSearch, APeerThatLeftAbortsTheSearch) {
    TCallPathSearch s(Config, Io);
    Io.Online = false;
    s.Tick();
    EXPECT_EQ(s.Outcome(), TPathOutcome::Aborted);
}

// Where the punching goes: a peer found on its local address is answered only there (no
// registration at all), the server's relay endpoint only on its own port, and a local port of
// 0 or 0xFFFF nowhere.
TEST_F(PathSearch, PunchingGoesOnlyToThePeersKnownEndpoint) {
    struct TCase {
        const char* Name;
        std::vector<std::string> PeerAddrs;
        uint16_t PeerLocalPort;
        std::string Host;  // the peer's endpoint, from its hello (local) or the rendezvous
        uint16_t Port;
        bool ByHello;
    } cases[] = {
        {"a hello on the local address", {"10.0.0.7"}, 38964, "10.0.0.7", 38964, true},
        {"the server's relay endpoint", {}, 38964, kServer, 38962, false},
        {"no local port", {}, 0, "203.0.113.4", 9000, false},
        {"local port 0xFFFF", {}, 0xFFFF, "203.0.113.4", 9000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Io = {};
        Config.PeerAddrs = c.PeerAddrs;
        Config.PeerLocalPort = c.PeerLocalPort;
        TCallPathSearch s(Config, Io);
        s.Tick();
        if (c.ByHello)
            From(s, c.Host, c.Port, Seal(BuildHello(Config.Ids, {"alice"})));
        else
            PeerAddress(s, c.Host, c.Port, 0);
        const size_t registrations = Io.To(kServer, 38963);
        Io.Sent.clear();
        for (int t = 0; t < 30; ++t)
            s.Tick();
        EXPECT_EQ(s.Outcome(), TPathOutcome::Searching);
        EXPECT_EQ(registrations, c.ByHello ? 0u : 1u);
        EXPECT_EQ(Io.To(kServer, 38963), 0u);
        if (c.ByHello) {
            // The next tick's last probe, then every tick answers the one endpoint; nothing
            // else goes out.
            EXPECT_EQ(Io.To(c.Host, c.Port), 31u);
            EXPECT_EQ(Io.Sent.size(), 31u);
            EXPECT_FALSE(s.Probing());
        } else if (c.Port == 38962) {
            EXPECT_EQ(Io.To(c.Host, 38962), 30u);
            EXPECT_EQ(Io.Sent.size(), 30u);
        } else {
            EXPECT_EQ(Io.To(c.Host, c.Port), 30u);
            EXPECT_GT(Io.Sent.size(), 30u);  // the predicted ports
            EXPECT_EQ(Io.To(c.Host, 0), 0u);
            EXPECT_EQ(Io.To(c.Host, 0xFFFF), 0u);
        }
    }
}

// A peer that keeps sending hellos holds the call off the relay; once it falls silent the
// fallback comes 140 ticks after its last hello.
TEST_F(PathSearch, HellosHoldOffTheRelayUntilThePeerFallsSilent) {
    TCallPathSearch s(Config, Io);
    s.Tick();
    const TBytes hello = Seal(BuildHello(Config.Ids, {"alice"}));
    for (int t = 0; t < 300; ++t) {
        if (t % 20 == 0)
            From(s, "198.51.100.9", 7000, hello);
        s.Tick();
    }
    EXPECT_EQ(s.Outcome(), TPathOutcome::Searching);
    From(s, "198.51.100.9", 7000, hello);
    int ticks = 0;
    while (s.Outcome() == TPathOutcome::Searching && ticks < 400) {
        s.Tick();
        ++ticks;
    }
    EXPECT_EQ(s.Outcome(), TPathOutcome::Relay);
    EXPECT_EQ(ticks, 141);  // 140 punch ticks bring the rounds past 39, the next one falls back
}

}  // namespace
