// A desktop session's set-up on the manual clock: registrations every 500 ms from the
// session's own socket, given up after the 21st with the rendezvous code, and a stop that
// ends quietly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media/desktop_session.h"
#include "media/rendezvous.h"
#include "media/udp_endpoint.h"
#include "media/udp_raw.h"
#include "platform/clock.h"

namespace {

class DesktopSetup : public ::testing::Test {
protected:
    void SetUp() override {
        SetTimeScale(0.01);  // the engine's 100 ms pauses last 1 ms
        ASSERT_TRUE(Server.Bind("127.0.0.1", 0));
        ASSERT_TRUE(Peer.Bind("127.0.0.1", 0));
        Server.Start([this](const uint8_t* d, size_t n, const std::string& from, uint16_t port) {
            std::lock_guard<std::mutex> g(Lock);
            if (!ParseRvRegister(d, n))
                return;
            RegisteredAt.push_back(Clock.Now());
            if (AnswerMode >= 0)
                Server.SendTo(from, port,
                              BuildRvPeerAddress({0x31, 0x32}, "127.0.0.1", Peer.LocalPort(),
                                                 uint8_t(AnswerMode)));
        });
        // The peer that never answers: what reaches it, and when.
        Peer.Start([this](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            std::lock_guard<std::mutex> g(Lock);
            const bool gate = std::string(reinterpret_cast<const char*>(d), n) == GateOpenerPayload;
            (gate ? GateAt : HelloAt).push_back(Clock.Now());
        });
    }
    void TearDown() override {
        Server.Close();
        Peer.Close();
        SetTimeScale(1.0);
    }
    // localFirst: the peer's own socket is given as its local address to probe first.
    std::unique_ptr<TDesktopSession> MakeSession(bool localFirst = false) {
        auto socket = std::make_unique<TUdpEndpoint>(8192);
        EXPECT_TRUE(socket->Bind("127.0.0.1", 0));
        TDesktopSession::TConfig c;
        c.Role = TDesktopSession::TRole::Viewer;
        c.Id = {0x31, 0x32};
        c.OwnSessionId = 4;
        c.Server = {"127.0.0.1", Server.LocalPort()};
        c.LocalFirst = localFirst;
        if (localFirst) {
            c.PeerAddrs = {"127.0.0.1"};
            c.PeerPort = Peer.LocalPort();
        }
        return std::make_unique<TDesktopSession>(c, std::move(socket), Host);
    }
    size_t Registrations() {
        std::lock_guard<std::mutex> g(Lock);
        return RegisteredAt.size();
    }
    // Moves the clock in 100 ms steps, giving the engine's thread real time to tick.
    void Run(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100) {
            Clock.Advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

    TSteppedClock Clock{1000};
    TUdpEndpoint Server, Peer;
    int AnswerMode = -1;  // the server's mode byte in rvPeerAddress; -1: it never answers
    std::mutex Lock;
    std::vector<uint64_t> RegisteredAt, GateAt, HelloAt;
    std::vector<int> Codes;  // written by the engine thread, read after it finished
    // The window's side: the codes it is given; no picture is set up here.
    struct THost : TDesktopHost {
        explicit THost(std::vector<int>& codes) : Codes(codes) {}
        void UiCode(int code) override { Codes.push_back(code); }
        void PeerSilent() override { ++Silent; }
        void HeaderFailure() override { ++HeaderFailures; }
        void ViewerReady(int, int) override { ++Ready; }
        void Frame(const TRgbPicture&) override { ++Frames; }
        void ControlAllowed(bool) override {}
        bool PeerListed() override { return Listed; }
        std::atomic<bool> Listed{true};
        std::vector<int>& Codes;
        int Silent = 0, HeaderFailures = 0, Ready = 0, Frames = 0;
    } Host{Codes};
};

TEST_F(DesktopSetup, RegistersEvery500MsAndGivesUpAfterThe21st) {
    auto s = MakeSession();
    s->Start();
    for (int i = 0; i < 400 && !s->Finished(); ++i)
        Run(100);
    ASSERT_TRUE(s->Finished()) << "registrations seen: " << Registrations();
    s->Stop();
    std::lock_guard<std::mutex> g(Lock);
    ASSERT_EQ(RegisteredAt.size(), size_t(SessionRegisterLimit));
    for (size_t i = 1; i < RegisteredAt.size(); ++i) {
        const uint64_t gap = RegisteredAt[i] - RegisteredAt[i - 1];
        EXPECT_GE(gap, 500u) << i;
        EXPECT_LE(gap, 600u) << i;  // one engine tick of slack
    }
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.back(), ucRendezvousFailed) << "no answer from the server at all";
}

// Mode 3: two TTL-2 openers at once, then the timed openers from the set-up (1000 ms, then
// every 900 ms, twelve in all), then a hello every 500 ms; the 60th unanswered ends the
// session with the punching code.
TEST_F(DesktopSetup, GatePhaseThenHellosUntilThePunchLimit) {
    AnswerMode = 3;
    // A socket on the port the peer's NAT might have moved it to (P + 1).
    TUdpEndpoint predicted;
    std::vector<uint64_t> predictedAt;
    const bool havePredicted = predicted.Bind("127.0.0.1", uint16_t(Peer.LocalPort() + 1));
    if (havePredicted)
        predicted.Start([&](const uint8_t*, size_t, const std::string&, uint16_t) {
            std::lock_guard<std::mutex> g(Lock);
            predictedAt.push_back(Clock.Now());
        });
    auto s = MakeSession();
    s->Start();
    for (int i = 0; i < 800 && !s->Finished(); ++i)
        Run(100);
    ASSERT_TRUE(s->Finished());
    s->Stop();
    std::lock_guard<std::mutex> g(Lock);
    ASSERT_EQ(RegisteredAt.size(), 1u) << "the answer ends the registration";
    const uint64_t setUp = RegisteredAt[0];
    ASSERT_EQ(GateAt.size(), 14u);
    EXPECT_LE(GateAt[1] - setUp, 100u) << "the two at once";
    const uint64_t timed[] = {1000, 1900, 2800, 3700, 4600, 5500, 6400, 7300, 8200, 9100, 10000, 10900};
    for (size_t i = 0; i < std::size(timed); ++i) {
        EXPECT_GE(GateAt[i + 2] - setUp, timed[i]) << i;
        EXPECT_LE(GateAt[i + 2] - setUp, timed[i] + 100) << i;
    }
    ASSERT_EQ(HelloAt.size(), 60u);
    EXPECT_GE(HelloAt[0], GateAt.back());
    // P + 1 is tried from the round with k = 12 on: 48 of the 60 rounds.
    if (havePredicted) {
        EXPECT_EQ(predictedAt.size(), 48u);
        if (!predictedAt.empty()) {
            EXPECT_EQ(predictedAt.front(), HelloAt[12]);
        }
    }
    for (size_t i = 1; i < HelloAt.size(); ++i) {
        EXPECT_GE(HelloAt[i] - HelloAt[i - 1], 500u) << i;
        EXPECT_LE(HelloAt[i] - HelloAt[i - 1], 600u) << i;
    }
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.back(), ucPunchFailed) << "the server answered, the peer never did";
    predicted.Close();
}

