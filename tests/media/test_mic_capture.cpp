#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "app/utils/gain_tables.h"
#include "media/mic_capture.h"
#include "tests/media/record_pcm.h"
#include "tests/media/tone.h"

namespace {

struct TBridgeLog : IBridgeInput {
    std::vector<std::vector<int16_t>> Frames;
    int Ticks = 0;
    void Deliver(const int16_t* s, int n) override { Frames.emplace_back(s, s + n); }
    void Tick() override { ++Ticks; }
};

int Peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s)
        p = std::max(p, std::abs(int(v)));
    return p;
}

// A microphone whose level the test sets; a 440 Hz tone of Amplitude, or silence.
struct TMic {
    double Amplitude = 0;
    long Pos = 0;
    void Fill(int16_t* s, int n) {
        for (int i = 0; i < n; ++i, ++Pos)
            s[i] = int16_t(Amplitude * std::sin(2 * 3.14159265358979 * 440 * double(Pos) / 16000));
    }
};

class MicCapture : public ::testing::Test {
protected:
    TManualClock Clock;
    TMic Mic;
    TTestWaveIn In{Clock, [this](int16_t* s, int n) { Mic.Fill(s, n); }};
    TBridgeLog Bridge;
    TMicCapOptions Options;

    void SetUp() override { Options.VadThreshold = 1000; }

    // Runs `frames` 60-ms frames through the capture.
    void Run(TMicCap& cap, int frames) {
        for (int i = 0; i < frames * 3; ++i) {
            Clock.Advance(20);
            cap.Service();
        }
    }
};

TEST_F(MicCapture, OneLoudFrameOpensASpurtWithItsHangOver) {
    Options.VoiceActivation = true;
    TMicCap cap(TMicCap::TMode::Bridge, In, Clock, Options, &Bridge);
    ASSERT_TRUE(cap.Begin());
    Run(cap, 5);
    ASSERT_EQ(Bridge.Ticks, 5);
    for (const auto& f : Bridge.Frames)
        EXPECT_TRUE(f.empty());  // silence: the bridge still ticks, with 0 samples
    Mic.Amplitude = 8000;
    Run(cap, 1);
    Mic.Amplitude = 0;
    const size_t loud = Bridge.Frames.size() - 1;
    ASSERT_EQ(Bridge.Frames[loud].size(), 960u);
    EXPECT_TRUE(cap.VoiceDetected());
    Run(cap, 40);
    // The level falls at the first quiet frame (or the next, when the denoiser carries the
    // tone's tail into it); voice holds while at most 1,300 ms have passed since then
    // (22 frames), the next frame fades out and the one after is the zero frame.
    size_t voiced = 0;
    for (size_t i = loud + 1; i < Bridge.Frames.size() && !Bridge.Frames[i].empty(); ++i)
        ++voiced;
    EXPECT_GE(voiced, 22u + 1u + 1u);
    EXPECT_LE(voiced, 22u + 1u + 1u + 1u);
    EXPECT_FALSE(cap.VoiceDetected());
    EXPECT_EQ(Bridge.Ticks, 46);
    // The frame after the spurt is the zero frame.
    EXPECT_EQ(Peak(Bridge.Frames[loud + voiced]), 0);
}

TEST_F(MicCapture, MuteInBridgeModeDeliversEmptyFrames) {
    for (bool va : {false, true}) {
        Options.VoiceActivation = va;
        TBridgeLog log;
        TMicCap cap(TMicCap::TMode::Bridge, In, Clock, Options, &log);
        ASSERT_TRUE(cap.Begin());
        Mic.Amplitude = 8000;
        Run(cap, 3);
        EXPECT_EQ(log.Frames.back().size(), 960u) << va;
        cap.SetMuted(true);
        Run(cap, 3);  // with voice activation: fade-out frame, zero frame, then nothing
        EXPECT_TRUE(log.Frames.back().empty()) << va;
        EXPECT_EQ(log.Ticks, 6);
        cap.End();
    }
}

TEST_F(MicCapture, InputGainWhileSpeaking) {
    Options.VoiceActivation = false;
    Mic.Amplitude = 4000;
    TBridgeLog plain;
    {
        TMicCap cap(TMicCap::TMode::Bridge, In, Clock, Options, &plain);
        ASSERT_TRUE(cap.Begin());
        Run(cap, 10);
    }
    BuildInputGainTable(2.0);
    Options.InputLevel = Options.MicLevelOn = true;
    Options.MicLevel = 50;
    Mic.Pos = 0;
    TBridgeLog gained;
    {
        TMicCap cap(TMicCap::TMode::Bridge, In, Clock, Options, &gained);
        ASSERT_TRUE(cap.Begin());
        Run(cap, 10);
    }
    ASSERT_EQ(plain.Frames.size(), gained.Frames.size());
    const double ratio = double(Peak(gained.Frames.back())) / Peak(plain.Frames.back());
    EXPECT_NEAR(ratio, 2.0, 0.1);
    BuildInputGainTable(1.0);
}

