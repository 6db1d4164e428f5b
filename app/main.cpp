// The program's entry: updater mode, or the checks, the windows and the message loop.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/main/crash_handler.h"
#include "app/startup/run_client.h"
#include "app/startup/startup.h"
#include "app/startup/updater.h"
#include "crypto/random_byte.h"
#include "platform/freed_memory.h"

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
    LimitMallocArenas();
    RandomSeed();

    QStringList rawArgs;
    for (int i = 0; i < argc; ++i) {
        rawArgs << QString::fromLocal8Bit(argv[i]);
    }
    if (UpdaterModeOf(rawArgs) != TUpdaterMode::None) {
        return RunAsUpdater(argc, argv);
    }

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt would abort with a page about platform plugins; one line says what is missing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("vantok: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it in a "
                   "desktop session or under a virtual X server (xvfb-run -a vantok)\n",
                   stderr);
        return EXIT_FAILURE;
    }
#endif
    TVantokApplication app(argc, argv);
    return RunClient(app);
}
