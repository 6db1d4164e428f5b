// The local server's contact, presence, authorization and chat relay through its sessions:
// two raw clients register and sign in against vantok-localserver, add and authorize each
// other, see each other's status, chat live and offline; forged and unsigned frames go
// nowhere. What they receive is read with the client's own parsers.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QTemporaryDir>

#include <set>

#include "chat/chat_incoming.h"
#include "chat/chat_send.h"
#include "localserver/search_auth.h"
#include "session/contacts/contact_list_messages.h"
#include "session/contacts/presence_messages.h"
#include "tests/e2e/test_signin_support.h"
#include "ui/main/own_status.h"

namespace {

constexpr int kReadMs = 5000;

// A raw client with its session id; frames of other codes are passed over while waiting.
struct TUser {
    std::unique_ptr<raw::TRawClient> Wire = std::make_unique<raw::TRawClient>();
    std::string Login;
    uint8_t Id = 0;

    // The first frame whose code is in codes; false when none comes in time.
    bool Next(const std::set<uint8_t>& codes, std::vector<uint8_t>& p, int timeoutMs = kReadMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (!Wire->Read(p, timeoutMs) || p.empty())
                return false;
            if (codes.count(p[0]))
                return true;
        }
        return false;
    }
    bool Send(const std::vector<uint8_t>& p) { return Wire->Send(p); }
};

std::vector<uint8_t> CodeOwnText(uint8_t code, uint8_t own, const std::string& text) {
    std::vector<uint8_t> p(text.size() + 2);
    p[0] = code;
    p[1] = own;
    std::copy(text.begin(), text.end(), p.begin() + 2);
    return p;
}

std::vector<std::string> LoginsOf(const TContactListUpdate& u) {
    std::vector<std::string> logins;
    for (int i = 1; i <= u.Count(); ++i)
        logins.push_back(u.List[i].Login);
    return logins;
}

class ServerRelayTest : public ::testing::Test {
protected:
    static constexpr const char* Host = "127.0.0.100";

    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        E2eApp();
        ASSERT_TRUE(Server.Start(Host, Data.path())) << Server.Output().toStdString();
    }

    bool Register(const std::string& login) {
        raw::TRawClient c;
        std::vector<uint8_t> p;
        if (!c.Connect(Host, 38963) || !c.Handshake(p) ||
            !c.Send(BuildRegisterFrame(false, login, Md5Hex("secret1"))))
            return false;
        return c.Read(p) && !p.empty() && p[0] == mcRegistered;
    }
    // Signs in and reads mcLoginAccepted; the list and the rest are left to the test.
    bool SignIn(TUser& u, const std::string& login) {
        u.Wire = std::make_unique<raw::TRawClient>();
        u.Login = login;
        uint8_t reply = 0;
        std::vector<uint8_t> p;
        if (!u.Wire->Connect(Host, 38963) || !u.Wire->Handshake(p) ||
            !u.Wire->Send(BuildLoginFrame(0, true, {0, 1, 0, 0}, login, Md5Hex("secret1"))) ||
            !u.Wire->Read(p) || p.size() < 2)
            return false;
        reply = p[0];
        u.Id = p[1];
        return reply == mcLoginAccepted;
    }
    // The next full list of u.
    bool List(TUser& u, TContactListUpdate& out) {
        std::vector<uint8_t> p;
        return u.Next({mcContactListEx, mcContactList}, p) &&
               ReadContactList(p, u.Id, {Tklient()}, 0, QString::fromStdString(u.Login), out);
    }
    bool Chat(TUser& u, TChatMessageIn& m) {
        std::vector<uint8_t> p;
        return u.Next({mcChatMessage, mcStoredMessage}, p) && p[0] == mcChatMessage &&
               ParseChatMessage(p, m);
    }
    void SignOut(TUser& u, TUser& watcher) {
        // An orderly end: the end of the stream carries the acknowledgement of what was read
        // (an abort right after the read may reach the server without it).
        ::shutdown(u.Wire->Socket.Handle(), SHUT_WR);
        u.Wire->Socket.Close();
        std::vector<uint8_t> p;
        TPresenceMessage m;
        // Earlier presences (the sign-in) may come first.
        do {
            ASSERT_TRUE(watcher.Next({mcPresence}, p)) << Server.Output().toStdString();
            ASSERT_TRUE(ParsePresence(p, m));
            EXPECT_EQ(m.Login, u.Login);
        } while (m.Status != psOffline);
        EXPECT_EQ(m.SessionId, 0);
    }

    QTemporaryDir Data;
    TSignInServer Server;
};