TEST(MicFades, ClampAndShape) {
    std::vector<int16_t> full(960, 32767);
    FadeIn(full.data(), 960);
    EXPECT_EQ(full[0], 34);  // 32767 × 1 / 959
    EXPECT_EQ(full[958], 32767);
    EXPECT_EQ(full[959], 32767);  // would be 32801: clamped, not wrapped
    std::vector<int16_t> low(960, -32768);
    FadeOut(low.data(), 960);
    EXPECT_EQ(low[0], -32768);    // sample 0 keeps its value
    EXPECT_EQ(low[1], -32768);    // × 960/959, clamped
    EXPECT_EQ(low[959], -68);     // × 2/959 toward zero
    std::vector<int16_t> a = {32000, -32000, 5}, b = {1000, -1000, -5};
    MixSaturating(a.data(), b.data(), 3);
    EXPECT_EQ(a, (std::vector<int16_t>{32767, -32768, 0}));
}

// Leaf mode: every datagram decrypted and read back.
struct TLeafLog {
    std::vector<TVoiceDatagram> Datagrams;
    std::vector<TBytes> Raw;
    std::vector<TRelayBody> Relay;
    std::vector<TBytes> RelayRaw;
};

TLeafPath MakeLeaf(TLeafLog& log, bool relay) {
    TLeafPath p;
    p.Ids = {7, 9};
    for (int i = 0; i < 32; ++i)
        p.Key[size_t(i)] = uint8_t(i * 3);
    for (int i = 0; i < 16; ++i)
        p.IV[size_t(i)] = uint8_t(200 - i);
    p.OverRelay = relay;
    auto key = p.Key;
    auto iv = p.IV;
    p.SendDatagram = [&log, key, iv](const TBytes& d) {
        TVoiceCipher c(key.data(), iv.data());
        log.Raw.push_back(d);
        TBytes& plain = log.Raw.back();
        c.Decrypt(plain.data(), plain.size());
        TVoiceDatagram out;
        EXPECT_EQ(ParseVoiceDatagram(plain, {7, 9}, out), TDatagramError::None);
        log.Datagrams.push_back(out);
    };
    p.WriteRelay = [&log, key, iv](const TBytes& f) {
        TVoiceCipher c(key.data(), iv.data());
        EXPECT_EQ(size_t(f[0] | (f[1] << 8)), f.size() - 2);
        log.RelayRaw.emplace_back(f.begin() + 2, f.end());
        TBytes& body = log.RelayRaw.back();
        c.Decrypt(body.data(), body.size());
        TRelayBody r;
        EXPECT_EQ(ParseRelayBody(body, {7, 9}, r), TRelayError::None);
        log.Relay.push_back(r);
        return true;
    };
    return p;
}

TEST_F(MicCapture, MuteEndsALeafSpurtWithFadeAndSpurtEnd) {
    Options.VoiceActivation = true;
    TLeafLog log;
    TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, MakeLeaf(log, false));
    ASSERT_TRUE(cap.Begin());
    Run(cap, 3);
    EXPECT_TRUE(log.Datagrams.empty());  // nothing inside a silence
    Mic.Amplitude = 8000;
    Run(cap, 4);
    ASSERT_FALSE(log.Datagrams.empty());
    const size_t talking = log.Datagrams.size();
    cap.SetMuted(true);
    Run(cap, 5);
    ASSERT_EQ(log.Datagrams.size(), talking + 2);
    EXPECT_EQ(log.Datagrams[talking].Type, vpVoice);       // the faded-out frame
    EXPECT_EQ(log.Datagrams[talking + 1].Type, vpSpurtEnd);  // the silent closing frame
    EXPECT_GT(log.Datagrams[talking + 1].Speex.size(), 0u);
    for (size_t i = 0; i < log.Datagrams.size(); ++i) {
        EXPECT_EQ(log.Datagrams[i].Seq, i + 1);  // one counter, from 1
        EXPECT_GT(log.Datagrams[i].Speex.size(), 20u);
    }
}