// With the local network first, rounds 1 to 7 probe the peer's local address and round 8
// registers; without it the first round registers.
TEST_F(DesktopSetup, LocalFirstProbesSevenRoundsBeforeRegistering) {
    for (const bool localFirst : {true, false}) {
        SCOPED_TRACE(localFirst ? "local first" : "server first");
        {
            std::lock_guard<std::mutex> g(Lock);
            RegisteredAt.clear();
            HelloAt.clear();
        }
        const uint64_t start = Clock.Now();
        auto s = MakeSession(localFirst);
        s->Start();
        for (int i = 0; i < 100 && Registrations() == 0; ++i)
            Run(100);
        s->Stop();
        std::lock_guard<std::mutex> g(Lock);
        ASSERT_FALSE(RegisteredAt.empty());
        EXPECT_EQ(HelloAt.size(), localFirst ? 7u : 0u);
        for (uint64_t at : HelloAt)
            EXPECT_LT(at, RegisteredAt[0]);
        const uint64_t first = RegisteredAt[0] - start;
        if (localFirst) {
            EXPECT_GE(first, 3500u);
            EXPECT_LE(first, 4200u);
        } else {
            EXPECT_LE(first, 700u);
        }
    }
}

// A peer gone from the contact list ends the registration with code 6.
TEST_F(DesktopSetup, APeerNoLongerListedEndsTheSetUp) {
    auto s = MakeSession();
    s->Start();
    for (int i = 0; i < 100 && Registrations() < 3; ++i)
        Run(100);
    ASSERT_GE(Registrations(), 3u);
    Host.Listed = false;
    for (int i = 0; i < 100 && !s->Finished(); ++i)
        Run(100);
    ASSERT_TRUE(s->Finished());
    s->Stop();
    const size_t sent = Registrations();
    EXPECT_LE(sent, 5u);
    ASSERT_FALSE(Codes.empty());
    EXPECT_EQ(Codes.back(), ucPeerNotListed);
}

TEST_F(DesktopSetup, StopWhileRegisteringEndsQuietly) {
    auto s = MakeSession();
    s->Start();
    while (Registrations() < 3)
        Run(100);
    s->Stop();
    EXPECT_LT(Registrations(), size_t(SessionRegisterLimit));
    for (int c : Codes)
        EXPECT_NE(c, ucRendezvousFailed);
}

}  // namespace
