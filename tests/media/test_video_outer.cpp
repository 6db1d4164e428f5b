// Two video engines over real UDP sockets on loopback, with the synthetic camera and the test
// sound devices: each side decodes the other's moving picture and hears its tone; the
// teardown never blocks the caller. One engine's sound against a scripted peer on the
// engine's own clock: what is heard, when and how long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <thread>

#include "app/utils/gain_tables.h"
#include "media/udp_endpoint.h"
#include "media/video_outer.h"
#include "tests/media/tone.h"

namespace {

using namespace std::chrono_literals;

struct TCallSide {
    TUdpEndpoint Socket;
    std::shared_ptr<TFrameSlot> Camera = std::make_shared<TFrameSlot>();
    std::shared_ptr<TPeerPicture> Peer = std::make_shared<TPeerPicture>();
    std::unique_ptr<TVideoOuter> Engine;
    TTestWaveOut* Out = nullptr;
    std::atomic<int> Ended{-1};
    std::atomic<int> PeerWidth{0};
    double Hz = 0;

    IMediaClock* Clock = nullptr;  // the program's clock unless set

    // The engine's host: the side's socket, test devices with the side's tone, what it was told.
    struct THost : TVideoOuterHost {
        explicit THost(TCallSide& s) : S(s) {}
        void SendDatagram(const TPeerEndpoint& to, const uint8_t* p, size_t n) override {
            S.Socket.SendTo(to.Host, to.Port, p, n);
        }
        std::unique_ptr<IWaveOut> MakeWaveOut() override {
            auto o = std::make_unique<TTestWaveOut>(S.Clock ? *S.Clock : SystemMediaClock());
            S.Out = o.get();
            return o;
        }
        std::unique_ptr<IWaveIn> MakeWaveIn() override {
            auto pos = std::make_shared<size_t>(0);
            const double hz = S.Hz;
            return std::unique_ptr<IWaveIn>(new TTestWaveIn(SystemMediaClock(), [hz, pos](int16_t* s, int n) {
                const auto t = tone::Tone(hz, size_t(n), 8000, *pos);
                std::copy(t.begin(), t.end(), s);
                *pos += size_t(n);
            }));
        }
        void PeerHeader(int w, int, uint8_t, bool) override { S.PeerWidth = w; }
        void Ended(TVideoLinkEnd e) override { S.Ended = int(e); }
        TCallSide& S;
    };

