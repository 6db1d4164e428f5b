/*
 * Drives a bridge slot by hand, with numbered ticks and peer events, and checks its state and what
 * it asked of a recording fake. A call goes from waiting through the search states to ringing and
 * active, or to the relay when the search runs out. No real time passes: the timing comes from the
 * tick numbers, so a test must feed them in cycle order. Table tests build a new fake and slot per
 * case, which keeps the counts apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/call_bridge_slot.h"

namespace {

// Records instead of sending. OpenSocket hands back the port it was asked for, so tests can
// predict the invited port; 0 stands for no free port.
class FakeSlotIo : public TBridgeSlotIo {
public:
    uint16_t OpenSocket(uint16_t first) override {
        ++Opens;
        return FreePort ? first : 0;
    }
    void CloseSocket() override { ++Closes; }
    void SendInvite(uint16_t port) override { Invites.push_back(port); }
    void SendRegister() override { ++Registers; }
    void SendHello(const std::string& host, uint16_t port) override {
        Hellos.push_back(host + ":" + std::to_string(port));
    }
    void SendGateOpener(const std::string&, uint16_t, int ttl) override { Gates.push_back(ttl); }
    void SendKeepAlive(bool) override { ++KeepAlives; }
    void StartRelay() override { ++Relays; }
    void ReportDirect() override { ++Reports; }
    void SendMembers() override { ++Members; }
    void HangUp() override { ++HangUps; }
    void StateChanged() override { ++Changes; }

    bool FreePort = true;
    int Opens = 0, Closes = 0, Registers = 0, KeepAlives = 0, Relays = 0, Reports = 0;
    int Members = 0, HangUps = 0, Changes = 0;
    std::vector<uint16_t> Invites;
    std::vector<std::string> Hellos;
    std::vector<int> Gates;
};

// Runs whole bridge cycles of 17 ticks.
void Cycles(TBridgeSlot& s, int n) {
    // Each cycle restarts at tick 1, whatever single ticks a test fed before, so a half-run cycle
    // is abandoned rather than completed.
    for (int c = 0; c < n; ++c)
        for (int t = 1; t <= 17; ++t)
            s.Tick(t);
}

class BridgeSlotTest : public ::testing::Test {
protected:
    // A slot that was invited and answered without local addresses: registering.
    void Answered(TBridgeSlot& s, std::vector<std::string> local = {}) {
        // The first tick sends the invite and makes the slot wait; PeerAccepted would be ignored
        // before that.
        s.Tick(1);
        ASSERT_EQ(s.State(), slWaiting);
        s.PeerAccepted(local, 40000);
    }
    FakeSlotIo Io;
    TBridgeSlotConfig Config{38964, true, true, "198.51.100.1", 0};
};

}  // namespace

TEST_F(BridgeSlotTest, NewSlotInvitesOnItsPort) {
    TBridgeSlot s(Io, Config);
    // The invite does not depend on tick 1: a new slot sends it on whichever tick comes first.
    s.Tick(5);
    EXPECT_EQ(s.State(), slWaiting);
    EXPECT_EQ(Io.Invites, std::vector<uint16_t>{38964});
    // Answers count only while waiting.
    s.PeerAccepted({}, 1);
    EXPECT_EQ(s.State(), slServer);
    s.PeerAccepted({"10.0.0.5"}, 1);
    EXPECT_EQ(s.State(), slServer);
}

TEST_F(BridgeSlotTest, FortyCyclesWithoutPeerAddressGoToTheRelay) {
    TBridgeSlot s(Io, Config);
    Answered(s);
    ASSERT_EQ(s.State(), slServer);
    // Two registers per cycle (tick 8 and tick 17): the 41st ends the search.
    Cycles(s, 20);
    EXPECT_EQ(Io.Registers, 40);
    EXPECT_EQ(Io.Relays, 0);
    // Twenty cycles gave 20 * 2 = 40 registers and no relay; this single tick 8 sends the 41st,
    // which closes the socket and starts the relay.
    s.Tick(8);
    EXPECT_EQ(Io.Registers, 41);
    EXPECT_EQ(Io.Relays, 1);
    EXPECT_EQ(Io.Closes, 1);
    EXPECT_TRUE(s.OverRelay());
    Cycles(s, 5);
    EXPECT_EQ(Io.Registers, 41);
    EXPECT_EQ(Io.Relays, 1);
    // A peer address after the fallback changes nothing.
    s.OnPeerAddress("203.0.113.7", 5000, 0);
    // The state stays slServer after the fallback, so only OverRelay() tells a relayed slot from
    // one still registering.
    EXPECT_EQ(s.State(), slServer);
}

TEST_F(BridgeSlotTest, LocalAddressesFirstThenServer) {
    TBridgeSlot s(Io, Config);
    Answered(s, {"10.0.0.5", "5.1.1.1"});
    ASSERT_EQ(s.State(), slLocalFirst);
    // Ticks 7 and 15 of each cycle send to the local addresses (5.x skipped).
    Cycles(s, 3);
    // Three cycles with two sending ticks and one usable address make 3 * 2 * 1 = 6 hellos.
    EXPECT_EQ(Io.Hellos.size(), 6u);
    EXPECT_EQ(Io.Hellos[0], "10.0.0.5:40000");
    EXPECT_EQ(s.State(), slLocalFirst);
    // The seventh sending tick moves on to the server instead of sending, so the hello count stays
    // at 6.
    s.Tick(7);
    EXPECT_EQ(s.State(), slServer);
    EXPECT_EQ(Io.Hellos.size(), 6u);
}

TEST_F(BridgeSlotTest, PeerAddressTakenOnlyWhileRegistering) {
    struct Case {
        const char* What;
        uint8_t State;
        bool Taken;
    } cases[] = {
        {"registering", slServer, true},   {"punching", slPunching, false},
        {"active", slActive, false},       {"ringing", slRinging, false},
        {"local first", slLocalFirst, false}, {"waiting", slWaiting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeSlotIo io;
        TBridgeSlot s(io, Config);
        // The slot must have left its new state first, or a later tick would invite; SetState then
        // forces the state under test.
        s.Tick(1);
        s.SetState(c.State);
        s.OnPeerAddress("203.0.113.7", 5000, 3);
        EXPECT_EQ(s.State(), c.Taken ? uint8_t(slPunching) : c.State);
        EXPECT_EQ(s.PeerHost(), c.Taken ? "203.0.113.7" : "");
        // Mode 3 sends two gate openers with TTL 2 at once, before any further tick; an ignored
        // address sends none.
        EXPECT_EQ(io.Gates, (c.Taken ? std::vector<int>{2, 2} : std::vector<int>{}));
    }
}

TEST_F(BridgeSlotTest, PunchingPredictsPortsAndFallsBackAfterFortyRounds) {
    TBridgeSlot s(Io, Config);
    Answered(s);
    s.Tick(8);  // one register so the socket exists
    s.OnPeerAddress("203.0.113.7", 5000, 0);
    ASSERT_EQ(s.State(), slPunching);
    // Tick 8 starts the hellos; the prediction needs rounds above the row's minimum.
    for (int t = 8; t <= 17; ++t)
        s.Tick(t);
    EXPECT_EQ(Io.Hellos, std::vector<std::string>{"203.0.113.7:5000"});
    EXPECT_EQ(s.PunchRounds(), 1);
    Cycles(s, 4);  // rounds 5: ticks 1 and 2 now predict
    Io.Hellos.clear();
    s.Tick(1);
    // The known port 5000 is tried first, then the two ports predicted for tick 1, 5000 + 1 and
    // 5000 + 2.
    EXPECT_EQ(Io.Hellos, (std::vector<std::string>{"203.0.113.7:5000", "203.0.113.7:5001",
                                                   "203.0.113.7:5002"}));
    Cycles(s, 40);
    // Forty more cycles carry the rounds from 5 past the limit; the count of 1 also shows that the
    // fallback is not repeated.
    EXPECT_EQ(Io.Relays, 1);
    EXPECT_TRUE(s.OverRelay());
}

TEST_F(BridgeSlotTest, GateOpenersOfRisingTtlHoldTheHellos) {
    TBridgeSlot s(Io, Config);
    Answered(s);
    s.Tick(8);
    s.OnPeerAddress("203.0.113.7", 5000, 3);
    // Drops the two openers sent when the address arrived, so the indexes below count only those
    // sent by ticks.
    Io.Gates.clear();
    Cycles(s, 9);  // ticks 8 and 17: 18 gate openers
    EXPECT_TRUE(Io.Hellos.empty());
    ASSERT_EQ(Io.Gates.size(), 18u);
    EXPECT_EQ(Io.Gates[0], 2);
    // The TTLs run 2, 2, 3, 4 and so on: the first value comes twice, so index 17 holds 18.
    EXPECT_EQ(Io.Gates[17], 18);
    s.Tick(8);  // the 19th ends the gate phase; the hello goes at the cycle's end
    EXPECT_EQ(Io.Gates.size(), 19u);
    for (int t = 9; t <= 17; ++t)
        s.Tick(t);
    EXPECT_EQ(Io.Hellos, std::vector<std::string>{"203.0.113.7:5000"});
    EXPECT_EQ(Io.Gates.size(), 19u);
}

TEST_F(BridgeSlotTest, HelloAnswerOpensThePathOnlyWhileSearching) {
    struct Case {
        uint8_t State;
        bool Opens;
    } cases[] = {{slServer, true},  {slPunching, true}, {slLocalFirst, true},
                 {slActive, false}, {slRinging, false}, {slWaiting, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.State));
        FakeSlotIo io;
        TBridgeSlot s(io, Config);
        s.Tick(1);
        s.SetState(c.State);
        s.OnHelloAnswer("192.0.2.9", 6000);
        EXPECT_EQ(s.State(), c.Opens ? uint8_t(slRinging) : c.State);
        EXPECT_EQ(io.Reports, c.Opens ? 1 : 0);
        if (c.Opens) {
            // Negative rounds stay below the minimum of every prediction row, so a peer that was
            // heard stops the port guessing.
            EXPECT_EQ(s.PunchRounds(), -100);
        }
    }
}

TEST_F(BridgeSlotTest, VoiceMakesActiveAndSilenceDrops) {
    TBridgeSlot s(Io, Config);
    Answered(s);
    s.OnHelloAnswer("192.0.2.9", 6000);
    s.OnVoice("192.0.2.9", 6001);
    EXPECT_EQ(s.State(), slActive);
    // Voice came from 6001 though the hello answer came from 6000: the endpoint follows the latest
    // voice packet.
    EXPECT_EQ(s.PeerPort(), 6001);
    EXPECT_EQ(Io.Members, 1);
    Cycles(s, 20);
    EXPECT_EQ(Io.KeepAlives, 20);
    s.OnKeepAlive(3);  // the peer is heard: the count starts again
    EXPECT_EQ(s.PeerWantQuality(), 3);
    // Twenty silent cycles are tolerated and the 21st frees the slot. Without the restart by the
    // keep-alive, these would already be cycles 21 to 40 and the call would have dropped.
    Cycles(s, 20);
    EXPECT_EQ(s.State(), slActive);
    Cycles(s, 1);
    EXPECT_EQ(s.State(), slFree);
    EXPECT_EQ(Io.HangUps, 1);
    // Nothing reopens a freed slot.
    s.OnVoice("192.0.2.9", 6001);
    s.OnHelloAnswer("192.0.2.9", 6001);
    EXPECT_EQ(s.State(), slFree);
}
