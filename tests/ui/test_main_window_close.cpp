// The main window's close: the files it writes (group file only with groups, settings not
// while a development build installs), a second close that does nothing, a connection
// attempt in flight that is stopped and joined, and the alert owner let go; and the tray menu
// that the creation ties to the language; the question of a close during a file transfer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include "ui/main/crash_handler.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/connect_thread.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "transfer/file_transfers.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/alerts.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"
#include "ui/main/tray_icon.h"

namespace {

class MainWindowShutdown : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(Dir.isValid());
        SavedIni = IniPath;
        SavedGroups = GroupList;
        Form = std::make_unique<TForm1>();
        // The creation keeps the path that start-up found; the test's own folder here.
        IniPath = Dir.filePath(QStringLiteral("Vantok.ini"));
        Form->ServerHost = QStringLiteral("chat.example");
    }
    void TearDown() override {
        Form.reset();
        IniPath = SavedIni;
        GroupList = SavedGroups;
        DevBuildInstalling = false;
        ResetFatalHandler();
    }

    QString GroupFile() const { return Dir.filePath(QStringLiteral("Vantok.grp")); }

    QTemporaryDir Dir;
    QString SavedIni;
    std::vector<TGroupItem> SavedGroups;
    std::unique_ptr<TForm1> Form;
};

// Answers every yes/no question that comes up (1 yes, 2 no) until Stop is set, and keeps the
// first line of each.
struct TAnswers {
    int Answer = 1;
    bool Stop = false;
    QStringList Questions;
};

void Poll(const std::shared_ptr<TAnswers>& a) {
    QTimer::singleShot(10, [a] {
        if (a->Stop)
            return;
        if (auto* d = qobject_cast<TDlgYesNo*>(QApplication::activeModalWidget())) {
            a->Questions << d->Lines[0]->text();
            (a->Answer == 1 ? d->sBitBtn1 : d->sBitBtn2)->click();
        }
        Poll(a);
    });
}

std::shared_ptr<TAnswers> AnswerQuestions(int answer) {
    auto a = std::make_shared<TAnswers>();
    a->Answer = answer;
    Poll(a);
    return a;
}

}  // namespace

TEST_F(MainWindowShutdown, WritesGroupFileWithGroupsAndSettingsUnlessADevBuildInstalls) {
    struct Case {
        bool Groups, DevBuild, EmptyIniPath, Fatal;
        bool GroupFileWritten, SettingsWritten;
    } cases[] = {
        {false, false, false, false, false, true}, {true, false, false, false, true, true},
        {true, true, false, false, true, false},   {false, true, false, false, false, false},
        {true, false, true, false, false, false},
        // Ending on a fatal exception: no file at all.
        {true, false, false, true, false, false},
    };
    const TCrashHooks savedHooks = CrashHooks();
    const QString savedProfile = ProfileDir;
    CrashHooks().ShowFatal = [](const QString&) {};
    CrashHooks().AskReport = [](const QString&) { return false; };
    CrashHooks().SendReport = [](const QString&) {};
    CrashHooks().Terminate = [] {};
    ProfileDir = Dir.path() + QLatin1Char('/');  // the crash log goes here
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "groups " << c.Groups << " devbuild " << c.DevBuild
                                        << " no ini path " << c.EmptyIniPath << " fatal "
                                        << c.Fatal);
        ResetFatalHandler();
        Form.reset();  // its close runs first: the shutdown flag is the program's
        Form = std::make_unique<TForm1>();
        Form->ServerHost = QStringLiteral("chat.example");
        QFile::remove(IniPath = Dir.filePath(QStringLiteral("Vantok.ini")));
        QFile::remove(GroupFile());
        GroupList.clear();
        if (c.Groups) {
            TGroupItem g;
            g.Name = "Friends";  // no key yet: the close gives it one
            g.Expanded = false;
            GroupList.push_back(g);
        }
        DevBuildInstalling = c.DevBuild;
        if (c.EmptyIniPath) {
            IniPath.clear();
        }
        if (c.Fatal) {
            HandleFatalException(QStringLiteral("boom"));
        }

        Form->FormClose();

        EXPECT_EQ(QFile::exists(GroupFile()), c.GroupFileWritten);
        EXPECT_EQ(QFile::exists(Dir.filePath(QStringLiteral("Vantok.ini"))), c.SettingsWritten);
        if (c.GroupFileWritten) {
            EXPECT_EQ(GroupList[0].Key, GroupKeyOf("Friends"));
        }
        if (c.GroupFileWritten) {
            QFile f(GroupFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            EXPECT_TRUE(text.contains(GroupKeyOf("Friends").toLatin1()));
            EXPECT_TRUE(text.contains("OrderOf"));
        }
    }
    CrashHooks() = savedHooks;
    ProfileDir = savedProfile;
}