TEST_F(MicCapture, LeafDuplicatesByWantedQuality) {
    Options.VoiceActivation = false;
    Mic.Amplitude = 3000;
    TLeafLog log;
    TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, MakeLeaf(log, false));
    ASSERT_TRUE(cap.Begin());
    cap.SetWantQuality(1);
    Run(cap, 4);
    EXPECT_EQ(log.Datagrams.size(), 8u);  // every frame twice
    EXPECT_EQ(cap.AppliedQualityNow(), 1);
    log = {};
    cap.SetWantQuality(3);
    Run(cap, 4);  // seq 5..8: only 8 is divisible by 4
    EXPECT_EQ(log.Datagrams.size(), 5u);
}

TEST_F(MicCapture, RelayedLeafClosesASpurtWithType15) {
    Options.VoiceActivation = true;
    TLeafLog log;
    TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, MakeLeaf(log, true));
    ASSERT_TRUE(cap.Begin());
    Mic.Amplitude = 8000;
    Run(cap, 2);
    cap.SetMuted(true);
    Run(cap, 3);
    ASSERT_GE(log.Relay.size(), 3u);
    EXPECT_TRUE(log.Datagrams.empty());
    for (const TRelayBody& r : log.Relay)
        EXPECT_EQ(r.Type, vrVoice);
}

TEST_F(MicCapture, RelayWriteFailureTerminates) {
    Options.VoiceActivation = false;
    Mic.Amplitude = 3000;
    TLeafLog log;
    TLeafPath leaf = MakeLeaf(log, true);
    leaf.WriteRelay = [](const TBytes&) { return false; };
    TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, leaf);
    ASSERT_TRUE(cap.Begin());
    Run(cap, 1);
    EXPECT_TRUE(cap.IsTerminated());
}

TEST_F(MicCapture, NoMicrophoneIsReported) {
    In.FailOpen = true;
    bool reported = false;
    TMicCap cap(TMicCap::TMode::Bridge, In, Clock, Options, &Bridge);
    cap.OnCaptureFailed = [&] { reported = true; };
    EXPECT_FALSE(cap.Begin());
    EXPECT_TRUE(reported);
    EXPECT_TRUE(cap.CaptureFailed());
    cap.Service();  // harmless
}

TEST_F(MicCapture, CalledSideRecordHasOneFramePerCapturedFrame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.vcx"));
    Options.VoiceActivation = true;
    TLeafLog log;
    TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, MakeLeaf(log, false));
    ASSERT_TRUE(cap.Begin());
    ASSERT_TRUE(cap.StartRecording(path, QByteArray()));
    EXPECT_FALSE(cap.StartRecording(path, QByteArray()));  // one at a time
    Run(cap, 3);  // silence: empty frames
    Mic.Amplitude = 8000;
    // The leaf's played audio: a long stretch of 200 ms (it waits for the next frames).
    std::vector<int16_t> played(3200, 1000);
    cap.RecordFrame(2, played.data(), int(played.size()) * 2);
    Run(cap, 2);
    cap.StopRecording();
    cap.Service();
    EXPECT_FALSE(cap.Recording());
    cap.End();

    TCallRecordReader r;
    ASSERT_EQ(r.Open(path), TCallRecordReader::TOpen::Plain);
    // 3 silent + first loud frame (own 960 with the first 960 played) + 1 (with the next).
    ASSERT_EQ(r.BuildIndex(), 5);
    std::vector<uint8_t> payload;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.ReadFrame(payload));
        EXPECT_TRUE(payload.empty()) << i;
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(r.ReadFrame(payload));
        EXPECT_FALSE(payload.empty()) << i;
    }
}

