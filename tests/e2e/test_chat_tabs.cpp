// Chats as tabs of one window between three real clients: alice gets messages from bobby and
// carol as two flashing tabs, answers both, takes one tab out into a window of its own,
// switches the tabs off and on again; no text is lost on the way.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <tuple>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"

namespace {

QStringList Pages(const QJsonObject& Tabs) {
    QStringList pages;
    for (const QJsonValue& v : Tabs["pages"].toArray()) pages << v.toString();
    return pages;
}

class ChatTabs : public ::testing::Test {
protected:
    void StartAll(const QString& Host) {
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), "alice", "alicepw1");
        CreateAccount(Data.path(), "bobby", "bobpw123");
        CreateAccount(Data.path(), "carol", "carolpw1");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bobby"));
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "carol"));
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path())) << Server.Output().toStdString();
        for (auto [client, profile, login, password] :
             {std::tuple{&Alice, &AliceProfile, "alice", "alicepw1"},
              std::tuple{&Bob, &BobProfile, "bobby", "bobpw123"},
              std::tuple{&Carol, &CarolProfile, "carol", "carolpw1"}}) {
            ASSERT_TRUE(profile->Create(Host));  // the defaults: tabs on
            ASSERT_TRUE(client->Start(*profile)) << client->Errors().toStdString();
            ASSERT_TRUE(client->SignIn(login, password)) << Diagnostics();
        }
        for (const char* login : {"bobby", "carol"}) {
            ASSERT_TRUE(Alice.WaitFor("contacts", [login](const QJsonObject& o) {
                return FindBy(o["contacts"].toArray(), "login", login)["status"].toInt() ==
                       psPresent;
            })) << Diagnostics();
        }
        for (TDriverClient* c : {&Bob, &Carol}) {
            ASSERT_TRUE(c->WaitFor("contacts", [](const QJsonObject& o) {
                return FindBy(o["contacts"].toArray(), "login", "alice")["status"].toInt() ==
                       psPresent;
            })) << Diagnostics();
        }
    }
    static void SendChat(TDriverClient& Owner, const QString& Partner, const QString& Text) {
        if (Owner.Chat(Partner).isEmpty()) {
            ASSERT_TRUE(Owner.Command("openchat " + Partner).startsWith("ok"));
        }
        ASSERT_EQ(Owner.Command("type " + Partner + " " + Text), "ok");
        ASSERT_EQ(Owner.Command("send " + Partner), "ok");
    }
    static bool ChatShows(TDriverClient& Owner, const QString& Partner, const QString& Text) {
        return Owner.WaitFor("chats", [&](const QJsonObject& o) {
            return FindBy(o["chats"].toArray(), "login", Partner)["text"].toString().contains(Text);
        });
    }
    std::string Diagnostics() {
        return ("server:\n" + Server.Output() + "\nalice:\n" + Alice.Errors() + "\nbobby:\n" +
                Bob.Errors() + "\ncarol:\n" + Carol.Errors())
            .toStdString();
    }

    QTemporaryDir Data;
    TServerProcess Server;
    TClientProfile AliceProfile, BobProfile, CarolProfile;
    TDriverClient Alice{"alice"}, Bob{"bobby"}, Carol{"carol"};
};

