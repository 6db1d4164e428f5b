// Two real clients (vantok-e2e-client processes, each on a profile of its own) and the local
// server: contacts, presence, auto-away and chat between them, driven as users would.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"
#include "ui/main/sound_bank.h"

namespace {

int CountWave(const QJsonObject& Sounds, int Wave) {
    int n = 0;
    for (const QJsonValue& v : Sounds["waves"].toArray())
        n += v.toInt() == Wave;
    return n;
}

int CountRecords(const QJsonObject& History, bool Own, const QString& Text) {
    int n = 0;
    for (const QJsonValue& v : History["records"].toArray())
        n += v.toObject()["own"].toBool() == Own && v.toObject()["text"].toString() == Text;
    return n;
}

class TwoClients : public ::testing::Test {
protected:
    // Accounts alice and bobby (contacts of each other when Contacts), the server on Host and
    // both clients signed in.
    void StartAll(const QString& Host, bool Contacts, const QString& Settings = {},
                  double TimeScale = 1.0) {
        Scale = TimeScale;
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), "alice", "alicepw1");
        CreateAccount(Data.path(), "bobby", "bobpw123");
        if (Contacts) {
            ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bobby"));
        }
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path())) << Server.Output().toStdString();
        ASSERT_TRUE(AliceProfile.Create(Host, Settings));
        ASSERT_TRUE(BobProfile.Create(Host, Settings));
        ASSERT_TRUE(Alice.Start(AliceProfile, TimeScale)) << Alice.Errors().toStdString();
        ASSERT_TRUE(Bob.Start(BobProfile, TimeScale)) << Bob.Errors().toStdString();
        ASSERT_TRUE(Alice.SignIn("alice", "alicepw1")) << Diagnostics();
        ASSERT_TRUE(Bob.SignIn("bobby", "bobpw123")) << Diagnostics();
        if (Contacts) {
            ASSERT_TRUE(SeesStatus(Alice, "bobby", psPresent)) << Diagnostics();
            ASSERT_TRUE(SeesStatus(Bob, "alice", psPresent)) << Diagnostics();
        }
    }
    // Bob's client again on his profile, signed in.
    void RestartBob() {
        Bob.Kill();
        ASSERT_TRUE(Bob.Start(BobProfile, Scale)) << Bob.Errors().toStdString();
        ASSERT_TRUE(Bob.SignIn("bobby", "bobpw123")) << Diagnostics();
    }
    static bool SeesStatus(TDriverClient& Who, const QString& Login, int Status,
                           int TimeoutMs = 10000) {
        return Who.WaitFor(
            "contacts",
            [&](const QJsonObject& o) {
                const QJsonObject c = FindBy(o["contacts"].toArray(), "login", Login);
                return !c.isEmpty() && c["status"].toInt() == Status;
            },
            TimeoutMs);
    }
    // Opens Owner's chat with Partner from the contact list and sends Text.
    static void SendChat(TDriverClient& Owner, const QString& Partner, const QString& Text) {
        if (Owner.Chat(Partner).isEmpty()) {
            ASSERT_TRUE(Owner.Command("openchat " + Partner).startsWith("ok"));
        }
        ASSERT_EQ(Owner.Command("type " + Partner + " " + Text), "ok");
        ASSERT_EQ(Owner.Command("send " + Partner), "ok");
    }
    // Waits until Owner's window with Partner shows Text.
    static bool ChatShows(TDriverClient& Owner, const QString& Partner, const QString& Text,
                          int TimeoutMs = 10000) {
        return Owner.WaitFor(
            "chats",
            [&](const QJsonObject& o) {
                return FindBy(o["chats"].toArray(), "login", Partner)["text"].toString().contains(
                    Text);
            },
            TimeoutMs);
    }
    static bool PendingEmpties(TDriverClient& Owner, const QString& Partner) {
        return Owner.WaitFor("chats", [&](const QJsonObject& o) {
            const QJsonObject c = FindBy(o["chats"].toArray(), "login", Partner);
            return !c.isEmpty() && c["pending"].toInt() == 0;
        });
    }
    std::string Diagnostics() {
        const auto messages = [](TDriverClient& c) {
            return QString::fromUtf8(QJsonDocument(c.Query("messages")).toJson());
        };
        return ("server:\n" + Server.Output() + "\nalice:\n" + Alice.Errors() + messages(Alice) +
                "\nbobby:\n" + Bob.Errors() + messages(Bob))
            .toStdString();
    }

    double Scale = 1.0;
    QTemporaryDir Data;
    TServerProcess Server;
    TClientProfile AliceProfile, BobProfile;
    TDriverClient Alice{"alice"}, Bob{"bobby"};
};

