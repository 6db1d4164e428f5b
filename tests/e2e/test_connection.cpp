// The real client (main window, connect thread, reader, ciphers, dispatcher, watchdog) against
// vantok-localserver on loopback: direct, alternative port, HTTP proxy, key sizes, a killed
// server, a failed attempt and kicks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>

#include <algorithm>

#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/dispatcher.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/e2e/e2e_support.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"
#include "ui/main/ui_standins.h"

namespace {

// NewClient gets this factor, and the tests pass their own pauses through ScaledMs, so a pause of
// 20000 nominal milliseconds takes 2000 real ones. Intervals read back from a timer, such as
// 15000, are compared in nominal units, while WaitUntil timeouts are real time.
constexpr double kScale = 0.1;  // one nominal second lasts 100 ms
const char* kLogin = "tester";
const char* kPassword = "secret1";

// Each test starts the server itself, because address, port and key size differ between them.
// Every test keeps to its own loopback address.
class ConnectionTest : public ::testing::Test {
protected:
    // Login and password are set beforehand, so a test only has to set the host and call
    // StartConnection. The account is written into the data directory before any server is started
    // on it.
    void SetUp() override {
        Client = NewClient(kScale);
        Client->LoginName = kLogin;
        Client->PasswordText = kPassword;
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), kLogin, kPassword);
    }
    // The client goes first, while the short time scale still holds and the server object still
    // exists. Resetting the scale to 1.0 keeps the speed-up from carrying over into later tests of
    // the same process.
    void TearDown() override {
        Client.reset();
        SetTimeScale(1.0);
    }
    // Both session states 2 and 3 count, but only together with an encrypted channel. A timeout
    // records a non-fatal failure with the client's state and returns false, so the caller decides
    // through ASSERT or EXPECT whether the test goes on.
    bool SignedIn(int timeoutMs = 30000) {
        const bool ok = WaitUntil(
            [] { return (SessionState == 2 || SessionState == 3) && ChannelEncrypted; }, timeoutMs);
        if (!ok) {
            ADD_FAILURE() << "stage " << int(Client->SignInStage) << " state " << int(SessionState)
                          << " encrypted " << ChannelEncrypted << " status '"
                          << Client->statusbar->text().toStdString() << "' last message '"
                          << DlgWin.LastText().toStdString() << "'";
        }
        return ok;
    }

    TBoxCloser Boxes;
    // Declared before Server, so it is destroyed after it and the directory outlives the process
    // working in it.
    QTemporaryDir Data;
    std::unique_ptr<TForm1> Client;
    TServerProcess Server;
};

TEST_F(ConnectionTest, DirectConnectionSignsIn) {
    ASSERT_TRUE(Server.Start("127.0.0.40", 38963, Data.path()));
    Client->ServerHost = "127.0.0.40";
    Client->StartConnection();
    ASSERT_TRUE(SignedIn()) << Server.Output().toStdString();
    EXPECT_EQ(ServerIP, "127.0.0.40");
    EXPECT_TRUE(ProxyInUse.isEmpty());
    EXPECT_GT(OwnSessionId, 0);
    EXPECT_TRUE(SessionAccepted);
    EXPECT_TRUE(Client->connecter.Enabled());
    EXPECT_FALSE(Client->ConnToLogchecker.Enabled());
    // Keep-alives go out and the session stays up well past several keep-alive periods.
    PumpFor(ScaledMs(2 * 41 * 1000));
    // The pump above covers 82000 nominal milliseconds, about 8.2 s of real time.
    EXPECT_TRUE(SessionState == 2 || SessionState == 3);  // 2 once the list came
    EXPECT_FALSE(ConnectionBroken);
}

TEST_F(ConnectionTest, AlternativePortSendsTheTunnelTag) {
    // The fourth argument is the RSA key size and the fifth the extra port on which the server
    // takes the tag. AltServerPort below has to match that fifth argument.
    ASSERT_TRUE(Server.Start("127.0.0.41", 38963, Data.path(), 1024, 4100));
    Client->ServerHost = "127.0.0.41";
    AltServerPort = 4100;
    Client->StartConnection();
    EXPECT_TRUE(SignedIn()) << Server.Output().toStdString();
}