// What the leaf played comes at its own pace; the record keeps the capture's: one 60-ms frame
// per captured frame, the played sound mixed in as it came.
TEST_F(MicCapture, TheCalledSidesRecordRunsAsLongAsTheCapture) {
    struct TCase {
        const char* Name;
        bool Talking;  // else voice activation with a quiet microphone: no own sound
        std::vector<std::vector<int>> Played;  // blocks the leaf plays before each frame, cycled
        QByteArray Password;
    };
    const TCase cases[] = {
        {"steady", true, {{960}}, {}},
        {"bunched in pairs", true, {{960, 960}, {}}, {}},
        {"late, then two at once", false, {{960}, {960}, {}, {960, 960}}, {}},
        {"three at once", false, {{960, 960, 960}, {}, {}}, {}},
        {"shortened and concealed blocks", true, {{640}, {320, 320, 640}, {960}, {320}}, {}},
        {"the largest block now and then", false, {{8188}, {}, {}, {}, {}, {}, {}, {}, {}}, "pw"},
        {"nothing played", true, {{}}, {}},
        {"nothing at all", false, {{}}, {}},
    };
    constexpr int Steps = 45;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.vcx"));
        Options.VoiceActivation = !c.Talking;
        Mic.Amplitude = c.Talking ? 6000 : 0;
        TLeafLog log;
        TMicCap cap(TMicCap::TMode::Leaf, In, Clock, Options, nullptr, MakeLeaf(log, false));
        ASSERT_TRUE(cap.Begin());
        ASSERT_TRUE(cap.StartRecording(path, c.Password));
        size_t at = 0;
        bool played = false;
        for (int t = 0; t < Steps; ++t) {
            for (int n : c.Played[size_t(t) % c.Played.size()]) {
                const std::vector<int16_t> block = tone::Tone(1009, size_t(n), 5000, at);
                at += size_t(n);
                cap.RecordFrame(2, block.data(), n * 2);
                played = true;
            }
            Run(cap, 1);
        }
        cap.StopRecording();
        cap.Service();
        cap.End();

        TCallRecordReader r;
        ASSERT_EQ(r.Open(path), c.Password.isEmpty() ? TCallRecordReader::TOpen::Plain
                                                     : TCallRecordReader::TOpen::Encrypted);
        if (!c.Password.isEmpty()) {
            ASSERT_TRUE(r.TryPassword(c.Password));
        }
        ASSERT_EQ(r.BuildIndex(), Steps);
        const std::vector<int16_t> pcm = RecordPcm(r);
        ASSERT_EQ(pcm.size(), size_t(Steps) * 960);
        // What was played and what was said are heard; what was not stays far below.
        auto level = [&](double hz) { return tone::Goertzel(pcm.data(), pcm.size(), hz); };
        const double off = level(2377) + 1, loudest = std::max(level(440), level(1009));
        for (auto [hz, in] : {std::pair{1009.0, played}, {440.0, c.Talking}}) {
            if (in) {
                EXPECT_GT(level(hz), 100 * off) << hz;
            } else {
                EXPECT_LE(level(hz), loudest / 100) << hz;
            }
        }
        if (!played && !c.Talking) {
            EXPECT_EQ(Peak(pcm), 0);
        }
    }
}

}  // namespace

