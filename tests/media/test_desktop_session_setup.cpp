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
#include "platform/clock.h"

namespace {

class DesktopSetup : public ::testing::Test {
protected:
    void SetUp() override {
        SetTimeScale(0.01);  // the engine's 100 ms pauses last 1 ms
        ASSERT_TRUE(Server.Bind("127.0.0.1", 0));
        Server.Start([this](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            std::lock_guard<std::mutex> g(Lock);
            if (ParseRvRegister(d, n))
                RegisteredAt.push_back(Clock.Now());
        });
    }
    void TearDown() override {
        Server.Close();
        SetTimeScale(1.0);
    }
    std::unique_ptr<TDesktopSession> MakeSession() {
        auto socket = std::make_unique<TUdpEndpoint>(8192);
        EXPECT_TRUE(socket->Bind("127.0.0.1", 0));
        TDesktopSession::TConfig c;
        c.Role = TDesktopSession::TRole::Viewer;
        c.Id = {0x31, 0x32};
        c.OwnSessionId = 4;
        c.Server = {"127.0.0.1", Server.LocalPort()};
        TDesktopSession::THooks h;
        h.UiCode = [this](int code) { Codes.push_back(code); };
        return std::make_unique<TDesktopSession>(c, std::move(socket), h);
    }
    size_t Registrations() {
        std::lock_guard<std::mutex> g(Lock);
        return RegisteredAt.size();
    }
    // Moves the clock in 100 ms steps, giving the engine's thread real time to tick.
    void Run(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100) {
            Clock.Advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    }

    TSteppedClock Clock{1000};
    TUdpEndpoint Server;
    std::mutex Lock;
    std::vector<uint64_t> RegisteredAt;
    std::vector<int> Codes;  // written by the engine thread, read after it finished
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
