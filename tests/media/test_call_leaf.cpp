// The called side of a call on a fake path, the test player and a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <random>

#include "media/call_leaf.h"
#include "session/wire/message_codes.h"
#include "tests/media/tone.h"

namespace {

struct TLeafViewLog : TLeafView {
    std::vector<std::vector<std::string>> Lists;
    int Sounds = 0;
    int Lost = 0;
    void MembersChanged(const std::vector<std::string>& n) override { Lists.push_back(n); }
    void PlayHangupSound() override { ++Sounds; }
    void PeerLost() override { ++Lost; }
};

class CallLeaf : public ::testing::Test {
protected:
    TManualClock Clock;
    TTestWaveOut Player{Clock};
    IWaveOut* Out = &Player;  // the player the leaf gets
    TLeafViewLog View;
    TCallLeafConfig Config;
    std::vector<TBytes> Datagrams, RelayFrames, SessionFrames;
    bool RelayOk = true;
    std::unique_ptr<TCallLeaf> Leaf;
    TWav2Speex Encoder;
    uint16_t Seq = 0;

    void Make(bool overRelay) {
        Config.OwnSessionId = 4;
        Config.PeerId = 1;
        Config.Ids = {7, 9};
        for (int i = 0; i < 32; ++i)
            Config.Key[size_t(i)] = uint8_t(i * 3);
        Config.OverRelay = overRelay;
        Config.NameMap = {{"carol", "Aunt Carol"}};
        TCallLeafIo io;
        io.SendDatagram = [this](const std::string&, uint16_t, const TBytes& d) { Datagrams.push_back(d); };
        io.WriteRelay = [this](const TBytes& f) {
            RelayFrames.push_back(f);
            return RelayOk;
        };
        io.SendSessionFrame = [this](const TBytes& f) { SessionFrames.push_back(f); };
        Leaf = std::make_unique<TCallLeaf>(Config, io, View, *Out, Clock);
        Leaf->SetPeer("198.51.100.7", 40000);
        ASSERT_TRUE(Leaf->Begin());
        Encoder.Init(SpeexWideBand, 5, 1920);
    }
    void TearDown() override {
        if (Leaf)
            Leaf->End();
    }
    TBytes Seal(TBytes plain) {
        TVoiceCipher c(Config.Key.data(), Config.IV.data());
        c.Encrypt(plain.data(), plain.size());
        return plain;
    }
    void Datagram(const TBytes& plain) {
        const TBytes d = Seal(plain);
        Leaf->OnDatagram("198.51.100.7", 40000, d.data(), d.size());
    }
    void Relay(const TBytes& plain) {
        const TBytes d = Seal(plain);
        Leaf->RelayBody(d.data(), d.size());
    }
    TBytes VoicePlain(const std::vector<int16_t>& pcm) {
        uint8_t speex[2048];
        const int m = Encoder.EncodeTo(pcm.data(), speex, int(pcm.size() * 2));
        return BuildVoice(++Seq, false, Config.Ids, {speex, size_t(m)});
    }
    // Runs the leaf thread for ms milliseconds in 1-ms turns.
    void Run(int ms) {
        for (int i = 0; i < ms; ++i) {
            Leaf->Pass();
            Clock.Advance(1);
        }
    }
};

TEST_F(CallLeaf, TheCallersVoiceIsPlayedAfterAFadeIn) {
    Make(false);
    for (int t = 0; t < 20; ++t) {
        Datagram(VoicePlain(tone::Tone(700, 960, 8000, size_t(t) * 960)));
        Run(60);
    }
    ASSERT_GT(Player.Played.size(), 15000u);
    // The first frame after a dry player starts from silence.
    EXPECT_LT(std::abs(Player.Played[0]), 100);
    const auto& p = Player.Played;
    EXPECT_GT(tone::Goertzel(p.data() + 4000, p.size() - 4000, 700),
              50 * tone::Goertzel(p.data() + 4000, p.size() - 4000, 1500));
    // Every datagram moved the peer's endpoint and kept the watchdog quiet.
    EXPECT_FALSE(Leaf->Lost());
}

// The jitter queue under a talk spurt of 200 frames sent every 60 ms that reach the leaf
// steadily, with up to 30 ms of random delay each, or in bursts after stalls.
TEST_F(CallLeaf, TheQueueFollowsTheArrivalJitter) {
    struct TCase {
        const char* Name;
        std::function<int(int frame, std::mt19937&)> Delay;  // ms after the frame was sent
        double MaxQueueMs;      // before any arrival of the last quarter
        double MaxConcealedPct;
    } cases[] = {
        {"steady", [](int, std::mt19937&) { return 2; }, 8, 0},
        {"30 ms of jitter",
         [](int, std::mt19937& r) { return std::uniform_int_distribution<int>(0, 30)(r); }, 30 + 8 + 20, 2},
        // Every 100th frame stalls the path for 240 ms; the frames behind it come together.
        {"bursts", [](int f, std::mt19937&) { return f % 100 < 4 ? 240 - 60 * (f % 100) : 2; }, 8, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (Leaf)
            Leaf->End();
        Leaf.reset();  // before the next one takes the player's events
        Seq = 0;
        Make(false);
        std::mt19937 rng(7);
        constexpr int Frames = 200;
        std::vector<std::pair<int, TBytes>> due;  // ms from the start, datagram
        for (int f = 0; f < Frames; ++f)
            due.push_back({60 * f + c.Delay(f, rng), VoicePlain(tone::Tone(700, 960, 8000, size_t(f) * 960))});
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t next = 0;
        std::vector<double> before;  // the queue just before each arrival of the last quarter
        for (int ms = 0; next < due.size(); ++ms) {
            // One datagram per turn of the leaf, as the listener waits for its mailbox.
            do {
                if (next < due.size() && due[next].first <= ms) {
                    if (next >= due.size() * 3 / 4)
                        before.push_back(Leaf->PlayoutState().RemainingMs(Clock.Now()));
                    Datagram(due[next++].second);
                }
                Leaf->Pass();
            } while (next < due.size() && due[next].first <= ms);
            Clock.Advance(1);
        }
        const TVoicePlayout& p = Leaf->PlayoutState();
        EXPECT_EQ(p.Frames(), Frames);
        // A burst fills the queue for a moment; it has drained long before the last quarter.
        EXPECT_LE(*std::max_element(before.begin(), before.end()), c.MaxQueueMs);
        EXPECT_LE(100.0 * p.ConcealedBlocks() / 3 / Frames, c.MaxConcealedPct);
    }
}

TEST_F(CallLeaf, ATalkSpurtRunningDryIsConcealed) {
    Make(false);
    for (int t = 0; t < 8; ++t) {
        Datagram(VoicePlain(tone::Tone(700, 960, 8000, size_t(t) * 960)));
        Run(1);
    }
    // Eight frames played back to back; then the packets stop and the queue drains.
    const size_t before = Player.Played.size();
    // What was handed over (some frames shortened) plus at least three concealed 20-ms
    // blocks of 320 samples.
    const size_t handed = size_t(Leaf->Queued()) / 2 + before;
    Run(8 * 60 + 200);
    ASSERT_GE(Player.Played.size(), handed + 960);
    EXPECT_EQ((Player.Played.size() - handed) % 320, 0u);
}

TEST_F(CallLeaf, KeepAlivesCarryTheWantedQualityBothWays) {
    Make(false);
    // A keep-alive before the capture exists is kept and handed over later.
    Datagram(BuildKeepAlive(0x55, 12, Config.Ids, true));
    EXPECT_EQ(Leaf->CaptureQuality(), 10);
    EXPECT_TRUE(Leaf->RecordingPeer());
    Run(1002);
    ASSERT_EQ(Datagrams.size(), 1u);
    TBytes ka = Datagrams[0];
    TVoiceCipher c(Config.Key.data(), Config.IV.data());
    c.Decrypt(ka.data(), ka.size());
    TVoiceDatagram v;
    ASSERT_EQ(ParseVoiceDatagram(ka, Config.Ids, v), TDatagramError::None);
    EXPECT_EQ(v.Type, vpKeepAlive);
    EXPECT_EQ(v.WantQuality, 5);
}

TEST_F(CallLeaf, MemberListsUseAliasesAndAShorterOneSounds) {
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        View = {};
        Make(relay);
        auto send = [&](const std::vector<std::string>& names) {
            if (relay)
                Relay(BuildRelayMembers(Config.Ids, names));
            else
                Datagram(BuildHello(Config.Ids, names));
        };
        send({"alice", "Carol", "dave"});
        send({"alice", "dave"});
        send({"alice", "dave"});
        ASSERT_EQ(View.Lists.size(), 3u);
        EXPECT_EQ(View.Lists[0], (std::vector<std::string>{"alice", "Aunt Carol", "dave"}));
        EXPECT_EQ(View.Sounds, 1);
        Leaf->End();
    }
}

TEST_F(CallLeaf, ASilentPeerEndsTheCall) {
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay);
        View = {};
        SessionFrames.clear();
        Make(relay);
        // A relay keep-alive of 8 body bytes keeps the call but says nothing of recording.
        if (relay) {
            uint8_t r[5] = {1, 1, 1, 1, 1};
            TBytes ka = BuildRelayKeepAlive(Config.Ids, false, r, true);
            Relay(ka);
            ASSERT_TRUE(Leaf->RecordingPeer());
            ka.resize(8);
            Run(15 * 1001);
            Relay(ka);
            EXPECT_TRUE(Leaf->RecordingPeer());
        }
        Run(20 * 1001);
        EXPECT_FALSE(Leaf->Lost());
        Run(2 * 1001);
        EXPECT_TRUE(Leaf->Lost());
        EXPECT_EQ(View.Lost, 1);
        ASSERT_EQ(SessionFrames.size(), 1u);
        EXPECT_EQ(SessionFrames[0][0], mcCallHangup);
        Leaf->End();
    }
}

