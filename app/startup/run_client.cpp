#include "app/startup/run_client.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

#include "app/startup/first_start.h"
#include "app/startup/log_filter.h"
#include "app/startup/sign_in_decision.h"
#include "app/startup/single_instance.h"
#include "app/startup/startup.h"
#include "app/startup/window_groups.h"
#include "lang/languages.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"
#include "ui/main/theme_icons.h"
#include "ui/main/tray_icon.h"

int RunClient(QApplication& app, const std::function<void()>& started) {
    InstallLogFilter();
    // Qt's fonts are Unicode, so menus, icons and hints show Czech text as they are.
    if (!CheckPlatform()) {
        return EXIT_FAILURE;
    }
    ShowSplashUnlessDisabled();
    QApplication::setApplicationName(QStringLiteral("Vantok"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vantok"));
    UseIconTheme();
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("vantok"), TrayPictureIcon(TTrayPicture::Present)));
    // No display name: the window system would add " — Vantok" to captions that already
    // name the program ("Vantok (away) — Vantok").
    // The program ends when the main window's close completes, not with its last window.
    QApplication::setQuitOnLastWindowClosed(false);

    // The settings file, read before the main window (whose creation uses it); the main
    // window's close writes it.
    LocateSettingsFile(QCoreApplication::applicationDirPath());
    // A second start on the same profile hands over to the running one and ends.
    TSingleInstance instance;
    if (!instance.Claim(ProfileDir)) {
        FreeSplash();
        return EXIT_SUCCESS;
    }
    instance.OnActivate = BringMainWindowToFront;
    ReadSettings();
    const QString downloadDirWarning = CheckDownloadDir();
    ReadUsersServers();
    CreateFirstWindowGroup();
    if (!RunFirstStartSteps()) {
        EndAfterRefusal();
        return EXIT_SUCCESS;
    }
    ShowSplashAgain();
    CreateSecondWindowGroup();
    if (StartupEndedByDevBuild) {
        FreeSplash();
        FreeStartupWindows();
        return EXIT_SUCCESS;
    }
    ApplyStoredLanguage();
    FreeSplash();
    ShowMainWindowUnlessHidden();
    QuitWhenMainWindowCloses(Form1);
    if (!downloadDirWarning.isEmpty())
        DlgWin.ShowMsg(3, false, downloadDirWarning);
    if (started)
        started();

    const int rc = app.exec();
    FreeStartupWindows();
    return rc;
}
