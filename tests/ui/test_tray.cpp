// The tray icon's menu texts and states in both languages (offscreen: no system tray), and
// the hot keys where there is no X11 display.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>

#include <memory>

#include "platform/hotkeys.h"
#include "platform/pointer_position.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/main/form1.h"
#include "ui/main/tray_icon.h"

namespace {

// Drives TTrayIconHost directly: the cases set the global LanguageIndex, call the host, then read
// its public actions and fields. The fixture calls EnsureTestApp first, because Qt menus and
// pixmaps need an application object, and TearDown puts -1 in the global so that no case's
// language carries over. The hot key case needs no fixture. The last case shows a real TForm1 and
// works through the settings globals, resetting them before and after.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 0;
    }
    void TearDown() override { LanguageIndex = -1; }
};

TEST_F(TrayTest, MenuTextsInBothLanguages) {
    struct {
        int Language;
        bool Connected;
        const char *Present, *Away, *Show, *SignIn, *Quit;
    } cases[] = {
        {0, false, "\"přítomen\"", "\"pryč\"", "Zobrazit", "Přihlásit", "Ukončit"},
        {0, true, "\"přítomen\"", "\"pryč\"", "Zobrazit", "Odhlásit", "Ukončit"},
        {1, false, "\"online\"", "\"away\"", "Show", "Log In", "Exit"},
        {1, true, "\"online\"", "\"away\"", "Show", "Log Out", "Exit"},
    };
    TTrayIconHost tray;
    // One host serves all rows, so each Retranslate must overwrite the texts of the row before.
    // The last row leaves "Log Out", which the check after the loop relies on.
    for (const auto& c : cases) {
        LanguageIndex = c.Language;
        tray.Retranslate(c.Connected);
        EXPECT_EQ(tray.ptomen1->text(), QString::fromUtf8(c.Present));
        EXPECT_EQ(tray.pry1->text(), QString::fromUtf8(c.Away));
        EXPECT_EQ(tray.Zobrazit1->text(), QString::fromUtf8(c.Show));
        EXPECT_EQ(tray.Pihlsit1->text(), QString::fromUtf8(c.SignIn));
        EXPECT_EQ(tray.Konec1->text(), QString::fromUtf8(c.Quit));
    }
    // Any other language leaves the texts.
    LanguageIndex = 5;
    TTrayMenuTexts t;
    EXPECT_FALSE(TrayMenuTextsFor(5, false, t));
    // A fallback to English would give "Log In" for false; "Log Out" proves the call changed
    // nothing.
    tray.Retranslate(false);
    EXPECT_EQ(tray.Pihlsit1->text(), QStringLiteral("Log Out"));

    LanguageIndex = 0;
    // The menu was last in English, so the Czech text shows that SetConnected goes by the current
    // LanguageIndex.
    tray.SetConnected(false);
    EXPECT_EQ(tray.Pihlsit1->text(), QStringLiteral("Přihlásit"));
}

TEST_F(TrayTest, MenuLayoutAndHandlers) {
    TTrayIconHost tray;
    const QList<QAction*> items = tray.PopupMenu1->actions();
    // ASSERT, because the checks below index up to items[5].
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0], tray.ptomen1);
    EXPECT_EQ(items[5], tray.Konec1);
    // A new host hides both status entries and the separator after them.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(items[i]->isVisible()) << i;
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(items[i]->isVisible()) << i;
    EXPECT_TRUE(items[2]->isSeparator());

    tray.CheckStatus(false, true);
    EXPECT_FALSE(tray.ptomen1->isChecked());
    EXPECT_TRUE(tray.pry1->isChecked());

    QStringList calls;
    tray.OnPresent = [&] { calls << "present"; };
    tray.OnAway = [&] { calls << "away"; };
    tray.OnShowMain = [&] { calls << "show"; };
    tray.OnSignIn = [&] { calls << "signin"; };
    tray.OnQuit = [&] { calls << "quit"; };
    // Hidden actions are triggered too, and the separator has no handler, so six triggers give
    // five calls. Their order also pins down the entries not compared above.
    for (QAction* a : items)
        a->trigger();
    EXPECT_EQ(calls, (QStringList{"present", "away", "show", "signin", "quit"}));
}

TEST_F(TrayTest, StatesWithoutSystemTray) {
    TTrayIconHost tray;
    EXPECT_EQ(tray.TrayTip, QStringLiteral("Vantok"));
    EXPECT_EQ(tray.TrayIcon, TTrayPicture::SignedOut);
    EXPECT_FALSE(tray.AddTrayIcon());  // the offscreen platform has no tray
    EXPECT_FALSE(tray.Shown());

    // 8 + 200 + 1 = 209 characters, over the limit: ShownTip must be a cut prefix while TrayTip
    // keeps the full text.
    tray.TrayTip = QStringLiteral("Vantok (") + QString(200, QLatin1Char('a')) + ")";
    tray.TrayIcon = TTrayPicture::Away;
    tray.UpdateTrayIcon();
    EXPECT_EQ(tray.ShownTip().size(), TrayTipMaxChars);
    EXPECT_TRUE(tray.TrayTip.startsWith(tray.ShownTip()));
    // Removing must be harmless when no icon was added, and when repeated.
    tray.RemoveTrayIcon();
    tray.RemoveTrayIcon();

    // Three different pictures.
    auto centre = [](TTrayPicture p) {
        return TrayPictureIcon(p).pixmap(32, 32).toImage().pixel(5, 16);
    };
    const auto a = centre(TTrayPicture::SignedOut), b = centre(TTrayPicture::Present),
               c = centre(TTrayPicture::Away);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
}

TEST(Hotkeys, NothingWithoutDisplay) {
    // With WAYLAND_DISPLAY set the case runs even if DISPLAY is set too.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        GTEST_SKIP() << "an X11 display is reachable";
    }
    int presses = 0;
    TGlobalHotkeys keys([&](int) { ++presses; });
    EXPECT_FALSE(keys.Register(HotkeyIdWinZDefault, 'Z'));
    // Starting at -1 shows that RegisterMainHotkeys itself writes the 0 that reports failure.
    int z = -1, y = -1;
    RegisterMainHotkeys(keys, z, y);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(keys.Registered(HotkeyIdWinYDefault));
    keys.Unregister(HotkeyIdWinZDefault);
    EXPECT_FALSE(GetPointerPosition().has_value());
    EXPECT_EQ(presses, 0);
}

}  // namespace

// Activating the main window sets or clears its topmost state by ofMainOnTop and makes it
// opaque; leaving it makes it see-through by WindowAlpha when ofMainTransparent is on.
TEST_F(TrayTest, MainWindowActivationFollowsOnTopAndTransparency) {
    ResetSettingsToDefaults();
    auto form = std::make_unique<TForm1>();
    form->show();

    ofMainOnTop = true;
    form->WMActivate(true);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a shown window when its flags change, so WMActivate has to show it again.
    EXPECT_TRUE(form->isVisible());
    ofMainOnTop = false;
    form->WMActivate(true);
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());

    ofMainTransparent = true;
    WindowAlpha = 128;
    form->WMActivate(false);
    // WindowAlpha is a share of 255: 128 gives about 0.502.
    EXPECT_NEAR(form->windowOpacity(), 128 / 255.0, 0.01);
    form->WMActivate(true);
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);

    // WindowAlpha is still 128 here, so the switch alone keeps the window opaque.
    ofMainTransparent = false;
    form->WMActivate(false);
    EXPECT_DOUBLE_EQ(form->windowOpacity(), 1.0);
    form.reset();
    ResetSettingsToDefaults();
}
