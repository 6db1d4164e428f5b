// Voice calls between two real clients through the local server: the caller's contact menu,
// the callee's call window ringing until its accept button, each side hearing the other's
// tone (the test audio backend in each client) and not its own, and either side's hang-up
// ending the call in both windows; a call hung up while it rings never reaches the audio.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"

namespace {

constexpr double Tone[] = {613, 1009, 1433};

class VoiceCalls : public ::testing::Test {
protected:
    using TUser = TClientUser;

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host =
            std::string("127.0.0.") + (name == "HungUpWhileRinging" ? "193" : name == "ABusyCallee" ? "194" : "192");
        ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(host, name == "ABusyCallee", Data, Server, Users, Tone,
                                               [this] { return Diagnostics(); }));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }
    // anna calls bert; bert's window rings with the accept button.
    void Ring() {
        ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(Window(0, true)) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
        }, 20000)) << Diagnostics();
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
};

TEST_F(VoiceCalls, EachSideHearsTheOtherAndEitherHangsUp) {
    for (const int ender : {0, 1}) {
        SCOPED_TRACE(ender == 0 ? "the caller hangs up" : "the callee hangs up");
        Ring();
        ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["conn"].toString() != "-" && !o["incoming"].toBool();
        }, 30000)) << Diagnostics();
        QThread::msleep(4000);  // both talk
        ASSERT_TRUE(C(ender).Command("callhangup").startsWith("ok"));
        EXPECT_TRUE(Window(0, false)) << Diagnostics();
        EXPECT_TRUE(Window(1, false)) << Diagnostics();
    }
    // Each heard the other's tone, not its own, in both calls.
    ExpectEachHeardTheOther(Users, Tone, 16000 * 4, [this] { return Diagnostics(); });
}

TEST_F(VoiceCalls, HungUpWhileRinging) {
    for (const int ender : {1, 0}) {
        SCOPED_TRACE(ender == 0 ? "the caller gives up" : "the callee refuses");
        Ring();
        ASSERT_TRUE(C(ender).Command("callhangup").startsWith("ok"));
        EXPECT_TRUE(Window(0, false)) << Diagnostics();
        EXPECT_TRUE(Window(1, false)) << Diagnostics();
    }
    // Nothing was accepted: the callee's side never played the call.
    EXPECT_EQ(C(1).Query("callheard 613 1009")["samples"].toInt(), 0);
}

// cara calls bert while bert's phone rings for anna: cara is told bert is busy, and anna's call
// still rings at bert.
TEST_F(VoiceCalls, ABusyCallee) {
    Ring();
    ASSERT_TRUE(C(2).Command("call bert").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(C(2).WaitFor("messages", [](const QJsonObject& o) {
        for (const auto& t : o["shown"].toArray())
            if (t.toString().contains("BUSY"))
                return true;
        return false;
    })) << Diagnostics();
    const QJsonObject w = C(1).Query("callwin");
    EXPECT_TRUE(w["visible"].toBool());
    EXPECT_TRUE(w["accept"].toBool());
    EXPECT_EQ(w["members"].toArray().first().toString(), "anna");
    // cara's call has nobody left: her window closes by itself.
    EXPECT_TRUE(Window(2, false, 5000)) << Diagnostics();
}

}  // namespace
