/*
 * Feeds call-setup frames straight into the call relay, without sockets, and checks both the
 * frames that come out and the entries left in the call table. The relay and the tests share that
 * table: an invitation adds an entry, an answer changes its state, and a hang-up, or a refusal
 * followed by busy, removes it. A frame that breaks the rules yields an empty list and leaves the
 * table as it was. The last test sends an invitation through the server modules, which keep a call
 * table of their own.
 */
#include <numeric>

#include "localserver/call_relay.h"
#include "localserver/server_modules.h"
#include "test_contacts_fixture.h"
#include "tests/localserver/module_delivery.h"

using callframes::TCallId;

namespace {

using TSent = std::vector<std::pair<uint8_t, TBytes>>;

// Keeps just the target and payload of the outgoing frames, so that a whole result can be compared
// with ==.
TSent Sent(const TOutgoingList& out) {
    TSent v;
    for (const TOutgoing& o : out)
        v.emplace_back(o.Target, o.Payload);
    return v;
}

TBytes Offer(uint8_t from, uint8_t to, TCallId call, bool video = false) {
    callframes::TOffer o;
    o.Video = video;
    o.CallerId = from;
    o.CalleeId = to;
    o.Call = call;
    // Key and IV are rising byte runs that start from the two ids, so they differ from each other:
    // from 1 to 2, the key begins 16, 17 and the IV 32, 33.
    std::iota(o.Key.begin(), o.Key.end(), uint8_t(from * 16));
    std::iota(o.IV.begin(), o.IV.end(), uint8_t(to * 16));
    o.HasIV = true;
    o.Local = {{"10.0.0.1"}, 38964};
    return callframes::BuildOffer(o);
}

TBytes Answer(uint8_t from, uint8_t to, TCallId call, bool video = false) {
    // Here from is the side that answers, so for a call from A to B it is B.
    return callframes::BuildAnswer({video, from, to, call, {{"10.0.0.2"}, 38965}});
}

TBytes Short(uint8_t code, uint8_t from, uint8_t to, TCallId call) {
    // Five bytes: code, sender, recipient and the two halves of the call id. Video refusals add a
    // reason byte to this.
    return {code, from, to, call.Id1, call.Id2};
}

class CallRelayTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        for (const char* login : {"anna", "bert", "cita"}) {
            Accounts_.push_back(MakeAccount(login));
            Ids.push_back(SignIn(Accounts_.back()));
        }
        // The tests address sessions by the ids that SignIn returned instead of assuming their
        // values.
        A = Ids[0];
        B = Ids[1];
        C = Ids[2];
    }
    // The sender is the session the frame arrived on. It is passed apart from byte 1 of the frame
    // so that a test can make the two disagree.
    TSent Pass(const TBytes& f, uint8_t sender) { return Sent(Relay_.HandleFrame(f, sender)); }

    TCallTable Table;
    // Built from Table, which must therefore be declared first: members are initialised in
    // declaration order.
    TCallRelay Relay_{Users, Table};
    std::vector<int64_t> Accounts_;
    std::vector<uint8_t> Ids;
    uint8_t A = 0, B = 0, C = 0;
    const TCallId Call{0x12, 0x34};
};

}  // namespace

TEST_F(CallRelayTest, CallRoundTripKeepsTheTable) {
    const TBytes invite = Offer(A, B, Call);
    EXPECT_EQ(Pass(invite, A), (TSent{{B, invite}}));
    // The pair can be given in either order; the lookups below use A, B for the same call.
    auto e = Table.Find(B, A, Call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Caller, A);
    EXPECT_EQ(e->Callee, B);
    EXPECT_EQ(e->State, TCallEntry::TState::Offered);
    // The key starts at byte 5, after the code, two ids and two call id bytes. It is 32 bytes
    // long, which puts the IV at 37.
    EXPECT_TRUE(std::equal(e->Key.begin(), e->Key.end(), invite.begin() + 5));
    EXPECT_TRUE(std::equal(e->IV.begin(), e->IV.end(), invite.begin() + 37));

    const TBytes answer = Answer(B, A, Call);
    EXPECT_EQ(Pass(answer, B), (TSent{{A, answer}}));
    EXPECT_EQ(Table.Find(A, B, Call)->State, TCallEntry::TState::Answered);

    // Either side hangs up; the entry goes with the first hang-up.
    const TBytes hangup = Short(mcCallHangup, B, A, Call);
    EXPECT_EQ(Pass(hangup, B), (TSent{{A, hangup}}));
    EXPECT_FALSE(Table.Find(A, B, Call));
    // The entry is already gone, so the other side's own hang-up has no call to match and is
    // dropped.
    EXPECT_TRUE(Pass(Short(mcCallHangup, A, B, Call), A).empty());
}

