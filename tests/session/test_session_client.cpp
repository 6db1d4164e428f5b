// The session client without any window: a fake view, the program's clock scaled, and the
// local server in-process on loopback. Connect, key exchange, sign-in, keep-alive, kicks,
// disconnect, reconnect and the dispatcher's handler table.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "localserver/accounts.h"
#include "localserver/local_server.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "session/connect_thread.h"
#include "session/dispatcher.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/session/fake_view.h"
#include "tests/support/core_app.h"
#include "tests/support/wait_until.h"

namespace {

constexpr double kScale = 0.02;  // one nominal second lasts 20 ms
const char* kLogin = "tester";
const char* kPassword = "secret1";

void PumpFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

bool SignedIn() {
    return (SessionState == 2 || SessionState == 3) && ChannelEncrypted;
}

// The session's state as a fresh program has it.
void ResetSessionGlobals() {
    ResetSessionState();
    ResetSignInState();
}

class SessionClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        ResetSettingsToDefaults();
        LanguageIndex = 1;
        AssignUiTexts(1);
        ResetSessionGlobals();
        SetTimeScale(kScale);
        ASSERT_TRUE(Data.isValid());
        TAccountStore store(1000);
        ASSERT_TRUE(store.Open(Data.path().toStdString()));
        store.Create(kLogin, Md5Hex(kPassword));
        Session = std::make_unique<TSessionClient>(View);
        Session->LoginName = kLogin;
        Session->PasswordText = kPassword;
    }
    void TearDown() override {
        if (Session) {
            AppClosing = true;
            Session->JoinConnectThread();
            Session->DisconnectClient();
            WaitUntil([] { return !ReaderRunning; }, 5000);
            Session.reset();
        }
        Server.reset();
        ResetSessionGlobals();
        SetTimeScale(1.0);
    }

    bool StartServer(const char* address, int idleMs = 130000, int pingMs = 60000) {
        LocalServerOptions o;
        o.ListenAddress = address;
        o.Port = DefaultServerPort;
        o.DataDir = Data.path().toStdString();
        o.KeyBits = 1024;
        o.HashRounds = 1000;
        o.IdleTimeoutMs = idleMs;
        o.PingIntervalMs = pingMs;
        o.Log = [](const std::string&) {};
        Server = std::make_unique<LocalServer>(o);
        std::string error;
        const bool ok = Server->Start(&error);
        if (!ok) {
            ADD_FAILURE() << error;
        }
        return ok;
    }
    bool Connect(const char* address) {
        Session->ServerHost = address;
        Session->StartConnection();
        const bool ok = WaitUntil(SignedIn, 10000);
        if (!ok) {
            ADD_FAILURE() << "stage " << int(Session->SignInStage) << " state " << int(SessionState)
                          << " last status '"
                          << (View.Statuses.isEmpty() ? "" : View.Statuses.last().toStdString())
                          << "'";
        }
        return ok;
    }

    QTemporaryDir Data;
    TFakeView View;
    std::unique_ptr<TSessionClient> Session;
    std::unique_ptr<LocalServer> Server;
};

TEST_F(SessionClientTest, ConnectsExchangesKeysAndSignsInToTheContactList) {
    int lists = 0;
    ASSERT_TRUE(Session->RegisterHandler(mcContactListEx, [&](TSessionClient& s) {
        ++lists;
        EXPECT_EQ(s.Payload()[0], mcContactListEx);
        SessionState = 2;
    }));
    ASSERT_TRUE(StartServer("127.0.0.160"));
    ASSERT_TRUE(Connect("127.0.0.160"));
    ASSERT_TRUE(WaitUntil([&] { return lists > 0; }, 5000));

    EXPECT_EQ(ServerIP, "127.0.0.160");
    EXPECT_GT(OwnSessionId, 0);
    EXPECT_TRUE(SessionAccepted);
    EXPECT_TRUE(Session->connecter.Enabled());
    EXPECT_FALSE(Session->ConnToLogchecker.Enabled());
    EXPECT_EQ(Session->SignInStage, 4);
    // Steps 1 (connected and keyed), 2 (channel ready) and 3 (accepted) are done.
    EXPECT_TRUE(View.Steps[1] && View.Steps[2] && View.Steps[3]);
    EXPECT_TRUE(View.ConnectLoggedIn);
    EXPECT_TRUE(View.ContactButtons);
    EXPECT_FALSE(View.SessionMenus);  // enabled by the first contact list's handler
    EXPECT_EQ(View.Starting, 1);
    EXPECT_EQ(View.SignedInServer, "127.0.0.160");
    EXPECT_EQ(View.SignedInLogin, kLogin);
    EXPECT_EQ(View.TrayTip, QString("Vantok (%1)").arg(kLogin));
    EXPECT_EQ(View.Rejoins, 1);
    // The status line walks through the sign-in in order.
    const QStringList expected{sStatusConnecting, sStatusSecuring, sStatusLoggingIn,
                               sStatusProcessingAvatar, sStatusGettingContacts};
    EXPECT_EQ(View.Statuses.mid(0, expected.size()), expected);
    EXPECT_TRUE(View.Messages.empty());
}