    void Create(uint16_t peerPort, double hz, TCameraFormat fmt, bool noVideo = false) {
        Hz = hz;
        TVideoOuterConfig c;
        for (int i = 0; i < 32; ++i)
            c.Key[i] = uint8_t(i * 7);
        c.Ids = {0x31, 0x42};
        c.Peer = {"127.0.0.1", peerPort};
        c.EncWidth = fmt.Width;
        c.EncHeight = fmt.Height;
        c.CaptureFormat = fmt.Format;
        c.NoOwnVideo = noVideo;
        c.Kbps = 40;
        c.EchoCancel = hz < 500;  // one side runs the echo canceller
        TVideoOuterDeps d;
        d.Host = std::make_shared<THost>(*this);
        d.Clock = Clock;
        d.Camera = Camera;
        d.PeerPicture = Peer;
        Engine = std::make_unique<TVideoOuter>(c, std::move(d));
        Socket.Start([this](const uint8_t* p, size_t n, const std::string& h, uint16_t port) {
            Engine->Received(p, n, h, port);
        });
    }
};

template <class F>
bool WaitFor(F ok, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Mean difference between the shown picture and the synthetic frame n that fits best.
double BestMatch(const std::vector<uint8_t>& shown, const TCameraFormat& f, uint64_t* frame) {
    double best = 1e9;
    std::vector<uint8_t> sent, rgb;
    for (uint64_t n = 0; n < 64; ++n) {
        SyntheticPicture({f.Width, f.Height, CameraRGB24, 12}, n, rgb);
        double e = 0;
        for (size_t i = 0; i < rgb.size(); i += 7)
            e += std::abs(int(rgb[i]) - int(shown[i]));
        e /= double(rgb.size() / 7);
        if (e < best) {
            best = e;
            *frame = n;
        }
    }
    return best;
}

TEST(VideoOuter, TwoEnginesSeeAndHearEachOther) {
    TCallSide a, b;
    ASSERT_TRUE(a.Socket.Bind("127.0.0.1", 0));
    ASSERT_TRUE(b.Socket.Bind("127.0.0.1", 0));
    const TCameraFormat fa{320, 240, CameraRGB24, 12}, fb{176, 144, CameraRGB32, 12};
    a.Create(b.Socket.LocalPort(), 440, fa);
    b.Create(a.Socket.LocalPort(), 1000, fb);
    std::atomic<bool> moving{true};
    std::thread camera([&] {
        std::vector<uint8_t> pa, pb;
        for (uint64_t n = 0; moving; ++n, std::this_thread::sleep_for(40ms)) {
            SyntheticPicture(fa, n % 64, pa);
            SyntheticPicture(fb, n % 64, pb);
            a.Camera->Write(pa.data(), pa.size(), fa);
            b.Camera->Write(pb.data(), pb.size(), fb);
        }
    });
    a.Engine->Start();
    b.Engine->Start();
    ASSERT_TRUE(WaitFor([&] { return a.PeerWidth == 176 && b.PeerWidth == 320; }, 10s));

    // Each side's decoded picture comes to match the other's pattern, and it moves.
    std::set<uint64_t> framesA, framesB;
    const bool seen = WaitFor([&] {
        std::vector<uint8_t> pic;
        int w = 0, h = 0;
        uint64_t n = 0;
        if (a.Peer->Read(pic, w, h) && BestMatch(pic, fb, &n) < 10)
            framesA.insert(n);
        if (b.Peer->Read(pic, w, h) && BestMatch(pic, fa, &n) < 10)
            framesB.insert(n);
        return framesA.size() >= 3 && framesB.size() >= 3;
    }, 15s);
    EXPECT_TRUE(seen) << framesA.size() << " " << framesB.size();
    std::this_thread::sleep_for(2s);  // sound enough to be measured
    moving = false;
    camera.join();

    // Stopping returns at once; the release joins elsewhere.
    const auto t0 = std::chrono::steady_clock::now();
    a.Engine->RequestStop();
    b.Engine->RequestStop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);
    a.Engine->Join();
    b.Engine->Join();
    EXPECT_EQ(a.Ended, int(TVideoLinkEnd::Stopped));
    // Each heard the other's tone.
    for (TCallSide* s : {&a, &b}) {
        ASSERT_NE(s->Out, nullptr);
        const auto& played = s->Out->Played;
        ASSERT_GT(played.size(), 16000u);
        const double other = s == &a ? 1000 : 440, own = s == &a ? 440 : 1000;
        const int16_t* tail = played.data() + played.size() - 8000;
        EXPECT_GT(tone::Goertzel(tail, 8000, other), 20 * tone::Goertzel(tail, 8000, own));
    }
    a.Socket.Close();
    b.Socket.Close();
}

TEST(VideoOuter, UnansweredSetupReleasesWithoutBlocking) {
    TCallSide a;
    TUdpEndpoint silent;
    ASSERT_TRUE(a.Socket.Bind("127.0.0.1", 0));
    ASSERT_TRUE(silent.Bind("127.0.0.1", 0));
    a.Create(silent.LocalPort(), 440, {160, 128, CameraYUY2, 12});
    a.Engine->Start();
    ASSERT_TRUE(WaitFor([&] { return a.Engine->Ready(); }, 5s));
    std::atomic<bool> done{false};
    const auto t0 = std::chrono::steady_clock::now();
    TVideofreer::Release(std::move(a.Engine), [&] { done = true; });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);
    TVideofreer::WaitAll();
    EXPECT_TRUE(done);
    EXPECT_EQ(a.Ended, int(TVideoLinkEnd::Stopped));
    a.Socket.Close();
}

TEST(VideoOuter, HeadersNotExchangedIn60SecondsEndTheCall) {
    // The engine's own clock: each of its 30-ms waits moves the time, so a minute passes fast.
    TManualClock clock;
    TCallSide a;
    a.Clock = &clock;
    TUdpEndpoint silent;
    ASSERT_TRUE(a.Socket.Bind("127.0.0.1", 0));
    ASSERT_TRUE(silent.Bind("127.0.0.1", 0));
    a.Create(silent.LocalPort(), 440, {160, 128, CameraYUY2, 12});
    a.Engine->Start();
    ASSERT_TRUE(WaitFor([&] { return a.Engine->Finished(); }, 20s));
    EXPECT_EQ(a.Ended, int(TVideoLinkEnd::SetupFailed));
    EXPECT_GT(clock.Ms, 1000u + 60000u);
    EXPECT_LT(clock.Ms, 1000u + 60000u + 100u);
    a.Engine->Join();
    a.Socket.Close();
}

