// The video call's windows: the prompt's faces and buttons, and two real video windows over
// loopback sockets with the synthetic camera and test sound devices: each shows the other's
// moving picture, the reports and the hang-up go out, and closing returns at once.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "media/session_report.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/video_windows.h"

namespace {

TEST(VideoWindows, PromptFacesAndButtons) {
    EnsureTestApp();
    struct TCase {
        int Lang;
        const char* Title;
        const char* Accept;
        const char* Activating;
        const char* Preparing;  // the caller's waiting face: caption, text
        const char* Establishing;
        const char* Ringing;
    };
    const TCase cases[] = {
        {0, "Příchozí videohovor", "Přijmout", "Aktivace videozařízení...", "Příprava na videohovor",
         "Probíhá navazování spojení videohovoru...", "Vyzvánění..."},
        {1, "Incoming videocall", "Accept", "Activating videodevice...", "Preparing videocall",
         "Direct connection is establishing...", "Ringing..."},
    };
    for (const auto& c : cases) {
        LanguageIndex = c.Lang;
        TForm30 prompt;
        int accepted = 0, refused = 0;
        prompt.OnAccept = [&] { ++accepted; };
        prompt.OnRefuse = [&] { ++refused; };
        EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8(c.Title));
        EXPECT_EQ(prompt.sBitBtn1->text(), QString::fromUtf8(c.Accept));
        prompt.ShowIncoming(QStringLiteral("bob"));
        EXPECT_TRUE(prompt.sPanel1->isVisible());
        EXPECT_FALSE(prompt.sPanel2->isVisible());
        EXPECT_EQ(prompt.sLabel4->text(), QStringLiteral("bob"));
        prompt.sBitBtn1->click();
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(refused, 0);
        EXPECT_FALSE(prompt.sPanel1->isVisible());
        EXPECT_TRUE(prompt.sPanel2->isVisible());
        EXPECT_FALSE(prompt.sBitBtn3->isEnabled());
        EXPECT_EQ(prompt.sLabel3->text(), QString::fromUtf8(c.Activating));
        prompt.ShowIncoming(QStringLiteral("bob"));
        prompt.sBitBtn2->click();
        EXPECT_EQ(refused, 1);
        EXPECT_FALSE(prompt.isVisible());
        // A caller's wait is not titled as an incoming call; the next incoming one is again.
        // Until the callee answers there is no path to show the progress of.
        prompt.ShowWaiting();
        EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8(c.Preparing));
        EXPECT_EQ(prompt.sLabel3->text(), QString::fromUtf8(c.Establishing));
        EXPECT_FALSE(prompt.videocallprogress->isVisible());
        EXPECT_TRUE(prompt.sBitBtn3->isEnabled());
        prompt.ShowPreparing();
        EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8(c.Preparing));
        EXPECT_TRUE(prompt.sPanel2->isVisible());
        EXPECT_FALSE(prompt.sPanel1->isVisible());
        EXPECT_EQ(prompt.sLabel3->text(), QString::fromUtf8(c.Establishing));
        EXPECT_TRUE(prompt.videocallprogress->isVisible());
        EXPECT_EQ(prompt.videocallprogress->value(), 0);
        EXPECT_TRUE(prompt.sBitBtn3->isEnabled());
        prompt.ShowRinging();
        EXPECT_EQ(prompt.sLabel3->text(), QString::fromUtf8(c.Ringing));
        EXPECT_FALSE(prompt.videocallprogress->isVisible());
        // A switch of the language while the caller waits: caption and text follow it.
        LanguageIndex = 1 - c.Lang;
        prompt.Retranslate();
        EXPECT_NE(prompt.sLabel3->text(), QString::fromUtf8(c.Ringing));
        LanguageIndex = c.Lang;
        prompt.Retranslate();
        EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8(c.Preparing));
        EXPECT_EQ(prompt.sLabel3->text(), QString::fromUtf8(c.Ringing));
        prompt.ShowIncoming(QStringLiteral("bob"));
        EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8(c.Title));
        prompt.hide();
    }
    LanguageIndex = 1;
}

