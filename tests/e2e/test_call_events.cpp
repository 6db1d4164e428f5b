// What the user of a call sees and hears, through the real windows of two real clients: the
// callee's sound device rings and the caller's plays the ringback until the accept (found in
// the recordings of each client's own PulseAudio null sink), a call given up while it rings is
// a missed call among the important events, and the output level at its lowest makes the
// received tone quieter. Behind two NATs whose router drops the datagrams between them, a video
// call finds no direct path and both sides show why.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "tests/e2e/call_clients.h"
#include "tests/e2e/pulse_sinks.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/nat/nat_lab.h"

namespace {

constexpr double Tone[] = {613, 1009};

class CallEvents : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host = std::string("127.0.0.") + (name == "RingAndRingbackUntilTheAccept" ? "251"
                                                            : name == "AMissedCall"                 ? "252"
                                                                                                    : "253");
        std::vector<QStringList> prefixes;
        if (name == "RingAndRingbackUntilTheAccept") {
            for (auto& s : Sinks) {
                s = std::make_unique<TPulseSink>();
                if (!s->Start())
                    GTEST_SKIP() << s->Why.toStdString();
                prefixes.push_back(s->Prefix());
            }
        }
        ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(host, false, Data, Server, Users, Tone, [this] { return Diagnostics(); },
                                               prefixes, QStringLiteral("calllivetone")));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin", "events", "messages", "alerts"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }
    // anna calls bert; bert's window rings with the accept button.
    void Ring() {
        ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
        }, 20000)) << Diagnostics();
    }
    // What client i played from sample `from` on: the power of the tone hz.
    double Heard(int i, qint64 from, double hz) {
        return C(i).Query("calllive " + QString::number(from) + " " + QString::number(hz) + " 1433")["power"]
            .toDouble();
    }
    qint64 Played(int i) { return qint64(C(i).Query("calllive 0 1 1")["samples"].toDouble()); }

    std::unique_ptr<TPulseSink> Sinks[2];
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(CallEvents, RingAndRingbackUntilTheAccept) {
    for (int i : {0, 1}) {
        ASSERT_TRUE(C(i).Command("realsounds").startsWith("ok"));
        ASSERT_TRUE(Sinks[i]->StartRecording());
    }
    // The callee's sink quiet first: a sound of the sign-in (a contact coming online) may still
    // be playing on a busy machine.
    QThread::msleep(1000);
    qint64 quietUntil = 0;  // by the samples recorded, which may lag behind the clock
    ASSERT_TRUE(WaitUntil([&] {
        quietUntil = qint64(Sinks[1]->Recorded().size() / 16);
        return quietUntil >= 700 && Sinks[1]->Rms(quietUntil - 600, quietUntil) < 20;
    }, 15000)) << "the callee's sink never fell quiet";
    ASSERT_NO_FATAL_FAILURE(Ring());
    const qint64 rang[] = {Sinks[0]->Ms(), Sinks[1]->Ms()};
    QThread::msleep(5000);
    const qint64 accepted[] = {Sinks[0]->Ms(), Sinks[1]->Ms()};
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["conn"].toString() != "-" && !o["incoming"].toBool();
    }, 30000)) << Diagnostics();
    QThread::msleep(4000);
    const qint64 ended[] = {Sinks[0]->Ms(), Sinks[1]->Ms()};
    const double before = Sinks[1]->Rms(quietUntil - 600, quietUntil);
    ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok"));
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    for (int i : {0, 1}) {
        SCOPED_TRACE(i == 0 ? "the caller's ringback" : "the callee's ring");
        // Ringing from the callee's window on (the caller's ringback starts with it) until
        // the accept; silence from shortly after it, while the call runs.
        const double ringing = Sinks[i]->Rms(rang[i] + 500, accepted[i] - 200);
        const double after = Sinks[i]->Rms(accepted[i] + 1500, ended[i] - 200);
        EXPECT_GT(ringing, 200) << Diagnostics();
        EXPECT_LT(after * 10, ringing) << Diagnostics();
    }
    EXPECT_LT(before * 10, Sinks[1]->Rms(rang[1] + 500, accepted[1] - 200)) << "the callee was quiet before";
}

TEST_F(CallEvents, AMissedCall) {
    ASSERT_NO_FATAL_FAILURE(Ring());
    ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok"));
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    EXPECT_TRUE(C(1).WaitFor("events", [](const QJsonObject& o) {
        for (const QJsonValue& e : o["events"].toArray())
            if (e["kind"].toInt() == 3 && e["text"].toString() == "anna")
                return o["blinking"].toBool();
        return false;
    }, 10000)) << Diagnostics();
    // The callee is told who hung up; the caller has missed nothing.
    EXPECT_TRUE(C(1).WaitFor("alerts", [](const QJsonObject& o) {
        for (const QJsonValue& a : o["alerts"].toArray()) {
            const QString caption = a["caption"].toString(), text = a["text"].toString();
            if ((caption == QString::fromUtf8("Ukončení hovoru uživatelem") && text == QString::fromUtf8("anna zavěsil")) ||
                (caption == "Call ended by remote user" && text == "anna hang up"))
                return true;
        }
        return false;
    }, 10000)) << Diagnostics();
    EXPECT_TRUE(C(0).Query("events")["events"].toArray().isEmpty()) << Diagnostics();
}

