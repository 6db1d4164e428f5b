// The transfer's gate opener: what each tick sends and what it leads to, and which datagrams
// it believes.
#include <gtest/gtest.h>

#include "crypto/block_chain.h"
#include "transfer/transfer_gate.h"

namespace {

struct TSent {
    std::string To;
    uint16_t Port;
    TDatagram Data;
};

// The gate gets two recording callbacks instead of a socket. Ordinary sends are kept whole in
// Sent, while sends with a chosen TTL leave only that TTL in Ttls, so gate openers are counted
// apart from probes and registrations.
class TransferGate : public ::testing::Test {
protected:
    TGateParams P;
    std::vector<TSent> Sent;
    std::vector<uint8_t> Ttls;
    std::unique_ptr<TTransferGate> Gate;

    void SetUp() override {
        P.Id = {3, 4};
        P.OwnSessionId = 9;
        for (int i = 0; i < 32; ++i)
            P.Key[i] = uint8_t(i + 100);
        P.PeerAddrs = {"10.1.2.3"};
        P.PeerLocalPort = 7000;
        P.Server = {"127.0.0.5", 38963};
        P.RelayAvailable = true;
        Make();
    }
    // Starts a fresh gate from the current P, so tests call it after changing a parameter. It
    // empties Sent but not Ttls.
    void Make() {
        Sent.clear();
        Gate = std::make_unique<TTransferGate>(
            P, [this](const std::string& to, uint16_t port, const TDatagram& d) {
                Sent.push_back({to, port, d});
            },
            [this](const std::string&, uint16_t, const TDatagram&, uint8_t ttl) {
                Ttls.push_back(ttl);
            });
    }
    // A new cipher is made for each call, under the same key and IV as the gate, so the result can
    // be compared byte for byte with what the gate sent or fed to it as the peer's datagram.
    TDatagram Enc(TDatagram d) {
        TChainedCipher c(BlockCipherKind::Twofish256, P.Key.data(), P.Key.size());
        EncipherDatagram(c, P.IV.data(), d);
        return d;
    }
    void Feed(const TDatagram& d, const std::string& from, uint16_t port) {
        Gate->OnDatagram(d.data(), d.size(), from, port, "10.0.0.1", 5555);
    }
};

TEST_F(TransferGate, ProbesThenRegistersThenHandsOverToTheRelay) {
    // With one peer address each of these ticks sends one probe. The tick after them already sends
    // the first registration.
    for (int i = 0; i < GateProbeRounds - 1; ++i)
        EXPECT_EQ(Gate->Tick(true), TTransferGate::TOutcome::Running);
    ASSERT_EQ(Sent.size(), size_t(GateProbeRounds - 1));
    EXPECT_EQ(Sent[0].To, "10.1.2.3");
    EXPECT_EQ(Sent[0].Port, 7000);
    EXPECT_EQ(Sent[0].Data, Enc(BuildRvProbe(false, 9, {3, 4})));
    Sent.clear();
    int ticks = 0;
    TTransferGate::TOutcome o;
    // Each running tick sends one registration, in plain form unlike the probes. When the limit is
    // used up, the next tick sends nothing and reports the outcome: the relay if there is one,
    // otherwise no server.
    while ((o = Gate->Tick(true)) == TTransferGate::TOutcome::Running)
        ++ticks;
    EXPECT_EQ(o, TTransferGate::TOutcome::StartRelay);
    ASSERT_EQ(Sent.size(), size_t(SessionRegisterLimit));
    for (const auto& s : Sent) {
        EXPECT_EQ(s.To, "127.0.0.5");
        EXPECT_EQ(s.Data, BuildRvRegister(9, {3, 4}));
    }
    P.RelayAvailable = false;
    Make();
    while ((o = Gate->Tick(true)) == TTransferGate::TOutcome::Running) {
    }
    EXPECT_EQ(o, TTransferGate::TOutcome::NoServer);
    Make();
    for (int i = 0; i < GateProbeRounds; ++i)
        Gate->Tick(true);
    // By now the gate is already registering, and a false argument still ends it at once.
    EXPECT_EQ(Gate->Tick(false), TTransferGate::TOutcome::Stopped);
}

TEST_F(TransferGate, LocalFirstDecidesWhetherProbingStarts) {
    struct TCase {
        const char* Name;
        bool LocalFirst;
        int ProbeTicks;  // ticks that probe before the first registration
    };
    for (const TCase& c : {TCase{"local first", true, GateProbeRounds - 1},
                           TCase{"server first", false, 0}}) {
        SCOPED_TRACE(c.Name);
        P.LocalFirst = c.LocalFirst;
        Make();
        int probes = 0;
        // Runs until the first datagram goes to the server. The assertions inside also end the
        // loop if the gate stops running or sends nothing.
        for (;;) {
            Sent.clear();
            ASSERT_EQ(Gate->Tick(true), TTransferGate::TOutcome::Running);
            ASSERT_EQ(Sent.size(), 1u);
            if (Sent[0].To == "127.0.0.5")
                break;
            EXPECT_EQ(Sent[0].Data, Enc(BuildRvProbe(false, 9, {3, 4})));
            ++probes;
        }
        EXPECT_EQ(probes, c.ProbeTicks);
        EXPECT_EQ(Sent[0].Data, BuildRvRegister(9, {3, 4}));
        EXPECT_EQ(Gate->Punching(), false);
    }
}

TEST_F(TransferGate, ThePeersProbeAnswerConnects) {
    Gate->Tick(true);
    // Drops the gate's own first probe so that only its reply is counted below.
    Sent.clear();
    // A question from the peer is answered with the gate's own session id, 9, but does not
    // connect. Only the peer's answer proves that datagrams pass in both directions, and the next
    // tick then starts UDP.
    Feed(Enc(BuildRvProbe(false, 7, {3, 4})), "10.1.2.3", 7000);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].Data, Enc(BuildRvProbe(true, 9, {3, 4})));
    EXPECT_FALSE(Gate->Connected());
    Feed(Enc(BuildRvProbe(true, 7, {3, 4})), "10.1.2.3", 7000);
    EXPECT_TRUE(Gate->Connected());
    EXPECT_EQ(Gate->PeerHost(), "10.1.2.3");
    EXPECT_EQ(Gate->Tick(true), TTransferGate::TOutcome::StartUdp);
}

