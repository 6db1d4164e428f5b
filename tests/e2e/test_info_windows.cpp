// A real client's information windows from its main menu against the local server: the
// connection information before and after signing in (account, official server, the key
// size of the channel, the NAT class the server found), help and about.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "tests/e2e/two_clients_support.h"

namespace {

TEST(InfoWindowsE2E, ConnectionInformationFollowsTheSession) {
    const QString host = "127.0.0.246";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    CreateAccount(data.path(), "alice", "alicepw1");
    TServerProcess server;
    ASSERT_TRUE(server.Start(host, 38963, data.path(), 1024, -1, {"--nat-class", "3"}))
        << server.Output().toStdString();
    TClientProfile profile;
    ASSERT_TRUE(profile.Create(host));
    TDriverClient alice("alice");
    ASSERT_TRUE(alice.Start(profile)) << alice.Errors().toStdString();
    const auto diagnostics = [&] {
        return ("server:\n" + server.Output() + "\nalice:\n" + alice.Errors() +
                QString::fromUtf8(QJsonDocument(alice.Last).toJson()))
            .toStdString();
    };

    // Before signing in: no account, no newest version, the NAT untested.
    const QJsonObject before = alice.Query("info");
    EXPECT_EQ(before["account"].toString(), "");
    EXPECT_EQ(before["server"].toString(), "");  // no server chosen yet
    EXPECT_EQ(before["encryption"].toString(), "No");
    EXPECT_FALSE(before["ciphers"].toBool());
    EXPECT_EQ(before["newest"].toString(), "-");
    EXPECT_EQ(before["nat"].toString(), "Unknown");
    EXPECT_EQ(before["address"].toString(), "---");

    ASSERT_TRUE(alice.SignIn("alice", "alicepw1")) << diagnostics();
    // Signed in: the account, the channel's key and the class the server's NAT test gave.
    ASSERT_TRUE(alice.WaitFor("info", [](const QJsonObject& o) {
        return o["nat"].toString() == "Unwarranted (type C)";
    })) << diagnostics();
    const QJsonObject after = alice.Last;
    EXPECT_EQ(after["account"].toString(), "alice");
    EXPECT_EQ(after["server"].toString(), "Official server");
    EXPECT_EQ(after["encryption"].toString(), "RSA 1024bit");
    EXPECT_TRUE(after["ciphers"].toBool());
    EXPECT_NE(after["newest"].toString(), "-");
    EXPECT_TRUE(after["address"].toString().startsWith("127.")) << diagnostics();
    EXPECT_EQ(after["route"].toString(), "");
    // The about window shows the same version ("Ver.: 0.1.0 build 4" beside "0.1.0 b4").
    const QString about = alice.Query("about")["version"].toString();
    EXPECT_TRUE(about.startsWith("Ver.: " + after["version"].toString().section(' ', 0, 0)))
        << about.toStdString();

    const QJsonObject help = alice.Query("help");
    EXPECT_EQ(help["topic"].toInt(), 0);
    EXPECT_EQ(help["first"].toString(), QString::fromUtf8("Hlavní menu"));
}

}  // namespace
