// Video calls between two real clients through the local server: the caller's contact menu,
// the callee's prompt until its accept button, each side's video window decoding the other's
// moving synthetic picture and playing the other's tone, zoom and full screen, either side's
// hang-up closing both windows; a refused call never opens the callee's camera or sound.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <set>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"

namespace {

constexpr double Tone[] = {587, 1103, 1511};

class VideoCalls : public ::testing::Test {
protected:
    using TUser = TClientUser;

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host = std::string("127.0.0.") +
                                 (name == "ARefusedCall" ? "196" : name == "ABusyCallee" ? "197" : "195");
        ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(host, name == "ABusyCallee", Data, Server, Users, Tone,
                                               [this] { return Diagnostics(); }));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"vidprompt", "vidwin"}); }
    bool Shown(int i, const char* what, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            what, [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }
    // anna places a video call; bert's prompt names her and offers the accept button.
    void Ring() {
        ASSERT_TRUE(C(0).Command("video bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("vidprompt", [](const QJsonObject& o) {
            return o["incoming"].toBool() && o["caller"].toString() == "anna";
        }, 20000)) << Diagnostics();
        // Only the click accepts: the video window stays closed while the prompt waits.
        EXPECT_FALSE(C(1).Query("vidwin")["visible"].toBool());
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
};

TEST_F(VideoCalls, EachSideSeesAndHearsTheOtherAndEitherHangsUp) {
    for (const int ender : {0, 1}) {
        SCOPED_TRACE(ender == 0 ? "the caller hangs up" : "the callee hangs up");
        Ring();
        ASSERT_TRUE(C(1).Command("vidaccept").startsWith("ok"));
        for (int i : {0, 1})
            ASSERT_TRUE(C(i).WaitFor("vidwin", [&](const QJsonObject& o) {
                return o["visible"].toBool() && o["active"].toBool() &&
                       o["peer"].toString() == Users[size_t(1 - i)].Login;
            }, 30000)) << Diagnostics();
        // Each decodes the other's pattern, upright, and it moves: several bar positions are seen.
        std::set<int> bars[2];
        for (int round = 0; round < 200 && (bars[0].size() < 3 || bars[1].size() < 3); ++round) {
            for (int i : {0, 1}) {
                const QJsonObject o = C(i).Query("vidwin");
                const double e = o["error"].toDouble();
                if (o["width"].toInt() > 0 && e < 12 && e * 2 < o["flippederror"].toDouble())
                    bars[i].insert(o["bar"].toInt());
            }
            QThread::msleep(100);
        }
        for (int i : {0, 1})
            EXPECT_GE(bars[i].size(), 3u) << i << Diagnostics();
        if (ender == 0) {
            // The callee doubles the picture, then goes full screen; the hang-up closes it.
            const QJsonObject w = C(1).Query("vidwin");
            ASSERT_TRUE(C(1).Command("vidzoom 200").startsWith("ok"));
            EXPECT_TRUE(C(1).WaitFor("vidlayout", [&](const QJsonObject& o) {
                return o["picturewidth"].toInt() == 2 * w["width"].toInt() &&
                       o["pictureheight"].toInt() == 2 * w["height"].toInt();
            }, 5000)) << C(1).Command("vidlayout").toStdString();
            ASSERT_TRUE(C(1).Command("vidzoom full").startsWith("ok"));
            EXPECT_TRUE(C(1).WaitFor(
                "vidlayout", [](const QJsonObject& o) { return o["fullscreen"].toBool(); }, 5000));
        }
        QThread::msleep(2000);  // both talk
        ASSERT_TRUE(C(ender).Command("vidhangup").startsWith("ok"));
        for (int i : {0, 1}) {
            EXPECT_TRUE(Shown(i, "vidwin", false)) << Diagnostics();
            EXPECT_FALSE(C(i).Query("vidprompt")["visible"].toBool());
            EXPECT_FALSE(C(i).Query("vidlayout")["fullscreen"].toBool());
        }
    }
    // Each heard the other's tone, far above its own (the echo canceller leaves a trace of it).
    ExpectEachHeardTheOther(Users, Tone, 16000 * 2, [this] { return Diagnostics(); }, 10);
}

TEST_F(VideoCalls, ARefusedCall) {
    Ring();
    ASSERT_TRUE(C(1).Command("vidrefuse").startsWith("ok"));
    for (int i : {0, 1}) {
        EXPECT_TRUE(Shown(i, "vidprompt", false)) << Diagnostics();
        EXPECT_FALSE(C(i).Query("vidwin")["visible"].toBool()) << i;
    }
    QThread::msleep(1000);
    for (int i : {0, 1})
        EXPECT_FALSE(C(i).Query("vidwin")["visible"].toBool()) << i;
    // Nothing was accepted: the callee's side never played a call.
    EXPECT_EQ(C(1).Query("callheard 587 1103")["samples"].toInt(), 0);
    // The line is free again: a new call rings.
    Ring();
}

// cara places a video call to bert while bert's prompt rings for anna: cara is told bert is
// busy, and anna's call still rings at bert.
TEST_F(VideoCalls, ABusyCallee) {
    Ring();
    ASSERT_TRUE(C(2).Command("video bert").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(C(2).WaitFor("messages", [](const QJsonObject& o) {
        for (const auto& t : o["shown"].toArray())
            if (t.toString().contains("BUSY"))
                return true;
        return false;
    })) << Diagnostics();
    const QJsonObject p = C(1).Query("vidprompt");
    EXPECT_TRUE(p["incoming"].toBool());
    EXPECT_EQ(p["caller"].toString(), "anna");
    EXPECT_FALSE(C(2).Query("vidwin")["visible"].toBool());
}

}  // namespace