// Search, add, authorization; presence, custom status and the sign-out as the other side
// sees them.
TEST_F(TwoClients, ContactsFindAddAuthorizeAndFollowPresence) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.120", false));
    EXPECT_TRUE(Alice.Contact("bobby").isEmpty());

    ASSERT_EQ(Alice.Command("search obby"), "ok");
    ASSERT_TRUE(Alice.WaitFor("results", [](const QJsonObject& o) {
        return o["results"].toArray().contains(QJsonValue("bobby"));
    })) << Diagnostics();
    ASSERT_EQ(Alice.Command("add bobby"), "ok");

    ASSERT_TRUE(Bob.WaitFor("authwins", [](const QJsonObject& o) {
        return o["requests"].toArray().contains(QJsonValue("alice"));
    })) << Diagnostics();
    ASSERT_EQ(Bob.Command("authorize alice"), "ok");
    EXPECT_TRUE(Bob.WaitFor(
        "authwins", [](const QJsonObject& o) { return o["requests"].toArray().isEmpty(); }));

    EXPECT_TRUE(SeesStatus(Alice, "bobby", psPresent)) << Diagnostics();
    EXPECT_TRUE(SeesStatus(Bob, "alice", psPresent)) << Diagnostics();

    // Bob goes away with a text of his own.
    const QJsonObject soundsBefore = Alice.Query("sounds");
    ASSERT_EQ(Bob.Command("customstatus away Back at five"), "ok");
    ASSERT_TRUE(Alice.WaitFor("contacts", [](const QJsonObject& o) {
        const QJsonObject c = FindBy(o["contacts"].toArray(), "login", "bobby");
        return c["status"].toInt() == psAway && c["text"].toString() == "Back at five";
    })) << Diagnostics();
    EXPECT_TRUE(Alice.WaitFor("alerts", [](const QJsonObject& o) {
        return CountAlerts(o, "bobby", "* User is away *") == 1;
    }));
    EXPECT_EQ(Alice.Query("sounds")["waves"], soundsBefore["waves"]);  // going away is silent
    const QJsonObject bobState = Bob.Query("state");
    EXPECT_TRUE(bobState["away"].toBool());
    EXPECT_EQ(bobState["statustext"].toString(), "Back at five");
    EXPECT_FALSE(bobState["customwindow"].toBool());  // closed by the change

    // Bob signs out with the connect button.
    ASSERT_EQ(Bob.Command("connectbutton"), "ok");
    ASSERT_TRUE(
        Bob.WaitFor("state", [](const QJsonObject& o) { return !o["connected"].toBool(); }));
    ASSERT_TRUE(SeesStatus(Alice, "bobby", psOffline)) << Diagnostics();
    EXPECT_TRUE(Alice.Contact("bobby")["text"].toString().isEmpty());
    EXPECT_TRUE(Alice.WaitFor("alerts", [](const QJsonObject& o) {
        return CountAlerts(o, "bobby", "* User is offline *") == 1;
    }));
    EXPECT_EQ(CountWave(Alice.Query("sounds"), wvContactOffline),
              CountWave(soundsBefore, wvContactOffline) + 1);

    // Back again: present, without the old text, with the online alert and sound.
    const int online = CountAlerts(Alice.Query("alerts"), "bobby", "* User is online *");
    const int onlineSounds = CountWave(Alice.Query("sounds"), wvContactOnline);
    ASSERT_TRUE(Bob.SignIn("bobby", "bobpw123")) << Diagnostics();
    ASSERT_TRUE(SeesStatus(Alice, "bobby", psPresent)) << Diagnostics();
    EXPECT_TRUE(Alice.Contact("bobby")["text"].toString().isEmpty());
    EXPECT_TRUE(Alice.WaitFor("alerts", [&](const QJsonObject& o) {
        return CountAlerts(o, "bobby", "* User is online *") == online + 1;
    }));
    EXPECT_EQ(CountWave(Alice.Query("sounds"), wvContactOnline), onlineSounds + 1);
    EXPECT_FALSE(Bob.Query("state")["away"].toBool());
}