TEST_F(TransferGate, DatagramsThatAreNotBelieved) {
    struct TCase {
        const char* What;
        TDatagram Data;
        std::string From;
        uint16_t Port;
    };
    // Each entry departs from an acceptable datagram in one respect, apart from the junk: missing
    // encipherment, the transfer id, the source host, the source port, or a host name where a
    // numeric address is needed.
    const TCase cases[] = {
        {"plain probe answer", BuildRvProbe(true, 7, {3, 4}), "10.1.2.3", 7000},
        {"answer of another transfer", Enc(BuildRvProbe(true, 7, {3, 5})), "10.1.2.3", 7000},
        {"server datagram from elsewhere", BuildRvPeerAddress({3, 4}, "1.2.3.4", 99, 0),
         "127.0.0.6", 38963},
        {"server datagram from another port", BuildRvPeerAddress({3, 4}, "1.2.3.4", 99, 0),
         "127.0.0.5", 38964},
        {"name instead of an address", BuildRvPeerAddress({3, 4}, "evil.example", 99, 0),
         "127.0.0.5", 38963},
        {"junk", TDatagram(20, 0x11), "127.0.0.5", 38963},
    };
    for (const auto& c : cases) {
        Make();
        Feed(c.Data, c.From, c.Port);
        EXPECT_FALSE(Gate->Connected()) << c.What;
    }
    Make();
    // This is the same answer that connects in the test above; while reads are held it must have
    // no effect.
    Gate->SetHoldReads(true);
    Feed(Enc(BuildRvProbe(true, 7, {3, 4})), "10.1.2.3", 7000);
    EXPECT_FALSE(Gate->Connected());
}

TEST_F(TransferGate, ServerPeerAddressAndItsModes) {
    struct TCase {
        uint8_t Nat, Mode;
        bool NeedsGate, Rising;
        size_t GateOpeners;
    };
    // Mode 0 needs no gate opener, yet NAT type 2 still sends two at once. Mode 1 needs one but
    // sends none on arrival, and mode 3 adds the rising TTL and sends two.
    for (const auto& c : {TCase{1, 0, false, false, 0}, TCase{2, 0, false, false, 2},
                          TCase{1, 1, true, false, 0}, TCase{1, 3, true, true, 2}}) {
        P.NatType = c.Nat;
        Make();
        // Make leaves Ttls alone, so openers from the previous case would otherwise be counted
        // here.
        Ttls.clear();
        Feed(BuildRvPeerAddress({3, 4}, "203.0.113.7", 4321, c.Mode), "127.0.0.5", 38963);
        EXPECT_TRUE(Gate->Connected());
        EXPECT_TRUE(Gate->ServerAck());
        EXPECT_EQ(Gate->PeerHost(), "203.0.113.7");
        EXPECT_EQ(Gate->PeerPort(), 4321);
        EXPECT_EQ(Gate->NeedsGateOpener(), c.NeedsGate);
        EXPECT_EQ(Gate->RisingTtl(), c.Rising);
        // The value is the last argument that Feed passes to OnDatagram, not the port the server
        // sent from.
        EXPECT_EQ(Gate->GateSrcPort(), 5555);
        EXPECT_EQ(Ttls.size(), c.GateOpeners);
    }
}

}  // namespace