TEST_F(SessionClientTest, KeepAlivesHoldAnOtherwiseSilentSession) {
    // The server drops a session silent for 1.5 s and never pings. On the manual clock each
    // watchdog second lasts 20 ms of real time, so one keep-alive period (41 ticks) is 0.8 s
    // and the 120 ticks outlast the server's limit.
    TSteppedClock clock;
    ASSERT_TRUE(StartServer("127.0.0.161", 1500, 0));
    ASSERT_TRUE(Connect("127.0.0.161"));
    for (int tick = 0; tick < 120 && SignedIn(); ++tick) {
        clock.Advance(1000);
        PumpFor(20);
    }
    EXPECT_TRUE(SignedIn());
    EXPECT_FALSE(ConnectionBroken);
    EXPECT_EQ(View.Ended, 0);
    EXPECT_EQ(Server->EncryptedSessionCount(), 1);
}

TEST_F(SessionClientTest, KicksShowTheirTextAndDoNotReconnect) {
    struct Case {
        const char* What;
        uint8_t Reason;
    };
    const Case cases[] = {
        {"signed in elsewhere", krLoggedInElsewhere},
        {"authentication failed", krAuthFailed},
        {"protocol", 0},
    };
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.162"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        View.Messages.clear();
        const int cleaned = View.CleanedUp;
        ASSERT_TRUE(Connect("127.0.0.162"));
        ASSERT_TRUE(Server->Kick(OwnSessionId, c.Reason));
        const QString text = KickText(true, c.Reason, true);
        ASSERT_TRUE(WaitUntil([&] { return View.HasMessage(text); }, 5000));
        ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp > cleaned; }, 5000));
        EXPECT_EQ(SessionState, 0);
        PumpFor(ScaledMs(5000));
        EXPECT_FALSE(Session->AutoReconnecter.Enabled());
        EXPECT_FALSE(View.Reconnect);
        EXPECT_FALSE(Session->ClientConnected());
    }
}

TEST_F(SessionClientTest, LogOutDisconnectsWithoutReconnecting) {
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.163"));
    ASSERT_TRUE(Connect("127.0.0.163"));

    View.YesNoAnswer = false;  // the question declined: nothing happens
    Session->ButConnectClick();
    EXPECT_TRUE(Session->ClientConnected());

    View.YesNoAnswer = true;
    Session->ButConnectClick();
    EXPECT_FALSE(Session->ClientConnected());
    EXPECT_EQ(SessionState, 0);
    EXPECT_FALSE(ChannelEncrypted);
    EXPECT_EQ(View.Ended, 1);
    EXPECT_EQ(View.Abandoned, 1);
    EXPECT_FALSE(View.ConnectLoggedIn);
    ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp == 1; }, 2000));
    PumpFor(ScaledMs(5000));
    EXPECT_FALSE(Session->AutoReconnecter.Enabled());
    EXPECT_FALSE(View.Statuses.contains(sStatusConnectionLost));
    // Signed out, the connect button opens the sign-in window.
    Session->ButConnectClick();
    EXPECT_EQ(View.SignInWindows, 1);
}

// The logout during a call asks a second question; either No keeps the session and the call.