// Without pointer movement the client goes away by itself once, and comes back once the
// pointer moves.
TEST_F(TwoClients, AutoAwayAfterIdleTimeAndBackOnPointerMove) {
    // AwayTime 0 is 5 minutes: 3 s at this scale.
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.121", true, "AwayTime=0", 0.01));
    ASSERT_EQ(Alice.Command("pointer 10 10"), "ok");

    ASSERT_TRUE(SeesStatus(Bob, "alice", psAway, 15000)) << Diagnostics();
    EXPECT_TRUE(Alice.Query("state")["autoaway"].toBool());
    PumpFor(1500);  // more idle seconds change nothing
    EXPECT_EQ(CountAlerts(Bob.Query("alerts"), "alice", "* User is away *"), 1);
    EXPECT_EQ(Bob.Contact("alice")["status"].toInt(), psAway);

    ASSERT_EQ(Alice.Command("pointer 200 150"), "ok");
    ASSERT_TRUE(SeesStatus(Bob, "alice", psPresent, 5000)) << Diagnostics();
    EXPECT_FALSE(Alice.Query("state")["autoaway"].toBool());
    PumpFor(1000);
    const QJsonObject alerts = Bob.Query("alerts");
    EXPECT_EQ(CountAlerts(alerts, "alice", "* User is away *"), 1);
    // Only the return: alice was online before bobby's list came.
    EXPECT_EQ(CountAlerts(alerts, "alice", "* User is online *"), 1);
}

// A message with a smiley and a link both ways between signed-in contacts.
TEST_F(TwoClients, ChatOnlineBothWaysWithHistoryAndAcknowledgement) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.122", true));
    const QString text = "Hello :-) see http://example.org/page";
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", text));

    ASSERT_TRUE(ChatShows(Bob, "alice", "see http://example.org/page")) << Diagnostics();
    const QJsonObject shown = Bob.Chat("alice");
    EXPECT_TRUE(shown["visible"].toBool());
    EXPECT_EQ(shown["id"].toInt(), Alice.Query("state")["own"].toInt());
    EXPECT_TRUE(shown["html"].toString().contains("<img"))
        << shown["html"].toString().toStdString();
    EXPECT_EQ(shown["links"].toArray(), QJsonArray({"http://example.org/page"}));
    EXPECT_TRUE(shown["html"].toString().contains("<a href="))
        << shown["html"].toString().toStdString();

    EXPECT_TRUE(PendingEmpties(Alice, "bobby"));
    EXPECT_TRUE(Alice.Chat("bobby")["input"].toString().isEmpty());
    EXPECT_EQ(CountRecords(Alice.Query("history bobby"), true, text), 1);
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), false, text), 1);

    ASSERT_NO_FATAL_FAILURE(SendChat(Bob, "alice", "Hi Alice"));
    ASSERT_TRUE(ChatShows(Alice, "bobby", "Hi Alice")) << Diagnostics();
    EXPECT_TRUE(PendingEmpties(Bob, "alice"));
    EXPECT_EQ(CountRecords(Alice.Query("history bobby"), false, "Hi Alice"), 1);
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), true, "Hi Alice"), 1);

    // A closed window comes up again with the next message, with what it held.
    ASSERT_EQ(Bob.Command("closechat alice"), "ok");
    ASSERT_FALSE(Bob.Chat("alice")["visible"].toBool());
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "are you there?"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "are you there?")) << Diagnostics();
    const QJsonObject again = Bob.Chat("alice");
    EXPECT_TRUE(again["visible"].toBool());
    EXPECT_TRUE(again["text"].toString().contains("Hi Alice"));
    EXPECT_EQ(again["number"], shown["number"]);
    // One window each, bound to the partner.
    EXPECT_EQ(Alice.Query("chats")["chats"].toArray().size(), 1);
    EXPECT_EQ(Bob.Query("chats")["chats"].toArray().size(), 1);
}

