// The Jabber transport through the real client's windows: the local server started with a
// Prosody of the test's own as its XMPP server, the client importing the account from the
// main menu (a wrong password refused, then the right one), a plain XMPP client on the other
// side asking for and granting subscriptions through the request window, the roster contact
// online in the list, chat both ways, a rename kept in the roster, the contact going
// offline, and the deactivation from the main menu.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>

#include "localserver/xmpp_strophe.h"
#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/support/prosody_server.h"

namespace {

const char* const kHost = "127.0.0.113";
const char* const kXmpp = "127.0.0.114";
constexpr int kXmppPort = 5222;

// The XMPP user on the other side, with what reached him.
struct TXmppPeer {
    std::mutex Lock;
    std::vector<std::string> Events;
    void Add(std::string e) {
        std::lock_guard<std::mutex> g(Lock);
        Events.push_back(std::move(e));
    }
    bool Saw(const std::string& e) {
        std::lock_guard<std::mutex> g(Lock);
        return std::find(Events.begin(), Events.end(), e) != Events.end();
    }
};

QJsonObject JabberContact(const QJsonObject& list, const QString& jid) {
    for (const QJsonValue& v : list["contacts"].toArray())
        if (v["kind"].toInt() == ckJabber && v["jid"].toString() == jid)
            return v.toObject();
    return {};
}

}  // namespace

TEST(JabberWindowsE2E, ImportChatAuthorizeRenameOfflineAndDeactivate) {
    TProsodyServer xmpp(kXmpp, kXmppPort, "example.test");
    if (!xmpp.AddUser("alice", "secret1") || !xmpp.AddUser("bob", "secret2") || !xmpp.Start()) {
        GTEST_SKIP() << "Prosody cannot run here: " << xmpp.Why();
    }

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    CreateAccount(data.path(), "alice", "alicepw1");
    TServerProcess server;
    ASSERT_TRUE(server.Start(kHost, 38963, data.path(), 1024, -1,
                             {"--xmpp-server", QString("%1:%2").arg(kXmpp).arg(kXmppPort)}))
        << server.Output().toStdString();
    TClientProfile profile;
    ASSERT_TRUE(profile.Create(kHost));
    TDriverClient alice("alice");
    ASSERT_TRUE(alice.Start(profile)) << alice.Errors().toStdString();
    const auto diagnostics = [&] {
        return ("server:\n" + server.Output() + "\nalice:\n" + alice.Errors() +
                QString::fromUtf8(QJsonDocument(alice.Query("messages")).toJson()) +
                QString::fromUtf8(QJsonDocument(alice.Query("jabber")).toJson()))
            .toStdString();
    };
    ASSERT_TRUE(alice.SignIn("alice", "alicepw1")) << diagnostics();

    // A wrong password is refused with the credentials message; the right one imports.
    ASSERT_EQ(alice.Command("jabberimport alice@example.test|wrong|0"), "ok") << diagnostics();
    ASSERT_TRUE(alice.WaitFor("messages", [](const QJsonObject& o) {
        for (const QJsonValue& v : o["shown"].toArray())
            if (v.toString().contains("Jabber"))
                return true;
        return false;
    })) << diagnostics();
    EXPECT_FALSE(alice.Query("jabber")["account"].toBool());
    ASSERT_TRUE(alice.WaitFor("jabber", [](const QJsonObject& o) { return o["menu"].toBool(); }))
        << diagnostics();
    ASSERT_EQ(alice.Command("jabberimport alice@example.test|secret1|0"), "ok") << diagnostics();
    ASSERT_TRUE(alice.WaitFor("jabber", [](const QJsonObject& o) {
        return o["account"].toBool() && o["jid"].toString() == "alice@example.test";
    }, 20000)) << diagnostics();

    // bob asks for alice's presence; her request window adds him and grants him.
    TXmppPeer peer;
    TXmppLinkConfig bc;
    bc.Jid = "bob@example.test";
    bc.Password = "secret2";
    bc.RequireTls = false;
    bc.Host = kXmpp;
    bc.Port = kXmppPort;
    TXmppLinkEvents be;
    be.Connected = [&](bool) { peer.Add("connected"); };
    be.Message = [&](const std::string& f, const std::string& t) { peer.Add("msg " + f + " " + t); };
    be.Presence = [&](const std::string& f, const std::string& s, const std::string&) {
        peer.Add("presence " + f + " " + s);
    };
    be.SubscribeRequest = [&](const std::string& f) { peer.Add("subscribe " + f); };
    std::unique_ptr<TXmppLink> bob = StartStropheLink(bc, be);
    ASSERT_TRUE(WaitUntil([&] { return peer.Saw("connected"); }, 10000));
    bob->Subscribe("alice@example.test");
    ASSERT_TRUE(alice.WaitFor("authwins", [](const QJsonObject& o) {
        return o["requests"].toArray().contains(QJsonValue("bob@example.test"));
    })) << diagnostics();
    ASSERT_EQ(alice.Command("authadd bob@example.test"), "ok") << diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return peer.Saw("subscribe alice@example.test"); }, 10000));
    bob->AnswerSubscription("alice@example.test", true);
    ASSERT_EQ(alice.Command("authorize bob@example.test"), "ok") << diagnostics();
    EXPECT_TRUE(WaitUntil([&] { return peer.Saw("presence alice@example.test "); }, 10000));

    // bob is a Jabber contact of alice's list, online.
    ASSERT_TRUE(alice.WaitFor("contacts", [](const QJsonObject& o) {
        return JabberContact(o, "bob@example.test")["status"].toInt() == psPresent;
    }, 15000)) << diagnostics();

    // Chat both ways.
    bob->SendMessage("alice@example.test", "ahoj \xC5\xA1");
    ASSERT_TRUE(alice.WaitFor("chats", [](const QJsonObject& o) {
        for (const QJsonValue& v : o["chats"].toArray())
            if (v["text"].toString().contains(QString::fromUtf8("ahoj š")))
                return true;
        return false;
    })) << diagnostics();
    ASSERT_EQ(alice.Command("type bob@example.test hi bob"), "ok") << diagnostics();
    ASSERT_EQ(alice.Command("send bob@example.test"), "ok") << diagnostics();
    EXPECT_TRUE(WaitUntil([&] { return peer.Saw("msg alice@example.test hi bob"); }, 10000))
        << diagnostics();

    // A new name goes to the roster and comes back with the next list.
    ASSERT_EQ(alice.Command("rename bob@example.test Bobik"), "ok") << diagnostics();
    ASSERT_TRUE(alice.WaitFor("contacts", [](const QJsonObject& o) {
        return JabberContact(o, "bob@example.test")["alias"].toString() == "Bobik";
    })) << diagnostics();

    // bob signs out: alice sees him offline.
    bob.reset();
    ASSERT_TRUE(alice.WaitFor("contacts", [](const QJsonObject& o) {
        const QJsonObject c = JabberContact(o, "bob@example.test");
        return !c.isEmpty() && c["status"].toInt() == psOffline;
    })) << diagnostics();

    // The deactivation from the main menu: the account and its contacts go.
    ASSERT_EQ(alice.Command("jabberdeactivate"), "ok") << diagnostics();
    ASSERT_TRUE(alice.WaitFor("jabber", [](const QJsonObject& o) {
        return !o["account"].toBool();
    })) << diagnostics();
    EXPECT_TRUE(alice.WaitFor("contacts", [](const QJsonObject& o) {
        return JabberContact(o, "bob@example.test").isEmpty();
    })) << diagnostics();
    EXPECT_TRUE(alice.Quit());
}