// ---- the sound of one engine against a scripted peer ----

// The engine's clock: every millisecond of its sleeps runs the network's script first.
class TScriptClock : public IMediaClock {
public:
    uint32_t Now() override { return Ms; }
    void Sleep(int ms) override {
        for (int i = 0; i < ms; ++i) {
            ++Ms;
            if (Step)
                Step(Ms);
        }
    }
    std::atomic<uint32_t> Ms{1000};
    std::function<void(uint32_t)> Step;
};

// A sound device that keeps when each block sounded: a block sounds from its hand-over or the
// end of the one before. Its completion is reported `Early` ms before it has sounded (what a
// sound server has taken counts as played), and only every `Period` ms.
class TTimedWaveOut : public IWaveOut {
public:
    TTimedWaveOut(IMediaClock& clock, int early, int period) : Clock(clock), Early(early), Period(period) {}
    bool Open(const TWaveFormat& f) override { return Opened = f == VoiceWaveFormat; }
    bool Play(const void* data, int size) override {
        if (!Opened || size < 2 || !data)
            return false;
        const double start = std::max(double(Clock.Now()), End);
        TBlock b{start, std::vector<int16_t>(size_t(size) / 2)};
        std::memcpy(b.Pcm.data(), data, b.Pcm.size() * 2);
        End = start + double(b.Pcm.size()) / 16.0;
        Pending.push_back(b);
        Sounded.push_back(std::move(b));
        return true;
    }
    void Reset() override {
        std::deque<TBlock> back;
        back.swap(Pending);
        for (const TBlock& b : back)
            Report(b);
    }
    void Close() override { Opened = false; }
    bool IsOpen() const override { return Opened; }
    void Pump() override {
        const uint32_t now = Clock.Now();
        if (Period > 0 && now - LastReport < uint32_t(Period))
            return;
        LastReport = now;
        while (!Pending.empty() &&
               Pending.front().Start + double(Pending.front().Pcm.size()) / 16.0 <= double(now) + Early) {
            const TBlock b = std::move(Pending.front());
            Pending.pop_front();
            Report(b);
        }
    }

    struct TBlock {
        double Start;  // ms of the clock
        std::vector<int16_t> Pcm;
    };
    std::vector<TBlock> Sounded;

private:
    void Report(const TBlock& b) {
        if (OnBufferPlayed)
            OnBufferPlayed(reinterpret_cast<const uint8_t*>(b.Pcm.data()), int(b.Pcm.size() * 2));
    }
    IMediaClock& Clock;
    const int Early, Period;
    bool Opened = false;
    double End = 0;
    uint32_t LastReport = 0;
    std::deque<TBlock> Pending;
};

// A burst heard by the device: when it began to sound and for how long (ms of the clock).
struct TBurst {
    double Start = 0, Length = 0;
};

// The bursts in what the device sounded from `from` on: 5-ms windows louder than `level`,
// a burst ending at 60 ms of quiet.
std::vector<TBurst> HeardBursts(const std::vector<TTimedWaveOut::TBlock>& blocks, double from, double level) {
    std::vector<int16_t> heard;
    for (const auto& b : blocks) {
        if (b.Start < from)
            continue;
        const size_t at = size_t(std::lround((b.Start - from) * 16));
        if (heard.size() < at + b.Pcm.size())
            heard.resize(at + b.Pcm.size());
        std::copy(b.Pcm.begin(), b.Pcm.end(), heard.begin() + ptrdiff_t(at));
    }
    std::vector<TBurst> bursts;
    double loudEnd = -1e9;
    for (size_t w = 0; w + 80 <= heard.size(); w += 80) {
        double e = 0;
        for (size_t i = w; i < w + 80; ++i)
            e += double(heard[i]) * heard[i];
        const double t = from + double(w) / 16;
        if (std::sqrt(e / 80) < level)
            continue;
        if (t - loudEnd > 60)
            bursts.push_back({t, 0});
        loudEnd = t + 5;
        bursts.back().Length = loudEnd - bursts.back().Start;
    }
    return bursts;
}

// The peer's microphone speaks 500-ms bursts of a tone, one every 1,200 ms after 400 ms of
// quiet, in media packets of 80 ms; each packet reaches the engine `Delay` ms after it was
// sent (below 0: lost). The engine's device reports its completions as the case says.
struct TSoundCase {
    const char* Name;
    std::function<int(int packet, std::mt19937&)> Delay;
    int Early = 0, Period = 0;  // the device's reports
    bool Gain = false;          // the sound through the output gain
    double MaxLatencyMs;        // from the mouth to the ear, the 80-ms packet included
};

