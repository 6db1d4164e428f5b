/*
 * Checks the sharing rules by feeding frames to TDesktopSignalling and comparing what comes out of
 * a fake environment. The rules reach the network, the window, the socket and the engine through
 * TDesktopSignalEnv, so the tests read frames from Sent and other steps, in order, from Log. As
 * viewer, the flow is an incoming offer, Activate with an accept frame, then the peer's endpoints,
 * which start the engine. As sharer, it is Offer, the peer's accept, then the engine start and our
 * own endpoints. Frames that do not match the current peer and session id must leave the state
 * alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "session/desktop_signalling.h"
#include "session/wire/message_codes.h"

using namespace desktopframes;

namespace {

// Own is the local id that FakeEnv reports, and Sid is the id carried by offers that come from
// outside. Sessions offered from this side draw their own id from StrongRandom instead.
constexpr uint8_t Own = 4;
constexpr uint8_t Peer = 9;
constexpr TDesktopId Sid{0x21, 0x22};

// Records every step the rules take, in order, as short words.
class FakeEnv : public TDesktopSignalEnv {
public:
    uint8_t OwnId() const override { return Own; }
    void Send(const std::vector<uint8_t>& f) override { Sent.push_back(f); }
    std::optional<TDesktopContact> ContactById(uint8_t id) const override {
        auto it = Contacts.find(id);
        if (it == Contacts.end())
            return std::nullopt;
        return it->second;
    }
    bool ProxyInUse() const override { return Proxy; }
    uint16_t CallPort() const override { return 38964; }
    std::vector<std::string> LocalAddresses() override { return {"192.168.1.5", "10.0.0.7"}; }
    // Random bytes are a running count from 0x40, so drawn values can be predicted: an id drawn
    // first is {0x40, 0x41}, and a 32-byte key followed by an IV starts at 0x40 and 0x60.
    void StrongRandom(std::span<uint8_t> out) override {
        for (uint8_t& b : out)
            b = NextRandom++;
    }
    // Tests for non-zero rather than positive, so -1 means the leftovers stay for good.
    bool Leftovers() const override { return LeftoverRounds != 0; }
    // Counts the request and lets one round pass, but calls nothing back. The test plays the timer
    // by calling RetryPending itself.
    void RetryLater() override {
        ++Retries;
        if (LeftoverRounds > 0)
            --LeftoverRounds;
    }
    // Logs the port asked for but returns FreePort, so a test can hand out a different port, or
    // none when it is empty.
    std::optional<uint16_t> OpenSocket(uint16_t first) override {
        Log.push_back("socket " + std::to_string(first));
        return FreePort;
    }
    void StartEngine() override { Log.push_back("engine"); }
    void StopEngine() override { Log.push_back("stop"); }
    void ShowOfferSent() override { Log.push_back("offer-sent"); }
    void ShowOffer(const QString& name) override { Log.push_back("offer " + name.toStdString()); }
    void ShowConnecting() override { Log.push_back("connecting"); }
    void CloseWindow() override { Log.push_back("close"); }
    void BlockedAlert(const std::string& login) override { Log.push_back("blocked " + login); }
    // The kind is logged as its enum number, so the expected strings such as "notice3 Péťa" depend
    // on the order of TDesktopNotice. A notice without a name still ends in a space.
    void Notice(TDesktopNotice kind, const QString& name) override {
        Log.push_back("notice" + std::to_string(int(kind)) + " " + name.toStdString());
    }

    // After login and display name come the online and blocked flags: 10 is offline, 11 is
    // blocked, and 12 is a second usable contact for frames from the wrong sender. An empty
    // display name makes the login appear instead, as in "blocked zdenek".
    std::map<uint8_t, TDesktopContact> Contacts{
        {Peer, {"petr", "Péťa", true, false}},
        {10, {"olga", "", false, false}},
        {11, {"zdenek", "", true, true}},
        {12, {"jana", "", true, false}},
    };
    bool Proxy = false;
    int LeftoverRounds = 0;  // -1: never gone
    int Retries = 0;
    uint8_t NextRandom = 0x40;
    std::optional<uint16_t> FreePort = 38964;
    std::vector<TBytes> Sent;
    std::vector<std::string> Log;
};

TBytes Notice(uint8_t code, uint8_t from, TDesktopId id = Sid) { return BuildNotice({code, from, Own, id}); }
TBytes Refused(uint8_t from, TDesktopId id = Sid) { return BuildRefused({from, Own, id, RefusedBusy}); }
// Key bytes run 1 to 32 and IV bytes 100 to 115, so a shifted or swapped field shows up in the
// checks. "localhost" is there because a host name must be dropped from the peer's addresses.
TBytes Accept(uint8_t from, TDesktopId id) {
    TAccept a;
    a.ViewerId = from;
    a.SharerId = Own;
    a.Id = id;
    std::iota(a.Key.begin(), a.Key.end(), uint8_t(1));
    std::iota(a.IV.begin(), a.IV.end(), uint8_t(100));
    a.Local = {{"192.168.7.7", "localhost"}, 40000};
    return BuildAccept(a);
}
TBytes Endpoints(uint8_t from, TDesktopId id = Sid) {
    return BuildEndpoints({from, Own, id, {{"10.9.9.9"}, 0x12FF}});
}

class DesktopSignallingTest : public ::testing::Test {
protected:
    // An offer from Peer taken and shown.
    void Offered() {
        D.HandleFrame(Notice(mcDesktopOffer, Peer));
        // ASSERT in a helper leaves the helper alone, not the calling test, which then runs on
        // with the records uncleared.
        ASSERT_EQ(S.Role, drViewer);
        Env.Sent.clear();
        Env.Log.clear();
    }
    // Our offer to Peer sent; its drawn id.
    TDesktopId Offering() {
        // EXPECT is used because gtest's fatal ASSERT cannot appear in a function that returns a
        // value.
        EXPECT_TRUE(D.Offer(Peer));
        Env.Sent.clear();
        Env.Log.clear();
        return S.Id;
    }

    // The order of these three matters: D is built on Env, and S is a reference into D, so it
    // follows the live state without being fetched again.
    FakeEnv Env;
    TDesktopSignalling D{Env};
    TDesktopState& S = D.State();
};

}  // namespace

TEST_F(DesktopSignallingTest, OfferReceivedIsRefusedOrShown) {
    struct TCase {
        const char* Name;
        uint8_t Sender;
        bool Proxy;
        bool Busy;
        TBytes Reply;  // empty: none
        std::vector<std::string> Log;
    } cases[] = {
        {"not a contact", 77, false, false, {mcDesktopRefused, Own, 77, 0x21, 0x22, 2}, {}},
        {"offline contact", 10, false, false, {mcDesktopRefused, Own, 10, 0x21, 0x22, 2}, {}},
        {"blocked contact", 11, false, false, {mcDesktopRefused, Own, 11, 0x21, 0x22, 1},
         {"blocked zdenek"}},
        {"through the proxy", Peer, true, false, {mcDesktopRefused, Own, Peer, 0x21, 0x22, 1},
         {"notice1 Péťa"}},
        {"another session runs", Peer, false, true, {mcDesktopRefused, Own, Peer, 0x21, 0x22, 1},
         {"notice1 Péťa"}},
        {"taken", Peer, false, false, {}, {"offer Péťa"}},
    };
    // Each case gets its own environment and rules object, so a session taken in one row cannot
    // make the next one busy.
    for (const TCase& c : cases) {
        FakeEnv env;
        env.Proxy = c.Proxy;
        TDesktopSignalling d(env);
        // Our own offer to 12 occupies the single session, which is why the role must still be
        // drSharer after Peer's offer is refused.
        if (c.Busy)
            d.Offer(12);
        env.Sent.clear();
        env.Log.clear();
        d.HandleFrame(Notice(mcDesktopOffer, c.Sender));
        // An empty Reply marks the row where the offer is taken: no frame goes out, and the state
        // holds the sender and its id.
        if (c.Reply.empty()) {
            EXPECT_TRUE(env.Sent.empty()) << c.Name;
            EXPECT_EQ(d.State().Role, drViewer) << c.Name;
            EXPECT_EQ(d.State().PeerId, Peer);
            EXPECT_EQ(d.State().Id, Sid);
        } else {
            EXPECT_EQ(env.Sent, std::vector<TBytes>{c.Reply}) << c.Name;
            EXPECT_EQ(d.State().Role, c.Busy ? drSharer : drNone) << c.Name;
        }
        EXPECT_EQ(env.Log, c.Log) << c.Name;
    }
}

TEST_F(DesktopSignallingTest, OfferWaitsForTheLeftoversWithoutBlocking) {
    // Gone after three retries: shown then.
    Env.LeftoverRounds = 3;
    D.HandleFrame(Notice(mcDesktopOffer, Peer));
    EXPECT_EQ(S.Role, drNone);
    EXPECT_EQ(Env.Retries, 1);
    // HandleFrame has used one of the three rounds, so the loop runs twice, 2 to 1 to 0. The call
    // after it is the one that finds nothing left and shows the offer.
    while (Env.Leftovers())
        D.RetryPending();
    D.RetryPending();
    EXPECT_EQ(S.Role, drViewer);
    EXPECT_EQ(Env.Log, std::vector<std::string>{"offer Péťa"});

    // Never gone: refused as busy after the last wait, and nothing shown.
    FakeEnv env;
    env.LeftoverRounds = -1;
    TDesktopSignalling d(env);
    d.HandleFrame(Notice(mcDesktopOffer, Peer));
    // A second offer meanwhile is refused at once.
    d.HandleFrame(Notice(mcDesktopOffer, 12, {1, 1}));
    // The waiting offer holds the place although the role is still drNone, so the reply to 12
    // carries the id {1, 1} of the second offer, not that of the first.
    ASSERT_EQ(env.Sent.size(), 1u);
    EXPECT_EQ(env.Sent[0], (TBytes{mcDesktopRefused, Own, 12, 1, 1, 1}));
    // The limit of 500 keeps the test from hanging if the refusal never comes. Retries includes
    // the wait requested by HandleFrame itself, so it must equal OfferWaits exactly.
    for (int i = 0; i < 500 && env.Sent.size() < 2; ++i)
        d.RetryPending();
    EXPECT_EQ(env.Retries, TDesktopSignalling::OfferWaits);
    ASSERT_EQ(env.Sent.size(), 2u);
    EXPECT_EQ(env.Sent[1], (TBytes{mcDesktopRefused, Own, Peer, 0x21, 0x22, 1}));
    EXPECT_EQ(d.State().Role, drNone);
}

TEST_F(DesktopSignallingTest, ActivateSendsFreshKeyAndThePort) {
    Offered();
    // Differs from the port asked for, 38964, so the check on Local.Port proves that the accept
    // carries the port really opened.
    Env.FreePort = 38966;
    D.Activate();
    EXPECT_EQ(Env.Log, (std::vector<std::string>{"connecting", "socket 38964"}));
    ASSERT_EQ(Env.Sent.size(), 1u);
    const auto a = ParseAccept(Env.Sent[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(Env.Sent[0].size(), 77u);
    EXPECT_EQ(a->ViewerId, Own);
    EXPECT_EQ(a->SharerId, Peer);
    EXPECT_EQ(a->Id, Sid);
    EXPECT_EQ(a->Key[0], 0x40);
    EXPECT_EQ(a->IV[0], 0x60);
    // The key sent must be the one kept in the state, or the two sides would not share it.
    EXPECT_EQ(a->Key, S.Key);
    EXPECT_EQ(a->Local.Port, 38966);
    EXPECT_EQ(a->Local.Addresses, (std::vector<std::string>{"192.168.1.5", "10.0.0.7"}));
    // A second Activate sends nothing more.
    D.Activate();
    EXPECT_EQ(Env.Sent.size(), 1u);
}

TEST_F(DesktopSignallingTest, ActivateWithoutAPortEndsTheSession) {
    Offered();
    Env.FreePort.reset();
    // The peer already has a pending offer, so it must be told of the end even though no accept
    // was sent.
    D.Activate();
    EXPECT_EQ(S.Role, drNone);
    EXPECT_EQ(Env.Sent, std::vector<TBytes>{BuildNotice({mcDesktopEnded, Own, Peer, Sid})});
    EXPECT_EQ(Env.Log.back(), "notice4 ");
}

TEST_F(DesktopSignallingTest, AcceptIsTakenOnlyFromThePeerForThisSession) {
    const TDesktopId id = Offering();
    EXPECT_EQ(id, (TDesktopId{0x40, 0x41}));
    const TBytes accept = Accept(Peer, id);
    struct TCase {
        const char* Name;
        TBytes Frame;
    } ignored[] = {
        {"from another contact", Accept(12, id)},
        {"old session id", Accept(Peer, {id.S1, uint8_t(id.S2 + 1)})},
        {"cut", TBytes(accept.begin(), accept.begin() + 40)},
        {"endpoints to the sharer", Endpoints(Peer, id)},
    };
    // All rows run against the same offer. The good accept after the loop therefore also proves
    // that none of them disturbed the waiting session.
    for (const TCase& c : ignored) {
        D.HandleFrame(c.Frame);
        EXPECT_TRUE(Env.Sent.empty()) << c.Name;
        EXPECT_TRUE(Env.Log.empty()) << c.Name;
    }
    D.HandleFrame(Accept(Peer, id));
    // The engine comes last, after a socket has been opened; our endpoints go to the viewer in the
    // same step.
    EXPECT_EQ(Env.Log, (std::vector<std::string>{"socket 38964", "connecting", "engine"}));
    EXPECT_EQ(S.Key[0], 1);
    // The last of 16 IV bytes: 100 + 15 = 115, so the whole IV arrived in place.
    EXPECT_EQ(S.IV[15], 115);
    EXPECT_EQ(S.PeerAddrs, std::vector<std::string>{"192.168.7.7"});  // the name dropped
    EXPECT_EQ(S.PeerPort, 40000);
    ASSERT_EQ(Env.Sent.size(), 1u);
    const auto e = ParseEndpoints(Env.Sent[0]);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->SharerId, Own);
    EXPECT_EQ(e->ViewerId, Peer);
    EXPECT_EQ(e->Id, id);
    EXPECT_EQ(e->Local.Port, 38964);

    // A repeat restarts nothing.
    Env.Log.clear();
    D.HandleFrame(Accept(Peer, id));
    EXPECT_TRUE(Env.Log.empty());
    EXPECT_EQ(Env.Sent.size(), 1u);
}

TEST_F(DesktopSignallingTest, AcceptFromPeerNoLongerAContactIsRefused) {
    const TDesktopId id = Offering();
    // The contact disappears between offer and accept. A matching peer and id are not enough: the
    // contact is looked up again, and the answer is a refusal with no socket or engine started.
    Env.Contacts.erase(Peer);
    D.HandleFrame(Accept(Peer, id));
    EXPECT_EQ(Env.Sent, std::vector<TBytes>{BuildRefused({Own, Peer, id, RefusedNotContact})});
    EXPECT_TRUE(Env.Log.empty());
}

TEST_F(DesktopSignallingTest, EndpointsStartTheViewerOnce) {
    Offered();
    // Right peer and right id, but Activate has not run, so there is nothing to start yet.
    D.HandleFrame(Endpoints(Peer));
    EXPECT_TRUE(Env.Log.empty()) << "before Activate";
    D.Activate();
    Env.Log.clear();
    // One frame has the right sender with a wrong id, the next a wrong sender with the right id;
    // both parts have to match.
    D.HandleFrame(Endpoints(Peer, {1, 2}));
    D.HandleFrame(Endpoints(12));
    EXPECT_TRUE(Env.Log.empty());
    D.HandleFrame(Endpoints(Peer));
    // The repeat must not start a second engine, hence a single "engine" in the log.
    D.HandleFrame(Endpoints(Peer));
    EXPECT_EQ(Env.Log, std::vector<std::string>{"engine"});
    EXPECT_EQ(S.PeerAddrs, std::vector<std::string>{"10.9.9.9"});
    EXPECT_EQ(S.PeerPort, 0x12FF);
}

TEST_F(DesktopSignallingTest, RefusalAndEndOnlyFromThePeerOfThisSession) {
    struct TCase {
        const char* Name;
        TBytes Frame;
        bool Ends;
        std::string Notice;
    } cases[] = {
        {"refusal from another contact", Refused(12), false, ""},
        {"refusal with another id", Refused(Peer, {1, 2}), false, ""},
        {"end from another contact", Notice(mcDesktopEnded, 12), false, ""},
        {"end with another id", Notice(mcDesktopEnded, Peer, {0x21, 0}), false, ""},
        {"refusal", Refused(Peer), true, "notice0 "},
        {"end", Notice(mcDesktopEnded, Peer), true, "notice2 petr"},
    };
    for (const TCase& c : cases) {
        FakeEnv env;
        TDesktopSignalling d(env);
        d.HandleFrame(Notice(mcDesktopOffer, Peer));
        d.Activate();
        env.Sent.clear();
        env.Log.clear();
        d.HandleFrame(c.Frame);
        EXPECT_TRUE(env.Sent.empty()) << c.Name;  // nothing goes back
        EXPECT_EQ(d.State().Role, c.Ends ? drNone : drViewer) << c.Name;
        if (c.Ends) {
            // The engine stops and the window closes before the notice. A refusal names nobody,
            // while an end gives the login "petr", unlike the offline notice, which uses the
            // display name.
            EXPECT_EQ(env.Log, (std::vector<std::string>{"stop", "close", c.Notice})) << c.Name;
        } else {
            EXPECT_TRUE(env.Log.empty()) << c.Name;
        }
    }
}

TEST_F(DesktopSignallingTest, CloseTellsThePeerAndOfflineEndsQuietly) {
    Offered();
    D.Close();  // Refuse on the offer panel
    EXPECT_EQ(Env.Sent, std::vector<TBytes>{BuildNotice({mcDesktopEnded, Own, Peer, Sid})});
    EXPECT_EQ(S.Role, drNone);
    // With no session left, Close sends nothing, so the count stays at one.
    D.Close();
    EXPECT_EQ(Env.Sent.size(), 1u);

    const TDesktopId id = Offering();
    D.PeerOffline(12);
    EXPECT_EQ(S.Role, drSharer);
    D.PeerOffline(Peer);
    EXPECT_EQ(S.Role, drNone);
    // An offline peer cannot be told, so this way of ending sends no frame, unlike Close.
    EXPECT_TRUE(Env.Sent.empty());
    EXPECT_EQ(Env.Log, (std::vector<std::string>{"stop", "close", "notice3 Péťa"}));
    // The old session's accept is ignored afterwards.
    Env.Log.clear();
    // Sender and id are those of the ended session; it is the cleared state that makes the frame
    // be ignored.
    D.HandleFrame(Accept(Peer, id));
    EXPECT_TRUE(Env.Log.empty());
}
