// A conference of three real clients through the local server: alice calls bert and carol
// together (two selected rows with the call button, or their group from the contact menu after
// the question), both accept in their call windows, each hears the other two and not itself;
// when carol hangs up alice and bert still hear each other, and alice's hang-up ends every
// engine and window.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"

namespace {

constexpr double Tone[] = {613, 1009, 1433};  // alice, bert, carol

class GroupCalls : public ::testing::Test {
protected:
    using TUser = TClientUser;

    void Start(const char* host) {
        const std::vector<const char*> logins{"alice", "bert", "carol"};
        ASSERT_TRUE(Data.isValid());
        for (const char* l : logins)
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bert"));
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "carol"));
        ASSERT_TRUE(Server.Start(host, 38963, Data.path())) << Server.Output().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartUsers(host, logins, Users));
        // Each client its own tone, before the sign-in tells the server calls can be made.
        ASSERT_NO_FATAL_FAILURE(GiveTones(Users, "grouptone", Tone));
        const auto diagnostics = [this] { return Diagnostics(); };
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(0), {"bert", "carol"}, diagnostics));
        for (int i = 1; i < 3; ++i)
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {}, diagnostics));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callwin", "phone"}); }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; },
            timeoutMs);
    }
    // Power of each tone in what client i played since its mark.
    QJsonObject HeardSinceMark(int i) {
        return C(i).Query(QStringLiteral("groupheard %1 %2 %3").arg(Tone[0]).arg(Tone[1]).arg(Tone[2]));
    }
    std::vector<double> Heard(int i) {
        const QJsonObject h = HeardSinceMark(i);
        EXPECT_GT(h["samples"].toInt(), 16000 * 2) << C(i).Name.toStdString();
        std::vector<double> p;
        for (const auto& v : h["power"].toArray())
            p.push_back(v.toDouble());
        p.resize(3);
        return p;
    }
    // Each listener hears every other talker well above its own tone and above anyone who
    // left the call.
    void ExpectHeard(const std::vector<int>& listeners, const std::vector<int>& talkers) {
        for (int i : listeners)
            ASSERT_TRUE(C(i).Command("groupmark").startsWith("ok"));
        // Three seconds of what each played, however long a busy machine takes to play them.
        QThread::msleep(3000);
        for (int i : listeners)
            EXPECT_TRUE(WaitUntil([&] { return HeardSinceMark(i)["samples"].toInt() >= 16000 * 3; }, 20000))
                << C(i).Name.toStdString();
        for (int i : listeners) {
            const std::vector<double> p = Heard(i);
            for (int t : talkers) {
                if (t == i)
                    continue;
                for (int quiet = 0; quiet < 3; ++quiet) {
                    const bool talking =
                        std::find(talkers.begin(), talkers.end(), quiet) != talkers.end();
                    if (quiet != i && talking)
                        continue;
                    EXPECT_GT(p[size_t(t)], 20 * (p[size_t(quiet)] + 1))
                        << Users[size_t(i)].Login.toStdString() << " hears " << Tone[t] << " over "
                        << Tone[quiet];
                }
            }
        }
    }
    static bool SameMembers(const QJsonObject& phone, QStringList want) {
        QStringList got;
        for (const auto& v : phone["members"].toArray())
            got << v.toString();
        got.sort();
        want.sort();
        return got == want;
    }

    // alice's call reached bert and carol: both accept in their windows and the path opens.
    void AcceptBoth() {
        ASSERT_TRUE(Window(0, true)) << Diagnostics();
        ASSERT_TRUE(C(0).WaitFor("phone", [](const QJsonObject& o) {
            return o["state"].toInt() == 3 && SameMembers(o, {"bert", "carol"});
        })) << Diagnostics();
        for (int i : {1, 2}) {
            ASSERT_TRUE(C(i).WaitFor(
                "callwin",
                [](const QJsonObject& o) {
                    return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
                },
                20000))
                << Diagnostics();
            ASSERT_TRUE(C(i).Command("callaccept").startsWith("ok")) << Diagnostics();
        }
        for (int i : {1, 2})
            ASSERT_TRUE(C(i).WaitFor(
                "callwin",
                [](const QJsonObject& o) {
                    return o["conn"].toString() != "-" && !o["incoming"].toBool();
                },
                30000))
                << Diagnostics();
        QThread::msleep(1500);  // the first frames through every path
    }

    // The whole conference after the call was placed.
    void Converse() {
        AcceptBoth();
        if (HasFatalFailure())
            return;
        ExpectHeard({0, 1, 2}, {0, 1, 2});

        // carol leaves: alice's bridge goes on with bert alone.
        ASSERT_TRUE(C(2).Command("callhangup").startsWith("ok"));
        EXPECT_TRUE(Window(2, false)) << Diagnostics();
        ASSERT_TRUE(C(0).WaitFor("phone", [](const QJsonObject& o) {
            return o["state"].toInt() == 3 && SameMembers(o, {"bert"});
        })) << Diagnostics();
        EXPECT_TRUE(C(1).Query("callwin")["visible"].toBool());
        ExpectHeard({0, 1}, {0, 1});

        // alice ends it for everybody.
        ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok"));
        for (int i : {0, 1, 2}) {
            EXPECT_TRUE(Window(i, false)) << Diagnostics();
            EXPECT_TRUE(C(i).WaitFor("phone", [](const QJsonObject& o) {
                return o["state"].toInt() == 0 && !o["bridge"].toBool() &&
                       o["members"].toArray().isEmpty();
            })) << Diagnostics();
        }
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
};

TEST_F(GroupCalls, TwoSelectedRows) {
    Start("127.0.0.214");
    const QJsonObject placed = C(0).Query("callrows bert carol");
    ASSERT_FALSE(placed.isEmpty()) << Diagnostics();
    EXPECT_FALSE(placed["asked"].toBool());
    // Invited in row order.
    EXPECT_EQ(C(0).Query("phone")["members"].toArray(), (QJsonArray{"bert", "carol"}));
    Converse();
}

TEST_F(GroupCalls, TheirGroupAfterTheQuestion) {
    Start("127.0.0.215");
    const auto bothInTeam = [](const QJsonObject& o) {
        const QJsonArray list = o["contacts"].toArray();
        return FindBy(list, "login", "bert")["group"].toString() == "team" &&
               FindBy(list, "login", "carol")["group"].toString() == "team";
    };
    for (const char* l : {"bert", "carol"})
        ASSERT_EQ(C(0).Command(QStringLiteral("group %1 team").arg(l)), "ok");
    // The list the server sends after the first change may come after the second one was made
    // locally: the groups settle once the last list is in.
    ASSERT_TRUE(C(0).WaitFor("contacts", bothInTeam)) << Diagnostics();
    QThread::msleep(1500);
    ASSERT_TRUE(C(0).WaitFor("contacts", bothInTeam)) << Diagnostics();
    const QJsonObject placed = C(0).Query("callgroup team");
    ASSERT_FALSE(placed.isEmpty()) << Diagnostics();
    EXPECT_TRUE(placed["asked"].toBool());
    EXPECT_TRUE(placed["caption"].toString() == QStringLiteral("Call all in group") ||
                placed["caption"].toString() == QString::fromUtf8("Volat všechny ve skupině"));
    Converse();
}

}  // namespace