namespace {

double ToneEnergy(const std::vector<int16_t>& s, double hz) {
    const double w = 2 * 3.14159265358979 * hz / 16000.0, coeff = 2 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (int16_t v : s) {
        const double q0 = coeff * q1 - q2 + v;
        q2 = q1;
        q1 = q0;
    }
    return (q1 * q1 + q2 * q2 - coeff * q1 * q2) / double(s.size());
}

// Six seconds of a bridge-mode capture of In with Ref as the echo reference: the last 30
// frames it handed the bridge (0.6 s), or nothing when the capture did not begin.
std::vector<int16_t> CapturedTail(TManualClock& Clock, TTestWaveIn& In, TEchoReference& Ref, bool Cancel) {
    TMicCapOptions o;
    o.EchoCancel = Cancel;
    o.VoiceActivation = false;
    TBridgeLog log;
    TMicCap cap(TMicCap::TMode::Bridge, In, Clock, o, &log);
    cap.SetEchoReference(&Ref);
    if (!cap.Begin())
        return {};
    for (int i = 0; i < 300; ++i) {
        Clock.Advance(20);
        cap.Service();
    }
    std::vector<int16_t> tail;
    for (size_t f = log.Frames.size() - 30; f < log.Frames.size(); ++f)
        tail.insert(tail.end(), log.Frames[f].begin(), log.Frames[f].end());
    return tail;
}

// The loudspeaker plays a tone; the microphone hears half of it. With echo cancelling on and
// a fresh reference the bridge gets far less of the tone; a stale reference is not used.
double EchoLeft(bool cancel, uint32_t referenceAge) {
    TManualClock clock;
    TEchoReference ref;
    long pos = 0;
    TTestWaveIn in(clock, [&](int16_t* s, int n) {
        std::vector<int16_t> played(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i, ++pos) {
            played[size_t(i)] = int16_t(12000 * std::sin(2 * 3.14159265358979 * 700 * double(pos) / 16000));
            s[i] = int16_t(played[size_t(i)] / 2);
        }
        ref.Store(played.data(), n * 2, clock.Now() - referenceAge);
    });
    const std::vector<int16_t> tail = CapturedTail(clock, in, ref, cancel);
    return tail.empty() ? -1 : ToneEnergy(tail, 700);
}

TEST(MicEcho, CancelsThePlayedSignalWhileTheReferenceIsFresh) {
    const double plain = EchoLeft(false, 0);
    ASSERT_GT(plain, 0);
    EXPECT_LT(EchoLeft(true, 0), plain * 0.1);
    EXPECT_GT(EchoLeft(true, 201), plain * 0.5);  // older than 200 ms: not used
}

// The played events come on another thread, as the scheduler lets them: each 20-ms take
// of the capture must get every played sample once, oldest first, silence only when
// nothing is waiting; a stalled capture keeps only the newest 200 ms.
TEST(MicEcho, ReferenceHandsOverEachPlayedSampleOnceAndInOrder) {
    struct TCase {
        const char* Name;
        std::vector<int> Played;  // samples played before each take, cycled
        int Takes;
        int Stalled;  // samples played before the first take
        int Dropped;  // the oldest, beyond 200 ms
    };
    const TCase cases[] = {
        {"steady", {320}, 50, 0, 0},
        {"bursts", {960, 0, 0}, 60, 0, 0},
        {"late", {0, 0, 960}, 60, 0, 0},
        {"doubled", {640, 0}, 50, 0, 0},
        {"uneven", {640, 0, 320, 960, 0, 0}, 60, 0, 0},
        {"long blocks", {1920, 0, 0, 0, 0, 0}, 60, 0, 0},
        {"none", {0}, 20, 0, 0},
        // 400 ms wait, the next block comes before the first take: 200 ms + 20 ms go
        {"stalled capture", {320}, 40, 320 * 20, 320 * 10 + 320},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEchoReference ref;
        int16_t next = 1;
        auto play = [&](int n) {
            std::vector<int16_t> b(static_cast<size_t>(n));
            for (int16_t& v : b)
                v = next++;
            ref.Store(b.data(), n * 2, 0);
        };
        play(c.Stalled);
        const int played = c.Stalled + [&] {
            int t = 0;
            for (int i = 0; i < c.Takes; ++i)
                t += c.Played[size_t(i) % c.Played.size()];
            return t;
        }();
        std::vector<int16_t> got;
        int16_t out[MicBlockBytes / 2];
        for (int i = 0; i < c.Takes + TEchoReference::MaxSamples / 320; ++i) {
            if (i < c.Takes)
                play(c.Played[size_t(i) % c.Played.size()]);
            ref.Take(out, MicBlockBytes / 2);
            for (int k = 0; k < MicBlockBytes / 2; ++k) {
                if (out[k] != 0) {
                    got.push_back(out[k]);
                } else {
                    // silence only when nothing was waiting: the rest of this take is silent
                    for (int r = k; r < MicBlockBytes / 2; ++r)
                        ASSERT_EQ(out[r], 0) << "take " << i;
                    break;
                }
            }
        }
        const int kept = played - c.Dropped;
        ASSERT_EQ(int(got.size()), kept);
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], int16_t(played - kept + 1 + int(k))) << "sample " << k;
    }
}

// The microphone hears the caller (440 Hz) and half of the far end's tone (700 Hz) from
// the loudspeaker; the player's events come in uneven bursts, ahead of the microphone. The
// far end's tone must not come back in what is sent.
TEST(MicEcho, BurstyPlayedEventsStillCancelTheFarEnd) {
    auto run = [](bool cancel) {
        TManualClock clock;
        TEchoReference ref;
        long micPos = 0, playPos = 0;
        const double pi = 3.14159265358979;
        auto farEnd = [&](long i) { return int16_t(12000 * std::sin(2 * pi * 700 * double(i) / 16000)); };
        auto playBlocks = [&](int blocks) {
            std::vector<int16_t> b(static_cast<size_t>(blocks) * 320);
            for (int16_t& v : b)
                v = farEnd(playPos++);
            ref.Store(b.data(), int(b.size()) * 2, clock.Now());
        };
        const int pattern[] = {2, 0, 1, 3, 0, 0};
        int tick = 0;
        playBlocks(2);  // the player's first blocks went out before the microphone's
        TTestWaveIn in(clock, [&](int16_t* s, int n) {
            playBlocks(pattern[tick++ % 6]);
            for (int i = 0; i < n; ++i, ++micPos)
                s[i] = int16_t(farEnd(micPos) / 2 + 3000 * std::sin(2 * pi * 440 * double(micPos) / 16000));
        });
        const std::vector<int16_t> tail = CapturedTail(clock, in, ref, cancel);
        EXPECT_FALSE(tail.empty());
        return std::pair{ToneEnergy(tail, 700), ToneEnergy(tail, 440)};
    };
    const double plainFar = run(false).first;
    const auto [far, own] = run(true);
    ASSERT_GT(plainFar, 0);
    EXPECT_LT(far, plainFar * 0.001);
    EXPECT_LT(far, own * 0.05);  // the caller stays well above what is left of the far end
}

}  // namespace