TEST_F(ServerRelayTest, ContactsPresenceAndChatThroughTheServer) {
    ASSERT_TRUE(Register("alice")) << Server.Output().toStdString();
    ASSERT_TRUE(Register("bobby")) << Server.Output().toStdString();
    TUser alice, bob;
    TContactListUpdate list;
    ASSERT_TRUE(SignIn(alice, "alice"));
    ASSERT_TRUE(List(alice, list));
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(SignIn(bob, "bobby"));
    ASSERT_TRUE(List(bob, list));
    EXPECT_EQ(list.Count(), 0);
    ASSERT_NE(alice.Id, bob.Id);

    // alice adds bob; bob is asked and grants; both get lists holding each other.
    std::vector<uint8_t> p;
    ASSERT_TRUE(alice.Send(CodeOwnText(mcAddContact, alice.Id, "bobby")));
    ASSERT_TRUE(bob.Next({mcAuthRequest}, p)) << Server.Output().toStdString();
    EXPECT_EQ(std::string(p.begin() + 1, p.end()), "alice");
    ASSERT_TRUE(bob.Send(CodeOwnText(mcAuthGrant, bob.Id, "alice")));
    TContactListUpdate bobList;
    ASSERT_TRUE(List(bob, bobList));
    EXPECT_EQ(LoginsOf(bobList), std::vector<std::string>{"alice"});
    // alice may get the unauthorized list after adding; the granted one shows bob signed in.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return List(alice, list) && LoginsOf(list) == std::vector<std::string>{"bobby"} &&
                   list.List[1].Id == bob.Id;
        },
        10000));
    EXPECT_EQ(list.List[1].Status, psPresent);

    // bob's status change reaches alice.
    ASSERT_TRUE(bob.Send(SetStatusFrame(bob.Id, psAway, "lunch")));
    TPresenceMessage pm;
    ASSERT_TRUE(alice.Next({mcPresence}, p));
    ASSERT_TRUE(ParsePresence(p, pm));
    EXPECT_EQ(pm.Login, "bobby");
    EXPECT_EQ(pm.SessionId, bob.Id);
    EXPECT_EQ(pm.Status, psAway);
    EXPECT_EQ(pm.StatusText, "lunch");

    // Live chat: message, acknowledgement, delivery notice with the sender's message id.
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(alice.Id, bob.Id, "hello bob", 0x01020304)));
    TChatMessageIn m;
    ASSERT_TRUE(Chat(bob, m)) << Server.Output().toStdString();
    EXPECT_EQ(m.SenderId, alice.Id);
    EXPECT_EQ(m.Text, "hello bob");
    ASSERT_TRUE(bob.Send(BuildChatAckFrame(bob.Id, m.Seq)));
    uint32_t msgId = 0;
    ASSERT_TRUE(alice.Next({mcChatDelivered}, p));
    ASSERT_TRUE(ParseDeliveryAck(p, msgId));
    EXPECT_EQ(msgId, 0x01020304u);

    // Forged sender bytes and a connection that never signed in reach nobody: the next
    // message either side gets is the genuine one sent after them.
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(bob.Id, bob.Id, "forged as bob", 7)));
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(bob.Id, alice.Id, "forged to self", 8)));
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(uint8_t(alice.Id + 50), bob.Id, "forged id", 9)));
    raw::TRawClient stranger;
    ASSERT_TRUE(stranger.Connect(Host, 38963) && stranger.Handshake(p));
    ASSERT_TRUE(stranger.Send(BuildChatSendFrame(alice.Id, bob.Id, "unsigned", 10)));
    ASSERT_TRUE(stranger.Send(CodeOwnText(mcAddContact, alice.Id, "bobby")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(alice.Id, bob.Id, "marker to bob", 11)));
    ASSERT_TRUE(bob.Send(BuildChatSendFrame(bob.Id, alice.Id, "marker to alice", 12)));
    ASSERT_TRUE(Chat(bob, m));
    EXPECT_EQ(m.Text, "marker to bob");
    ASSERT_TRUE(bob.Send(BuildChatAckFrame(bob.Id, m.Seq)));  // as the client does
    ASSERT_TRUE(Chat(alice, m));
    EXPECT_EQ(m.Text, "marker to alice");
    EXPECT_EQ(m.SenderId, bob.Id);
    ASSERT_TRUE(alice.Send(BuildChatAckFrame(alice.Id, m.Seq)));

    // Offline message: stored while bob is away, handed over once at his next sign-in.
    SignOut(bob, alice);
    ASSERT_TRUE(Server.SignedIn({"alice"}));
    ASSERT_TRUE(alice.Send(BuildOfflineMessageFrame(alice.Id, "bobby", "while you were out", 13)));
    ASSERT_TRUE(alice.Next({mcOfflineMessageAck}, p)) << Server.Output().toStdString();
    ASSERT_TRUE(ParseDeliveryAck(p, msgId));
    EXPECT_EQ(msgId, 13u);
    ASSERT_TRUE(SignIn(bob, "bobby"));
    ASSERT_TRUE(List(bob, bobList));
    EXPECT_EQ(LoginsOf(bobList), std::vector<std::string>{"alice"});
    TStoredMessageIn stored;
    ASSERT_TRUE(bob.Next({mcStoredMessage, mcChatMessage}, p));
    ASSERT_EQ(p[0], mcStoredMessage);
    ASSERT_TRUE(ParseStoredMessage(p, stored));
    EXPECT_EQ(stored.SenderLogin, "alice");
    EXPECT_EQ(stored.Text, "while you were out");

    SignOut(bob, alice);
    ASSERT_TRUE(SignIn(bob, "bobby"));
    // The list comes once the server took the session in: a message to it goes through then.
    ASSERT_TRUE(List(bob, bobList));
    ASSERT_TRUE(alice.Send(BuildChatSendFrame(alice.Id, bob.Id, "second marker", 14)));
    ASSERT_TRUE(Chat(bob, m)) << "the stored message came twice";
    EXPECT_EQ(m.Text, "second marker");
}

}  // namespace
