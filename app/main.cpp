// The program's entry: updater mode, or the checks, the windows and the message loop.
#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/startup/first_start.h"
#include "app/startup/startup.h"
#include "app/startup/updater.h"
#include "app/startup/window_groups.h"
#include "crypto/random_byte.h"
#include "lang/languages.h"
#include "settings/settings_file.h"
#include "ui/main/form1.h"

namespace {

int RunAsUpdater(int argc, char** argv) {
    // The updater only needs a window for its error box.
    std::unique_ptr<QCoreApplication> app;
    if (WindowsCanBeShown()) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const TUpdaterOutcome outcome =
        RunUpdater(QCoreApplication::arguments(), QCoreApplication::applicationFilePath());
    if (!outcome.Error.isEmpty()) {
        ReportUpdaterError(outcome.Error);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    RandomSeed();

    QStringList rawArgs;
    for (int i = 0; i < argc; ++i) {
        rawArgs << QString::fromLocal8Bit(argv[i]);
    }
    if (UpdaterModeOf(rawArgs) != TUpdaterMode::None) {
        return RunAsUpdater(argc, argv);
    }

    // Qt's fonts are Unicode, so menus, icons and hints show Czech text as they are.
    QApplication app(argc, argv);
    if (!CheckPlatform()) {
        return EXIT_FAILURE;
    }
    ShowSplashUnlessDisabled();
    QApplication::setApplicationName(QStringLiteral("Vantok"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantok"));
    // The program ends when the main window's close completes, not with its last window.
    QApplication::setQuitOnLastWindowClosed(false);

    // The settings file, read before the main window (whose creation uses it); the main
    // window's close writes it.
    LocateSettingsFile(QCoreApplication::applicationDirPath());
    ReadSettings();
    CheckDownloadDir();
    ReadUsersServers();
    CreateFirstWindowGroup();
    if (!RunFirstStartSteps()) {
        EndAfterRefusal();
        return EXIT_SUCCESS;
    }
    ShowSplashAgain();
    CreateSecondWindowGroup();
    ApplyStoredLanguage();
    FreeSplash();
    ShowMainWindowUnlessHidden();
    QuitWhenMainWindowCloses(Form1);
    if (Form1)
        Form1->AddTrayIcon();

    const int rc = app.exec();
    FreeStartupWindows();
    return rc;
}
