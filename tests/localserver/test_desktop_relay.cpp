/*
 * Checks that the desktop relay lets a session's frames through only from the right party and at
 * the right step. The helpers build frames for a sharer A and a viewer B; Passes hands one to the
 * relay together with its true sender and compares what comes out. The relay remembers every offer
 * it let through, so the order of calls within a test matters: an offer opens an entry, the accept
 * and the endpoints follow once each, and a refusal, an end notice or a sign-out removes it.
 */
#include <numeric>

#include "localserver/desktop_relay.h"
#include "session/wire/message_codes.h"
#include "test_contacts_fixture.h"

using namespace desktopframes;

namespace {

using TSent = std::vector<std::pair<uint8_t, TBytes>>;

// Turns the output into plain pairs, which can be compared and printed by the test macros.
TSent Sent(const TOutgoingList& out) {
    TSent v;
    for (const TOutgoing& o : out)
        v.emplace_back(o.Target, o.Payload);
    return v;
}

// The two bytes differ on purpose: the first test swaps them to get an id that the relay must not
// know.
constexpr TDesktopId Sid{0x21, 0x22};

TBytes Offer(uint8_t from, uint8_t to, TDesktopId id = Sid) {
    return BuildNotice({mcDesktopOffer, from, to, id});
}
TBytes Ended(uint8_t from, uint8_t to, TDesktopId id = Sid) {
    return BuildNotice({mcDesktopEnded, from, to, id});
}
TBytes Refused(uint8_t from, uint8_t to, TDesktopId id = Sid) {
    return BuildRefused({from, to, id, RefusedBusy});
}
TBytes Accept(uint8_t from, uint8_t to, TDesktopId id = Sid) {
    TAccept a;
    // An accept travels from viewer to sharer, so from is the viewer here, while in an offer from
    // is the sharer.
    a.ViewerId = from;
    a.SharerId = to;
    a.Id = id;
    // The key becomes 1, 2, 3 and so on, so a byte moved or lost on the way would show when Passes
    // compares the frames.
    std::iota(a.Key.begin(), a.Key.end(), uint8_t(1));
    a.Local = {{"10.0.0.2"}, 38964};
    return BuildAccept(a);
}
TBytes Endpoints(uint8_t from, uint8_t to, TDesktopId id = Sid) {
    return BuildEndpoints({from, to, id, {{"10.0.0.1"}, 38965}});
}

class DesktopRelayTest : public ServerWorld {
protected:
    void SetUp() override {
        // The base opens the account store, which MakeAccount needs.
        ServerWorld::SetUp();
        for (const char* login : {"anna", "bert", "cita"})
            Ids.push_back(SignIn(MakeAccount(login)));
        A = Ids[0];
        B = Ids[1];
        C = Ids[2];
    }
    // Passes the frame from sender; true when it went to byte 2's user unchanged.
    bool Passes(const TBytes& f, uint8_t sender) {
        const TSent out = Sent(Relay.HandleFrame(f, sender));
        if (out.empty())
            return false;
        // No output means the relay held the frame back and is a normal answer; a second copy,
        // another target or a changed payload fails the test itself.
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].first, f[2]);
        EXPECT_EQ(out[0].second, f);
        return true;
    }

    // Hides the chat relay of the same name in ServerWorld. The inherited SignOut still reaches
    // only the chat relay, so a test has to call EndSession on this one itself.
    TDesktopRelay Relay{Users};
    std::vector<uint8_t> Ids;
    uint8_t A = 0, B = 0, C = 0;
};

}  // namespace

TEST_F(DesktopRelayTest, WholeSessionPassesBetweenItsParties) {
    EXPECT_TRUE(Passes(Offer(A, B), A));
    // The rendezvous pairs only the two parties on the session's path.
    EXPECT_EQ(Relay.PartiesOf(Sid), (std::vector<std::pair<uint8_t, uint8_t>>{{A, B}}));
    EXPECT_TRUE(Relay.PartiesOf({Sid.S2, Sid.S1}).empty());
    EXPECT_TRUE(Passes(Accept(B, A), B));
    EXPECT_TRUE(Passes(Endpoints(A, B), A));
    EXPECT_TRUE(Passes(Ended(B, A), B));
    EXPECT_EQ(Relay.Size(), 0u);
    EXPECT_TRUE(Relay.PartiesOf(Sid).empty());
    // Closed: nothing more of it passes.
    EXPECT_FALSE(Passes(Ended(A, B), A));
}