TEST_F(CallRelayTest, RefusalPairPassesThenEndsTheCall) {
    for (bool video : {false, true}) {
        SCOPED_TRACE(video);
        const uint8_t refused = video ? mcVideoRefused : mcCallRefused;
        const uint8_t busy = video ? mcVideoBusy : mcCallBusy;
        ASSERT_EQ(Pass(Offer(A, B, Call, video), A).size(), 1u);
        // A video refusal carries a reason byte; a voice refusal with one is dropped, as the table
        // of cases below shows.
        TBytes r = Short(refused, B, A, Call);
        if (video)
            r.push_back(callframes::VideoRefusedNoDirectPath);
        EXPECT_EQ(Pass(r, B), (TSent{{A, r}}));
        // A refused call takes no answer.
        EXPECT_TRUE(Pass(Answer(B, A, Call, video), B).empty());
        // Busy passes because the refusal came first, and it removes the entry. That also lets the
        // next round of the loop use the same call id again.
        EXPECT_EQ(Pass(Short(busy, B, A, Call), B), (TSent{{A, Short(busy, B, A, Call)}}));
        EXPECT_FALSE(Table.Find(A, B, Call));
        EXPECT_TRUE(Pass(Short(busy, B, A, Call), B).empty());
    }
}

TEST_F(CallRelayTest, FramesOutsideTheRulesAreDropped) {
    ASSERT_EQ(Pass(Offer(A, B, Call), A).size(), 1u);
    TBytes noIV = Offer(A, B, Call);
    // Leaves the 5 header bytes and the 32-byte key, and cuts off all that follows.
    noIV.resize(5 + 32);
    TBytes oversized = Offer(A, B, {9, 9});
    // Offset 53 is 5 + 32 + 16, the first byte after the IV. Adding MaxOffer bytes there exceeds
    // the limit whatever the length was before.
    oversized.insert(oversized.begin() + 53, TCallRelay::MaxOffer, 'x');
    TBytes brokenList = Offer(A, B, {9, 9});
    brokenList.pop_back();
    TBytes longHangup = Short(mcCallHangup, A, B, Call);
    longHangup.push_back(0);
    // Most of the bad invitations use call id 9, 9, so one accepted by mistake would show up as a
    // second entry in the size check at the end.
    struct Case {
        const char* What;
        TBytes Frame;
        uint8_t Sender;
    } cases[] = {
        {"byte 1 not the sender", Offer(C, B, {9, 9}), A},
        {"to oneself", Offer(A, A, {9, 9}), A},
        {"to nobody signed in", Offer(A, 200, {9, 9}), A},
        {"invite without IV", noIV, A},
        {"invite too long", oversized, A},
        {"invite with a cut port", brokenList, A},
        {"blocked from a client", {mcCallBlocked, A, B, Call.Id1, Call.Id2, 1}, A},
        {"answer by the caller", Answer(A, B, Call), A},
        {"answer of another call id", Answer(B, A, {0x12, 0x35}), B},
        {"answer by an outsider", Answer(C, A, Call), C},
        {"video answer to a voice call", Answer(B, A, Call, true), B},
        {"hang-up by an outsider", Short(mcCallHangup, C, A, Call), C},
        {"hang-up with a reason byte", longHangup, A},
        {"voice refusal with a reason byte", {mcCallRefused, B, A, Call.Id1, Call.Id2, 0xFF}, B},
        {"busy before the refusal", Short(mcCallBusy, B, A, Call), B},
        {"cut short", {mcCallHangup, A, B, Call.Id1}, A},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Pass(c.Frame, c.Sender).empty()) << c.What;
    // The call survived all of it.
    auto e = Table.Find(A, B, Call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->State, TCallEntry::TState::Offered);
    // Still one entry, so no bad invitation was recorded on the way.
    EXPECT_EQ(Table.Size(), 1u);
}

