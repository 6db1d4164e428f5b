// The libstrophe XMPP link against a real Prosody of the test's own on loopback: sign-in
// failures and their reasons, messages, subscriptions and presence between two accounts, and
// the transport bridge importing over it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "localserver/xmpp_strophe.h"
#include "session/wire/message_codes.h"
#include "tests/support/prosody_server.h"

namespace {

// Each link reports through callbacks that a TRecorder turns into short text lines, and the test
// thread blocks until an expected line such as "ended 10" appears. The fixture creates one server
// at the first test that runs and keeps it in static members until the suite ends; tests build
// their link settings from it. Two tests drive links directly, while the last hands
// StartStropheLink to a TJabberBridge and checks the frames it delivers. A recorder is declared
// before the links that hold its hooks, so it outlives them.
constexpr int kPort = 5341;

// What one link reported, waited on from the test thread.
struct TRecorder {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Events;

    void Add(std::string e) {
        std::lock_guard<std::mutex> g(Lock);
        Events.push_back(std::move(e));
        Changed.notify_all();
    }
    // Searches the whole history and consumes nothing, so a line that arrived before the call
    // counts at once. It therefore proves neither order nor repetition.
    bool WaitFor(const std::string& e, int ms = 10000) {
        std::unique_lock<std::mutex> g(Lock);
        const bool seen = Changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
            return std::find(Events.begin(), Events.end(), e) != Events.end();
        });
        // The lock is held again here, so Events can be listed. ADD_FAILURE does not stop the
        // test; callers that cannot go on wrap the result in ASSERT_TRUE.
        if (!seen) {
            std::string all;
            for (const std::string& x : Events)
                all += "[" + x + "] ";
            ADD_FAILURE() << "waited for [" << e << "], saw " << all;
        }
        return seen;
    }
    // The lambdas keep a pointer to this recorder, so it must stay in place and alive as long as a
    // link can call them.
    TXmppLinkEvents Hooks() {
        TXmppLinkEvents h;
        h.Connected = [this](bool enc) { Add(enc ? "connected tls" : "connected plain"); };
        h.Ended = [this](int r) { Add("ended " + std::to_string(r)); };
        h.Message = [this](const std::string& f, const std::string& t) { Add("msg " + f + " " + t); };
        h.Presence = [this](const std::string& f, const std::string& s, const std::string& t) {
            Add("presence " + f + " " + s + (t.empty() ? "" : " (" + t + ")"));
        };
        // A full roster gives its count first, then a line per item; a partial one gives item
        // lines alone. An empty full roster is thus just "roster of 0".
        h.Roster = [this](const std::vector<TRosterItem>& items, bool full) {
            if (full)
                Add("roster of " + std::to_string(items.size()));
            for (const TRosterItem& i : items)
                Add("roster " + i.Jid + " " + i.Name + "/" + i.Group + " " + i.Subscription);
        };
        h.SubscribeRequest = [this](const std::string& f) { Add("subscribe " + f); };
        return h;
    }
};

// Each test runs its own Prosody on an address of its own, so that tests run side by side.
std::string AddressOf(const std::string& test) {
    // The names must match the tests exactly: a renamed test falls through to the last address and
    // shares it with the sign-in test.
    if (test == "MessagesSubscriptionsAndPresence")
        return "127.0.0.244";
    if (test == "BridgeImportsOverTheRealLink")
        return "127.0.0.245";
    return "127.0.0.241";
}

class XmppLink : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        // The first test to run in the process picks the address for all later ones. After a
        // failed start Server stays set and so does Skip, so later tests skip without trying
        // again.
        if (!Server) {
            Address = AddressOf(::testing::UnitTest::GetInstance()->current_test_info()->name());
            Server = new TProsodyServer(Address, kPort, "example.test");
            if (!Server->AddUser("alice", "secret1") || !Server->AddUser("bob", "secret2") ||
                !Server->Start())
                Skip = "Prosody cannot run here: " + Server->Why();
        }
        if (!Skip.empty()) {
            GTEST_SKIP() << Skip;
        }
    }
    // Reads Server, so it works only after SetUp. Host is set explicitly because the domain in the
    // JID, example.test, does not lead to the loopback server.
    static TXmppLinkConfig Config(const std::string& user, const std::string& password) {
        TXmppLinkConfig c;
        c.Jid = Server->Jid(user);
        c.Password = password;
        c.RequireTls = false;
        c.Host = Address;
        c.Port = kPort;
        return c;
    }
    static inline TProsodyServer* Server = nullptr;
    static inline std::string Skip;
    static inline std::string Address;
};

}  // namespace

