// Two shared-desktop sessions on loopback through the server's rendezvous: the sharer's
// synthetic screen reaches the viewer's picture, the viewer's pointer and clicks reach the
// sharer's input only while the sharer allows control, and a viewer that hears nothing ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "localserver/udp_services.h"
#include "media/desktop_session.h"
#include "media/udp_endpoint.h"
#include "tests/support/wait_until.h"

namespace {

// Server and clients use separate loopback addresses, so a packet's source address tells which
// side sent it.
constexpr char ServerHost[] = "127.0.0.201";
constexpr char ClientHost[] = "127.0.0.202";

// Four blocks of known colour and a corner that changes with every capture.
class TPatternScreen : public TScreenSource {
public:
    int ScreenWidth() const override { return 200; }
    int ScreenHeight() const override { return 120; }
    std::atomic<int> Captures{0};
    bool Capture(TRgbPicture& into) override {
        for (int y = 0; y < std::min(into.Height, 120); ++y)
            for (int x = 0; x < std::min(into.Width, 200); ++x) {
                // The picture may be larger than the screen, as 208 x 128 is here. The loops stop
                // at the screen's edge, but the row step must be the picture's own width or the
                // rows would slant.
                uint8_t* p = &into.Pixels[(size_t(y) * into.Width + x) * 3];
                // Blue is high where just one of the two holds, so each quarter has its own
                // colour: 20,30,40 and 230,30,200 above, 20,210,200 and 230,210,40 below.
                const bool right = x >= 100, low = y >= 60;
                p[0] = right ? 230 : 20;
                p[1] = low ? 210 : 30;
                p[2] = right != low ? 200 : 40;
                // The grey steps by 40 per capture and wraps at 256: 0, 40, up to 240, then 280
                // becomes 24. Neighbouring captures therefore always differ.
                if (x >= 176 && y >= 104)
                    p[0] = p[1] = p[2] = uint8_t(Captures * 40);
            }
        ++Captures;
        return true;
    }
};

// Writes each input call down as text, in order of arrival. The test polls Events while calls may
// still come in, so both take Lock and Events returns a copy.
class TRecorder : public TInputSink {
public:
    void MoveTo(int x, int y) override {
        std::lock_guard<std::mutex> g(Lock);
        Log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void Button(TMouseButton b, bool down) override {
        std::lock_guard<std::mutex> g(Lock);
        Log.push_back(std::string(b == TMouseButton::Left ? "left" : "other") + (down ? " down" : " up"));
    }
    void Key(uint16_t vk, bool down) override {
        std::lock_guard<std::mutex> g(Lock);
        Log.push_back("key " + std::to_string(vk) + (down ? " down" : " up"));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(Lock);
        return Log;
    }
    std::mutex Lock;
    std::vector<std::string> Log;
};

// Either side's window: the codes, the viewer's picture size and its last picture.
struct TViewerSide : TDesktopHost {
    void UiCode(int code) override {
        std::lock_guard<std::mutex> g(Lock);
        Codes.push_back(code);
        // Stays true once streaming was seen, whatever code follows. It is atomic, so a test can
        // read it without Lock, which Codes needs.
        Streaming = Streaming || code == ucStreaming;
    }
    void PeerSilent() override { Silent = true; }
    void HeaderFailure() override { HeaderFailed = true; }
    bool PeerListed() override { return true; }
    void ViewerReady(int w, int h) override {
        Width = w;
        Height = h;
    }
    void Frame(const TRgbPicture& p) override {
        std::lock_guard<std::mutex> g(Lock);
        // A full copy under Lock, so Mean never reads a picture that is being replaced.
        Last = p;
    }
    void ControlAllowed(bool) override {}

    std::mutex Lock;
    TRgbPicture Last;
    std::atomic<int> Width{0}, Height{0};
    std::atomic<bool> Silent{false}, HeaderFailed{false}, Streaming{false};
    std::vector<int> Codes;
    // The mean colour of a block of the last picture.
    std::array<int, 3> Mean(int x0, int y0, int w, int h) {
        std::lock_guard<std::mutex> g(Lock);
        std::array<long, 3> sum{};
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += Last.Pixels[(size_t(y) * Last.Width + x) * 3 + size_t(c)];
        return {int(sum[0] / (w * h)), int(sum[1] / (w * h)), int(sum[2] / (w * h))};
    }
};

// Port 0 lets the system pick a free one, so two endpoints can share ClientHost.
std::unique_ptr<TUdpEndpoint> Bound() {
    auto s = std::make_unique<TUdpEndpoint>();
    EXPECT_TRUE(s->Bind(ClientHost, 0));
    return s;
}

// Each channel may be off by up to 24: 230 against 206 passes, against 205 fails. The high and low
// values of a channel in the pattern lie at least 160 apart, so no quarter can be taken for
// another.
bool Near(std::array<int, 3> got, std::array<int, 3> want) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 24)
            return false;
    return true;
}

}  // namespace

