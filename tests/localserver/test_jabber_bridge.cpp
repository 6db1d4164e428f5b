// The server's Jabber transport against a fake XMPP link: import (refused, failed, done and
// kept), sign-in again with 0xD9/0xD8, deactivation, and the frames carried both ways.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "session/wire/message_codes.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes B(std::initializer_list<int> head, const std::string& tail = {},
         std::initializer_list<int> end = {}) {
    TBytes v;
    for (int b : head)
        v.push_back(uint8_t(b));
    v.insert(v.end(), tail.begin(), tail.end());
    for (int b : end)
        v.push_back(uint8_t(b));
    return v;
}

// Declared ahead because TLinks holds pointers to it, while its own members already use TLinks.
struct TFakeLink;

struct TLinks {
    // Not owned. A link adds itself when built and removes itself when destroyed, so an empty list
    // proves that the bridge let go of its links.
    std::vector<TFakeLink*> Alive;
    // Grows each time a link is made and never shrinks, so its size counts links started, not
    // links alive.
    std::vector<TXmppLinkConfig> Configs;
    std::vector<std::string> Calls;
};

struct TFakeLink : TXmppLink {
    TFakeLink(TLinks& links, TXmppLinkEvents events) : Links(links), Events(std::move(events)) {
        Links.Alive.push_back(this);
    }
    ~TFakeLink() override { std::erase(Links.Alive, this); }
    void SendMessage(const std::string& to, const std::string& text) override {
        Links.Calls.push_back("msg " + to + " " + text);
    }
    void SendPresence(const std::string& to, bool available) override {
        Links.Calls.push_back(std::string(available ? "on " : "off ") + to);
    }
    void Subscribe(const std::string& jid) override { Links.Calls.push_back("sub " + jid); }
    void AnswerSubscription(const std::string& jid, bool grant) override {
        Links.Calls.push_back(std::string(grant ? "grant " : "refuse ") + jid);
    }
    void RemoveRosterItem(const std::string& jid) override { Links.Calls.push_back("rm " + jid); }
    void SetRosterItem(const std::string& jid, const std::string& name,
                       const std::string& group) override {
        Links.Calls.push_back("set " + jid + " " + name + "/" + group);
    }
    TLinks& Links;
    // The bridge's callbacks. Tests call them to play the part of the XMPP server.
    TXmppLinkEvents Events;
};

class JabberBridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Store.Open(Dir.path().toStdString()));
        Make();
    }
    void Make(TJabberBridgeConfig config = {}) {
        // The old bridge must go first: a plain assignment would build the new one while the old
        // one still held the same store and links. The store survives, so a second call acts like
        // a server restart.
        Bridge.reset();
        Bridge = std::make_unique<TJabberBridge>(
            Store,
            [this](const TXmppLinkConfig& c, TXmppLinkEvents e) {
                Links.Configs.push_back(c);
                return std::make_unique<TFakeLink>(Links, std::move(e));
            },
            config);
        Bridge->SetDeliver([this](uint8_t target, TBytes p) { Sent[target].push_back(p); });
    }
    // The newest living link. Valid only while one exists, so the bridge must have started a link
    // before this is called.
    TFakeLink& Last() { return *Links.Alive.back(); }
    TBytes Import(uint8_t own, const std::string& jid, const std::string& pw, int ssl = 1) {
        return B({mcJabberImport, own}, jid + '\xFF' + pw + '\xFF', {ssl});
    }
    // Leaves the account stored and its link online. The replies to the import are cleared, so a
    // test sees only what follows. The default account is ten times the user id, which the frame
    // table relies on.
    void ImportOnline(uint8_t own = 4, int64_t account = 40) {
        Bridge->HandleFrame(Import(own, "al@x.cz", "pw"), own, account);
        Last().Events.Connected(true);
        Sent.clear();
    }

    QTemporaryDir Dir;
    TJabberStore Store;
    TLinks Links;
    std::map<uint8_t, std::vector<TBytes>> Sent;
    // Declared last so that it is destroyed first: dying links still write to Links, and the
    // deliver callback refers to Sent.
    std::unique_ptr<TJabberBridge> Bridge;
};

}  // namespace