// A sign-in that starts before the last session's cleanup has run (within its 10 ms) gets
// that cleanup first: run late, it would sign the new session out while it stays connected,
// or arm a reconnect that opens a second session next to it.
TEST_F(SessionClientTest, SignInRightAfterALossRunsTheCleanupFirst) {
    struct Case {
        const char* What;
        bool WantedLogOut;   // else the server goes away: a lost session, the reconnect armed
        bool ThroughButton;  // the connect button opens the sign-in window first
    } cases[] = {
        {"log-out, sign-in window", true, true},
        {"log-out, straight to the connection", true, false},
        {"lost session, sign-in window", false, true},
    };
    TSteppedClock clock;  // the cleanup and the reconnect run only when the test lets them
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.178"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(Connect("127.0.0.178"));
        const int cleaned = View.CleanedUp, starting = View.Starting;
        if (c.WantedLogOut) {
            View.YesNoAnswer = true;
            Session->ButConnectClick();
        } else {
            Session->DisconnectClient();  // as the watchdog does on a broken connection
        }
        ASSERT_FALSE(Session->ClientConnected());
        ASSERT_TRUE(Session->DiscCleaner.Enabled());
        EXPECT_EQ(View.CleanedUp, cleaned);
        // The server has let the account go, so that the new sign-in is not refused.
        ASSERT_TRUE(WaitUntil([&] { return Server->SignedInUsers().empty(); }, 5000));

        if (c.ThroughButton) {
            Session->ButConnectClick();
            EXPECT_EQ(View.CleanedUp, cleaned + 1);
        }
        Session->StartConnection();  // the sign-in window's OK
        EXPECT_EQ(View.CleanedUp, cleaned + 1);
        EXPECT_FALSE(Session->DiscCleaner.Enabled());
        EXPECT_FALSE(Session->AutoReconnecter.Enabled());
        ASSERT_TRUE(WaitUntil(SignedIn, 10000));
        EXPECT_EQ(View.Starting, starting + 1);

        // Past the cleanup's and the reconnect's periods the new session still stands alone.
        clock.Advance(10);
        clock.Advance(3000);
        PumpFor(ScaledMs(1000));
        EXPECT_TRUE(SignedIn());
        EXPECT_TRUE(Session->ClientConnected());
        EXPECT_EQ(View.CleanedUp, cleaned + 1);
        EXPECT_EQ(View.Starting, starting + 1);
        EXPECT_FALSE(Session->AutoReconnecter.Enabled());
        EXPECT_EQ(Server->SignedInUsers().size(), 1u);

        Session->DisconnectClient();
        clock.Advance(10);
        ASSERT_TRUE(WaitUntil([&] { return Server->SignedInUsers().empty(); }, 5000));
    }
}
// Yes to both ends the calls while the session still stands, then the session.
TEST_F(SessionClientTest, LogOutDuringACallAsksAgainAndEndsTheCallsFirst) {
    ASSERT_TRUE(StartServer("127.0.0.176"));
    ASSERT_TRUE(Connect("127.0.0.176"));
    struct Case {
        const char* What;
        bool CallRuns;
        QString Declined;
        QStringList Asked;
        bool LoggedOut;
    } cases[] = {
        {"no call: one question", false, "", {sLogOutQuery}, true},
        {"the first question declined", true, sLogOutQuery, {sLogOutQuery}, false},
        {"the call question declined", true, sLogOutDuringCallQuery, {sLogOutQuery, sLogOutDuringCallQuery}, false},
        {"both answered yes", true, "", {sLogOutQuery, sLogOutDuringCallQuery}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (!Session->ClientConnected()) {
            ASSERT_TRUE(Connect("127.0.0.176"));
        }
        View.Questions.clear();
        View.CallRuns = c.CallRuns;
        View.DeclinedQuestion = c.Declined;
        const int ended = View.Ended, callsEnded = View.CallsEnded;
        Session->ButConnectClick();
        EXPECT_EQ(View.Questions, c.Asked);
        EXPECT_EQ(!Session->ClientConnected(), c.LoggedOut);
        EXPECT_EQ(View.CallsEnded, callsEnded + (c.LoggedOut ? 1 : 0));
        if (c.LoggedOut) {
            EXPECT_EQ(View.EndedAtCallsEnd, ended);  // before the teardown
            EXPECT_EQ(View.Ended, ended + 1);
        }
    }
}

// While an update is downloaded neither a sign-in nor the automatic reconnect starts; the
// reconnect tries again on its next tick.
TEST_F(SessionClientTest, SignInAndReconnectWaitForAnUpdateDownload) {
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.177"));
    View.UpdateRuns = true;
    const int starting = View.Starting;
    Session->ServerHost = "127.0.0.177";
    Session->StartConnection();
    const QString text = "Updating of application is in progress. Try log in later.";
    EXPECT_TRUE(View.HasMessage(text));
    PumpFor(ScaledMs(3000));
    EXPECT_FALSE(Session->ClientConnected());
    EXPECT_EQ(View.Starting, starting);

    Session->AutoReconnecter.Start();
    Session->AutoReconnecterTimer();
    EXPECT_FALSE(Session->ClientConnected());
    EXPECT_TRUE(Session->AutoReconnecter.Enabled());
    EXPECT_FALSE(AutoReconnecting);
    // The download over, the next tick signs in.
    View.UpdateRuns = false;
    EXPECT_TRUE(WaitUntil(SignedIn, 10000));
}

TEST_F(SessionClientTest, LostServerIsReconnectedWhenItIsBack) {
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.164"));
    ASSERT_TRUE(Connect("127.0.0.164"));

    Server->Stop();
    ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp == 1; }, 5000));
    EXPECT_TRUE(View.Statuses.contains(sStatusConnectionLost));
    EXPECT_TRUE(Session->AutoReconnecter.Enabled() || View.Starting > 1);
    EXPECT_TRUE(View.Reconnect);
    // The status line says that it will try again, not only that the connection is gone.
    EXPECT_GT(View.Statuses.lastIndexOf(sStatusReconnecting),
              View.Statuses.lastIndexOf(sStatusConnectionLost));

    // A failed attempt or two while the server is away, then it is back.
    PumpFor(ScaledMs(8000));
    Server.reset();
    ASSERT_TRUE(StartServer("127.0.0.164"));
    ASSERT_TRUE(WaitUntil(SignedIn, 10000));
    EXPECT_GE(View.Starting, 2);
    EXPECT_GT(OwnSessionId, 0);
    // The loss went to the important events, then the sign-in of the reconnect.
    ASSERT_FALSE(View.Events.empty());
    EXPECT_EQ(View.Events.front(), 1);
    EXPECT_EQ(View.Events.back(), 2);
}