// The peer's picture at each zoom: the screen's width narrows it, and its height lowers it so
// that the whole window stays on the screen.
TEST(VideoWindows, ThePictureFitsTheScreen) {
    struct TCase {
        QSize Screen, Peer;
        int Percent;
        QSize Expected;
    };
    constexpr int Around = 60;
    const TCase cases[] = {
        {{1280, 800}, {640, 480}, 100, {640, 480}},
        {{1280, 800}, {800, 600}, 100, {800, 600}},
        {{1280, 800}, {640, 480}, 200, {987, 740}},   // narrowed, then lowered
        {{1280, 800}, {1280, 720}, 100, {1030, 579}},  // narrowed only
        {{1366, 768}, {800, 600}, 200, {944, 708}},
        {{800, 600}, {640, 480}, 100, {550, 413}},
        {{800, 600}, {320, 240}, 100, {320, 240}},
        {{800, 600}, {1280, 720}, 25, {320, 180}},
        {{1920, 1080}, {640, 480}, 200, {1280, 960}},
        {{1920, 1080}, {1280, 720}, 200, {1670, 939}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ZoomedPictureSize(c.Peer.width(), c.Peer.height(), c.Percent, c.Screen, Around), c.Expected)
            << c.Screen.width() << "x" << c.Screen.height() << " " << c.Peer.width() << "x" << c.Peer.height()
            << " " << c.Percent << "%";
    }

    // The window itself on the test screen (800 x 600): every zoom leaves it whole on it.
    EnsureTestApp();
    TForm29 video;
    video.show();
    const QRect free = video.screen()->availableGeometry();
    for (const QSize peer : {QSize(320, 240), QSize(640, 480), QSize(800, 600), QSize(1280, 720)}) {
        video.ShowPeerPicture(std::vector<uint8_t>(size_t(peer.width() * peer.height() * 3)), peer.width(),
                              peer.height());
        for (int percent : {25, 50, 100, 200}) {
            video.Zoom(percent);
            EXPECT_TRUE(free.contains(video.frameGeometry()))
                << peer.width() << "x" << peer.height() << " " << percent << "%: " << video.frameGeometry().height();
        }
    }
    video.close();
}

// A message window coming up takes the full-screen picture down.
TEST(VideoWindows, AMessageClosesTheFullScreenPicture) {
    EnsureTestApp();
    CreateMessageWindows();
    const auto fullScreen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TForm31*>(w) && w->isVisible())
                return true;
        return false;
    };
    TForm29 video;
    video.show();
    video.ShowFullScreen();
    ASSERT_TRUE(fullScreen());
    DlgWin.ShowMsg(2, false, QStringLiteral("hello"));
    EXPECT_TRUE(WaitUntil([&] { return !fullScreen(); }, 3000));
    if (TDlgWinForm* box = DlgWin.Form())
        box->done(0);
    video.close();
    FreeMessageWindows();
}

struct TWindowSide {
    TForm29 Window;
    std::vector<std::vector<uint8_t>> Sent;
    TUdpEndpoint* Socket = nullptr;

    TWindowSide() {
        Window.Send = [this](const std::vector<uint8_t>& f) { Sent.push_back(f); };
        Window.MakeWaveIn = [] { return std::unique_ptr<IWaveIn>(new TTestWaveIn(SystemMediaClock())); };
        Window.MakeWaveOut = [] { return std::unique_ptr<IWaveOut>(new TTestWaveOut(SystemMediaClock())); };
    }
    bool Sends(uint8_t code, uint8_t sub = 0) const {
        for (const auto& f : Sent)
            if (f.size() > 2 && f[0] == code && (sub == 0 || f[2] == sub))
                return true;
        return false;
    }
};

