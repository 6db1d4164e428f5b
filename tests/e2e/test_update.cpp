// The application update through the real client: the local server announces a newer
// version with an address that does not answer and serves the file through the session; the
// sign-in's offer (the question answered yes) downloads it, keeps it verified in a private
// folder that is shown, never run, and the sign-in then goes on.
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>

#include "tests/e2e/two_clients_support.h"

TEST(UpdateE2E, TheSignInsOfferKeepsTheFileAndSignsIn) {
    const QString host = "127.0.0.115";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    CreateAccount(data.path(), "alice", "alicepw1");
    QByteArray program(150 * 1000 + 7, '\0');
    std::mt19937 random(7);
    for (char& c : program)
        c = char(random());
    const QString updateFile = data.filePath("new-client.bin");
    {
        QFile f(updateFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(program);
    }
    TServerProcess server;
    ASSERT_TRUE(server.Start(host, 38963, data.path(), 1024, -1,
                             {"--newest-version", "9.0.0.0", "--update-file", updateFile,
                              "--download-url", "http://127.0.0.116:9/none.exe"}))
        << server.Output().toStdString();
    TClientProfile profile;
    ASSERT_TRUE(profile.Create(host));
    TDriverClient alice("alice");
    ASSERT_TRUE(alice.Start(profile)) << alice.Errors().toStdString();
    const auto diagnostics = [&] {
        return ("server:\n" + server.Output() + "\nalice:\n" + alice.Errors() +
                QString::fromUtf8(QJsonDocument(alice.Query("messages")).toJson()) +
                QString::fromUtf8(QJsonDocument(alice.Query("update")).toJson()))
            .toStdString();
    };
    // The sign-in waits for the update and then goes on.
    ASSERT_TRUE(alice.SignIn("alice", "alicepw1", 40000)) << diagnostics();
    const QJsonObject update = alice.Query("update");
    ASSERT_EQ(update["folders"].toArray().size(), 1) << diagnostics();
    EXPECT_FALSE(update["visible"].toBool());
    EXPECT_TRUE(update["menu"].toBool());  // the newer version stays on offer
    const QString folder = update["folders"].toArray()[0].toString();
    QFile kept(folder + "/Vantok.exe");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << folder.toStdString();
    EXPECT_EQ(kept.readAll(), program);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo(kept).isExecutable());  // kept, never started
    bool told = false;
    for (const QJsonValue& v : alice.Query("messages")["shown"].toArray())
        told = told || v.toString().contains(folder);
    EXPECT_TRUE(told) << diagnostics();
    kept.remove();
    QDir().rmdir(folder);
    EXPECT_TRUE(alice.Quit());
}
