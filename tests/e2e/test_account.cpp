// Two real clients and the local server: alice edits her account and privacy (a request for
// her authorization is then never shown), sets an avatar from a JPEG file that bobby's list
// shows, renames bobby and puts him in a new group (kept by the server for her next sign-in),
// changes her password and signs in with the new one; the operator's notice reaches both.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"

namespace {

class AccountE2E : public ::testing::Test {
protected:
    std::string Diagnostics() {
        const auto messages = [](TDriverClient& c) {
            return QString::fromUtf8(QJsonDocument(c.Query("messages")).toJson());
        };
        return ("server:\n" + Server.Output() + "\nalice:\n" + Alice.Errors() + messages(Alice) +
                "\nbobby:\n" + Bob.Errors() + messages(Bob))
            .toStdString();
    }
    QTemporaryDir Data;
    QTemporaryDir Files;
    TServerProcess Server;
    TClientProfile AliceProfile, BobProfile, CarlProfile;
    TDriverClient Alice{"alice"}, Bob{"bobby"}, Carl{"carla"};
};

TEST_F(AccountE2E, AccountPrivacyAvatarRenameGroupPasswordAndNotice) {
    const QString host = "127.0.0.226";
    ASSERT_TRUE(Data.isValid() && Files.isValid());
    CreateAccount(Data.path(), "alice", "alicepw1");
    CreateAccount(Data.path(), "bobby", "bobpw123");
    CreateAccount(Data.path(), "carla", "carlapw1");
    ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bobby"));
    ASSERT_TRUE(Server.Start(host, 38963, Data.path())) << Server.Output().toStdString();
    ASSERT_TRUE(AliceProfile.Create(host));
    ASSERT_TRUE(BobProfile.Create(host));
    ASSERT_TRUE(CarlProfile.Create(host));
    ASSERT_TRUE(Alice.Start(AliceProfile)) << Alice.Errors().toStdString();
    ASSERT_TRUE(Bob.Start(BobProfile)) << Bob.Errors().toStdString();
    ASSERT_TRUE(Alice.SignIn("alice", "alicepw1")) << Diagnostics();
    ASSERT_TRUE(Bob.SignIn("bobby", "bobpw123")) << Diagnostics();
    ASSERT_TRUE(Bob.WaitFor("contacts", [](const QJsonObject& o) {
        return FindBy(o["contacts"].toArray(), "login", "alice")["status"].toInt() == psPresent;
    })) << Diagnostics();

    // Account data, accepted by the server, become the own account.
    ASSERT_EQ(Alice.Command("account Alice|Smith|Main 1|alice@example.com"), "ok");
    ASSERT_TRUE(Alice.WaitFor("own", [](const QJsonObject& o) {
        return o["surname"].toString() == "Smith" && o["email"].toString() == "alice@example.com";
    })) << Diagnostics();

    // Refusing every authorization: carla's request never reaches alice.
    ASSERT_EQ(Alice.Command("privacy 0"), "ok");
    ASSERT_TRUE(Alice.WaitFor("own", [](const QJsonObject& o) {
        return (o["privacy"].toInt() & 1) != 0;
    })) << Diagnostics();
    ASSERT_TRUE(Carl.Start(CarlProfile)) << Carl.Errors().toStdString();
    ASSERT_TRUE(Carl.SignIn("carla", "carlapw1")) << Diagnostics();
    ASSERT_EQ(Carl.Command("search alice"), "ok");
    ASSERT_TRUE(Carl.WaitFor("results", [](const QJsonObject& o) {
        return o["results"].toArray().contains(QJsonValue("alice"));
    })) << Diagnostics();
    ASSERT_EQ(Carl.Command("add alice"), "ok");
    ASSERT_TRUE(Carl.WaitFor("contacts", [](const QJsonObject& o) {
        return !FindBy(o["contacts"].toArray(), "login", "alice").isEmpty();
    })) << Diagnostics();
    QThread::msleep(1500);
    EXPECT_TRUE(Alice.Query("authwins")["requests"].toArray().isEmpty()) << Diagnostics();

    // An avatar from a JPEG file: bobby's entry of alice shows it.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = Files.filePath("me.jpg");
    ASSERT_TRUE(picture.save(file, "JPG"));
    ASSERT_EQ(Alice.Command("avatar " + file), "ok");
    EXPECT_TRUE(Alice.Query("own")["avatar"].toBool());
    EXPECT_TRUE(Bob.WaitFor("contacts", [](const QJsonObject& o) {
        return FindBy(o["contacts"].toArray(), "login", "alice")["avatar"].toBool();
    })) << Diagnostics();

    // Rename and group: local at once; the lists the server sends after each change
    // (the one after the rename may come before the group change reached it) settle on both.
    ASSERT_EQ(Alice.Command("rename bobby Bobik"), "ok");
    EXPECT_EQ(Alice.Contact("bobby")["alias"].toString(), "Bobik");
    ASSERT_EQ(Alice.Command("group bobby Friends"), "ok");
    EXPECT_TRUE(Alice.WaitFor("contacts", [](const QJsonObject& o) {
        const QJsonObject c = FindBy(o["contacts"].toArray(), "login", "bobby");
        return c["alias"].toString() == "Bobik" && c["group"].toString() == "Friends";
    })) << Diagnostics();

    // The operator's notice reaches both.
    Server.Command("notice all Maintenance at noon");
    for (TDriverClient* c : {&Alice, &Bob})
        EXPECT_TRUE(c->WaitFor("notice", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["text"].toString() == "Maintenance at noon";
        })) << c->Name.toStdString() << Diagnostics();

    // The password: the new one signs in, and the server kept the alias and the group.
    // The account data's acceptance above reads the same: the password's is one more of it.
    const auto accepted = [](const QJsonObject& o) {
        int n = 0;
        for (const QJsonValue& v : o["shown"].toArray())
            if (v.toString().contains("údajů v účtu byly akceptovány") ||
                v.toString().contains("Changes in account were accepted"))
                ++n;
        return n;
    };
    const int acceptedBefore = accepted(Alice.Query("messages"));
    ASSERT_GE(acceptedBefore, 1) << Diagnostics();
    ASSERT_EQ(Alice.Command("password alicepw1 alicepw2"), "ok");
    ASSERT_TRUE(Alice.WaitFor("messages", [&](const QJsonObject& o) {
        return accepted(o) > acceptedBefore;
    })) << Diagnostics();
    ASSERT_EQ(Alice.Command("connectbutton"), "ok");
    ASSERT_TRUE(
        Alice.WaitFor("state", [](const QJsonObject& o) { return !o["connected"].toBool(); }))
        << Diagnostics();
    // The account signs in again once the server has ended its old session (before that the
    // server answers that it is in use).
    const auto sessionHead = [this](const QString& login) {
        for (const QString& line : Server.Output().split('\n'))
            if (line.contains("): signed in as " + login + ","))
                return line.left(line.indexOf("): ") + 3);
        return QString();
    };
    const QString oldSession = sessionHead("alice");
    ASSERT_FALSE(oldSession.isEmpty()) << Diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return Server.Output().contains(oldSession + "ended"); }, 20000))
        << Diagnostics();
    ASSERT_TRUE(Alice.SignIn("alice", "alicepw2")) << Diagnostics();
    ASSERT_TRUE(Alice.WaitFor("contacts", [](const QJsonObject& o) {
        const QJsonObject c = FindBy(o["contacts"].toArray(), "login", "bobby");
        return c["alias"].toString() == "Bobik" && c["group"].toString() == "Friends";
    })) << Diagnostics();
}

}  // namespace