TEST(DesktopSession, PictureGoesOneWayAndControlTheOther) {
    TUdpServiceConfig sc;
    sc.Address = ServerHost;
    // The system picks the ports, so the real rendezvous port is known only after Start; the
    // client configuration below has to come later.
    sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
    TUdpServices server(
        sc,
        [](uint8_t id) {
            // The server asks this for the address of a session id; only the two parties have one.
            return id == 1 || id == 2 ? std::optional<std::string>(ClientHost) : std::nullopt;
        },
        {});
    ASSERT_TRUE(server.Start());

    TDesktopSession::TConfig base;
    base.Id = {0x31, 0x32};
    base.Key.fill(7);
    base.IV.fill(9);
    base.Server = {ServerHost, server.RendezvousPort()};
    base.FrameRate = 10;
    // Both ends need the same id, key, IV and server, so they are copied from one base. Only the
    // own id differs, and the role, which the sharer leaves at its default.
    TDesktopSession::TConfig sharerConfig = base, viewerConfig = base;
    sharerConfig.OwnSessionId = 1;
    viewerConfig.OwnSessionId = 2;
    viewerConfig.Role = TDesktopSession::TRole::Viewer;

    // The screen, the recorder and the sides are declared before the sessions that use them, so
    // they are destroyed after them.
    TPatternScreen screen;
    TRecorder input;
    TViewerSide sharerSide;
    TDesktopSession sharer(sharerConfig, Bound(), sharerSide, &screen, &input);
    TViewerSide seen;
    TDesktopSession viewer(viewerConfig, Bound(), seen);
    sharer.Start();
    viewer.Start();

    // Waiting for three frames shows that pictures keep coming after the first one.
    ASSERT_TRUE(WaitUntil([&] { return viewer.FramesShown() >= 3; }, 20000))
        << "frames sent " << sharer.FramesSent() << " width " << seen.Width << " codes " << seen.Codes.size();
    EXPECT_TRUE(sharerSide.Streaming);
    EXPECT_EQ(seen.Width, 208);   // 200 rounded up to 16
    EXPECT_EQ(seen.Height, 128);  // 120 likewise
    {
        std::lock_guard<std::mutex> g(seen.Lock);
        // The whole list is compared: the path opens before streaming starts, and neither code
        // comes twice.
        EXPECT_EQ(seen.Codes, (std::vector<int>{ucPathOpen, ucStreaming}));
    }
    // Each sample is 40 x 30 and keeps clear of the colour edges at x 100 and y 60 and of the
    // changing corner: the last one covers x 120 to 159 and y 70 to 99.
    struct {
        int X, Y;
        std::array<int, 3> Colour;
    } blocks[] = {{20, 10, {20, 30, 40}}, {120, 10, {230, 30, 200}}, {20, 70, {20, 210, 200}},
                  {120, 70, {230, 210, 40}}};
    for (const auto& b : blocks)
        EXPECT_TRUE(Near(seen.Mean(b.X, b.Y, 40, 30), b.Colour)) << b.X << "," << b.Y;

    // Control not allowed: the viewer sends nothing and the sharer applies nothing.
    const sd::TInput click{sd::icMouse, sd::mbLeft, sd::maDown, 150, 90, 0, 0};
    EXPECT_FALSE(viewer.SendInput(click));
    sharer.SetAllowControl(true);
    // The permission has to travel to the viewer first; until then SendInput would still return
    // false.
    ASSERT_TRUE(WaitUntil([&] { return viewer.ControlAllowed(); }, 5000));
    EXPECT_TRUE(viewer.SendInput({sd::icMouse, sd::mbNone, sd::maUp, 40, 50, 0, 0}));
    EXPECT_TRUE(viewer.SendInput(click));
    EXPECT_TRUE(viewer.SendInput({sd::icMouse, sd::mbLeft, sd::maUp, 150, 90, 0, 0}));
    // Five events from three inputs: the plain move gives one, while the press and the release
    // each give a move to their point and then the button.
    ASSERT_TRUE(WaitUntil([&] { return input.Events().size() >= 5; }, 5000));
    EXPECT_EQ(input.Events(), (std::vector<std::string>{"move 40,50", "move 150,90", "left down",
                                                         "move 150,90", "left up"}));
    // Withdrawn: the viewer hears it and stops sending.
    sharer.SetAllowControl(false);
    ASSERT_TRUE(WaitUntil([&] { return !viewer.ControlAllowed(); }, 5000));
    EXPECT_FALSE(viewer.SendInput(click));
    // Gives input that slipped through time to arrive, since a count taken at once would miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(input.Events().size(), 5u);

    // The sharer goes; the viewer notices the silence only after 15 s, so stop both here.
    sharer.Stop();
    viewer.Stop();
    EXPECT_FALSE(seen.Silent);
}