TEST_F(MainWindowShutdown, ASecondCloseDoesNothingButClose) {
    Form->FormClose();
    EXPECT_TRUE(ShutdownDone);
    EXPECT_TRUE(AppClosing);
    ASSERT_TRUE(QFile::exists(IniPath));
    QFile::remove(IniPath);

    Form->FormClose();
    EXPECT_TRUE(Form->close());
    EXPECT_FALSE(QFile::exists(IniPath));
}

TEST_F(MainWindowShutdown, StopsTimersAndLetsTheAlertsGo) {
    EXPECT_EQ(GlobalHinter.Owner, Form.get());
    EXPECT_TRUE(GlobalHinter.BringUpChat);
    ASSERT_TRUE(GlobalHinter.PictureOf);
    EXPECT_FALSE(GlobalHinter.PictureOf(2).isNull());
    GlobalHinter.ShowAlertNow(2, QStringLiteral("Vantok"), QStringLiteral("hello"));
    ASSERT_EQ(GlobalHinter.AlertStack.Alerts().size(), 1u);
    Form->DaySeparatorTimer.Start();
    Form->connecter.Start();
    Form->AutoReconnecter.Start();

    Form->FormClose();

    EXPECT_FALSE(Form->DaySeparatorTimer.Enabled());
    EXPECT_FALSE(Form->connecter.Enabled());
    EXPECT_FALSE(Form->AutoReconnecter.Enabled());  // no new attempt after the shutdown
    EXPECT_TRUE(NoAutoReconnect);
    EXPECT_TRUE(GlobalHinter.AlertStack.Alerts().empty());
    EXPECT_EQ(GlobalHinter.Owner, nullptr);
    EXPECT_FALSE(GlobalHinter.BringUpChat);
}

// A proxy that takes the connection and never answers holds the attempt in its longest wait
// (the proxy's reply); the close must end it and free it at once.
TEST_F(MainWindowShutdown, JoinsAConnectionAttemptInFlight) {
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress(QStringLiteral("127.0.0.150")), 0));
    auto sock = std::make_shared<TSessionSocket>(QStringLiteral("127.0.0.150"), proxy.serverPort());
    QPointer<TConnectThread> thread =
        new TConnectThread(&Form->Session, sock, QStringLiteral("chat.example"));
    Form->ConnectThread = thread;
    thread->start();

    ASSERT_TRUE(proxy.waitForNewConnection(5000));
    QTcpSocket* peer = proxy.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->waitForReadyRead(5000));
    EXPECT_TRUE(peer->readAll().startsWith("CONNECT chat.example:443"));

    QElapsedTimer clock;
    clock.start();
    Form->FormClose();
    EXPECT_LT(clock.elapsed(), ProxyReplyTimeoutMs / 2);
    EXPECT_TRUE(thread.isNull());  // joined and freed, not left running
    EXPECT_EQ(Form->ConnectThread, nullptr);
    EXPECT_FALSE(sock->Connected());
}