TEST_F(CallRelayTest, ConferenceHostHoldsOneEntryPerParticipant) {
    const TCallId second{0x55, 0x66};
    ASSERT_EQ(Pass(Offer(A, B, Call), A).size(), 1u);
    ASSERT_EQ(Pass(Offer(A, C, second), A).size(), 1u);
    // The host's calls are told apart by peer and call id, so C answers its own without touching
    // B's.
    EXPECT_EQ(Pass(Answer(C, A, second), C).size(), 1u);
    // C cannot hang up B's call.
    EXPECT_TRUE(Pass(Short(mcCallHangup, C, A, Call), C).empty());
    EXPECT_EQ(Table.Size(), 2u);

    // The same invitation again replaces its entry.
    ASSERT_EQ(Pass(Offer(A, B, Call), A).size(), 1u);
    EXPECT_EQ(Table.Size(), 2u);

    // A caller cannot fill the table.
    for (int i = 0; i < int(TCallTable::MaxPerCaller) + 4; ++i)
        Pass(Offer(A, B, {uint8_t(0x80 + i), 1}), A);
    // The loop offers MaxPerCaller + 4 different call ids from A, yet the table stops at the
    // limit. The entries all have A as their caller.
    EXPECT_EQ(Table.Size(), TCallTable::MaxPerCaller);
    // This is the id of the last offer, so it is older entries that make room for new ones.
    EXPECT_TRUE(Table.Find(A, B, {uint8_t(0x80 + TCallTable::MaxPerCaller + 3), 1}));
}

TEST_F(CallRelayTest, SignOutEndsTheCallsOfTheId) {
    ASSERT_EQ(Pass(Offer(A, B, Call), A).size(), 1u);
    ASSERT_EQ(Pass(Offer(C, A, {1, 1}), C).size(), 1u);
    ASSERT_EQ(Pass(Offer(B, C, {2, 2}), B).size(), 1u);
    // A is the caller of the first call and the callee of the second; both must go, while the call
    // between B and C stays.
    Table.EndSession(A);
    EXPECT_FALSE(Table.Find(A, B, Call));
    EXPECT_FALSE(Table.Find(A, C, {1, 1}));
    EXPECT_TRUE(Table.Find(B, C, {2, 2}));
}

TEST_F(CallRelayTest, ModulesRouteCallFramesAndForgetSignedOutIds) {
    TServerModules modules(Accounts, Users);
    ASSERT_TRUE(modules.Open(Dir));
    TSent delivered;
    // Collects what the modules deliver in the same pair form that Sent produces.
    modules.SetDeliver(DeliverInto(delivered));
    TSessionHandlerTable table;
    RegisterModuleHandlers(table, modules);
    for (uint8_t code : {mcCallInvite, mcCallAnswer, mcCallRefused, mcCallHangup, mcCallBusy,
                         mcCallNotInContacts, mcVideoInvite, mcVideoAnswer, mcVideoRefused,
                         mcVideoHangup, mcVideoBusy, mcVideoNotInContacts})
        EXPECT_TRUE(bool(table.Handlers[code])) << int(code);

    const TBytes invite = Offer(A, B, Call);
    modules.HandleFrame(invite, A, Accounts_[0]);
    EXPECT_EQ(delivered, (TSent{{B, invite}}));
    // Looks in the modules' own table; the fixture's Table takes no part in this test.
    ASSERT_TRUE(modules.CallTable().Find(A, B, Call));
    // Freeing the id is handed over as a callback, which leaves its timing to SignedOut.
    modules.SignedOut(Accounts_[1], B, [&] { Users.Release(B); });
    EXPECT_FALSE(modules.CallTable().Find(A, B, Call));
}
