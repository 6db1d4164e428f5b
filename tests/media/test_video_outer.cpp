// Two video engines over real UDP sockets on loopback, with the synthetic camera and the test
// sound devices: each side decodes the other's moving picture and hears its tone; the
// teardown never blocks the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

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

}  // namespace