TEST_F(CallLeaf, AListenerNeverWaitsLongForTheLeaf) {
    Make(false);
    Datagram(VoicePlain(tone::Tone(700, 960, 8000)));  // fills the mailbox; the leaf sleeps
    for (bool stopping : {false, true}) {
        SCOPED_TRACE(stopping);
        const TBytes next = Seal(VoicePlain(tone::Tone(700, 960, 8000)));
        const auto t0 = std::chrono::steady_clock::now();
        auto listener = std::async(std::launch::async, [&] {
            Leaf->OnDatagram("198.51.100.7", 40000, next.data(), next.size());
        });
        if (stopping)
            Leaf->Stop();  // the call ends: a waiting listener returns at once
        ASSERT_EQ(listener.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    }
}

// The main window's hidden diagnostics: the payload's length while it is decoded and played,
// the listener's step, the bytes queued for playback.
TEST_F(CallLeaf, TheHiddenDiagnosticsFollowThePayloadAndTheQueue) {
    struct TWatchedPlayer : TTestWaveOut {
        using TTestWaveOut::TTestWaveOut;
        std::vector<int> LenAtPlay;
        bool Play(const void* data, int size) override {
            LenAtPlay.push_back(DiagDataLenPrepared);
            return TTestWaveOut::Play(data, size);
        }
    } watched{Clock};
    Out = &watched;
    Make(false);
    TBytes plain = VoicePlain(tone::Tone(700, 960, 8000));
    TVoiceDatagram v;
    EXPECT_EQ(ParseVoiceDatagram(plain, Config.Ids, v), TDatagramError::None);
    DiagUdpThreadStep = -1;
    DiagDataLenPrepared = -1;
    Datagram(plain);
    EXPECT_EQ(DiagUdpThreadStep, 0);     // the listener is done with it
    EXPECT_EQ(DiagDataLenPrepared, -1);  // the leaf has not taken it yet
    Leaf->Pass();
    EXPECT_FALSE(watched.LenAtPlay.empty());
    if (!watched.LenAtPlay.empty()) {
        EXPECT_EQ(watched.LenAtPlay.front(), int(v.Speex.size()));
    }
    EXPECT_EQ(DiagDataLenPrepared, 0);
    EXPECT_GT(DiagInBuffer, 0);
    EXPECT_EQ(DiagInBuffer, Leaf->Queued());
    Run(300);  // played out, the concealed blocks included
    EXPECT_EQ(DiagInBuffer, Leaf->Queued());
    Leaf->End();
    Leaf.reset();  // before the player goes
}

TEST_F(CallLeaf, DatagramsOfAnotherCallAreIgnored) {
    Make(false);
    TBytes other = BuildHello({7, 8}, {"mallory"});
    Datagram(other);
    const uint8_t tiny[4] = {};
    Leaf->OnDatagram("203.0.113.5", 1, tiny, sizeof tiny);
    EXPECT_TRUE(View.Lists.empty());
    EXPECT_EQ(Leaf->Peer(), (std::pair<std::string, uint16_t>{"198.51.100.7", 40000}));
}

}  // namespace
