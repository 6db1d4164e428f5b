// The shared-desktop window as the user drives it: keys with their modifiers, keys that are
// never sent, clicks on the picture, Activate, and the two ways of closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPushButton>

#include "platform/hotkeys.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/desktop_window.h"

namespace {

// Drives a real TForm13 with synthetic Qt events and watches its callbacks: OnInput collects the
// input records, while OnClosed and OnActivate are counted. A test first puts the window in a
// role, with ShowOffer and PrepareViewer for the viewer or ShowOfferSent for the sharer, and then
// acts on it. A close by the user reports through OnClosed; CloseQuietly does not. The plain tests
// cover the key table, the hot key retry and the layout choice without any window.
class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        Owned = std::make_unique<TForm13>();
        W().RegisterHotKey = [] { return 0; };  // no grabs on the test's display
        W().OnInput = [this](const sd::TInput& in) { Inputs.push_back(in); };
        W().OnClosed = [this] { ++Closed; };
        W().OnActivate = [this] { ++Activated; };
    }
    // The event itself says that no modifier is held, so the modifiers in Inputs can come only
    // from the key presses and releases the window has tracked.
    void Key(int key, bool down) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&W(), &e);
    }
    std::unique_ptr<TForm13> Owned;
    TForm13& W() { return *Owned; }
    std::vector<sd::TInput> Inputs;
    int Closed = 0, Activated = 0;
};

}  // namespace

// A result of 0 means the key has no virtual key to send, as with Shift and CapsLock. Shifted
// characters follow the US layout: "(" maps to 9 and ")" to 0.
TEST(DesktopWindowKeys, QtKeysToVirtualKeys) {
    struct {
        int Key;
        uint16_t Vk;
    } cases[] = {{Qt::Key_A, 'A'},        {Qt::Key_Z, 'Z'},       {Qt::Key_5, '5'},
                 {Qt::Key_F12, 0x7B},     {Qt::Key_Return, 0x0D}, {Qt::Key_Left, 0x25},
                 {Qt::Key_Delete, 0x2E},  {Qt::Key_Shift, 0},     {Qt::Key_CapsLock, 0},
                 // Shifted characters travel as the key that carries them.
                 {Qt::Key_Underscore, 0xBD}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Exclam, '1'},
                 {Qt::Key_At, '2'},       {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
                 {Qt::Key_Plus, 0xBB},    {Qt::Key_Question, 0xBF}};
    for (auto c : cases)
        EXPECT_EQ(VirtualKeyOfQtKey(c.Key), c.Vk) << c.Key;
}

TEST_F(DesktopWindow, KeysCarryTheModifiersHeldNow) {
    W().ShowOffer("petr");
    W().PrepareViewer(208, 128);
    Key(Qt::Key_Shift, true);
    Key(Qt::Key_Shift, false);
    Key(Qt::Key_A, true);
    Key(Qt::Key_Control, true);
    Key(Qt::Key_Shift, true);
    Key(Qt::Key_B, true);
    Key(Qt::Key_CapsLock, true);
    Key(Qt::Key_Pause, true);
    // Eight key events give two inputs: Shift and Ctrl only change the modifiers, and CapsLock and
    // Pause are dropped.
    ASSERT_EQ(Inputs.size(), 2u);
    EXPECT_EQ(Inputs[0].VirtualKey, 'A');
    EXPECT_EQ(Inputs[0].Modifiers, 0) << "Shift was released before A";
    EXPECT_EQ(Inputs[1].VirtualKey, 'B');
    EXPECT_EQ(Inputs[1].Modifiers, sd::kmShift | sd::kmCtrl);

    // Ctrl and Shift are still held when the window is left: coming back clears them.
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&W(), &activation);
    Key(Qt::Key_C, true);
    ASSERT_EQ(Inputs.size(), 3u);
    EXPECT_EQ(Inputs[2].Modifiers, 0);
    W().CloseQuietly();
}