TEST(JabberImportFrame, Parse) {
    // Each refused frame differs from a good one in one respect where it can. The last JID is 251
    // + 5 = 256 bytes long. In these literals a hex escape takes in every hex digit after it, so
    // text right after \xFF must not start with a to f or a digit.
    struct Case {
        TBytes Frame;
        bool Ok;
    } cases[] = {
        {B({0xC8, 1}, "al@x.cz\xFFpw\xFF", {1}), true},
        {B({0xC8, 1}, "al@x.cz\xFFpw\xFF", {0}), true},
        {B({0xC8, 1}, "al@x.cz\xFFpw\xFF"), false},        // no SSL byte
        {B({0xC8, 1}, "al@x.cz\xFFpw\xFF", {1, 1}), false},  // one byte too many
        {B({0xC8, 1}, "al@x.cz\xFF\xFF", {1}), false},       // empty password
        {B({0xC8, 1}, "al@x.cz"), false},
        {B({0xC8}), false},
        {B({0xC8, 1}, "alx.cz\xFFpw\xFF", {1}), false},
        {B({0xC8, 1}, "al@x.cz/res\xFFpw\xFF", {1}), false},
        {B({0xC8, 1}, "a l@x.cz\xFFpw\xFF", {1}), false},
        {B({0xC8, 1}, "al@xcz\xFFpw\xFF", {1}), false},
        {B({0xC8, 1}, "al@x.\xFFpw\xFF", {1}), false},
        {B({0xC8, 1}, std::string(251, 'a') + "@x.cz\xFFpw\xFF", {1}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TJabberAccount a;
        EXPECT_EQ(ParseJabberImport(cases[i].Frame, a), cases[i].Ok) << i;
    }
    TJabberAccount a;
    ASSERT_TRUE(ParseJabberImport(B({0xC8, 1}, "al@x.cz\xFFp\x9Aw\xFF", {0}), a));
    EXPECT_EQ(a.Jid, "al@x.cz");
    EXPECT_EQ(a.Password, "p\x9Aw");
    EXPECT_FALSE(a.UseSsl);
}

TEST_F(JabberBridge, ImportDoneKeepsTheAccount) {
    Bridge->HandleFrame(Import(4, "al@x.cz", "p\x9Aw", 0), 4, 40);
    ASSERT_EQ(Links.Configs.size(), 1u);
    EXPECT_EQ(Links.Configs[0].Jid, "al@x.cz");
    EXPECT_EQ(Links.Configs[0].Password, "p\xC5\xA1w");  // š in UTF-8
    EXPECT_FALSE(Links.Configs[0].RequireTls);
    // Looks at the whole map, so it must come before any Sent[4], which would itself insert an
    // entry.
    EXPECT_TRUE(Sent.empty());
    EXPECT_FALSE(Store.Load(40).has_value());  // only once it signed in

    Last().Events.Connected(false);
    EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD3, 0xFF}, "al@x.cz", {0xFF})});
    const auto kept = Store.Load(40);
    ASSERT_TRUE(kept);
    // The store keeps the single byte 0x9A as the frame carried it, not the two UTF-8 bytes that
    // the link was given.
    EXPECT_EQ(kept->Password, "p\x9Aw");
    EXPECT_EQ(Bridge->LoginAcceptedState(40), B({0xD9}, "al@x.cz", {0xFF}));
    EXPECT_EQ(Bridge->LoginAcceptedState(41), B({0}));
}

