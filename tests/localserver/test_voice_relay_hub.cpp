#include <gtest/gtest.h>

#include <map>

#include "crypto/block_chain.h"
#include "localserver/voice_relay_hub.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TActions = TVoiceRelayHub::TActions;
using TDigest = TVoiceRelayHub::TDigest;

constexpr uint8_t A = 3, B = 8;
constexpr callframes::TCallId Call{0x40, 0x41};

TDigest ProofOf(uint8_t id) {
    TDigest d;
    d.fill(uint8_t(id * 3 + 1));
    return d;
}

TBytes Hello(uint8_t own, uint8_t peer, callframes::TCallId call = Call, bool tag = false) {
    TBytes h;
    if (tag)
        h = {0xEF, 0x01, 0x25, 0x69};
    h.insert(h.end(), {own, peer, call.Id1, call.Id2});
    const TDigest d = ProofOf(own);
    h.insert(h.end(), d.begin(), d.end());
    return h;
}

TBytes Reply(uint8_t own, uint8_t peer) { return {own, peer, Call.Id1, Call.Id2, 10}; }

TBytes Frame(size_t bodyLength, uint8_t fill) {
    TBytes f{uint8_t(bodyLength & 0xFF), uint8_t(bodyLength >> 8)};
    f.insert(f.end(), bodyLength, fill);
    return f;
}

class VoiceRelayHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        TCallEntry e;
        e.Caller = A;
        e.Callee = B;
        e.Call = Call;
        e.State = TCallEntry::TState::Answered;
        Calls.Add(e);
    }
    TVoiceRelayHub::TProofLookup Lookup() {
        return [this](uint8_t id) -> std::optional<TDigest> {
            if (!SignedIn.count(id))
                return std::nullopt;
            return ProofOf(id);
        };
    }
    TCallTable Calls;
    std::map<uint8_t, bool> SignedIn{{A, true}, {B, true}, {9, true}};
    int64_t Now = 1'000;
    TVoiceRelayHub Hub{Calls, Lookup(), [this] { return Now; }};
};

}  // namespace

TEST_F(VoiceRelayHubTest, HalvesPairAndFramesPassVerbatim) {
    Hub.Opened(1, false);
    Hub.Opened(2, true);
    // The first half's hello comes in pieces; its frames wait for the partner.
    const TBytes h1 = Hello(A, B);
    EXPECT_TRUE(Hub.Received(1, std::span(h1).first(10)).empty());
    const TBytes members = Frame(12, 0x77);
    TBytes rest(h1.begin() + 10, h1.end());
    rest.insert(rest.end(), members.begin(), members.end());
    EXPECT_EQ(Hub.Received(1, rest), (TActions{{1, Reply(A, B), false}}));
    EXPECT_FALSE(Hub.Paired(1));

    // The second half, through the tunnel tag, gets its reply and the queued frame.
    EXPECT_EQ(Hub.Received(2, Hello(B, A, Call, true)),
              (TActions{{2, Reply(B, A), false}, {2, members, false}}));
    EXPECT_TRUE(Hub.Paired(1));
    EXPECT_TRUE(Hub.Paired(2));
    EXPECT_EQ(Hub.Ends(1), (std::pair<uint8_t, uint8_t>{A, B}));
    EXPECT_EQ(Hub.Ends(2), (std::pair<uint8_t, uint8_t>{B, A}));
    EXPECT_EQ(Hub.Ends(9), (std::pair<uint8_t, uint8_t>{0, 0}));

    // Frames split over reads and several in one read go across unchanged.
    const TBytes voice1 = Frame(40, 0x01), voice2 = Frame(3, 0x02);
    EXPECT_TRUE(Hub.Received(2, std::span(voice1).first(1)).empty());
    TBytes chunk(voice1.begin() + 1, voice1.end());
    chunk.insert(chunk.end(), voice2.begin(), voice2.end());
    EXPECT_EQ(Hub.Received(2, chunk), (TActions{{1, voice1, false}, {1, voice2, false}}));

    // A body over 1,024 bytes is consumed and dropped; the next frame passes.
    TBytes big = Frame(2000, 0x55);
    big.insert(big.end(), voice2.begin(), voice2.end());
    EXPECT_EQ(Hub.Received(1, big), (TActions{{2, voice2, false}}));

    // One end goes, both go.
    EXPECT_EQ(Hub.Closed(2), (TActions{{1, {}, true}}));
    EXPECT_EQ(Hub.Connections(), 0u);
}

TEST_F(VoiceRelayHubTest, HellosThatAreRefused) {
    TBytes badDigest = Hello(A, B);
    badDigest.back() ^= 1;
    TCallEntry offered;
    offered.Caller = 9;
    offered.Callee = A;
    offered.Call = {1, 1};
    Calls.Add(offered);  // invited, never answered
    struct Case {
        const char* What;
        TBytes Bytes;
        bool Tag;
    } cases[] = {
        {"wrong key seed", badDigest, false},
        {"not signed in", Hello(5, B), false},
        {"no such call", Hello(A, B, {0x40, 0x42}), false},
        {"call not answered", Hello(9, A, {1, 1}), false},
        {"outsider to the call", Hello(9, B), false},
        {"to oneself", Hello(A, A), false},
        {"tag missing on a shared port", Hello(A, B), true},
    };
    uint64_t conn = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Hub.Opened(++conn, c.Tag);
        EXPECT_EQ(Hub.Received(conn, c.Bytes), (TActions{{conn, {}, true}}));
    }
    EXPECT_EQ(Hub.Connections(), 0u);

    // A second connection for the same side of the call is refused; the first stays.
    Hub.Opened(1, false);
    ASSERT_EQ(Hub.Received(1, Hello(A, B)).size(), 1u);
    Hub.Opened(2, false);
    EXPECT_EQ(Hub.Received(2, Hello(A, B)), (TActions{{2, {}, true}}));
    EXPECT_EQ(Hub.Connections(), 1u);
}

