/*
 * Checks where the game relay sends the two kinds of game frame. A 0x46 frame ends with a list of
 * recipients and its count, and each recipient gets a copy without them; a 0xFE frame names one
 * receiver in byte 2 and goes on unchanged. Byte 1 must be the true sender in both. The first
 * tests use a relay without a contact check, so any two signed-in users reach each other; a later
 * one sets the check and builds up shared games frame by frame. The last test goes through the
 * server modules, with the contacts taken from the database.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "localserver/game_relay.h"
#include "localserver/server_modules.h"
#include "test_contacts_fixture.h"
#include "tests/localserver/module_delivery.h"

namespace {

class GameRelayTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        for (const char* login : {"anna", "bert", "cita", "dusan"}) {
            const int64_t account = MakeAccount(login);
            Ids.push_back(SignIn(account));
        }
    }
    // No contact check is set here, and the four users are not contacts, so only the frame's own
    // form and the sign-ins decide.
    TGameRelay Games{Users};
    std::vector<uint8_t> Ids;  // four signed-in users
};

// Targets of the output, with their payloads.
std::vector<std::pair<uint8_t, TBytes>> Sent(const TOutgoingList& out) {
    std::vector<std::pair<uint8_t, TBytes>> v;
    for (const TOutgoing& o : out) {
        v.emplace_back(o.Target, o.Payload);
    }
    return v;
}

}  // namespace

TEST_F(GameRelayTest, GomokuFansOutOneCopyPerRecipientWithoutTheList) {
    const uint8_t a = Ids[0], b = Ids[1], c = Ids[2], d = Ids[3];
    // Invitation of a founder with three invitees: data, then the recipients and their count.
    const TBytes invite = {0x46, a, 11,   0x10, 0x20, 0x30, 0x01, 5,    20, 4, a, 'x',
                           0xFF, b, 0xFF, c,    0xFF, d,    'y',  0xFF, b,  c, d, 3};
    // Cuts four bytes, the recipients b, c, d and the count 3, which leaves 20 of 24. The same ids
    // also stand inside the data, so the list can be found only from the end of the frame.
    const TBytes copy(invite.begin(), invite.end() - 4);
    EXPECT_EQ(Sent(Games.HandleFrame(invite, a)),
              (std::vector<std::pair<uint8_t, TBytes>>{{b, copy}, {c, copy}, {d, copy}}));

    // A move to two players; the copy ends with the player number.
    const TBytes move = {0x46, b, 16, 0x10, 0x20, 0x30, 0x01, 3, 4, 2, a, d, 2};
    const TBytes moveCopy = {0x46, b, 16, 0x10, 0x20, 0x30, 0x01, 3, 4, 2};
    EXPECT_EQ(Sent(Games.HandleFrame(move, b)),
              (std::vector<std::pair<uint8_t, TBytes>>{{a, moveCopy}, {d, moveCopy}}));

    // A leave has no data at all.
    const TBytes leave = {0x46, c, 15, 1, 2, 3, 0x01, a, 1};
    EXPECT_EQ(Sent(Games.HandleFrame(leave, c)),
              (std::vector<std::pair<uint8_t, TBytes>>{{a, TBytes{0x46, c, 15, 1, 2, 3, 0x01}}}));
}

TEST_F(GameRelayTest, GameGoesUnchangedToItsReceiver) {
    const uint8_t a = Ids[0], b = Ids[1];
    // These frames are 8 to 10 bytes long; the next test sends 7 and 11 and expects nothing.
    const TBytes frames[] = {
        {0xFE, a, b, 20, 1, 2, 3, 0x02, 1},
        {0xFE, a, b, 21, 1, 2, 3, 0x02, 7, 0},
        {0xFE, a, b, 23, 1, 2, 3, 0x02},
        {0xFE, a, b, 31, 1, 2, 3, 0x03, 6},
    };
    for (const TBytes& f : frames) {
        EXPECT_EQ(Sent(Games.HandleFrame(f, a)), (std::vector<std::pair<uint8_t, TBytes>>{{b, f}}));
    }
}

TEST_F(GameRelayTest, FramesThatGoNowhere) {
    const uint8_t a = Ids[0], b = Ids[1], c = Ids[2];
    // Must not be one of the ids that SetUp was given.
    const uint8_t offline = 200;
    // Each frame breaks a rule while the sender is always a. For the count past the frame, nine
    // bytes less the seven of the header and the count leave room for one recipient, but the count
    // says 3.
    const struct {
        const char* What;
        TBytes Frame;
    } cases[] = {
        {"game: sender byte of another user", {0xFE, b, c, 21, 1, 2, 3, 2, 0, 0}},
        {"game: to itself", {0xFE, a, a, 21, 1, 2, 3, 2, 0, 0}},
        {"game: receiver not signed in", {0xFE, a, offline, 21, 1, 2, 3, 2, 0, 0}},
        {"game: receiver 0", {0xFE, a, 0, 21, 1, 2, 3, 2, 0, 0}},
        {"game: too short", {0xFE, a, b, 21, 1, 2, 3}},
        {"game: too long", {0xFE, a, b, 21, 1, 2, 3, 2, 0, 0, 0}},
        {"gomoku: sender byte of another user", {0x46, b, 16, 1, 2, 3, 1, 0, 0, 1, c, 1}},
        {"gomoku: count 0", {0x46, a, 15, 1, 2, 3, 1, 0}},
        {"gomoku: count 4", {0x46, a, 15, 1, 2, 3, 1, b, c, b, c, 4}},
        {"gomoku: count past the frame", {0x46, a, 15, 1, 2, 3, 1, b, 3}},
        {"gomoku: itself listed", {0x46, a, 15, 1, 2, 3, 1, b, a, 2}},
        {"gomoku: recipient twice", {0x46, a, 15, 1, 2, 3, 1, b, b, 2}},
        {"gomoku: recipient 0", {0x46, a, 15, 1, 2, 3, 1, 0, 1}},
        {"gomoku: only the header", {0x46, a, 15, 1, 2, 3, 1}},
        {"gomoku: recipient not signed in", {0x46, a, 15, 1, 2, 3, 1, offline, 1}},
        {"unknown sender note", {mcUnknownSender, a}},
        {"unknown sender note of another user", {mcUnknownSender, b}},
        {"only the code", {0xFE}},
    };
    // Inside the loop c is the case and hides the user c above.
    for (const auto& c : cases) {
        EXPECT_TRUE(Games.HandleFrame(c.Frame, a).empty()) << c.What;
    }
}

TEST_F(GameRelayTest, OfflineRecipientsAreSkippedInAFanOut) {
    const uint8_t a = Ids[0], b = Ids[1];
    // Id 201 is not signed in. Alone in the list it would leave the frame with nowhere to go; next
    // to b it is passed over and b still gets the copy.
    const TBytes move = {0x46, a, 16, 1, 2, 3, 1, 0, 0, 1, 201, b, 2};
    const auto out = Sent(Games.HandleFrame(move, a));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, b);
}

// With the contact check: game frames reach contacts (either side's list) and those the sender
// shares a game with; the refusal of an invitation goes back; gomoku co-players reach each
// other after the start; a stranger reaches nobody; a sign-out ends the shared games.
TEST_F(GameRelayTest, GameFramesReachOnlyContactsAndCoPlayers) {
    const uint8_t a = Ids[0], b = Ids[1], c = Ids[2], d = Ids[3];
    // Holds accounts and not session ids, because the contact check is asked about accounts. An
    // entry has a direction, and the check below looks it up both ways.
    std::set<std::pair<int64_t, int64_t>> lists;  // (holder, contact)
    const auto accountOf = [&](uint8_t id) { return *Users.AccountOf(id); };
    lists.insert({accountOf(a), accountOf(b)});  // anna lists bert
    lists.insert({accountOf(c), accountOf(a)});  // cita lists anna
    // A relay of its own, as Games has no contact check and would let the stranger through.
    TGameRelay games{Users};
    games.SetContactCheck([&](int64_t x, int64_t y) {
        return lists.count({x, y}) > 0 || lists.count({y, x}) > 0;
    });
    // Returns the targets in the order of output, so Want must follow the order of the frame's
    // recipient list.
    const auto reached = [&](const TBytes& frame, uint8_t sender) {
        std::vector<uint8_t> to;
        for (const TOutgoing& o : games.HandleFrame(frame, sender)) {
            to.push_back(o.Target);
        }
        return to;
    };
    using V = std::vector<uint8_t>;
    struct TCase {
        const char* What;
        TBytes Frame;
        uint8_t Sender;
        V Want;
    };
    // The cases run in order on one relay and build on each other. Bert and cita are not contacts:
    // his move to her stops at first and passes only after the start frame has named a, b and c as
    // players.
    const TCase cases[] = {
        {"a stranger's invitation", {0xFE, d, a, 20, 1, 2, 3, 4}, d, {}},
        {"an invitation to a stranger", {0xFE, a, d, 30, 1, 2, 3, 4}, a, {}},
        {"a stranger's gomoku fan-out", {0x46, d, 11, 9, 9, 9, 9, 'x', a, b, 2}, d, {}},
        {"a move between non-contacts before any game", {0x46, b, 16, 9, 9, 9, 9, 3, 4, 2, c, 1},
         b, {}},
        {"a contact's invitation (bert is in anna's list)", {0xFE, b, a, 20, 1, 2, 3, 4}, b, {a}},
        {"its refusal goes back", {0xFE, a, b, 23, 1, 2, 3, 4}, a, {b}},
        {"gomoku invitation to contacts", {0x46, a, 11, 9, 9, 9, 9, 'x', b, c, 2}, a, {b, c}},
        {"acceptance from cita", {0xFE, c, a, 12, 9, 9, 9, 9}, c, {a}},
        {"the start names the players", {0x46, a, 14, 9, 9, 9, 9, a, b, c, b, c, 2}, a, {b, c}},
        {"bert's move reaches cita", {0x46, b, 16, 9, 9, 9, 9, 3, 4, 2, a, c, 2}, b, {a, c}},
        {"cita's leave reaches bert", {0x46, c, 15, 9, 9, 9, 9, b, 1}, c, {b}},
        {"the stranger still reaches nobody", {0xFE, d, c, 21, 9, 9, 9, 9, 1, 1}, d, {}},
    };
    for (const TCase& t : cases) {
        EXPECT_EQ(reached(t.Frame, t.Sender), t.Want) << t.What;
    }
    // Cita is still signed in to Users and only her shared games end here, so it is their loss
    // that stops bert's next move.
    games.EndSession(c);
    EXPECT_EQ(reached({0x46, b, 16, 9, 9, 9, 9, 3, 4, 2, c, 1}, b), V{}) << "after cita left";
}

TEST_F(GameRelayTest, ServerModulesTakeTheGameCodes) {
    TServerModules modules(Accounts, Users);
    ASSERT_TRUE(modules.Open(Dir));
    std::vector<std::pair<uint8_t, TBytes>> delivered;
    // Set before the first frame, since HandleFrame returns nothing here and the test sees only
    // what is delivered.
    modules.SetDeliver(DeliverInto(delivered));
    TSessionHandlerTable table;
    RegisterModuleHandlers(table, modules);
    for (uint8_t code : {mcGomoku, mcGame, mcUnknownSender}) {
        EXPECT_TRUE(bool(table.Handlers[code])) << int(code);
    }
    const uint8_t a = Ids[0], b = Ids[1];
    const auto accountOfA = Users.AccountOf(a);
    ASSERT_TRUE(accountOfA);
    // Written through the fixture's own store. The modules were opened on the same folder, so
    // their contact check finds the pair there.
    Befriend(*accountOfA, *Users.AccountOf(b));
    const TBytes ready = {0xFE, a, b, 22, 1, 2, 3, 2};
    modules.HandleFrame(ready, a, *accountOfA);
    modules.HandleFrame(TBytes{mcUnknownSender, a}, a, *accountOfA);
    modules.HandleFrame(TBytes{0xFE, a, Ids[3], 20, 1, 2, 3, 2}, a, *accountOfA);  // no contact
    // One delivery from three frames: the unknown sender note is taken but sent to nobody, and the
    // fourth user is no contact of a.
    EXPECT_EQ(delivered, (std::vector<std::pair<uint8_t, TBytes>>{{b, ready}}));
}