TEST_F(JabberBridge, ImportFailuresGiveTheReason) {
    struct Case {
        int Reason;
    } cases[] = {{xrCredentials}, {xrUnreachable}, {xrAuthType}};
    for (const Case& c : cases) {
        // Without this, replies from the earlier rounds would break the exact comparison below.
        Sent.clear();
        Bridge->HandleFrame(Import(4, "al@x.cz", "bad"), 4, 40);
        Last().Events.Ended(c.Reason);
        EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD2, c.Reason})});
        EXPECT_FALSE(Store.Load(40).has_value());
    }
    Sent.clear();
    Bridge->HandleFrame(Import(4, "al_x.cz", "pw"), 4, 40);  // refused before any link
    EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD2, 10})});
    // Three from the loop; the JID without an @ added none.
    EXPECT_EQ(Links.Configs.size(), 3u);
}

TEST_F(JabberBridge, SwitchedOffByOption) {
    TJabberBridgeConfig off;
    off.Enabled = false;
    Make(off);
    Bridge->HandleFrame(Import(4, "al@x.cz", "pw"), 4, 40);
    EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD2, 0xFF})});
    EXPECT_TRUE(Links.Configs.empty());
}

TEST_F(JabberBridge, SignInAgainLoggedInOrFailed) {
    ImportOnline();
    // Ends the link but leaves the account in the store, which the sign-in below needs.
    Bridge->SignedOut(4);
    EXPECT_TRUE(Links.Alive.empty());

    TJabberBridgeConfig cfg;
    cfg.XmppHost = "127.0.0.9";
    cfg.XmppPort = 5299;
    Make(cfg);
    // Account first, then user id, the reverse of HandleFrame. The user id is now 7 instead of 4,
    // and the replies follow it.
    Bridge->SignedIn(40, 7);
    ASSERT_EQ(Links.Alive.size(), 1u);
    EXPECT_EQ(Links.Configs.back().Host, "127.0.0.9");
    EXPECT_EQ(Links.Configs.back().Port, 5299);
    Last().Events.Connected(true);
    // Going online after a sign-in is told with 0xD9, where a fresh import gets 0xD3.
    EXPECT_EQ(Sent[7], std::vector<TBytes>{B({0xD9}, "al@x.cz", {0xFF})});
    // a later loss is a transport down with its reason
    Last().Events.Ended(xrDisconnected);
    EXPECT_EQ(Sent[7].back(), B({0xD2, 1}));

    Sent.clear();
    Bridge->SignedIn(40, 8);
    Last().Events.Ended(xrCredentials);
    // A failure before the link came online gives a bare 0xD8 with no reason byte, unlike the 0xD2
    // sent after a loss.
    EXPECT_EQ(Sent[8], std::vector<TBytes>{B({0xD8})});
    EXPECT_TRUE(Store.Load(40).has_value());  // kept for the next sign-in

    Bridge->SignedIn(41, 9);  // no account: nothing starts
    EXPECT_TRUE(Sent[9].empty());
}

TEST_F(JabberBridge, Deactivation) {
    Bridge->HandleFrame(B({0xC9, 4}), 4, 40);
    EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD7})});
    ImportOnline();
    Bridge->HandleFrame(B({0xC9, 4}), 4, 40);
    EXPECT_EQ(Sent[4], std::vector<TBytes>{B({0xD6})});
    EXPECT_FALSE(Store.Load(40).has_value());
    // The link is checked only after the bridge is gone, so the test holds even if the link is
    // released later than the frame.
    Bridge.reset();
    EXPECT_TRUE(Links.Alive.empty());
}