TEST_F(SessionClientTest, WrongPasswordIsRefusedAndNotRetried) {
    TSteppedClock clock;
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.165"));
    Session->PasswordText = "wrong";
    Session->ServerHost = "127.0.0.165";
    Session->StartConnection();
    ASSERT_TRUE(WaitUntil([&] { return View.HasMessage(sLoginBadPassword); }, 10000));
    EXPECT_FALSE(Session->ClientConnected());
    clock.Advance(10);  // the cleanup
    ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp == 1; }, 2000));
    // Longer than either reconnect period: no new attempt.
    const int starting = View.Starting;
    clock.Advance(30000);
    PumpFor(20);
    EXPECT_EQ(View.Starting, starting);
    EXPECT_FALSE(Session->AutoReconnecter.Enabled());
    EXPECT_EQ(SessionState, 0);
}

// Refusals the user answers by trying again bring the sign-in window back after their
// message, with the login and server of the attempt; a registration done opens the sign-in
// face, a registration refused the registration face.
TEST_F(SessionClientTest, RefusalsBringTheSignInWindowBackAsTyped) {
    struct Case {
        const char* Name;
        bool Register;
        const char* Login;
        const char* Password;
        bool RegistrationFace;
    };
    const Case cases[] = {
        {"bad password", false, kLogin, "wrong", false},
        {"no such account", false, "nobody", "secret1", false},
        {"name taken", true, kLogin, "secret2", true},
        {"registered", true, "newcomer", "secret3", false},
    };
    ofAutoReconnect = true;
    ASSERT_TRUE(StartServer("127.0.0.174"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int again = View.SignInAgain;
        const int cleaned = View.CleanedUp;
        const size_t messages = View.Messages.size();
        if (c.Register) {
            Session->StartRegistration("127.0.0.174", c.Login, c.Password);
        } else {
            LoginMode = 1;
            Session->ServerHost = "127.0.0.174";
            Session->LoginName = c.Login;
            Session->PasswordText = c.Password;
            Session->StartConnection();
        }
        ASSERT_TRUE(WaitUntil([&] { return View.SignInAgain > again; }, 10000));
        EXPECT_EQ(View.SignInAgain, again + 1);
        EXPECT_EQ(View.AgainLogin, c.Login);
        EXPECT_EQ(View.AgainServer, "127.0.0.174");
        EXPECT_EQ(View.AgainRegistration, c.RegistrationFace);
        EXPECT_GT(View.MessagesBeforeAgain, messages);  // the message came first
        ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp > cleaned; }, 2000));
        EXPECT_FALSE(Session->ClientConnected());
        EXPECT_FALSE(Session->AutoReconnecter.Enabled());
    }
    // A lost connection is no refusal: the window stays away.
    const int again = View.SignInAgain;
    LoginMode = 1;
    Session->LoginName = kLogin;
    Session->PasswordText = kPassword;
    ASSERT_TRUE(Connect("127.0.0.174"));
    Server->Stop();
    ASSERT_TRUE(WaitUntil([&] { return View.CleanedUp > 0 && !Session->ClientConnected(); }, 5000));
    PumpFor(ScaledMs(1000));
    EXPECT_EQ(View.SignInAgain, again);
}

