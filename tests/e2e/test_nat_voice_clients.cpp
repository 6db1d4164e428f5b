// A voice call between two real client processes behind two real NATs: the local server runs
// in the lab's "internet" namespace on its public address, each client in the namespace
// behind its own NAT. Both sign in through the NATs and finish the NAT test, the caller's
// contact menu rings the callee's call window, the accepted call runs on the direct path
// (punched through both NATs: the window says so and both sides tell the server), each side
// hears the other's tone and not its own, and either side's hang-up ends the call in both.
// Behind two symmetric NATs no direct path opens: both sides fall back to the server's TCP
// voice relay, the callee well before the caller, and the relayed call carries both tones.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/nat/nat_lab.h"

namespace {

constexpr double Tone[] = {613, 1009};

class NatVoiceClients : public ::testing::Test {
protected:
    void SetUp() override {
        // The symmetric NATs (a new port for each destination) for the tests named so.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Lab = std::make_unique<TNatLab>(name.find("Symmetric") != std::string::npos);
        if (!Lab->Ready) {
            GTEST_SKIP() << Lab->Why;
        }
        ASSERT_TRUE(Data.isValid());
        for (const char* l : {"alice", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bert"));
        // Gate openers of rising TTL before punching, as the NATs need.
        Server.Prefix = {"ip", "netns", "exec", QString::fromStdString(Lab->N("srv"))};
        ASSERT_TRUE(Server.Start("203.0.113.10", 38963, Data.path(), 1024, -1, {"--rendezvous-mode", "3"}))
            << Server.Output().toStdString();
        const auto in = [&](const char* net) {
            return QStringList{"ip", "netns", "exec", QString::fromStdString(Lab->N(net))};
        };
        ASSERT_NO_FATAL_FAILURE(StartUsers("203.0.113.10", {"alice", "bert"}, Users, {in("ca"), in("cb")}));
        const auto diagnostics = [this] { return Diagnostics(); };
        // The tone backend before the sign-in, which tells the server whether calls can be made.
        ASSERT_NO_FATAL_FAILURE(GiveTones(Users, "calltone", Tone));
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        // The server sees both sessions come from the NATs' public addresses.
        const QString out = Server.Output();
        ASSERT_TRUE(out.contains("(198.51.100.2:") && out.contains("(198.51.100.18:")) << Diagnostics();
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login}, diagnostics));
    }

    void TearDown() override {
        Users.clear();
        Server.Kill();
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }

    // Made first, removed last: the processes inside end before their namespaces go.
    std::unique_ptr<TNatLab> Lab;
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(NatVoiceClients, DirectCallThroughTwoNats) {
    for (const int ender : {0, 1}) {
        SCOPED_TRACE(ender == 0 ? "the caller hangs up" : "the callee hangs up");
        ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(Window(0, true)) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
        }, 30000)) << Diagnostics();  // after the local addresses and the gate openers
        ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));
        // Both windows show the direct path.
        for (int i : {0, 1})
            EXPECT_TRUE(C(i).WaitFor("callwin", [](const QJsonObject& o) {
                const QString conn = o["conn"].toString();
                return (conn == "Direct" || conn == QString::fromUtf8("Přímé")) && !o["incoming"].toBool();
            }, 15000)) << Diagnostics();
        QThread::msleep(3000);  // both talk
        // Both sides told the server that this call runs directly.
        const int calls = ender + 1;
        EXPECT_TRUE(WaitUntil([&] {
            const QString out = Server.Output();
            return out.count("session report srDirectCall from 1:") >= calls &&
                   out.count("session report srDirectCall from 2:") >= calls;
        }, 5000)) << Diagnostics();
        ASSERT_TRUE(C(ender).Command("callhangup").startsWith("ok"));
        EXPECT_TRUE(Window(0, false)) << Diagnostics();
        EXPECT_TRUE(Window(1, false)) << Diagnostics();
    }
    // Each heard the other's tone, not its own, in both calls.
    ExpectEachHeardTheOther(Users, Tone, 16000 * 4, [this] { return Diagnostics(); });
}

TEST_F(NatVoiceClients, RelayedThroughTwoSymmetricNats) {
    QElapsedTimer took;
    took.start();
    const auto overServer = [](const QJsonObject& o) {
        const QString conn = o["conn"].toString();
        return conn.startsWith("Over server") || conn.startsWith(QString::fromUtf8("Přes server"));
    };
    ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(Window(0, true)) << Diagnostics();
    // The callee rings once its punch rounds have given up and its side went to the relay.
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
    }, 60000)) << Diagnostics();
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok")) << Diagnostics();
    // Both windows show the relay once the caller's side has fallen back too, and the
    // callee's list still shows the caller.
    for (int i : {0, 1})
        EXPECT_TRUE(C(i).WaitFor("callwin", [&](const QJsonObject& o) {
            return overServer(o) && !o["incoming"].toBool();
        }, 30000)) << Diagnostics();
    EXPECT_TRUE(WaitUntil([this] { return Server.Output().contains("voice relay paired"); }, 10000))
        << Diagnostics();
    QThread::msleep(5000);  // both talk through the relay
    const QJsonObject callee = C(1).Query("callwin");
    EXPECT_TRUE(overServer(callee)) << Diagnostics();
    const QJsonArray members = callee["members"].toArray();
    EXPECT_TRUE(std::any_of(members.begin(), members.end(),
                            [](const QJsonValue& v) { return v.toString().contains("alice"); }))
        << Diagnostics();
    // The callee's hang-up (the caller's is the loopback relay test's) ends both windows.
    ASSERT_TRUE(C(1).Command("callhangup").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    EXPECT_TRUE(Window(0, false)) << Diagnostics();
    ExpectEachHeardTheOther(Users, Tone, 16000 * 3, [this] { return Diagnostics(); });
    // Nothing went the direct way.
    EXPECT_FALSE(Server.Output().contains("srDirectCall")) << Server.Output().toStdString();
    EXPECT_LT(took.elapsed(), 120000);
}

}  // namespace