TEST_F(DesktopRelayTest, SenderAndStepChecks) {
    struct TCase {
        const char* Name;
        TBytes Frame;
        uint8_t Sender;
    };
    // After an offer from A to B.
    const TCase cases[] = {
        {"offer naming another sender", Offer(C, B), A},
        {"offer to oneself", Offer(A, A), A},
        {"offer to nobody signed in", Offer(A, 200), A},
        {"accept by the sharer", Accept(A, B), A},
        {"accept by an outsider", Accept(C, A), C},
        {"accept of another session id", Accept(B, A, {1, 2}), B},
        {"accept forged as B by C", Accept(B, A), C},
        {"endpoints before the accept", Endpoints(A, B), A},
        {"endpoints by the viewer", Endpoints(B, A), B},
        {"refusal by an outsider", Refused(C, A), C},
        {"end notice by an outsider", Ended(C, B), C},
        {"end of another session id", Ended(B, A, {9, 9}), B},
        {"refusal without reason", TBytes{mcDesktopRefused, B, A, Sid.S1, Sid.S2}, B},
        {"end notice with extra byte", TBytes{mcDesktopEnded, B, A, Sid.S1, Sid.S2, 0}, B},
        {"offer cut", TBytes{mcDesktopOffer, A, B, 1}, A},
    };
    // The cases need an open offer: without one, an accept by the wrong user would be held back
    // for lack of an entry and prove nothing about the sender check.
    ASSERT_TRUE(Passes(Offer(A, B), A));
    for (const TCase& c : cases)
        EXPECT_FALSE(Passes(c.Frame, c.Sender)) << c.Name;
    // The session still runs its course after all of them.
    EXPECT_TRUE(Passes(Accept(B, A), B));
    // Each step is taken once, so a repeated frame from the right sender stops too.
    EXPECT_FALSE(Passes(Accept(B, A), B)) << "second accept";
    EXPECT_TRUE(Passes(Endpoints(A, B), A));
    EXPECT_FALSE(Passes(Endpoints(A, B), A)) << "second endpoints";
}

TEST_F(DesktopRelayTest, RefusalClosesTheOfferFromEitherSide) {
    // Both rounds use the same id, so the second offer also shows that a refused id can be offered
    // again.
    for (bool bySharer : {false, true}) {
        ASSERT_TRUE(Passes(Offer(A, B), A));
        EXPECT_TRUE(bySharer ? Passes(Refused(A, B), A) : Passes(Refused(B, A), B));
        EXPECT_FALSE(Passes(Accept(B, A), B));
    }
}

TEST_F(DesktopRelayTest, SignOutAndOfferLimitDropEntries) {
    ASSERT_TRUE(Passes(Offer(A, B), A));
    ASSERT_TRUE(Passes(Offer(C, B, {5, 5}), C));
    // Only the entry with A as a party goes. C's offer to the same viewer stays, as the accept of
    // {5, 5} shows.
    Relay.EndSession(A);
    EXPECT_FALSE(Passes(Accept(B, A), B));
    EXPECT_TRUE(Passes(Accept(B, C, {5, 5}), B));

    // With a limit of n this makes offers 0 to n + 1. Each one is passed on, and the oldest
    // entries give way, so {0, 0} is gone at the end.
    for (uint8_t i = 0; i < TDesktopRelay::MaxPerSharer + 2; ++i)
        ASSERT_TRUE(Passes(Offer(A, B, {i, i}), A));
    EXPECT_FALSE(Passes(Accept(B, A, {0, 0}), B)) << "oldest offer dropped";
    // C's session with B has the id {5, 5} as well and was accepted above, so the relay must tell
    // the two apart by their parties.
    EXPECT_TRUE(Passes(Accept(B, A, {5, 5}), B));
}