// A server that takes the connection and never answers: the sign-in watchdog gives up after
// 60 s of it, not a tick earlier, with its message and the teardown, and no reconnect.
TEST_F(SessionClientTest, SilentServerIsGivenUpAfterOneMinute) {
    TSteppedClock clock;
    ofAutoReconnect = true;
    TTcpListener silent;
    ASSERT_TRUE(silent.Listen("127.0.0.175", DefaultServerPort));
    Session->ServerHost = "127.0.0.175";
    Session->StartConnection();
    ASSERT_TRUE(WaitUntil([&] { return Session->ConnToLogchecker.Enabled(); }, 5000));
    for (int second = 1; second <= 60; ++second) {
        clock.Advance(1000);
        PumpFor(2);
    }
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(View.Ended, 0);
    clock.Advance(1000);
    ASSERT_EQ(View.Messages.size(), 1u);
    EXPECT_TRUE(View.Messages[0].second.startsWith("During logining process connection"));
    EXPECT_EQ(View.Ended, 1);
    EXPECT_FALSE(Session->ConnToLogchecker.Enabled());
    clock.Advance(100);  // the cleanup
    PumpFor(20);
    EXPECT_EQ(View.CleanedUp, 1);
    EXPECT_FALSE(Session->AutoReconnecter.Enabled());
}

TEST_F(SessionClientTest, FailedAttemptIsRetriedAfter15Seconds) {
    TSteppedClock clock;
    ofAutoReconnect = true;
    Session->ServerHost = "127.0.0.166";  // nothing listens there
    Session->StartConnection();
    ASSERT_TRUE(WaitUntil([&] { return View.Statuses.contains(sStatusConnectFailed); }, 5000));
    EXPECT_TRUE(Session->AutoReconnecter.Enabled());
    EXPECT_EQ(Session->AutoReconnecter.Interval(), 15000);
    EXPECT_TRUE(View.Reconnect);
    EXPECT_FALSE(View.Progress);
    EXPECT_TRUE(View.ConnectEnabled);
    EXPECT_EQ(View.Statuses.last(), sStatusReconnecting);
    // Not a moment before the 15 s; then a second attempt, which fails the same way.
    clock.Advance(14999);
    PumpFor(50);
    EXPECT_EQ(View.Statuses.count(sStatusConnectFailed), 1);
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return View.Statuses.count(sStatusConnectFailed) == 2; }, 5000));
    EXPECT_TRUE(Session->AutoReconnecter.Enabled());
    EXPECT_EQ(View.Statuses.last(), sStatusReconnecting);
    // The panel's abort button stops it, and the status line no longer promises a retry.
    Session->sBitBtn5Click();
    EXPECT_FALSE(Session->AutoReconnecter.Enabled());
    EXPECT_FALSE(View.Reconnect);
    EXPECT_EQ(View.Statuses.last(), sStatusNotConnected);
}