// A line break typed with Ctrl+Enter reaches the partner's view and both histories.
TEST_F(TwoClients, LineBreakArrivesAndIsStored) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.161", true));
    // Each main window shows who is signed in there.
    EXPECT_EQ(Alice.Query("state")["shownlogin"].toString(), "alice");
    EXPECT_EQ(Bob.Query("state")["shownlogin"].toString(), "bobby");
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "First line\\nSecond line"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "Second line")) << Diagnostics();
    const QString shown = Bob.Chat("alice")["text"].toString();
    EXPECT_FALSE(shown.contains("First lineSecond line")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("First line\nSecond line")) ||
                shown.contains(QStringLiteral("First line\u2029Second line")))
        << shown.toStdString();
    const QString stored = QStringLiteral("First line\r\nSecond line");
    EXPECT_TRUE(PendingEmpties(Alice, "bobby"));
    EXPECT_EQ(CountRecords(Alice.Query("history bobby"), true, stored), 1);
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), false, stored), 1);
    const QString ownView = Alice.Chat("bobby")["text"].toString();
    EXPECT_FALSE(ownView.contains("First lineSecond line")) << ownView.toStdString();
}

// A message to a signed-out contact is stored by the server and reaches him once, at his
// next sign-in only.
TEST_F(TwoClients, ChatOfflineStoredAndDeliveredOnce) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.123", true));
    ASSERT_EQ(Bob.Command("connectbutton"), "ok");
    ASSERT_TRUE(SeesStatus(Alice, "bobby", psOffline)) << Diagnostics();
    EXPECT_TRUE(Bob.Quit()) << Diagnostics();

    const QString text = "While you were out";
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", text));
    EXPECT_TRUE(PendingEmpties(Alice, "bobby")) << Diagnostics();
    EXPECT_EQ(CountRecords(Alice.Query("history bobby"), true, text), 1);

    ASSERT_NO_FATAL_FAILURE(RestartBob());
    ASSERT_TRUE(ChatShows(Bob, "alice", text)) << Diagnostics();
    EXPECT_EQ(Bob.Chat("alice")["text"].toString().count(text), 1);
    PumpFor(1000);
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), false, text), 1);

    // The next sign-in brings nothing more.
    ASSERT_NO_FATAL_FAILURE(RestartBob());
    ASSERT_TRUE(SeesStatus(Bob, "alice", psPresent)) << Diagnostics();
    PumpFor(1500);
    EXPECT_TRUE(Bob.Chat("alice").isEmpty()) << Bob.Query("chats")["chats"].toArray().size();
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), false, text), 1);
}

// A chat window left open follows its partner: what it sends while he is signed out is
// stored for him, and once he is back it reaches him live again.
TEST_F(TwoClients, OpenChatWindowFollowsPartnerOfflineAndBack) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.126", true));
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "before you go"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "before you go")) << Diagnostics();

    ASSERT_EQ(Bob.Command("connectbutton"), "ok");
    ASSERT_TRUE(SeesStatus(Alice, "bobby", psOffline)) << Diagnostics();
    EXPECT_TRUE(Bob.Quit()) << Diagnostics();
    QJsonObject own = Alice.Chat("bobby");
    EXPECT_EQ(own["caption"].toString(), "bobby (offline)");
    EXPECT_EQ(own["text"].toString().count("User went to offline."), 1);
    EXPECT_EQ(own["id"].toInt(), 0);
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "left behind"));
    EXPECT_TRUE(PendingEmpties(Alice, "bobby")) << Diagnostics();

    ASSERT_NO_FATAL_FAILURE(RestartBob());
    ASSERT_TRUE(ChatShows(Bob, "alice", "left behind")) << Diagnostics();
    ASSERT_TRUE(SeesStatus(Alice, "bobby", psPresent)) << Diagnostics();
    own = Alice.Chat("bobby");
    EXPECT_EQ(own["caption"].toString(), "bobby");
    EXPECT_EQ(own["text"].toString().count("User is online now."), 1);
    EXPECT_EQ(own["id"].toInt(), Bob.Query("state")["own"].toInt());
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "welcome back"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "welcome back")) << Diagnostics();
    EXPECT_TRUE(PendingEmpties(Alice, "bobby"));

    const QJsonObject chat = Bob.Chat("alice");
    EXPECT_EQ(chat["id"].toInt(), Alice.Query("state")["own"].toInt());
    EXPECT_EQ(chat["text"].toString().count("left behind"), 1);
    EXPECT_EQ(chat["text"].toString().count("welcome back"), 1);
    EXPECT_EQ(Alice.Query("chats")["chats"].toArray().size(), 1);
    const QJsonObject history = Bob.Query("history alice");
    for (const char* text : {"before you go", "left behind", "welcome back"})
        EXPECT_EQ(CountRecords(history, false, text), 1) << text;
}

