// A voice call between two real clients that cannot open a direct path: the server answers no
// UDP (no rendezvous) and neither client announces a local address, so both sides fall back
// to the server's TCP voice relay with the set-up's own timers. Each side hears the other's
// tone and not its own, the callee's window says the call runs over the server, the server
// pairs the two halves, and the caller's hang-up ends both windows.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"

namespace {

constexpr double Tone[] = {613, 1009};
constexpr const char* Host = "127.0.0.247";

class RelayedVoiceCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), "anna", "annapw12");
        CreateAccount(Data.path(), "bert", "bertpw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path(), 1024, -1, {"--no-udp"}))
            << Server.Output().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartUsers(Host, {"anna", "bert"}, Users));
        // Before the sign-in: the tone backend (it tells the server calls can be made) and no
        // local addresses (nothing for the local probes to find).
        ASSERT_NO_FATAL_FAILURE(GiveTones(Users, "calltone", Tone));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(C(i).Command("nointerfaces").startsWith("ok"));
        const auto diagnostics = [this] { return Diagnostics(); };
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        for (int i = 0; i < 2; ++i)
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login}, diagnostics, 30000));
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(RelayedVoiceCall, FallsBackToTheServersRelayAndCarriesBothTones) {
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(Window(0, true)) << Diagnostics();
    // No hello ever comes over a direct path: the callee rings only once its side has fallen
    // back to the relay (about 20 s of registrations without an answer).
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
    }, 45000)) << Diagnostics();
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        const QString conn = o["conn"].toString();
        return !o["incoming"].toBool() && (conn == "Over server" || conn == QString::fromUtf8("Přes server"));
    }, 30000)) << Diagnostics();
    EXPECT_TRUE(WaitUntil([this] { return Server.Output().contains("voice relay paired"); }, 30000))
        << Diagnostics();
    // The callee's list shows the caller, from the bridge's member list over the relay.
    EXPECT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        const QJsonArray m = o["members"].toArray();
        return m.size() == 1 && m[0].toString().startsWith("anna");
    }, 10000)) << Diagnostics();
    QThread::msleep(5000);  // both talk through the relay
    ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(Window(0, false)) << Diagnostics();
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    ExpectEachHeardTheOther(Users, Tone, 16000 * 3, [this] { return Diagnostics(); });
    // Nothing went the direct way.
    EXPECT_FALSE(Server.Output().contains("srDirectCall")) << Server.Output().toStdString();
    EXPECT_LT(took.elapsed(), 90000);
}

}  // namespace