TEST_F(CallEvents, TheLowestOutputLevelMakesTheReceivedToneQuieter) {
    ASSERT_NO_FATAL_FAILURE(Ring());
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["conn"].toString() != "-" && !o["incoming"].toBool();
    }, 30000)) << Diagnostics();
    QThread::msleep(3000);
    qint64 from = Played(1);
    QThread::msleep(3000);
    const double full = Heard(1, from, Tone[0]);
    const QJsonObject set = C(1).Query("outputlevel 5");
    EXPECT_TRUE(set["on"].toBool()) << Diagnostics();
    EXPECT_EQ(set["level"].toInt(), 5) << Diagnostics();
    QThread::msleep(1000);
    from = Played(1);
    QThread::msleep(3000);
    const double low = Heard(1, from, Tone[0]);
    ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok"));
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    // 5 % of the amplitude: a power ratio of 400; the jitter and the codec leave some margin.
    EXPECT_GT(full, 0) << Diagnostics();
    EXPECT_LT(low * 50, full) << "full " << full << ", lowest " << low;
}

// Two NATs whose router drops every datagram between their public addresses: the server's
// rendezvous pairs the clients, but no punched path opens.
class BlockedVideo : public ::testing::Test {
protected:
    void SetUp() override {
        Lab = std::make_unique<TNatLab>(false);
        if (!Lab->Ready)
            GTEST_SKIP() << Lab->Why;
        int rc = 0;
        const std::string rt = "ip netns exec " + Lab->N("rt") + " nft ";
        for (const std::string& s :
             {rt + "add table ip block", rt + "add chain ip block between '{ type filter hook forward priority 0; }'",
              rt + "add rule ip block between ip saddr 198.51.100.0/24 ip daddr 198.51.100.0/24 meta l4proto udp drop"}) {
            Shell(s, &rc);
            ASSERT_EQ(rc, 0) << s;
        }
        ASSERT_TRUE(Data.isValid());
        for (const char* l : {"alice", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bert"));
        Server.Prefix = {"ip", "netns", "exec", QString::fromStdString(Lab->N("srv"))};
        ASSERT_TRUE(Server.Start("203.0.113.10", 38963, Data.path(), 1024, -1, {"--rendezvous-mode", "3"}))
            << Server.Output().toStdString();
        const auto in = [&](const char* net) {
            return QStringList{"ip", "netns", "exec", QString::fromStdString(Lab->N(net))};
        };
        ASSERT_NO_FATAL_FAILURE(StartUsers("203.0.113.10", {"alice", "bert"}, Users, {in("ca"), in("cb")}));
        const auto diagnostics = [this] { return Diagnostics(); };
        ASSERT_NO_FATAL_FAILURE(GiveTones(Users, "calltone", Tone));
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login}, diagnostics));
    }
    void TearDown() override {
        Users.clear();
        Server.Kill();
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"vidprompt", "vidwin", "messages"}); }

    std::unique_ptr<TNatLab> Lab;
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

// The messages of a video call that found no direct path, in either language.
bool ShowsNoDirectPath(const QJsonObject& o) {
    for (const QJsonValue& v : o["shown"].toArray()) {
        const QString t = v.toString();
        if (t.contains(QString::fromUtf8("Nebylo možné vytvořit přímé spojení")) ||
            t.contains("Direct connection could not be established") ||
            t.contains("Direct connection was not established") ||
            t.contains(QString::fromUtf8("nebylo vytvořeno přímé UDP spojení")) ||
            t.contains("direct UDP connection was not established"))
            return true;
    }
    return false;
}

TEST_F(BlockedVideo, BothSidesShowWhyTheVideoCallEnded) {
    ASSERT_TRUE(C(0).Command("video bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(0).WaitFor("vidprompt", [](const QJsonObject& o) { return o["visible"].toBool(); }, 15000))
        << Diagnostics();
    // The gate phase, forty punch ticks and the registration: well within two minutes.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i == 0 ? "the caller" : "the callee");
        EXPECT_TRUE(C(i).WaitFor("messages", ShowsNoDirectPath, 120000)) << Diagnostics();
        EXPECT_TRUE(C(i).WaitFor("vidprompt", [](const QJsonObject& o) { return !o["visible"].toBool(); }, 10000))
            << Diagnostics();
        EXPECT_FALSE(C(i).Query("vidwin")["visible"].toBool()) << Diagnostics();
    }
}

}  // namespace