// The dispatcher with its handler table, fed directly as the reader feeds it.
class SessionDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        ResetSessionGlobals();
        Session = std::make_unique<TSessionClient>(View);
    }
    void TearDown() override {
        Session.reset();
        ResetSessionGlobals();
    }
    void Dispatch(std::initializer_list<uint8_t> payload) {
        std::copy(payload.begin(), payload.end(), Session->RecvBuffer.begin());
        FrameLength = static_cast<uint32_t>(payload.size());
        Session->DispatchFrame();
    }

    TFakeView View;
    std::unique_ptr<TSessionClient> Session;
};

TEST_F(SessionDispatchTest, OnlyCodesOfTheEncryptedTableTakeHandlers) {
    for (int code = 0; code < 256; ++code) {
        const bool known = FindDispatchEntry(uint8_t(code)) != nullptr;
        EXPECT_EQ(Session->RegisterHandler(uint8_t(code), [](TSessionClient&) {}), known) << code;
        EXPECT_EQ(Session->HasHandler(uint8_t(code)), known) << code;
    }
}

TEST_F(SessionDispatchTest, HandlersRunPastTheirGatesAndOnlyInTheEncryptedPhase) {
    std::vector<uint8_t> seen;
    const auto record = [&](TSessionClient& s) { seen.push_back(s.Payload()[0]); };
    ASSERT_TRUE(Session->RegisterHandler(mcContactList, record));
    ASSERT_TRUE(Session->RegisterHandler(mcChatMessage, record));

    Dispatch({mcChatMessage, 1});  // plaintext phase: dropped
    ChannelEncrypted = true;
    Dispatch({mcContactList, 1});  // gate: not signed in
    Dispatch({mcCallInvite, 1});   // no handler registered: dropped
    SessionState = 3;
    Dispatch({mcContactList, 1});
    Dispatch({mcChatMessage, 1});
    EXPECT_EQ(seen, (std::vector<uint8_t>{mcContactList, mcChatMessage}));
}

TEST_F(SessionDispatchTest, AThrowingHandlerLosesOnlyItsFrame) {
    ChannelEncrypted = true;
    int calls = 0;
    ASSERT_TRUE(Session->RegisterHandler(mcChatMessage, [&](TSessionClient&) {
        if (++calls == 1)
            throw std::runtime_error("bad frame");
    }));
    ASSERT_TRUE(Session->RegisterHandler(mcTyping, [&](TSessionClient&) { throw 7; }));
    Dispatch({mcChatMessage});
    Dispatch({mcTyping});
    Dispatch({mcChatMessage});
    EXPECT_EQ(calls, 2);
}

std::vector<QString> LoggedLines;
void KeepLogLine(QtMsgType, const QMessageLogContext& context, const QString& text) {
    LoggedLines.push_back(QString::fromUtf8(context.category) + ": " + text);
}

TEST_F(SessionDispatchTest, AThrowingHandlerIsLoggedWithItsCodeOnceSwitchedOn) {
    ChannelEncrypted = true;
    ASSERT_TRUE(Session->RegisterHandler(
        mcChatMessage, [](TSessionClient&) { throw std::runtime_error("bad frame"); }));
    LoggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepLogLine);
    Dispatch({mcChatMessage, 0x41});  // quiet by default
    QLoggingCategory::setFilterRules(QStringLiteral("vantok.session.warning=true"));
    Dispatch({mcChatMessage, 0x41});
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    ASSERT_EQ(LoggedLines.size(), 1u);
    EXPECT_EQ(LoggedLines[0], "vantok.session: handler of code 0x05 failed: bad frame");
}

TEST_F(SessionDispatchTest, ALaterRegistrationReplacesTheHandler) {
    ChannelEncrypted = true;
    int first = 0, second = 0;
    Session->RegisterHandler(mcChime, [&](TSessionClient&) { ++first; });
    Session->RegisterHandler(mcChime, [&](TSessionClient&) { ++second; });
    Dispatch({mcChime});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
