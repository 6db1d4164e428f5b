// The program's entry: updater mode, or the checks, the windows and the message loop.
#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/startup/run_client.h"
#include "app/startup/startup.h"
#include "app/startup/updater.h"
#include "crypto/random_byte.h"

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

    QApplication app(argc, argv);
    return RunClient(app);
}