TEST_F(ChatTabs, TwoFlashingTabsAnsweredDetachedAndSwitchedOffAndOn) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.232"));
    ASSERT_NO_FATAL_FAILURE(SendChat(Bob, "alice", "hello from bobby"));
    ASSERT_TRUE(ChatShows(Alice, "bobby", "hello from bobby")) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(SendChat(Carol, "alice", "hello from carol"));
    ASSERT_TRUE(ChatShows(Alice, "carol", "hello from carol")) << Diagnostics();

    // Both arrive as tabs of the one container, which asks for attention; the background
    // tab is marked unseen.
    QJsonObject tabs = Alice.Query("tabs");
    EXPECT_EQ(Pages(tabs), QStringList({"bobby", "carol"}));
    EXPECT_TRUE(tabs["visible"].toBool());
    EXPECT_TRUE(tabs["flashing"].toBool());
    EXPECT_EQ(tabs["current"].toString(), "bobby");
    EXPECT_EQ(tabs["caption"].toString(), "Vantok chat: bobby");
    for (const char* login : {"bobby", "carol"}) {
        const QJsonObject c = Alice.Chat(login);
        EXPECT_TRUE(c["tabbed"].toBool()) << login;
        EXPECT_TRUE(c["visible"].toBool()) << login;
        EXPECT_FALSE(c["window"].toBool()) << login;
    }
    EXPECT_TRUE(Alice.Chat("carol")["unseen"].toBool());

    // Answers from the tabs reach both.
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "hi bobby"));
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "carol", "hi carol"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "hi bobby")) << Diagnostics();
    ASSERT_TRUE(ChatShows(Carol, "alice", "hi carol")) << Diagnostics();

    // Carol's tab taken out: a window of its own with what it held; bobby stays a tab.
    ASSERT_EQ(Alice.Command("type carol unsent draft"), "ok");
    ASSERT_EQ(Alice.Command("detach carol"), "ok");
    QJsonObject carol = Alice.Chat("carol");
    EXPECT_TRUE(carol["window"].toBool());
    EXPECT_FALSE(carol["tabbed"].toBool());
    EXPECT_TRUE(carol["text"].toString().contains("hi carol"));
    EXPECT_EQ(carol["input"].toString(), "unsent draft");
    EXPECT_EQ(Pages(Alice.Query("tabs")), QStringList({"bobby"}));

    // Tabs off: every chat in a window of its own, the container gone.
    ASSERT_EQ(Alice.Command("chattabs off"), "ok");
    tabs = Alice.Query("tabs");
    EXPECT_FALSE(tabs["visible"].toBool());
    EXPECT_TRUE(Pages(tabs).isEmpty());
    for (const char* login : {"bobby", "carol"}) {
        const QJsonObject c = Alice.Chat(login);
        EXPECT_TRUE(c["window"].toBool()) << login;
        EXPECT_FALSE(c["tabbed"].toBool()) << login;
    }
    // A message now comes into the separate window.
    ASSERT_NO_FATAL_FAILURE(SendChat(Bob, "alice", "while tabs are off"));
    ASSERT_TRUE(ChatShows(Alice, "bobby", "while tabs are off")) << Diagnostics();
    EXPECT_TRUE(Alice.Chat("bobby")["window"].toBool());

    // And on again: both chats back as tabs, text and draft kept.
    ASSERT_EQ(Alice.Command("chattabs on"), "ok");
    EXPECT_EQ(Pages(Alice.Query("tabs")), QStringList({"bobby", "carol"}));
    const QJsonObject bobby = Alice.Chat("bobby");
    EXPECT_TRUE(bobby["tabbed"].toBool());
    EXPECT_TRUE(bobby["text"].toString().contains("hello from bobby"));
    EXPECT_TRUE(bobby["text"].toString().contains("while tabs are off"));
    carol = Alice.Chat("carol");
    EXPECT_EQ(carol["input"].toString(), "unsent draft");
    EXPECT_TRUE(carol["text"].toString().contains("hello from carol"));

    // Closing a tab with the chat's close button, then a new message brings it back.
    ASSERT_EQ(Alice.Command("closechat bobby"), "ok");
    ASSERT_TRUE(Alice.WaitFor("tabs", [](const QJsonObject& o) {
        return Pages(o) == QStringList({"carol"});
    })) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(SendChat(Bob, "alice", "back again"));
    ASSERT_TRUE(ChatShows(Alice, "bobby", "back again")) << Diagnostics();
    EXPECT_EQ(Pages(Alice.Query("tabs")), QStringList({"carol", "bobby"}));
    EXPECT_TRUE(Alice.Chat("bobby")["text"].toString().contains("hello from bobby"));
}

}  // namespace
