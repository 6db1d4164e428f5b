/*
 * Runs a real TVoiceRelayServer on loopback and talks to it through TCP sockets. A half writes its
 * hello, reads a five-byte reply and then exchanges frames with a two-byte length in front; the
 * relay pairs the halves through an answered entry in the call table. The fixture starts a relay
 * on a free port for the tests of pairing, refusal and stopping. The last test builds its own
 * relay with a clock the test moves by hand, so that limits on connections can be checked before
 * the hello wait runs out.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "localserver/voice_relay_server.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TDigest = TVoiceRelayHub::TDigest;

constexpr uint8_t A = 2, B = 6;
constexpr callframes::TCallId Call{0x10, 0x20};

// Both Hello and the relay's lookup take the digest from here, which is why they match: id 2 gives
// bytes of 0x32, id 6 bytes of 0x36.
TDigest ProofOf(uint8_t id) {
    TDigest d;
    d.fill(uint8_t(0x30 + id));
    return d;
}

// The digest starts at offset 4, after the two ids and the two call bytes, so HelloSize must leave
// room for a whole digest there.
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
        // Port 0 lets the system choose a free port; Connect asks Relay.Port() for the number.
        ASSERT_TRUE(Relay.Start("127.0.0.1", 0, &err)) << err;
    }
    // Returns after the reply has been read, so the relay has accepted this hello before the
    // caller goes on. The checks are EXPECT because ASSERT needs a function that returns void.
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
    // Declared before Relay, which is built with it: members are destroyed in reverse order, so
    // the table outlives the relay.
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
    // Connect has already taken B's five reply bytes, so the next five must be the early frame:
    // length 3, low byte first, then three bytes of body.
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
    // The digest begins at h[4], so this spoils its second byte: 0x32 becomes 0xCD. Ids and call
    // stay right, and the digest alone is the reason for the refusal.
    h[5] ^= 0xFF;  // not this session's key seed
    ASSERT_TRUE(s.WriteAll(h.data(), h.size()));
    uint8_t one = 0;
    // Closed also shows that no reply came first, since a waiting byte would have made the read
    // return Ok.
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

namespace {

// A connection from one loopback address to another (invalid when it cannot be made).
TTcpSocket ConnectFrom(const std::string& from, const std::string& to, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(port);
    inet_pton(AF_INET, to.c_str(), &b.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
        if (fd >= 0)
            ::close(fd);
        return TTcpSocket();
    }
    // From here the descriptor belongs to the TTcpSocket; the failure branch above closes it
    // itself.
    return TTcpSocket(fd);
}

// Reads word by word until the "Threads:" label and takes the number after it; -1 means the label
// was not found.
int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
    }
    return -1;
}

// With ms of 0 this is a poll. A time-out counts as still open, and so does a received byte.
bool ClosedByServer(TTcpSocket& s, int ms) {
    uint8_t one = 0;
    return s.ReadExact(&one, 1, ms) == TIoResult::Closed;
}

}  // namespace

TEST(VoiceRelayServer, ManyIdleConnectionsCostNoThreadAndLockOutNobody) {
    constexpr const char* kRelay = "127.0.0.158";
    std::atomic<int64_t> now{0};  // the relay's clock stands still until the test moves it
    TCallTable calls;
    TCallEntry e;
    e.Caller = A;
    e.Callee = B;
    e.Call = Call;
    e.State = TCallEntry::TState::Answered;
    calls.Add(e);
    TVoiceRelayServer relay(
        calls, [](uint8_t id) -> std::optional<TDigest> { return ProofOf(id); }, {}, 0,
        [&] { return now.load(); });
    ASSERT_TRUE(relay.Start(kRelay, 0));
    // Counted after Start, so the relay's own running threads are included and the later
    // comparison shows what the connections add.
    const int threadsBefore = ThreadsOfThisProcess();
    // A call's two halves from their own addresses talk through the relay.
    auto talk = [&] {
        TTcpSocket a = ConnectFrom("127.0.0.1", kRelay, relay.Port());
        TTcpSocket b = ConnectFrom("127.0.0.2", kRelay, relay.Port());
        const TBytes ha = Hello(A, B), hb = Hello(B, A);
        // Both hellos go out before either reply is read, so the relay may handle the two halves
        // in either order.
        if (!a.WriteAll(ha.data(), ha.size()) || !b.WriteAll(hb.data(), hb.size()))
            return false;
        uint8_t reply[5];
        if (a.ReadExact(reply, 5, 2000) != TIoResult::Ok || b.ReadExact(reply, 5, 2000) != TIoResult::Ok)
            return false;
        const TBytes voice{4, 0, 15, 0x10, 0x20, 0x99};
        uint8_t back[6] = {};
        return a.WriteAll(voice.data(), voice.size()) &&
               b.ReadExact(back, 6, 2000) == TIoResult::Ok && TBytes(back, back + 6) == voice;
    };

    // One address opens 100 connections and says nothing: it keeps its share only.
    std::vector<TTcpSocket> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(ConnectFrom("127.0.0.157", kRelay, relay.Port()));
        // The kernel completes the handshake before the relay accepts, so a valid socket does not
        // yet mean the relay keeps it.
        ASSERT_TRUE(idle.back().Valid());
    }
    // The rest are refused as the relay takes them; the kept ones wait for a clock that
    // stands still.
    size_t refused = 0;
    // Remembers which sockets were counted, as a closed one would report Closed again on the next
    // pass.
    std::vector<bool> closed(idle.size());
    const auto refusedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (refused < 100 - TVoiceRelayServer::MaxPerAddress &&
           std::chrono::steady_clock::now() < refusedBy) {
        for (size_t i = 0; i < idle.size(); ++i)
            if (!closed[i] && ClosedByServer(idle[i], 0)) {
                closed[i] = true;
                ++refused;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The inner loop finishes its pass even after the target is reached, so one refusal too many
    // would show here.
    EXPECT_EQ(refused, 100 - TVoiceRelayServer::MaxPerAddress);
    EXPECT_TRUE(talk());
    // The call's halves hung up while the clock still read 0: the relay lets them go all the same.
    const auto talkedBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (relay.Connections() > TVoiceRelayServer::MaxPerAddress &&
           std::chrono::steady_clock::now() < talkedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(relay.Connections(), TVoiceRelayServer::MaxPerAddress);

    // Many addresses fill the relay: no thread per connection, and never more than the cap.
    for (int a = 1; a <= 40; ++a) {
        for (size_t i = 0; i < TVoiceRelayServer::MaxPerAddress; ++i) {
            idle.push_back(ConnectFrom("127.0.2." + std::to_string(a), kRelay, relay.Port()));
            ASSERT_TRUE(idle.back().Valid());
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (relay.Connections() < TVoiceRelayServer::MaxConnections &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Leaves the relay time to go past the cap, if it would, before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(relay.Connections(), TVoiceRelayServer::MaxConnections);
    EXPECT_LE(ThreadsOfThisProcess(), threadsBefore + 1);

    // Without a hello they go a few seconds later, and calls are relayed again.
    now = TVoiceRelayHub::HelloWaitMs;
    // The kept connections were opened at clock 0, so they reach the hello limit together. Those
    // refused earlier simply report Closed again.
    for (TTcpSocket& s : idle)
        EXPECT_TRUE(ClosedByServer(s, 2000));
    EXPECT_EQ(relay.Connections(), 0u);
    EXPECT_TRUE(talk());
    relay.Stop();
}