struct TSoundRun {
    std::vector<double> Mouth;  // each burst's onset at the peer's microphone
    std::vector<TBurst> Heard;
    double Power = 0;  // of the tone in all that sounded
};

TSoundRun RunSound(const TSoundCase& c, int bursts) {
    constexpr int PacketMs = 80, PeriodMs = 1200, BurstAt = 400, BurstMs = 500;
    TScriptClock clock;
    TSoundRun run;
    TTimedWaveOut* out = nullptr;
    std::unique_ptr<TVideoOuter> engine;
    std::mt19937 rng(11);

    // The peer: its protocol engine, its Speex encoder, and the path to our engine.
    std::vector<std::pair<uint32_t, TBytes>> toEngine;  // due time, datagram
    std::vector<TBytes> toPeer;
    uint32_t sentAt = 0;
    TVideoLinkEvents ev;
    ev.Send = [&](const uint8_t* d, size_t n, const TPeerEndpoint&) {
        toEngine.push_back({sentAt, TBytes(d, d + n)});
    };
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = uint8_t(i * 7);
    const uint8_t iv[16] = {};
    const TCallIds ids{0x31, 0x42};
    TVideoLink peer(key, iv, ids, ev);
    TWav2Speex speex;
    speex.Init(SpeexWideBand, 4, 0);

    struct THost : TVideoOuterHost {
        void SendDatagram(const TPeerEndpoint&, const uint8_t* p, size_t n) override { ToPeer->emplace_back(p, p + n); }
        std::unique_ptr<IWaveIn> MakeWaveIn() override { return std::make_unique<TTestWaveIn>(*Clock); }
        std::unique_ptr<IWaveOut> MakeWaveOut() override {
            auto o = std::make_unique<TTimedWaveOut>(*Clock, Early, Period);
            *Out = o.get();
            return o;
        }
        void PeerHeader(int, int, uint8_t, bool) override {}
        void Ended(TVideoLinkEnd) override {}
        std::vector<TBytes>* ToPeer;
        IMediaClock* Clock;
        TTimedWaveOut** Out;
        int Early, Period;
    };
    auto host = std::make_shared<THost>();
    host->ToPeer = &toPeer;
    host->Clock = &clock;
    host->Out = &out;
    host->Early = c.Early;
    host->Period = c.Period;

    // Everything below runs on the engine's thread, inside its sleeps.
    uint32_t mediaFrom = 0;  // when the peer's first packet goes out
    int packet = 0;
    const int packets = bursts * PeriodMs / PacketMs;
    clock.Step = [&](uint32_t now) {
        std::vector<TBytes> in;
        in.swap(toPeer);
        sentAt = now + 2;
        for (TBytes& d : in)
            peer.Received(d.data(), d.size(), {"127.0.0.1", 5000}, now);
        if (mediaFrom == 0 && peer.State() == TVideoLinkState::Running && engine->LinkState() == TVideoLinkState::Running)
            mediaFrom = now + 500;
        if (mediaFrom != 0 && packet < packets && now >= mediaFrom + uint32_t(packet * PacketMs)) {
            // The packet holds the 80 ms the microphone took before it was sent.
            std::vector<int16_t> pcm(1280, 0);
            for (int i = 0; i < 1280; ++i) {
                const int ms = (packet * PacketMs + i / 16) % PeriodMs;
                if (ms >= BurstAt && ms < BurstAt + BurstMs)
                    pcm[size_t(i)] = int16_t(8000 * std::sin(2 * tone::kPi * 700 * (packet * 1280 + i) / 16000.0));
            }
            if ((packet * PacketMs) % PeriodMs == BurstAt)
                run.Mouth.push_back(double(now - PacketMs));
            std::vector<uint8_t> coded(2560);
            const int n = speex.EncodeTo(pcm.data(), coded.data(), 2560);
            const int delay = c.Delay(packet, rng);
            sentAt = now + uint32_t(std::max(delay, 0));
            peer.SendMedia({coded.data(), size_t(n)}, {});
            if (delay < 0)
                toEngine.pop_back();  // its one datagram
            ++packet;
        }
        std::stable_sort(toEngine.begin(), toEngine.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t k = 0;
        for (; k < toEngine.size() && toEngine[k].first <= now; ++k)
            engine->Received(toEngine[k].second.data(), toEngine[k].second.size(), "127.0.0.1", 5000);
        toEngine.erase(toEngine.begin(), toEngine.begin() + ptrdiff_t(k));
        if (packet == packets && now > mediaFrom + uint32_t(packets * PacketMs + 2000))
            engine->RequestStop();
        sentAt = now + 2;
        peer.Tick(now);
    };

    TVideoOuterConfig cfg;
    std::memcpy(cfg.Key, key, 32);
    cfg.Ids = ids;
    cfg.Peer = {"127.0.0.1", 5000};
    cfg.NoOwnVideo = true;
    cfg.OutputGain = c.Gain;
    TVideoOuterDeps deps;
    deps.Host = host;
    deps.Clock = &clock;
    engine = std::make_unique<TVideoOuter>(cfg, std::move(deps));
    sentAt = clock.Ms;
    EXPECT_TRUE(peer.Start(BuildVideoHeader(CameraYUY2, true, {}), clock.Ms));
    engine->Start();
    EXPECT_TRUE(WaitFor([&] { return engine->Finished(); }, 10s))
        << "peer " << int(peer.State()) << " engine " << int(engine->LinkState()) << " at " << clock.Ms;
    engine->RequestStop();
    engine->Join();
    if (out) {
        run.Heard = HeardBursts(out->Sounded, mediaFrom, 300);
        std::vector<int16_t> all;
        for (const auto& b : out->Sounded)
            all.insert(all.end(), b.Pcm.begin(), b.Pcm.end());
        run.Power = tone::Goertzel(all.data(), all.size(), 700);
    }
    return run;
}

TEST(VideoOuter, SoundIsHeardSoonWholeAndOnceUnderJitter) {
    const auto jitter = [](int ms) {
        return [ms](int, std::mt19937& r) { return std::uniform_int_distribution<int>(0, ms)(r); };
    };
    // The bound: the 80-ms packet, the path's delay, the queue its jitter needs and 25 ms of the
    // codec and the detection.
    const TSoundCase cases[] = {
        {"steady", [](int, std::mt19937&) { return 2; }, 0, 0, false, 80 + 2 + 25},
        {"30 ms of jitter", jitter(30), 0, 0, false, 80 + 30 + 33 + 25},
        // What a sound server took counts as played: its 60 ms come on top.
        {"a device that reports 60 ms early", jitter(30), 60, 5, false, 80 + 30 + 33 + 25 + 60},
        {"a device that reports every 40 ms", jitter(30), 0, 40, false, 80 + 30 + 33 + 25},
        // The burst's third packet is lost: concealed in its place, the burst stays whole.
        {"a packet of each burst lost", [](int p, std::mt19937&) { return p * 80 % 1200 == 560 ? -1 : 2; }, 0, 0,
         false, 80 + 2 + 25},
    };
    for (const TSoundCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSoundRun run = RunSound(c, 12);
        ASSERT_EQ(run.Mouth.size(), 12u);
        // Each burst is heard once before the next is spoken, as long as it was spoken, soon.
        for (size_t i = 0; i < run.Mouth.size(); ++i) {
            std::string heard;
            std::vector<TBurst> in;
            for (const TBurst& b : run.Heard)
                if (b.Start >= run.Mouth[i] && b.Start < run.Mouth[i] + 1200) {
                    in.push_back(b);
                    heard += " " + std::to_string(int(b.Start - run.Mouth[i])) + "+" + std::to_string(int(b.Length));
                }
            EXPECT_EQ(in.size(), 1u) << "burst " << i << ":" << heard;
            if (in.empty())
                continue;
            EXPECT_NEAR(in[0].Length, 500, 30) << "burst " << i << ":" << heard;
            EXPECT_LE(in[0].Start - run.Mouth[i], c.MaxLatencyMs) << "burst " << i << ":" << heard;
        }
    }
}

TEST(VideoOuter, TheOutputLevelAppliesToTheSound) {
    TSoundCase c{"steady", [](int, std::mt19937&) { return 2; }, 0, 0, false, 0};
    const TSoundRun full = RunSound(c, 3);
    EXPECT_EQ(full.Heard.size(), 3u);
    c.Gain = true;
    BuildOutputGainTable(0.05);
    const TSoundRun low = RunSound(c, 3);
    BuildOutputGainTable(1);
    // 5 % of the amplitude: a power ratio of 400.
    EXPECT_GT(full.Power, 0);
    EXPECT_NEAR(low.Power * 400, full.Power, full.Power * 0.2);
}

}  // namespace