// The user's own sign-out and sign-in keep the chat window; the first contact list binds it
// to the partner again, so that it sends to him live.
TEST_F(TwoClients, KeptChatWindowIsBoundAgainAfterOwnSignIn) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.127", true));
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "see you"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "see you")) << Diagnostics();

    ASSERT_EQ(Alice.Command("connectbutton"), "ok");
    ASSERT_TRUE(SeesStatus(Bob, "alice", psOffline)) << Diagnostics();
    ASSERT_TRUE(Alice.SignIn("alice", "alicepw1")) << Diagnostics();
    const QJsonObject own = Alice.Chat("bobby");
    EXPECT_EQ(own["id"].toInt(), Bob.Query("state")["own"].toInt());
    EXPECT_EQ(own["caption"].toString(), "bobby");
    EXPECT_TRUE(own["text"].toString().contains("see you"));
    // The clients run in English: the presence line is the English one.
    EXPECT_EQ(own["text"].toString().count(QStringLiteral("User is online now.")), 1);
    EXPECT_FALSE(own["text"].toString().contains(QString::fromUtf8("Uživatel")));

    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "back so soon"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "back so soon", 5000)) << Diagnostics();
    EXPECT_TRUE(PendingEmpties(Alice, "bobby"));
    EXPECT_EQ(Alice.Query("chats")["chats"].toArray().size(), 1);
}

// Typing without sending shows the note on the other side; the chime from the contact menu
// shows its line and rings.
TEST_F(TwoClients, TypingNoteAndChime) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.124", true));
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "first"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "first")) << Diagnostics();

    ASSERT_EQ(Alice.Command("type bobby still typing"), "ok");
    EXPECT_TRUE(Bob.WaitFor("chats", [](const QJsonObject& o) {
        return FindBy(o["chats"].toArray(), "login", "alice")["typing"].toString().contains(
            "is typing");
    })) << Diagnostics();
    EXPECT_FALSE(Bob.Chat("alice")["text"].toString().contains("still typing"));

    const int chimes = CountWave(Bob.Query("sounds"), wvChime);
    ASSERT_EQ(Alice.Command("chime bobby"), "ok");
    EXPECT_TRUE(Bob.WaitFor("sounds", [&](const QJsonObject& o) {
        return CountWave(o, wvChime) == chimes + 1;
    })) << Diagnostics();
    EXPECT_EQ(Bob.Chat("alice")["text"].toString().count("User does chime and asks for attention"),
              1);
    EXPECT_TRUE(Bob.WaitFor("alerts", [](const QJsonObject& o) {
        return CountAlerts(o, "Dinging from:", "alice") == 1;
    }));
    EXPECT_EQ(Alice.Chat("bobby")["text"].toString().count("You has sent a chime"), 1);
}