TEST_F(XmppLink, SignInFailuresGiveTheirReason) {
    struct Case {
        TXmppLinkConfig Config;
        const char* Event;
    } cases[] = {
        {Config("alice", "wrong"), "ended 10"},
        {Config("nobody", "secret1"), "ended 10"},
        {[] {
             TXmppLinkConfig c = Config("alice", "secret1");
             c.Port = kPort + 1;  // nobody listens
             return c;
         }(),
         "ended 5"},
    };
    for (const Case& c : cases) {
        TRecorder r;
        auto link = StartStropheLink(c.Config, r.Hooks());
        EXPECT_TRUE(r.WaitFor(c.Event)) << c.Event;
        // Declared after link, so it is released before the link is destroyed, and a hook running
        // during that destruction can still take the lock.
        std::lock_guard<std::mutex> g(r.Lock);
        EXPECT_EQ(r.Events.size(), 1u);
    }
    // TLS demanded from a server that offers none: never signed in
    TRecorder r;
    TXmppLinkConfig tls = Config("alice", "secret1");
    tls.RequireTls = true;
    auto link = StartStropheLink(tls, r.Hooks());
    std::unique_lock<std::mutex> g(r.Lock);
    // Waits for an event of whatever kind, so that a wrong "connected" line would show up as the
    // first one. The ASSERT keeps Events[0] from being read on an empty vector.
    ASSERT_TRUE(r.Changed.wait_for(g, std::chrono::seconds(10), [&] { return !r.Events.empty(); }));
    EXPECT_EQ(r.Events[0], "ended 3");
}

TEST_F(XmppLink, MessagesSubscriptionsAndPresence) {
    TRecorder a, b;
    auto alice = StartStropheLink(Config("alice", "secret1"), a.Hooks());
    // The outer pointer lets bob->reset() destroy the link itself, while (*bob)-> reaches its
    // methods.
    auto bob = std::make_unique<std::unique_ptr<TXmppLink>>(
        StartStropheLink(Config("bob", "secret2"), b.Hooks()));
    ASSERT_TRUE(a.WaitFor("connected plain"));
    ASSERT_TRUE(b.WaitFor("connected plain"));
    EXPECT_TRUE(a.WaitFor("roster of 0"));  // the roster is fetched at every sign-in

    alice->SendMessage("bob@example.test", "ahoj \xC5\xA1");
    EXPECT_TRUE(b.WaitFor("msg alice@example.test ahoj \xC5\xA1"));
    (*bob)->SendMessage("alice@example.test", "hi");
    EXPECT_TRUE(a.WaitFor("msg bob@example.test hi"));

    alice->Subscribe("bob@example.test");
    ASSERT_TRUE(b.WaitFor("subscribe alice@example.test"));
    (*bob)->AnswerSubscription("alice@example.test", true);
    // The trailing space belongs to the expected text: the hook writes it even when the value
    // after it is empty.
    EXPECT_TRUE(a.WaitFor("presence bob@example.test "));
    // Name and group go to the roster and come back as the server's push.
    alice->SetRosterItem("bob@example.test", "Bobby \xC5\xA1", "Friends");
    // "to" is the one-way state: alice receives bob's presence, but he has not subscribed to hers.
    EXPECT_TRUE(a.WaitFor("roster bob@example.test Bobby \xC5\xA1/Friends to"));

    bob->reset();  // bob signs out
    EXPECT_TRUE(a.WaitFor("presence bob@example.test unavailable"));
    alice->RemoveRosterItem("bob@example.test");
    // The removal comes back with empty name and group, which leaves the bare slash.
    EXPECT_TRUE(a.WaitFor("roster bob@example.test / remove"));
}

TEST_F(XmppLink, BridgeImportsOverTheRealLink) {
    // Declared before the store, so the directory is removed only after the store is destroyed.
    QTemporaryDir dir;
    TJabberStore store;
    ASSERT_TRUE(store.Open(dir.path().toStdString()));
    TJabberBridgeConfig cfg;
    cfg.XmppHost = Address;
    cfg.XmppPort = kPort;
    TJabberBridge bridge(store, StartStropheLink, cfg);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> sent;
    bridge.SetDeliver([&](uint8_t, std::vector<uint8_t> p) {
        std::lock_guard<std::mutex> g(lock);
        sent.push_back(std::move(p));
        changed.notify_all();
    });
    // Takes the oldest frame. After ten seconds without one it returns an empty vector, which
    // fails the caller's comparison instead of hanging.
    auto next = [&] {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(10), [&] { return !sent.empty(); });
        std::vector<uint8_t> p = sent.empty() ? std::vector<uint8_t>{} : sent.front();
        if (!sent.empty())
            sent.erase(sent.begin());
        return p;
    };
    // Builds the code, 3, the JID, 0xFF, the password, 0xFF and a closing 0. The byte 0xFF cannot
    // occur in UTF-8 text, so it separates the fields unambiguously.
    auto import = [](const std::string& pw) {
        std::vector<uint8_t> f{mcJabberImport, 3};
        const std::string rest = "alice@example.test\xFF" + pw + "\xFF";
        f.insert(f.end(), rest.begin(), rest.end());
        f.push_back(0);
        return f;
    };
    bridge.HandleFrame(import("wrong"), 3, 30);
    EXPECT_EQ(next(), (std::vector<uint8_t>{mcJabberDown, 10}));
    // Uses the same bridge and the same numbers as the refused attempt, so a failed import must
    // not block the next.
    bridge.HandleFrame(import("secret1"), 3, 30);
    std::vector<uint8_t> want{mcJabberImported, 0xFF};
    const std::string jid = "alice@example.test";
    want.insert(want.end(), jid.begin(), jid.end());
    want.push_back(0xFF);
    EXPECT_EQ(next(), want);
    // 30 is the last argument given to HandleFrame; the imported account is looked up under it
    // once the success frame has arrived.
    EXPECT_TRUE(store.Load(30).has_value());
}
