// The crash handler: an exception of a worker thread is shown once by the main thread while
// the worker waits, the crash log lands in the settings folder, and an exception escaping an
// event handler takes the same road.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ui/main/crash_handler.h"
#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"

namespace {

TVantokApplication* app = nullptr;

class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's application object, unless another test made a plain one first.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = new TVantokApplication(argc, argv);
        }
        ASSERT_TRUE(Folder.isValid());
        ProfileDir = Folder.path() + '/';
        ResetFatalHandler();
        Saved = CrashHooks();
        CrashHooks().ShowFatal = [this](const QString& t) {
            Shown << t;
            ShownOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        CrashHooks().Terminate = [this] { ++Terminated; };
    }
    void TearDown() override {
        CrashHooks() = Saved;
        ResetFatalHandler();
        ProfileDir.clear();
    }
    QStringList Logs() const {
        return QDir(Folder.path()).entryList({QStringLiteral("VantokExceptionLog *.log")});
    }
    QTemporaryDir Folder;
    TCrashHooks Saved;
    QStringList Shown;
    bool ShownOnMain = false;
    int Terminated = 0;
};

TEST_F(CrashHandler, WorkerExceptionIsShownOnceByTheMainThreadWhileTheWorkerWaits) {
    ApplyEnglishTexts();
    std::atomic<bool> returned{false};
    std::atomic<int> shownWhenReturned{-1};
    std::thread worker([&] {
        try {
            throw std::runtime_error("bridge failed");
        } catch (...) {
            ReportWorkerException(std::current_exception());
        }
        shownWhenReturned = Shown.size();
        returned = true;
    });
    while (!returned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(shownWhenReturned, 1);  // the worker waited for the handler
    EXPECT_TRUE(ShownOnMain);
    EXPECT_EQ(Shown[0], QStringLiteral("CRITICAL FAULT! Unexpected error occured. Please restart application."));
    EXPECT_EQ(Terminated, 1);
    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 1);
    QFile f(Folder.path() + '/' + logs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readLine().trimmed(), QByteArray("bridge failed"));
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A second fault while ending shows nothing more.
    ReportWorkerException(std::make_exception_ptr(std::logic_error("again")));
    EXPECT_EQ(Shown.size(), 1);

    // An exception escaping an event handler, in Czech.
    ResetFatalHandler();
    ApplyCzechTexts();
    if (app) {
        QObject target;
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("menu handler"); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(Shown.size(), 2);
        EXPECT_TRUE(Shown[1].startsWith(QString::fromUtf8("KRITICKÁ CHYBA!")));
        EXPECT_EQ(Terminated, 2);
    }
}

TEST_F(CrashHandler, UnwritableFolderStillShowsAndEnds) {
    ProfileDir = Folder.path() + QStringLiteral("/missing/");
    EXPECT_TRUE(HandleFatalException(QStringLiteral("x")).isEmpty());
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_EQ(Terminated, 1);
}

}  // namespace
