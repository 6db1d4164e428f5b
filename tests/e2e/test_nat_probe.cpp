// The real client's NAT test after sign-in against the local server's UDP side: the class the
// server observed shows in the client; without the server's UDP side the test fails with the
// warning; a silent server leaves the class unknown.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/e2e/two_clients_support.h"

TEST(NatProbeE2e, ClassShowsInTheClient) {
    struct TCase {
        const char* Host;
        QStringList ServerArgs;
        double Scale;
        int Nat;
        bool Blocked;
    };
    const TCase cases[] = {
        {"127.0.0.176", {}, 1.0, 1, false},
        // No UDP services: no answer within 12 s (scaled), the class given at sign-in stays.
        {"127.0.0.177", {"--no-udp"}, 0.1, 1, true},
        {"127.0.0.178", {"--nat-class", "silent"}, 1.0, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        CreateAccount(data.path(), "alice", "alicepw1");
        TServerProcess server;
        ASSERT_TRUE(server.Start(c.Host, 38963, data.path(), 1024, -1, c.ServerArgs))
            << server.Output().toStdString();
        TClientProfile profile;
        ASSERT_TRUE(profile.Create(c.Host));
        TDriverClient alice("alice");
        ASSERT_TRUE(alice.Start(profile, c.Scale)) << alice.Errors().toStdString();
        ASSERT_TRUE(alice.SignIn("alice", "alicepw1")) << alice.Errors().toStdString();
        ASSERT_TRUE(alice.WaitFor(
            "state", [&](const QJsonObject& o) { return o["natdone"].toBool(); }, 20000))
            << server.Output().toStdString();
        if (c.Nat) {
            ASSERT_TRUE(alice.WaitFor(
                "state", [&](const QJsonObject& o) { return o["nat"].toInt() == c.Nat; }, 5000));
        }
        const QJsonObject s = alice.Query("state");
        EXPECT_EQ(s["nat"].toInt(), c.Nat);
        EXPECT_EQ(s["udpblocked"].toBool(), c.Blocked);
        EXPECT_EQ(s["natwarning"].toBool(), c.Blocked);
        int warnings = 0;
        for (const QJsonValue& v : alice.Query("messages")["shown"].toArray())
            warnings += v.toString().contains("UDP");
        EXPECT_EQ(warnings, c.Blocked ? 1 : 0);
        // The disconnect stops the test and leaves the result as it was.
        EXPECT_TRUE(alice.Quit());
    }
}