TEST(VideoWindows, TwoWindowsShowEachOthersPictureAndHangUp) {
    EnsureTestApp();
    LanguageIndex = 1;
    TWindowSide a, b;
    auto sa = std::make_unique<TUdpEndpoint>(), sb = std::make_unique<TUdpEndpoint>();
    ASSERT_TRUE(sa->Bind("127.0.0.1", 0));
    ASSERT_TRUE(sb->Bind("127.0.0.1", 0));
    const uint16_t pa = sa->LocalPort(), pb = sb->LocalPort();
    TVideoCallParty party;
    party.OwnSessionId = 5;
    party.PeerSessionId = 9;
    party.Ids = {0x12, 0x34};
    party.Key[0] = 77;
    party.PeerName = QStringLiteral("bob");
    TVideoChoice choice{SyntheticCameraId, QStringLiteral("320 x 240"), 3, QStringLiteral("Medium")};
    int optionsKbps = 22;
    a.Window.CurrentBitrate = [&] { return optionsKbps; };
    a.Window.StartVideoSession(party, choice, std::move(sa), {"127.0.0.1", pb});
    std::swap(party.OwnSessionId, party.PeerSessionId);
    party.PeerName = QStringLiteral("alice");
    TVideoChoice none;  // b has no camera: sound only, and a tells its user so
    b.Window.StartVideoSession(party, none, std::move(sb), {"127.0.0.1", pa});
    a.Window.show();
    b.Window.show();
    EXPECT_EQ(a.Window.Bitrate(), 22);
    EXPECT_TRUE(b.Window.NoOwnVideo);
    EXPECT_TRUE(b.Window.sPanel3->isVisible());

    ASSERT_TRUE(WaitUntil([&] { return b.Window.PeerWidth() == 320 && a.Window.PeerWidth() > 0; }, 10000));
    EXPECT_TRUE(a.Sends(mcSessionReport, srVideoRunning));
    EXPECT_EQ(b.Window.sLabel9->text(), QStringLiteral("320 x 240"));
    // b shows a's moving bar: the picture changes over time.
    auto column = [&] {
        const QImage img = b.Window.PeerImage();
        int best = -1, bestValue = 0;
        for (int x = 0; x < img.width(); ++x) {
            const int v = qGreen(img.pixel(x, 120));
            if (v > bestValue) {
                bestValue = v;
                best = x;
            }
        }
        return bestValue > 200 ? best : -1;
    };
    ASSERT_TRUE(WaitUntil([&] { return column() >= 0; }, 10000));
    const int first = column();
    EXPECT_TRUE(WaitUntil([&] { const int c = column(); return c >= 0 && c != first; }, 10000));
    // The options' slider reaches the running call within a second.
    optionsKbps = 44;
    EXPECT_TRUE(WaitUntil([&] { return a.Window.Bitrate() == 44; }, 3000));
    // a sees that b sends no video.
    EXPECT_TRUE(WaitUntil([&] { return a.Window.sPanel2->isVisible(); }, 5000));
    EXPECT_EQ(a.Window.sPanel2->text(), QStringLiteral("Remote user does not send video"));

    // a mutes: its mute sound, and b tells its user that a paused; unmuted, the notice goes.
    std::vector<bool> muteSounds;
    a.Window.OnMuteSound = [&](bool muted) { muteSounds.push_back(muted); };
    a.Window.sBitBtn4->click();
    EXPECT_TRUE(WaitUntil([&] { return b.Window.sPanel2->isVisible(); }, 5000));
    EXPECT_TRUE(b.Window.sPanel2->text().contains(QStringLiteral("paused videocall"))) << b.Window.sPanel2->text().toStdString();
    a.Window.sBitBtn4->click();
    EXPECT_TRUE(WaitUntil([&] { return !b.Window.sPanel2->isVisible(); }, 5000));
    EXPECT_EQ(muteSounds, (std::vector<bool>{true, false}));

    // Zoom doubles the picture; the zoom menu offers 25% only above 320 pixels.
    // (on a screen narrower than the picture + 240, the picture keeps 250 pixels free).
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    b.Window.Zoom(200);
    EXPECT_EQ(b.Window.Image1->width(), screen < 640 + 240 ? screen - 250 : 640);
    b.Window.Zoom(100);
    EXPECT_EQ(b.Window.Image1->width(), 320);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), b.Window.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&b.Window, &menu);
    const auto items = b.Window.PopupMenu1->actions();
    EXPECT_FALSE(items[0]->isEnabled());  // 25%
    EXPECT_TRUE(items[1]->isEnabled());   // 50%
    EXPECT_TRUE(items[3]->isEnabled());   // 200%
    EXPECT_EQ(items[4]->text(), QStringLiteral("Fullscreen"));
    b.Window.PopupMenu1->hide();

    // Full screen and back with Escape.
    b.Window.ShowFullScreen();
    QApplication::processEvents();
    QWidget* full = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TForm31*>(w) && w->isVisible())
            full = w;
    ASSERT_NE(full, nullptr);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(full, &esc);
    QApplication::processEvents();
    EXPECT_FALSE(b.Window.isMinimized());

    // a hangs up: the report and the hang-up go out, and the window closes at once.
    QElapsedTimer t;
    t.start();
    a.Window.sBitBtn2->click();
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_FALSE(a.Window.isVisible());
    EXPECT_TRUE(a.Sends(mcSessionReport, srVideoEnded));
    EXPECT_TRUE(a.Sends(0x22));
    b.Window.close();
    TVideofreer::WaitAll();
}

TEST(VideoWindows, ClosingWithoutACallSendsNothing) {
    EnsureTestApp();
    TWindowSide a;
    a.Window.show();
    a.Window.close();
    EXPECT_TRUE(a.Sent.empty());
}

}  // namespace