TEST_F(ConnectionTest, AlternativePortWithoutTagAnswerWarnsAndDoesNotReconnect) {
    // The standard port of the server does not answer the tag.
    ASSERT_TRUE(Server.Start("127.0.0.42", 4101, Data.path(), 1024));
    Client->ServerHost = "127.0.0.42";
    // Here 4101 is the server's ordinary port, and only the client treats it as an alternative
    // one, so its tag gets no answer.
    AltServerPort = 4101;
    Client->StartConnection();
    const QString warning = QString::fromUtf8("Spojení na alternativní port 4101 se nezdařilo");
    ASSERT_TRUE(WaitUntil([&] { return DlgWin.Shown().contains(warning); }, 20000));
    PumpFor(ScaledMs(20000));
    // The 20000 nominal milliseconds pumped before this exceed the 15-s retry interval, so a retry
    // would have had time to show.
    EXPECT_FALSE(Client->AutoReconnecter.Enabled());
    EXPECT_EQ(SessionState, 0);
}

TEST_F(ConnectionTest, ThroughHttpProxy) {
    if (QStandardPaths::findExecutable("tinyproxy").isEmpty()) {
        GTEST_SKIP() << "tinyproxy is not installed";
    }
    TTcpListener probe;
    if (!probe.Listen("127.0.0.44", 443)) {
        GTEST_SKIP() << "port 443 cannot be bound here";
    }
    // The server binds this same address and port below, so the probe has to let go of it first.
    probe.Close();

    QTemporaryDir proxyDir;
    const QString conf = proxyDir.filePath("tinyproxy.conf");
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("Port 8888\nListen 127.0.0.43\nTimeout 60\nAllow 127.0.0.0/8\n"
                    "ConnectPort 443\nMaxClients 10\nLogLevel Critical\n"
                    "PidFile \"%1/tp.pid\"\n")
                .arg(proxyDir.path())
                .toUtf8());
    // Closing flushes the buffered text, so tinyproxy reads a complete configuration.
    f.close();
    QProcess proxy;
    // With -d tinyproxy stays in the foreground, so the QProcess still refers to it when it is
    // killed at the end.
    proxy.start("tinyproxy", {"-d", "-c", conf});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    // A started process need not be listening yet, so connecting is retried until the port
    // accepts.
    ASSERT_TRUE(WaitUntil(
        [] {
            TTcpSocket s;
            return s.Connect("127.0.0.43", 8888, 100) == TIoResult::Ok;
        },
        10000));

    // The server takes the tag on port 443, where the proxy lets CONNECT through.
    ASSERT_TRUE(Server.Start("127.0.0.44", 38963, Data.path(), 1024, 443));
    Client->ServerHost = "127.0.0.44";
    ProxyHost = "127.0.0.43";
    ProxyPort = 8888;
    Client->StartConnection();
    EXPECT_TRUE(SignedIn()) << Server.Output().toStdString();
    EXPECT_EQ(ProxyInUse, "127.0.0.44");
    EXPECT_EQ(Client->tcpclient->Host, "127.0.0.44");
    proxy.kill();
    proxy.waitForFinished(5000);
}

class KeySizeTest : public ConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(KeySizeTest, KeyExchangeAndSignIn) {
    const int bits = GetParam();
    // 4096 takes the last branch, 54. A further size added to the list would land there too and
    // share that address.
    const QString address = QString("127.0.0.%1")
                                .arg(bits == 1024   ? 51
                                     : bits == 2000 ? 52
                                     : bits == 2048 ? 53
                                                    : 54);
    ASSERT_TRUE(Server.Start(address, 38963, Data.path(), bits));
    Client->ServerHost = address;
    Client->StartConnection();
    // RSA work grows with the key size, so the limit is twice the usual one.
    ASSERT_TRUE(SignedIn(60000)) << Server.Output().toStdString();
    EXPECT_EQ(RsaKeyBits, bits);
    // The server answers our keep-alives and mcReady without dropping us.
    PumpFor(ScaledMs(2 * 41 * 1000));
    EXPECT_TRUE(SessionState == 2 || SessionState == 3);  // 2 once the list came
}

// 2000 bits make 250 bytes, the one length here that is not a power of two.
INSTANTIATE_TEST_SUITE_P(Bits, KeySizeTest, ::testing::Values(1024, 2000, 2048, 4096));

