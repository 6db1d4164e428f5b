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

// Drives the crash handler with its outward actions replaced by hooks that record what would be
// shown, sent or ended. A fault enters either through ReportWorkerException on another thread,
// through the application's event dispatch, or directly through HandleFatalException. It then goes
// through log, message, optional report and Terminate. The handler remembers that it has already
// run, so a test must call ResetFatalHandler before a further fault can be shown. The pointer
// below stays null when a plain application object already exists.
TVantokApplication* app = nullptr;

// Holds the recorded results and a temporary settings folder. The hooks capture the fixture
// itself, so they must not outlive it.
class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's application object, unless another test made a plain one first.
        if (!QCoreApplication::instance()) {
            // Static because Qt keeps references to argc and argv for as long as the application
            // object lives, well beyond SetUp.
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            // Must be set before the application object is made, since that is when Qt chooses its
            // platform.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = new TVantokApplication(argc, argv);
        }
        ASSERT_TRUE(Folder.isValid());
        ResetSettingsToDefaults();
        ProfileDir = Folder.path() + '/';
        ResetFatalHandler();
        // Copied before the hooks are replaced, so that TearDown can put the real ones back.
        Saved = CrashHooks();
        CrashHooks().ShowFatal = [this](const QString& t) {
            Shown << t;
            ShownOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        CrashHooks().AskReport = [this](const QString& t) {
            Shown << t;
            ShownOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Plays the user's choice: true for Yes, false for No.
            return Answer;
        };
        CrashHooks().SendReport = [this](const QString& url) { Sent << url; };
        // Counts instead of ending the process, so the handler returns and the test can look at
        // the results.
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
    // Gives a path only when exactly one log exists; with none or several it is empty, and a
    // comparison with the message fails.
    QString LogPath() const {
        const QStringList logs = Logs();
        return logs.size() == 1 ? Folder.path() + '/' + logs[0] : QString();
    }
    QStringList Shown;
    QStringList Sent;
    bool Answer = false;
    bool ShownOnMain = false;
    int Terminated = 0;
};

TEST_F(CrashHandler, WorkerExceptionIsShownOnceByTheMainThreadWhileTheWorkerWaits) {
    ApplyEnglishTexts();
    std::atomic<bool> returned{false};
    // Starts at -1 so that a worker that never got its count is not taken for one that saw no
    // message.
    std::atomic<int> shownWhenReturned{-1};
    // The worker blocks until the main thread has shown the message, so the main thread has to
    // process events until it returns; joining straight away would leave both waiting.
    std::thread worker([&] {
        try {
            throw std::runtime_error("bridge failed");
        } catch (...) {
            ReportWorkerException(std::current_exception());
        }
        shownWhenReturned = Shown.size();
        // Set last: the loop below ends on it, and the count must be stored by then.
        returned = true;
    });
    while (!returned) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(shownWhenReturned, 1);  // the worker waited for the handler
    EXPECT_TRUE(ShownOnMain);
    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(Shown[0], QStringLiteral("CRITICAL FAULT! Please send log to \"support@vantok.example\" "
                                       "for analyze.\r\n") +
                            LogPath() + QStringLiteral("\r\n\r\nDo you want to send the error report?"));
    EXPECT_TRUE(Sent.isEmpty());  // answered No
    EXPECT_EQ(Terminated, 1);
    QFile f(Folder.path() + '/' + logs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readLine().trimmed(), QByteArray("bridge failed"));
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A second fault while ending shows nothing more.
    ReportWorkerException(std::make_exception_ptr(std::logic_error("again")));
    // The handler was not reset in between, so it still counts as ending.
    EXPECT_EQ(Shown.size(), 1);

    // An exception escaping an event handler, in Czech.
    ResetFatalHandler();
    ApplyCzechTexts();
    // Only the program's own application object catches what a handler throws, so with a plain one
    // this part is skipped.
    if (app) {
        QObject target;
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("menu handler"); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Shown is not emptied by the reset: one message from the worker and one from the timer.
        ASSERT_EQ(Shown.size(), 2);
        EXPECT_TRUE(Shown[1].startsWith(QString::fromUtf8("KRITICKÁ CHYBA!")));
        EXPECT_EQ(Terminated, 2);
    }
}

TEST_F(CrashHandler, UnwritableFolderStillShowsAndEnds) {
    ApplyEnglishTexts();
    // This folder does not exist, so the log cannot be created.
    ProfileDir = Folder.path() + QStringLiteral("/missing/");
    EXPECT_TRUE(HandleFatalException(QStringLiteral("x")).isEmpty());
    ASSERT_EQ(Shown.size(), 1);
    // No log to send: neither its path nor the question.
    EXPECT_EQ(Shown[0], QStringLiteral("CRITICAL FAULT! Unexpected error occured. Please restart application."));
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_EQ(Terminated, 1);
}

// Yes sends the log once to the web site; a later fault of the same run only points at its log.
TEST_F(CrashHandler, TheReportIsOfferedOnceAndSendsTheLog) {
    ApplyEnglishTexts();
    Answer = true;
    const QString log = HandleFatalException(QStringLiteral("first + fault / = end"));
    ASSERT_FALSE(log.isEmpty());
    ASSERT_EQ(Sent.size(), 1);
    const QString prefix = QStringLiteral("http://www.vantok.example/sendreport.php?text=");
    ASSERT_TRUE(Sent[0].startsWith(prefix)) << Sent[0].toStdString();
    QString coded = Sent[0].mid(prefix.size());
    // All three can occur in Base64 but have a meaning of their own in an address, where a plus
    // may be read as a space, so they must arrive percent-coded.
    for (QChar c : {QChar('='), QChar('+'), QChar('/')})
        EXPECT_FALSE(coded.contains(c));
    coded.replace(QStringLiteral("%3D"), QStringLiteral("=")).replace(QStringLiteral("%2B"), QStringLiteral("+"))
        .replace(QStringLiteral("%2F"), QStringLiteral("/"));
    // With this option a stray character makes the result empty instead of being skipped, so an
    // escape left behind fails the checks below.
    const QByteArray text = QByteArray::fromBase64(coded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(text.startsWith("first + fault / = end\r\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\r\n"));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The report has CR LF line ends and the file LF. The copy is needed because replace changes
    // the array it is called on.
    EXPECT_EQ(QByteArray(text).replace("\r\n", "\n"), f.readAll());

    // Unlike the plain reset, this one keeps the fact that a report was already offered, so the
    // second message ends with the log path and asks nothing.
    ResetFatalHandler(true);
    const QString second = HandleFatalException(QStringLiteral("second"));
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[1], QStringLiteral("CRITICAL FAULT! Please send log to \"support@vantok.example\" "
                                       "for analyze.\r\n") + second);
    EXPECT_EQ(Sent.size(), 1);
    EXPECT_EQ(Terminated, 2);
}

}  // namespace