TEST_F(VoiceRelayHubTest, WaitingIsBounded) {
    Hub.Opened(1, false);
    Hub.Opened(2, false);  // never says hello
    ASSERT_EQ(Hub.Received(1, Hello(A, B)).size(), 1u);
    // The queue keeps the newest 64 KB.
    const TBytes f = Frame(1000, 0x11);
    const TBytes last = Frame(1000, 0x22);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(Hub.Received(1, f).empty());
    EXPECT_TRUE(Hub.Received(1, last).empty());

    Now += TVoiceRelayHub::HelloWaitMs;
    EXPECT_EQ(Hub.Tick(), (TActions{{2, {}, true}}));

    Hub.Opened(3, false);
    const TActions paired = Hub.Received(3, Hello(B, A));
    ASSERT_EQ(paired.size(), 1 + TVoiceRelayHub::MaxQueuedBytes / f.size());
    EXPECT_EQ(paired.back().Write, last);
    Hub.Closed(3);

    // An unpaired half is closed after 120 s.
    Hub.Opened(4, false);
    ASSERT_EQ(Hub.Received(4, Hello(A, B)).size(), 1u);
    Now += TVoiceRelayHub::PartnerWaitMs - 1;
    EXPECT_TRUE(Hub.Tick().empty());
    Now += 1;
    EXPECT_EQ(Hub.Tick(), (TActions{{4, {}, true}}));
}

// The quality comes once the caller's first frame (its member list) and the callee's (its
// acceptance) have passed: each side reads exactly those first.
TEST_F(VoiceRelayHubTest, BothHalvesAreToldTheQualityUnderTheCallKeyOnceEachHasSpoken) {
    TCallEntry e;
    e.Caller = A;
    e.Callee = 9;
    e.Call = {7, 7};
    e.State = TCallEntry::TState::Answered;
    for (size_t i = 0; i < e.Key.size(); ++i)
        e.Key[i] = uint8_t(i * 5);
    for (size_t i = 0; i < e.IV.size(); ++i)
        e.IV[i] = uint8_t(200 - i);
    Calls.Add(e);
    TVoiceRelayHub hub{Calls, Lookup(), [this] { return Now; }, 4};
    hub.Opened(1, false);
    hub.Opened(2, false);
    ASSERT_EQ(hub.Received(1, Hello(A, 9, {7, 7})).size(), 1u);
    const TBytes members = Frame(12, 0x77), acceptance = Frame(3, 0x0F), voice = Frame(30, 1);
    // The caller's member list waits for the callee's half and goes over at the pairing.
    ASSERT_TRUE(hub.Received(1, members).empty());
    EXPECT_EQ(hub.Received(2, Hello(9, A, {7, 7})), (TActions{{2, {9, A, 7, 7, 10}, false}, {2, members, false}}));
    // The acceptance goes to the caller first, then both are told.
    const TActions told = hub.Received(2, acceptance);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], (TVoiceRelayHub::TAction{1, acceptance, false}));
    EXPECT_EQ(told[1].Conn, 1u);
    EXPECT_EQ(told[2].Conn, 2u);
    EXPECT_EQ(told[1].Write, told[2].Write);
    // Only once.
    EXPECT_EQ(hub.Received(1, voice), (TActions{{2, voice, false}}));
    TBytes q = told[1].Write;
    ASSERT_EQ(q.size(), 9u);
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[1], 0);
    TChainedCipher cipher(BlockCipherKind::Twofish256, e.Key.data(), e.Key.size());
    cipher.SetIV(e.IV.data());
    cipher.Decrypt(q.data() + 2, 7);
    EXPECT_EQ(TBytes(q.begin() + 2, q.end()), (TBytes{33, 7, 7, 0, 0, 0, 4}));
}

// Behind NATs that open no direct path the callee's side falls back first: its half waits,
// accepted, while the caller's path search still runs; the caller's half comes seconds later.
TEST_F(VoiceRelayHubTest, TheCalleesHalfWaitsForTheCallersAndTheCallThenRunsBothWays) {
    TVoiceRelayHub hub{Calls, Lookup(), [this] { return Now; }, 3};
    hub.Opened(1, false);
    ASSERT_EQ(hub.Received(1, Hello(B, A)), (TActions{{1, Reply(B, A), false}}));
    Now += 12'000;
    EXPECT_TRUE(hub.Tick().empty());
    hub.Opened(2, false);
    ASSERT_EQ(hub.Received(2, Hello(A, B)), (TActions{{2, Reply(A, B), false}}));
    EXPECT_TRUE(hub.Paired(1) && hub.Paired(2));
    const TBytes members = Frame(12, 0x77), acceptance = Frame(3, 0x0F);
    EXPECT_EQ(hub.Received(2, members), (TActions{{1, members, false}}));
    // The acceptance, then the quality to both.
    const TActions told = hub.Received(1, acceptance);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], (TVoiceRelayHub::TAction{2, acceptance, false}));
    EXPECT_EQ(told[1].Conn, 2u);
    EXPECT_EQ(told[2].Conn, 1u);
    // Voice and keep-alives pass both ways from then on, long after the wait.
    Now += 130'000;
    EXPECT_TRUE(hub.Tick().empty());
    for (int n = 0; n < 3; ++n) {
        const TBytes up = Frame(40, uint8_t(n)), down = Frame(9, uint8_t(0x80 + n));
        EXPECT_EQ(hub.Received(1, up), (TActions{{2, up, false}}));
        EXPECT_EQ(hub.Received(2, down), (TActions{{1, down, false}}));
    }
}
