#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "localserver/voice_relay_server.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TDigest = TVoiceRelayHub::TDigest;

constexpr uint8_t A = 2, B = 6;
constexpr callframes::TCallId Call{0x10, 0x20};

TDigest ProofOf(uint8_t id) {
    TDigest d;
    d.fill(uint8_t(0x30 + id));
    return d;
}

TBytes Hello(uint8_t own, uint8_t peer) {
    TBytes h(TVoiceRelayHub::HelloSize);
    h[0] = own;
    h[1] = peer;
    h[2] = Call.Id1;
    h[3] = Call.Id2;
    const TDigest d = ProofOf(own);
    std::copy(d.begin(), d.end(), h.begin() + 4);
    return h;
}

class VoiceRelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TCallEntry e;
        e.Caller = A;
        e.Callee = B;
        e.Call = Call;
        e.State = TCallEntry::TState::Answered;
        Calls.Add(e);
        std::string err;
        ASSERT_TRUE(Relay.Start("127.0.0.1", 0, &err)) << err;
    }
    TTcpSocket Connect(uint8_t own, uint8_t peer) {
        TTcpSocket s;
        EXPECT_EQ(s.Connect("127.0.0.1", Relay.Port(), 2000), TIoResult::Ok);
        const TBytes h = Hello(own, peer);
        EXPECT_TRUE(s.WriteAll(h.data(), h.size()));
        uint8_t reply[5] = {};
        EXPECT_EQ(s.ReadExact(reply, 5, 2000), TIoResult::Ok);
        EXPECT_EQ(TBytes(reply, reply + 5), (TBytes{own, peer, Call.Id1, Call.Id2, 10}));
        return s;
    }
    TCallTable Calls;
    TVoiceRelayServer Relay{Calls, [](uint8_t id) -> std::optional<TDigest> {
                                if (id != A && id != B)
                                    return std::nullopt;
                                return ProofOf(id);
                            }};
};

}  // namespace

TEST_F(VoiceRelayServerTest, TwoHalvesTalkThroughTheRelay) {
    TTcpSocket a = Connect(A, B);
    // Sent before the partner exists: kept for it.
    const TBytes early{3, 0, 10, 0x10, 0x20};
    ASSERT_TRUE(a.WriteAll(early.data(), early.size()));
    TTcpSocket b = Connect(B, A);
    uint8_t got[5] = {};
    ASSERT_EQ(b.ReadExact(got, 5, 2000), TIoResult::Ok);
    EXPECT_EQ(TBytes(got, got + 5), early);

    const TBytes voice{4, 0, 15, 0x10, 0x20, 0x99};
    ASSERT_TRUE(b.WriteAll(voice.data(), voice.size()));
    uint8_t back[6] = {};
    ASSERT_EQ(a.ReadExact(back, 6, 2000), TIoResult::Ok);
    EXPECT_EQ(TBytes(back, back + 6), voice);

    // One half ends: the other is closed by the server.
    b.Close();
    uint8_t one = 0;
    EXPECT_EQ(a.ReadExact(&one, 1, 3000), TIoResult::Closed);
}

TEST_F(VoiceRelayServerTest, WrongHelloIsClosed) {
    TTcpSocket s;
    ASSERT_EQ(s.Connect("127.0.0.1", Relay.Port(), 2000), TIoResult::Ok);
    TBytes h = Hello(A, B);
    h[5] ^= 0xFF;  // not this session's key seed
    ASSERT_TRUE(s.WriteAll(h.data(), h.size()));
    uint8_t one = 0;
    EXPECT_EQ(s.ReadExact(&one, 1, 3000), TIoResult::Closed);
}

TEST_F(VoiceRelayServerTest, StopEndsEveryConnection) {
    TTcpSocket a = Connect(A, B);
    const auto t0 = std::chrono::steady_clock::now();
    Relay.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    uint8_t one = 0;
    EXPECT_NE(a.ReadExact(&one, 1, 2000), TIoResult::Ok);
}