TEST_F(DesktopWindow, ClicksOnThePictureAndClosing) {
    W().ShowOffer("petr");
    // Takes the first button among the window's children, so Activate has to stay the first one
    // created.
    W().findChildren<QPushButton*>()[0]->click();
    EXPECT_EQ(Activated, 1);
    W().PrepareViewer(208, 128);
    QWidget* picture = nullptr;
    // The picture is recognised by its size alone, so no other child may measure 208 x 128.
    for (QWidget* c : W().findChildren<QWidget*>())
        if (c->size() == QSize(208, 128))
            picture = c;
    ASSERT_NE(picture, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), picture->mapToGlobal(QPointF(30, 40)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    // The release names the right button although the left was pressed: each record takes its
    // button from its own event.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(31, 41), picture->mapToGlobal(QPointF(31, 41)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &release);
    ASSERT_EQ(Inputs.size(), 2u);
    // The positions arrive unscaled because the picture is shown at its own size.
    EXPECT_EQ(Inputs[0], (sd::TInput{sd::icMouse, sd::mbLeft, sd::maDown, 30, 40, 0, 0}));
    EXPECT_EQ(Inputs[1], (sd::TInput{sd::icMouse, sd::mbRight, sd::maUp, 31, 41, 0, 0}));

    W().CloseQuietly();
    EXPECT_EQ(Closed, 0) << "the session had ended already";
    W().ShowOfferSent();
    W().close();
    EXPECT_EQ(Closed, 1) << "the user's close ends the session";
}

// The first try uses the default id 38963, the second a random one from 38963 to 48962, and there
// is no third. The result is the id that was accepted, or 0 when both were refused.
TEST(DesktopHotKey, RetryUnderARandomIdOnce) {
    struct {
        int Refusals;  // registrations refused before one takes
        int Tries;
        bool Taken;
    } cases[] = {{0, 1, true}, {1, 2, true}, {2, 2, false}};
    for (auto c : cases) {
        std::vector<int> tried;
        const int id = RegisterWithRetry(HotkeyIdDesktopDefault, [&](int i) {
            tried.push_back(i);
            // With one refusal the first call compares 1 > 1 and fails, and the second compares 2
            // > 1 and succeeds.
            return int(tried.size()) > c.Refusals;
        });
        ASSERT_EQ(int(tried.size()), c.Tries) << c.Refusals;
        EXPECT_EQ(tried[0], 38963);
        if (c.Tries > 1) {
            EXPECT_GE(tried[1], 38963);
            EXPECT_LT(tried[1], 38963 + 10000);
        }
        EXPECT_EQ(id, c.Taken ? tried.back() : 0) << c.Refusals;
    }
}

TEST_F(DesktopWindow, HotKeyHeldWhileShownAndItsPressEnds) {
    std::vector<int> registered, unregistered;
    int next = 40123;
    // next is captured by reference, so setting it to 0 further down makes the same callback
    // report a failed registration.
    W().RegisterHotKey = [&] {
        registered.push_back(next);
        return next;
    };
    W().UnregisterHotKey = [&](int id) { unregistered.push_back(id); };
    W().ShowOfferSent();
    EXPECT_EQ(W().HotKeyId(), 40123);
    // The window is already shown, so this step keeps the hot key it has.
    W().ShowConnecting();
    EXPECT_EQ(registered.size(), 1u) << "one registration per showing";
    W().HotKeyPressed(40123);
    EXPECT_FALSE(W().isVisible());
    EXPECT_EQ(Closed, 1) << "the hot key ends the session";
    EXPECT_EQ(unregistered, std::vector<int>{40123}) << "exactly the id that took";
    EXPECT_EQ(W().HotKeyId(), 0);

    // None could be registered: the window runs without it and unregisters nothing.
    next = 0;
    W().ShowOfferSent();
    EXPECT_EQ(W().HotKeyId(), 0);
    W().close();
    EXPECT_EQ(unregistered.size(), 1u);
}

TEST_F(DesktopWindow, SharersTrayIconLivesWithTheRunningSession) {
    W().RegisterHotKey = [] { return 0; };
    W().ShowOfferSent();
    W().ShowConnecting();
    EXPECT_FALSE(W().TrayIconShown());
    W().ApplyDesktopUiCode(10);
    // The icon appears with code 10, not with the offer or while connecting.
    EXPECT_TRUE(W().TrayIconShown());
    // Hiding is not closing: Closed reaches 1 only through the menu item below.
    W().hide();
    W().TrayIconEvent(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(W().isVisible());
    // The tray menu's single item ends the session.
    ASSERT_EQ(W().PopupMenu1->actions().size(), 1);
    EXPECT_EQ(W().Ukonit1->text(), QStringLiteral("Cancel"));
    W().Ukonit1->trigger();
    EXPECT_EQ(Closed, 1);
    EXPECT_FALSE(W().TrayIconShown());

    // The viewer never gets one.
    W().ShowOffer("petr");
    W().ApplyDesktopUiCode(10);
    EXPECT_FALSE(W().TrayIconShown());
    W().CloseQuietly();
}

// Both directions need five spare pixels, otherwise the window is maximised. A picture 1376 wide
// fits a screen of 1381 but not 1380, and one 768 high fits 773 but not 772. Fit is offered just
// when the window is maximised.
TEST(DesktopViewerLayout, MaximisedOnlyWithoutFiveSparePixels) {
    struct {
        QSize Picture;
        int ScreenWidth, MaximisedHeight;
        bool Maximised;
    } cases[] = {
        {{1376, 768}, 1920, 1050, false},  {{1376, 768}, 1380, 1050, true},
        {{1376, 768}, 1381, 1050, false},  {{1376, 768}, 1920, 772, true},
        {{1376, 768}, 1920, 773, false},   {{1920, 1080}, 1920, 1050, true},
        {{208, 128}, 1024, 740, false},
    };
    for (auto c : cases) {
        const TViewerLayout l = ViewerLayoutFor(c.Picture, c.ScreenWidth, c.MaximisedHeight);
        EXPECT_EQ(l.Maximised, c.Maximised) << c.Picture.width() << "x" << c.Picture.height()
                                            << " on " << c.ScreenWidth << "x" << c.MaximisedHeight;
        EXPECT_EQ(l.FitEnabled, c.Maximised);
    }
}

TEST_F(DesktopWindow, ViewerBarSlidesAndFitStretches) {
    W().ShowOffer("petr");
    W().PrepareViewer(208, 128);
    QImage frame(208, 128, QImage::Format_RGB888);
    frame.fill(Qt::red);
    W().ShowFrame(frame);
    ASSERT_TRUE(W().TopControl->isVisible());
    // A bar 30 pixels high would stand at y = -27, leaving its lowest 3 rows in view for the mouse
    // to enter.
    EXPECT_EQ(W().TopControl->y(), 3 - W().TopControl->height()) << "slid back, 3 pixels show";
    EXPECT_EQ(W().TopControl->x(), (W().width() - W().TopControl->width()) / 2);
    EXPECT_FALSE(W().sBitBtn7->isEnabled()) << "the picture fits the screen";
    EXPECT_EQ(W().PictureWidget()->size(), QSize(208, 128));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(W().TopControl, &enter);
    EXPECT_TRUE(W().BarShownWhole());
    // Entering the picture is what slides the bar back, so the event goes to that widget and not
    // to the bar.
    QApplication::sendEvent(W().PictureWidget(), &enter);
    EXPECT_FALSE(W().BarShownWhole());

    // A screen too small: maximised, fit enabled; fit stretches and returns.
    W().LayoutViewerWindow(200, 700);
    EXPECT_TRUE(W().isMaximized());
    EXPECT_TRUE(W().sBitBtn7->isEnabled());
    W().sBitBtn7->click();
    EXPECT_TRUE(W().PictureStretched());
    // The click on fit also slides the bar back.
    EXPECT_FALSE(W().BarShownWhole());
    W().sBitBtn7->click();
    EXPECT_FALSE(W().PictureStretched());
    EXPECT_EQ(W().PictureWidget()->size(), QSize(208, 128));

    EXPECT_EQ(W().ControlText(), QStringLiteral("Control: NO"));
    W().SetControlIndicator(true);
    EXPECT_EQ(W().ControlText(), QStringLiteral("Control: YES"));
    W().sBitBtn4->click();
    // The bar's button counts as a close by the user, so OnClosed is called.
    EXPECT_EQ(Closed, 1);

    // The next session's small panels come in the normal state again.
    W().ShowOfferSent();
    // The maximised state must not outlive the session, as the same window object serves the next
    // one.
    EXPECT_FALSE(W().isMaximized());
    W().CloseQuietly();
}