// A blocked sender's message is acknowledged and never shown.
TEST_F(TwoClients, BlockedSenderIsAcknowledgedAndNotShown) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.125", true));
    ASSERT_EQ(Bob.Command("block alice"), "ok") << Diagnostics();
    ASSERT_TRUE(Bob.WaitFor("contacts", [](const QJsonObject& o) {
        return FindBy(o["contacts"].toArray(), "login", "alice")["blocked"].toBool();
    })) << Diagnostics();

    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "can you read this"));
    EXPECT_TRUE(PendingEmpties(Alice, "bobby")) << Diagnostics();
    // Only the blocked-sender alert tells bobby.
    EXPECT_TRUE(Bob.WaitFor("alerts", [](const QJsonObject& o) {
        return CountAlerts(o, "Blocked: alice", "Incoming message") == 1;
    })) << QJsonDocument(Bob.Last).toJson().toStdString();
    PumpFor(1000);
    EXPECT_TRUE(Bob.Chat("alice").isEmpty());
    EXPECT_EQ(CountRecords(Bob.Query("history alice"), false, "can you read this"), 0);
}

}  // namespace

namespace {

// After a restart the chat window opened from the contact list shows the last lines of the
// history with that contact, the newest last.
TEST_F(TwoClients, WindowOpenedAfterRestartShowsTheLastHistoryLines) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.236", true));
    ASSERT_NO_FATAL_FAILURE(SendChat(Alice, "bobby", "first line from alice"));
    ASSERT_TRUE(ChatShows(Bob, "alice", "first line from alice")) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(SendChat(Bob, "alice", "answer from bobby"));
    ASSERT_TRUE(ChatShows(Alice, "bobby", "answer from bobby")) << Diagnostics();

    ASSERT_NO_FATAL_FAILURE(RestartBob());
    ASSERT_TRUE(SeesStatus(Bob, "alice", psPresent)) << Diagnostics();
    ASSERT_TRUE(Bob.Command("openchat alice").startsWith("ok")) << Diagnostics();
    const QString text = Bob.Chat("alice")["text"].toString();
    EXPECT_TRUE(text.contains("first line from alice")) << text.toStdString();
    EXPECT_TRUE(text.contains("answer from bobby")) << text.toStdString();
    EXPECT_LT(text.indexOf("first line from alice"), text.indexOf("answer from bobby"));
    EXPECT_TRUE(text.contains("alice (")) << text.toStdString();
    EXPECT_TRUE(text.contains("Me (")) << text.toStdString();
}

}  // namespace

// The own away state and custom text outlive a restart of the server: after the automatic
// reconnect the other side sees them again; the other client comes back present.
TEST_F(TwoClients, CustomStatusSentAgainAfterAutomaticReconnect) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.128", true, {}, 0.1));
    ASSERT_EQ(Alice.Command("customstatus away at lunch"), "ok");
    const auto seesAliceAway = [&](int TimeoutMs) {
        return Bob.WaitFor(
            "contacts",
            [](const QJsonObject& o) {
                const QJsonObject c = FindBy(o["contacts"].toArray(), "login", "alice");
                return c["status"].toInt() == psAway && c["text"].toString() == "at lunch";
            },
            TimeoutMs);
    };
    ASSERT_TRUE(seesAliceAway(10000)) << Diagnostics();

    Server.Kill();
    // Both clients notice the loss (the teardown ends the session) before the server is back.
    const auto signedOut = [](const QJsonObject& o) {
        return o["session"].toInt() == 0 && !o["connected"].toBool();
    };
    ASSERT_TRUE(Alice.WaitFor("state", signedOut)) << Diagnostics();
    ASSERT_TRUE(Bob.WaitFor("state", signedOut)) << Diagnostics();
    EXPECT_FALSE(Alice.Query("state")["away"].toBool());
    ASSERT_TRUE(Server.Start("127.0.0.128", 38963, Data.path())) << Server.Output().toStdString();
    const auto signedIn = [](const QJsonObject& o) { return o["session"].toInt() == 2; };
    ASSERT_TRUE(Alice.WaitFor("state", signedIn, 30000)) << Diagnostics();
    ASSERT_TRUE(Bob.WaitFor("state", signedIn, 30000)) << Diagnostics();

    EXPECT_TRUE(seesAliceAway(10000)) << Diagnostics();
    const QJsonObject state = Alice.Query("state");
    EXPECT_TRUE(state["away"].toBool());
    EXPECT_EQ(state["statustext"].toString(), "at lunch");
    EXPECT_TRUE(SeesStatus(Alice, "bobby", psPresent)) << Diagnostics();
    EXPECT_EQ(Alice.Contact("bobby")["text"].toString(), "");
}
