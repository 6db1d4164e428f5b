// The main window's tray icon, own status display and hot keys.
#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>

#include "platform/hotkeys.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/drawing.h"
#include "ui/main/form1.h"
#include "ui/main/shell_progress.h"
#include "ui/main/tray_icon.h"

// Starts from the program's host and replaces only the two callbacks that need a window. Both
// capture this, so the returned host must not be called after the window is gone.
TOwnStatusHost TForm1::MainOwnStatusHost() {
    TOwnStatusHost host = ProgramOwnStatusHost();
    host.Show = [this](const TOwnStatusDisplay& d) { ShowOwnStatus(d); };
    host.LabelWidth = [this](const QString& text) {
        return QFontMetrics(font()).horizontalAdvance(text);
    };
    return host;
}

// An empty optional leaves the text on screen as it is; the check marks and the tray picture are
// set on each call.
void TForm1::ShowOwnStatus(const TOwnStatusDisplay& d) {
    if (d.Caption)
        setWindowTitle(*d.Caption);
    if (d.StatusLabel)
        statusbar->setText(*d.StatusLabel);
    // None (a custom status) unchecks both status items of both menus.
    if (StavOnline1) {
        // setChecked does not emit triggered, so the menu handlers do not run again from here.
        StavOnline1->setChecked(d.Checks == TStatusChecks::Present);
        StavPry1->setChecked(d.Checks == TStatusChecks::Away);
    }
    if (!Tray)
        return;
    if (d.TrayTip)
        Tray->TrayTip = *d.TrayTip;
    // The picture has its own flag, so a custom status can show Away with neither item checked.
    Tray->TrayIcon = d.AwayIcon ? TTrayPicture::Away : TTrayPicture::Present;
    Tray->CheckStatus(d.Checks == TStatusChecks::Present, d.Checks == TStatusChecks::Away);
    // Last, because the tip and the picture above are plain assignments to the host's fields.
    Tray->UpdateTrayIcon();
}

void TForm1::SetUpTrayAndHotkeys() {
    Tray = std::make_unique<TTrayIconHost>(this);
    Tray->Retranslate(false);
    Tray->OnShowMain = [this] {
        showNormal();
        raise();
        activateWindow();
    };
    Tray->OnPresent = [this] { OwnStatus.StavOnline1Click(true); };
    Tray->OnAway = [this] { OwnStatus.StavPry1Click(true); };
    Tray->OnSignIn = [this] { ButConnectClick(); };
    Tray->OnQuit = [this] {
        // Set before close(), which delivers the close event before it returns.
        QuitRequested = true;
        close();
    };

    Hotkeys = std::make_unique<TGlobalHotkeys>([this](int) { ++HotkeyCount; });
    // Keys are grabbed only on a real X11 screen, never under an offscreen test run.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        RegisterMainHotkeys(*Hotkeys, HotkeyIdWinZ, HotkeyIdWinY);
}

void TForm1::AddTrayIcon() {
    if (Tray)
        Tray->AddTrayIcon();
}

void TForm1::WMActivate(bool active) {
    if (!active) {
        // The clamp comes before the narrowing cast: 300 gives 255 and -5 gives 0, where the cast
        // alone would give 44 and 251.
        if (ofMainTransparent)
            SetMainAlpha(this, uint8_t(std::clamp(WindowAlpha, 0, 255)));
        return;
    }
    // A hidden window stops here, as the show() below would bring it onto the screen.
    if (!isVisible())
        return;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != ofMainOnTop) {
        setWindowFlag(Qt::WindowStaysOnTopHint, ofMainOnTop);
        show();  // a new window flag hides the window
    }
    if (ofMainTransparent)
        SetMainAlpha(this, 255);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again after each hiding, such as the flag change in WMActivate, so the flag
    // keeps this to the first one.
    if (!TaskbarTried) {
        TaskbarTried = true;
        InitTaskbarList();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        WMActivate(isActiveWindow());
}