TEST_F(ConnectionTest, KilledServerTearsDownAndReconnectsWhenBack) {
    ASSERT_TRUE(Server.Start("127.0.0.45", 38963, Data.path()));
    Client->ServerHost = "127.0.0.45";
    Client->StartConnection();
    ASSERT_TRUE(SignedIn());
    const QString hash = SessionPasswordHash;

    Server.Kill();
    ASSERT_TRUE(WaitUntil([] { return SessionState == 0; }, 10000));
    EXPECT_FALSE(ChannelEncrypted);
    // The lost accepted session arms the 3-s reconnect; its failed attempt the 15-s one.
    ASSERT_TRUE(WaitUntil([&] { return Client->AutoReconnecter.Interval() == 15000; }, 10000));
    EXPECT_TRUE(Client->AutoReconnecter.Enabled());
    EXPECT_TRUE(Client->ReconPanel->isVisibleTo(Client.get()));

    ASSERT_TRUE(Server.Start("127.0.0.45", 38963, Data.path()));
    // Nothing calls StartConnection again; the armed timer has to bring the session back.
    ASSERT_TRUE(SignedIn()) << Server.Output().toStdString();
    EXPECT_EQ(SessionPasswordHash, hash);
    EXPECT_TRUE(std::any_of(Form23.LostEvents.begin(), Form23.LostEvents.end(),
                            [](const TLostEvents& e) { return e.Kind == 2; }));  // restored
}

TEST_F(ConnectionTest, FailedAttemptRetriesAfter15SecondsUnlessFromSignInWindow) {
    Client->ServerHost = "127.0.0.46";  // nothing listens there
    Client->StartConnection();
    ASSERT_TRUE(WaitUntil([&] { return Client->AutoReconnecter.Enabled(); }, 10000));
    EXPECT_EQ(Client->AutoReconnecter.Interval(), 15000);
    // The next attempt starts by itself once the interval has passed.
    const int alerts = GlobalHinter.AlertCount;
    // The limit is 2000 + 5000 = 7000 real milliseconds, against a retry due after about 1500.
    ASSERT_TRUE(WaitUntil([&] { return AutoReconnecting; }, ScaledMs(20000) + 5000));
    ASSERT_TRUE(WaitUntil([&] { return Client->AutoReconnecter.Enabled(); }, 10000));
    EXPECT_EQ(GlobalHinter.AlertCount, alerts);  // no alert while reconnecting

    Client->sBitBtn5Click();
    EXPECT_FALSE(Client->AutoReconnecter.Enabled());
    // Both flags are set by hand to make the next attempt look like one from the sign-in window.
    SignInFromDialog = true;
    AutoReconnecting = false;
    Client->StartConnection();
    // The flag being cleared marks the end of the attempt. The short pump after it leaves time for
    // a retry to be armed, if one were.
    ASSERT_TRUE(WaitUntil([&] { return !SignInFromDialog; }, 10000));
    PumpFor(100);
    EXPECT_FALSE(Client->AutoReconnecter.Enabled());
}

TEST_F(ConnectionTest, KickWhileSignedInShowsItsTextAndStopsReconnecting) {
    struct Case {
        const char* Command;
        bool HasReason;
        uint8_t Reason;
    };
    const Case cases[] = {{"kick all elsewhere", true, 1},
                          {"kick all auth", true, 0xFF},
                          {"kick all protocol", true, 0}};
    ASSERT_TRUE(Server.Start("127.0.0.47", 38963, Data.path()));
    Client->ServerHost = "127.0.0.47";
    // One server serves all three rounds, so each kick must leave the client able to sign in
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        Client->StartConnection();
        ASSERT_TRUE(SignedIn());
        Server.Command(c.Command);
        const QString text = KickText(c.HasReason, c.Reason, true);
        ASSERT_TRUE(WaitUntil([&] { return DlgWin.LastText() == text; }, 10000))
            << DlgWin.LastText().toStdString();
        ASSERT_TRUE(WaitUntil([] { return SessionState == 0; }, 10000));
        // 5000 nominal milliseconds outlast the 3-s reconnect that follows a lost session, so a
        // wrongly armed one would have started by now.
        PumpFor(ScaledMs(5000));
        EXPECT_FALSE(Client->AutoReconnecter.Enabled());
        EXPECT_FALSE(AutoReconnecting);
        EXPECT_EQ(Client->statusbar->text(), sStatusNotConnected);
    }
}

}  // namespace