TEST_F(JabberBridge, FramesCarriedBothWays) {
    ImportOnline();
    struct Case {
        TBytes Frame;
        // The id of the session that sent the frame, to be matched against the id inside it: the
        // second byte, or the third in 0xFD frames.
        uint8_t Sender;
        const char* Call;  // nullptr: nothing reaches the link
    } cases[] = {
        {B({0xCA, 4}, "bo@x.cz\xFFhi \xC5\xA1"), 4, "msg bo@x.cz hi \xC5\xA1"},
        {B({0xCA, 5}, "bo@x.cz\xFFhi"), 4, nullptr},  // another user's id
        {B({0xCA, 4}, "bo@x.cz"), 4, nullptr},
        {B({0xCA, 4}, "bo@x.cz\xFF"), 4, nullptr},
        {B({0xFD, 1, 4}, "icq.x.cz"), 4, "on icq.x.cz"},
        {B({0xFD, 2, 4}, "icq.x.cz"), 4, "off icq.x.cz"},
        {B({0xFD, 3, 4}, "icq.x.cz"), 4, nullptr},
        {B({0xFD, 1, 4}, "bo@x.cz"), 4, nullptr},  // a person is no agent
        {B({0xFD, 1, 5}, "icq.x.cz"), 4, nullptr},
        {B({0xD4, 4}, "bo@x.cz"), 4, "sub bo@x.cz"},
        {B({0xD5, 4}, "bo@x.cz"), 4, "rm bo@x.cz"},
        {B({0xDD, 4}, "bo@x.cz"), 4, "grant bo@x.cz"},
        {B({0xDE, 4}, "bo@x.cz"), 4, "refuse bo@x.cz"},
        {B({0xDD, 4}, "bo@x.cz/r"), 4, nullptr},
        {B({0xDD, 4}), 4, nullptr},
        {B({0xD4, 9}, "bo@x.cz"), 9, nullptr},  // a session without a Jabber account
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Links.Calls.clear();
        // Sender 4 gives account 40, which was imported; sender 9 gives 90, which has none.
        Bridge->HandleFrame(cases[i].Frame, cases[i].Sender, cases[i].Sender * 10);
        if (cases[i].Call) {
            EXPECT_EQ(Links.Calls, std::vector<std::string>{cases[i].Call}) << i;
        } else {
            EXPECT_TRUE(Links.Calls.empty()) << i;
        }
    }

    Last().Events.Presence("bo@x.cz", "away", "");
    Last().Events.Message("bo@x.cz", "ahoj \xC5\xA1");
    Last().Events.Message("bo@x.cz", "");
    Last().Events.SubscribeRequest("ce@x.cz");
    Last().Events.SubscribeRequest("bad id@x.cz");
    // Five events give three frames: the empty message and the JID with a space are dropped.
    // "away" becomes status 3, and the message text stays in UTF-8 after eight zero bytes.
    const std::vector<TBytes> want{
        B({0xA9, 0xFD}, "bo@x.cz", {0xFF, 3, 0, 0xFF, 1, 0}),  // chat only
        B({0xCA}, "bo@x.cz\xFF", {0, 0, 0, 0, 0, 0, 0, 0, 'a', 'h', 'o', 'j', ' ', 0xC5, 0xA1}),
        B({0xDC}, "ce@x.cz", {0xFF}),
    };
    EXPECT_EQ(Sent[4], want);
}

TEST_F(JabberBridge, EventsOfAReplacedLinkAreDropped) {
    Bridge->HandleFrame(Import(4, "al@x.cz", "pw"), 4, 40);
    // Copied, since the second import may destroy the link that holds them.
    TXmppLinkEvents old = Last().Events;
    Bridge->HandleFrame(Import(4, "al@x.cz", "pw2"), 4, 40);
    old.Connected(true);
    old.Ended(xrDisconnected);
    // The late events must neither report nor store anything, as the second import is still
    // waiting for its own result.
    EXPECT_TRUE(Sent[4].empty());
    EXPECT_FALSE(Store.Load(40).has_value());
}

// An empty show counts as available, as in XMPP, while an unknown word falls back to 0, the same
// as "unavailable".
TEST(JabberPresence, StatusOfShow) {
    struct Case {
        const char* Show;
        uint8_t Status;
    } cases[] = {{"", 2}, {"chat", 2}, {"away", 3}, {"xa", 3}, {"dnd", 3}, {"unavailable", 0},
                 {"bogus", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(JabberStatusOf(c.Show), c.Status) << c.Show;
}
