// What ends a call between real clients from outside the call: the caller signing out (the
// logout asks once more and the callee's window closes), a contact whose program is gone
// (the call ends with its alert, a transfer with it stops), and the main window closed
// during a call (it asks; answered No the call goes on, Yes ends it at the peer too).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "transfer/udp_transfer_engine.h"

namespace {

constexpr double Tone[] = {613, 1009};

class CallEndings : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host = std::string("127.0.0.") +
                                 (name == "TheCallerSignsOut"              ? "235"
                                  : name == "AContactGoesOfflineDuringACall" ? "237"
                                  : name == "AContactGoesOfflineDuringATransfer" ? "238"
                                                                             : "239");
        ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(host, false, Data, Server, Users, Tone,
                                               [this] { return Diagnostics(); }));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin", "alerts", "transfers"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }
    // anna calls bert and bert accepts: the call runs on both sides.
    void Talk() {
        ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
        }, 20000)) << Diagnostics();
        ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["conn"].toString() != "-" && !o["incoming"].toBool();
        }, 30000)) << Diagnostics();
        QThread::msleep(1000);
    }
    QStringList Questions(int i) {
        QStringList out;
        for (const QJsonValue& v : C(i).Query("messages")["questions"].toArray())
            out << v.toString();
        return out;
    }
    bool OfflineAlert(int i) {
        return C(i).WaitFor("alerts", [](const QJsonObject& o) {
            return CountAlerts(o, "Call ended", "anna is offline") == 1;
        });
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

// The caller's logout asks twice; the callee's window closes with the hang-up's sound or alert
// (or, when the server's news of the departure overtakes the hang-up, with the offline alert), and
// the caller is signed out with no call left.
TEST_F(CallEndings, TheCallerSignsOut) {
    ASSERT_NO_FATAL_FAILURE(Talk());
    ASSERT_TRUE(C(0).Command("connectbutton").startsWith("ok"));
    ASSERT_TRUE(C(0).WaitFor("state", [](const QJsonObject& o) { return !o["connected"].toBool(); }))
        << Diagnostics();
    EXPECT_TRUE(Questions(0).contains("The call is active, do you want to log out anyway?")) << Diagnostics();
    EXPECT_TRUE(Window(0, false)) << Diagnostics();
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    EXPECT_TRUE(WaitUntil([this] {
        const QJsonObject alerts = C(1).Query("alerts");
        return C(1).Query("sounds")["waves"].toArray().contains(2) ||  // the hang-up
               CountAlerts(alerts, "Call ended by remote user", "anna hang up") == 1 ||
               CountAlerts(alerts, "Call ended", "anna is offline") == 1;
    }, 10000)) << Diagnostics();
    // Signed in again, the new session calls afresh.
    ASSERT_TRUE(C(0).SignIn("anna", "annapw12")) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(0), {"bert"}, [this] { return Diagnostics(); }));
    ASSERT_NO_FATAL_FAILURE(Talk());
    ASSERT_TRUE(C(1).Command("callhangup").startsWith("ok"));
    EXPECT_TRUE(Window(0, false)) << Diagnostics();
}

// anna's program dies during the call: nothing of hers says goodbye, the server's presence
// does, and bert's call ends with the alert.
TEST_F(CallEndings, AContactGoesOfflineDuringACall) {
    ASSERT_NO_FATAL_FAILURE(Talk());
    C(0).Kill();
    EXPECT_TRUE(Window(1, false, 10000)) << Diagnostics();
    EXPECT_TRUE(OfflineAlert(1)) << Diagnostics();
}

// anna's program dies while she sends bert a large file: bert's transfer stops at once.
TEST_F(CallEndings, AContactGoesOfflineDuringATransfer) {
    QTemporaryDir files;
    ASSERT_TRUE(C(1).Command("fileopts " + files.filePath("inbox") + " 0").startsWith("ok"));
    ASSERT_TRUE(QDir().mkpath(files.filePath("inbox")));
    const QString src = files.filePath("large.bin");
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 256; ++i)
            f.write(block);
    }
    ASSERT_TRUE(C(0).Command("sendfile bert " + src).startsWith("ok")) << Diagnostics();
    const auto last = [](const QJsonObject& o) { return o["transfers"].toArray().last().toObject(); };
    ASSERT_TRUE(C(1).WaitFor("transfers", [&](const QJsonObject& o) {
        return !o["transfers"].toArray().isEmpty() && last(o)["done"].toDouble() > 0;
    }, 30000)) << Diagnostics();
    C(0).Kill();
    // Stopped by the departure, or already ended as a stopped receive ends (its line kept).
    EXPECT_TRUE(C(1).WaitFor("transfers", [&](const QJsonObject& o) {
        const int state = last(o)["state"].toInt();
        return state == int(TTransferState::Stopped) || state == int(TTransferState::Finished);
    }, 5000)) << Diagnostics();
    EXPECT_LT(last(C(1).Last)["done"].toDouble(), 256.0 * (1 << 20));
}

// Closing anna's main window during the call asks; No keeps everything, Yes ends the program
// and bert's window closes.
TEST_F(CallEndings, TheMainWindowClosedDuringACallAsks) {
    ASSERT_NO_FATAL_FAILURE(Talk());
    ASSERT_TRUE(C(0).Command("answer no").startsWith("ok"));
    ASSERT_TRUE(C(0).Command("quit").startsWith("ok"));
    ASSERT_TRUE(C(0).WaitFor("messages", [](const QJsonObject& o) {
        return o["questions"].toArray().contains("The call is active, do you want to exit Vantok anyway?");
    })) << Diagnostics();
    QThread::msleep(500);
    EXPECT_TRUE(C(0).Running());
    EXPECT_TRUE(C(0).Query("callwin")["visible"].toBool()) << Diagnostics();
    EXPECT_TRUE(C(1).Query("callwin")["visible"].toBool()) << Diagnostics();

    ASSERT_TRUE(C(0).Command("answer yes").startsWith("ok"));
    EXPECT_TRUE(C(0).Quit()) << Diagnostics();
    EXPECT_TRUE(Window(1, false, 10000)) << Diagnostics();
}

}  // namespace
