/*
 * Holds the steps around the client's windows: the platform check, the splash, the first showing
 * of the main window and the end of the message loop. The splash functions share the SplashScreen
 * pointer and do nothing while it is null, so callers need not know about -nosplash. Quitting
 * hangs on an event filter that waits for the close handler to finish and then looks at
 * ShutdownDone.
 */
#include "app/startup/startup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtGlobal>

#include "app/startup/splash_screen.h"
#include "app/utils/fields.h"
#include "platform/cpu_features.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/main/form1.h"

namespace {

class TMainCloseWatch : public QObject {
public:
    using QObject::QObject;

protected:
    // Runs before the window's own close handler, so the result is not known yet and the check is
    // put off by a timer. The event itself is passed on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QuitAfterClose();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Looked at once the close handler has run; its questions run event loops of their own.
    static void QuitAfterClose(int delayMs = 0) {
        // A question asked by the close handler lets this timer fire too early; CloseRunning is
        // then still set and the check repeats every 20 ms. After a refused close neither branch
        // applies, and the next close event starts a new check.
        QTimer::singleShot(delayMs, QCoreApplication::instance(), [] {
            if (Form1 && Form1->CloseRunning) {
                QuitAfterClose(20);
            } else if (ShutdownDone) {
                QCoreApplication::quit();
            }
        });
    }
};

}  // namespace

QString PlatformCheckFailure(bool hasMmx, bool isNtFamily) {
    // Tested first, so a machine that fails both checks gets only this message.
    if (!hasMmx) {
        return QString::fromUtf8(
            "Vantok requires CPU with MMX support.\nVantok vyžaduje procesor s podporou MMX.");
    }
    if (!isNtFamily) {
        return QString::fromUtf8(
            "Vantok requires Windows NT environment.\nVantok vyžaduje prostředí Windows NT");
    }
    return QString();
}

bool CheckPlatform() {
    const QString failure = PlatformCheckFailure(CpuHasMmx(), PlatformIsNtFamily());
    if (failure.isEmpty()) {
        return true;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantok"), failure, QMessageBox::Ok);
    box.exec();
    return false;
}

void ShowSplashUnlessDisabled() {
    if (HasSwitch(QStringLiteral("-nosplash"))) {
        return;
    }
    SplashScreen = new TSplashScreen();
    SplashScreen->ShowNow();
}

void HideSplash() {
    if (SplashScreen != nullptr) {
        // The object is kept, so ShowSplashAgain can show it once more.
        SplashScreen->close();
    }
}

void ShowSplashAgain() {
    if (SplashScreen != nullptr) {
        SplashScreen->ShowNow();
    }
}

void FreeSplash() {
    if (SplashScreen != nullptr) {
        SplashScreen->close();
        delete SplashScreen;
        // Null again, so later splash calls do nothing.
        SplashScreen = nullptr;
    }
}

bool WindowsCanBeShown() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal") {
        return false;  // nobody could answer a window there
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A platform named explicitly is enough, even without a display variable.
    return !platform.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

void ShowMainWindowUnlessHidden() {
    // Without a system tray a hidden main window could never be brought back.
    if (Form1 != nullptr && (MainWinPlace.Visible || !QSystemTrayIcon::isSystemTrayAvailable())) {
        Form1->show();
    }
}

void QuitWhenMainWindowCloses(QWidget* mainWindow) {
    if (mainWindow != nullptr) {
        // The window is the filter's parent and deletes it.
        mainWindow->installEventFilter(new TMainCloseWatch(mainWindow));
    }
}