// Closing while a file transfer is under way asks once. No keeps the program and every
// transfer as they were; Yes (or a close without questions) ends the transfers.
TEST_F(MainWindowShutdown, ClosingDuringATransferAsksOnceAndEndsTheTransfers) {
    using S = TTransferState;
    struct TCase {
        const char* Name;
        std::vector<S> States;  // one offered file each
        bool FirstRowRemoved, SessionEnding;
        int Answer;  // 1 yes, 2 no
        bool Asked, Closes;
    };
    const TCase cases[] = {
        {"no transfer", {}, false, false, 1, false, true},
        {"finished and stopped ones", {S::Finished, S::Stopped, S::Cancelled}, false, false, 2, false, true},
        {"an offer still waiting", {S::Waiting}, false, false, 2, false, true},
        {"running, answered no", {S::Finished, S::Direct}, false, false, 2, true, false},
        {"running, answered yes", {S::Direct}, false, false, 1, true, true},
        {"two running over both paths, answered yes", {S::Relayed, S::Establishing}, false, false, 1, true, true},
        {"running but its line removed", {S::Direct, S::Finished}, true, false, 2, false, true},
        {"running while the desktop session ends", {S::Relayed}, false, true, 2, false, true},
    };
    ApplyEnglishTexts();
    const QString file = Dir.filePath(QStringLiteral("offered.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    TDlgYesNo ask;
    TDlgYesNo* const savedAsk = DlgYesNo;
    DlgYesNo = &ask;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Form.reset();
        Form = std::make_unique<TForm1>();  // its creation empties the contact list
        ContactList.assign(2, Tklient{});
        ContactList[1].Login = "anna";
        ContactList[1].Id = 7;
        ContactList[1].Status = psPresent;
        ContactCount = 1;
        QuitRequested = true;
        ClientTransfers().Clear();
        for (S state : c.States) {
            ASSERT_TRUE(OfferFile(file, 1));
            const TTransRow& row = ClientTransfers().Table().Rows().back();
            ClientTransfers().Table().Find({row.IdHi, row.IdLo})->State = state;
        }
        if (c.FirstRowRemoved)
            ClientTransfers().Table().Rows().front().Removed = true;
        SessionEnding = c.SessionEnding;
        const auto asked = AnswerQuestions(c.Answer);
        EXPECT_EQ(Form->FormClose(true), c.Closes);
        asked->Stop = true;

        ASSERT_EQ(asked->Questions.size(), c.Asked ? 1 : 0);
        if (c.Asked) {
            EXPECT_TRUE(sExitDuringTransferQuery.startsWith(asked->Questions[0]))
                << asked->Questions[0].toStdString();
        }
        EXPECT_EQ(ShutdownDone, c.Closes);
        EXPECT_EQ(AppClosing, c.Closes);
        if (c.Closes) {
            EXPECT_TRUE(ClientTransfers().Table().Rows().empty());
        } else {
            EXPECT_FALSE(QuitRequested);
            ASSERT_EQ(ClientTransfers().Table().Rows().size(), c.States.size());
            for (size_t i = 0; i < c.States.size(); ++i) {
                const TTransRow& row = ClientTransfers().Table().Rows()[i];
                EXPECT_EQ(ClientTransfers().Find({row.IdHi, row.IdLo})->State, c.States[i]);
            }
        }
        SessionEnding = false;
    }
    DlgYesNo = savedAsk;
    ClientTransfers().Clear();
    ContactList.clear();
    ContactCount = 0;
}

TEST_F(MainWindowShutdown, TrayMenuFollowsALanguageSwitch) {
    ApplyEnglishTexts();
    const QAction* items[] = {Form->Tray->ptomen1, Form->Tray->pry1, Form->Tray->Zobrazit1,
                              Form->Tray->Pihlsit1, Form->Tray->Konec1};
    const char* english[] = {"\"online\"", "\"away\"", "Show", "Log In", "Exit"};
    const char* czech[] = {"\"přítomen\"", "\"pryč\"", "Zobrazit", "Přihlásit", "Ukončit"};
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(english[i]));
    }
    ApplyCzechTexts();
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(czech[i]));
    }
}

// The title bar's close hides the window in the tray (or minimizes it where there is no
// tray); quitting, the end of the desktop session and the program's own close shut down.
TEST(MainWindowCloseAction, TitleBarHidesQuitShutsDown) {
    struct TCase {
        const char* Name;
        bool ByWindowSystem, AppClosing, Quit, SessionEnd, Tray;
        TMainClose Expected;
    };
    const TCase cases[] = {
        {"title bar, tray shown", true, false, false, false, true, TMainClose::HideToTray},
        {"title bar, no tray", true, false, false, false, false, TMainClose::Minimize},
        {"quit item", true, false, true, false, true, TMainClose::Shutdown},
        {"session ends", true, false, false, true, true, TMainClose::Shutdown},
        {"already closing", true, true, false, false, true, TMainClose::Shutdown},
        {"the program's own close", false, false, false, false, true, TMainClose::Shutdown},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MainCloseAction(c.ByWindowSystem, c.AppClosing, c.Quit, c.SessionEnd, c.Tray),
                  c.Expected)
            << c.Name;
}

// The title bar's close on a desktop without a system tray (the offscreen platform has none):
// the window is minimized, stays open and the program keeps running.
TEST_F(MainWindowShutdown, TitleBarCloseWithoutATrayMinimizes) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Form->AddTrayIcon();
    Form->show();
    QCloseEvent close;  // as the window system sends it
    QSpontaneKeyEvent::setSpontaneous(&close);
    static_cast<QObject*>(Form.get())->event(&close);  // sendEvent would clear the flag
    QCoreApplication::processEvents();
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(Form->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(ShutdownDone);
    EXPECT_FALSE(AppClosing);
    EXPECT_TRUE(Form->isVisible());
}
