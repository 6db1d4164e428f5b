/*
 * Pins the byte layout of two frame families: gomoku frames, which begin with 0x46 and can list
 * several recipients, and two-party game frames, which begin with 0xFE. Builders are compared with
 * byte lists written out by hand and parsers are fed such lists directly, so an error shared by a
 * builder and its parser cannot cancel itself out. The invitation test assembles its frames from
 * loose parts and reads them as player 9. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "games/rules/game_frames.h"

namespace {

TBytes B(std::initializer_list<int> v) {
    TBytes out;
    for (int b : v) {
        out.push_back(uint8_t(b));
    }
    return out;
}

// The type replaces the top byte of the random number while the low 24 bits stay: 0x7FFFFFFF with
// type 1 gives 0x01FFFFFF. GameTypeOf has to read that same byte back.
TEST(GameFrames, GameIdCarriesTheTypeInTheTopByte) {
    const struct {
        uint8_t Type;
        uint32_t Random;
        int32_t Id;
    } cases[] = {{gtGomoku, 0x7FFFFFFF, 0x01FFFFFF},
                 {gtReversi, 0x00123456, 0x02123456},
                 {gtConnect4, 0x7F000001, 0x03000001}};
    for (const auto& c : cases) {
        EXPECT_EQ(MakeGameId(c.Type, c.Random), c.Id);
        EXPECT_EQ(GameTypeOf(c.Id), c.Type);
    }
}

TEST(GameFrames, BuiltBytes) {
    const std::vector<TGomokuInvitePlayer> players = {
        {5, "ann"}, {7, "bob"}, {9, "cy"}, {12, "dee"}};
    // The data holds win length, field size and player count, then for each player the id, the
    // login and a closing 0xFF.
    const TBytes inviteData = BuildGomokuInviteData(5, 20, players);
    // Recipients go after the data and are closed by their count, so this list ends a frame as 7,
    // 9, 12, 3. The sender 5 is not in it.
    const TBytes others = {7, 9, 12};
    const TBytes move = {3, 4, 1};
    // Game ids are written low byte first: 0x01ABCDEF becomes EF CD AB 01.
    const struct {
        const char* What;
        TBytes Got;
        TBytes Expected;
    } cases[] = {
        {"gkInvite to three invitees",
         BuildGomokuFrame(5, gkInvite, 0x01ABCDEF, inviteData, others),
         B({0x46, 5,    11,  0xEF, 0xCD, 0xAB, 0x01, 5,   20,   4,  5,
            'a',  'n',  'n', 0xFF, 7,    'b',  'o',  'b', 0xFF, 9,  'c',
            'y',  0xFF, 12,  'd',  'e',  'e',  0xFF, 7,   9,    12, 3})},
        {"gkStart of two ready", BuildGomokuFrame(5, gkStart, 0x01000002, TBytes{5, 9}, others),
         B({0x46, 5, 14, 0x02, 0, 0, 0x01, 5, 9, 7, 9, 12, 3})},
        {"gkMove", BuildGomokuFrame(5, gkMove, 0x01000002, move, TBytes{9}),
         B({0x46, 5, 16, 0x02, 0, 0, 0x01, 3, 4, 1, 9, 1})},
        {"gkLeave", BuildGomokuFrame(9, gkLeave, 0x01000002, {}, TBytes{5, 7}),
         B({0x46, 9, 15, 0x02, 0, 0, 0x01, 5, 7, 2})},
        {"gmReversiInvite", BuildGameFrame(3, 8, gmReversiInvite, 0x02102030, TBytes{1}),
         B({0xFE, 3, 8, 20, 0x30, 0x20, 0x10, 0x02, 1})},
        {"gmReversiMove", BuildGameFrame(3, 8, gmReversiMove, 0x02102030, TBytes{7, 0}),
         B({0xFE, 3, 8, 21, 0x30, 0x20, 0x10, 0x02, 7, 0})},
        {"gmConnect4Move", BuildGameFrame(8, 3, gmConnect4Move, 0x03000010, TBytes{6}),
         B({0xFE, 8, 3, 31, 0x10, 0, 0, 0x03, 6})},
        {"gmConnect4Leave", BuildGameFrame(8, 3, gmConnect4Leave, 0x03000010),
         B({0xFE, 8, 3, 33, 0x10, 0, 0, 0x03})},
        {"refusal of a gkMove copy",
         BuildReply(B({0x46, 5, 16, 0x02, 0, 0, 0x01, 3, 4, 1}), 9, gmGomokuRefuse),
         B({0xFE, 9, 5, 13, 0x02, 0, 0, 0x01})},
        {"answer to an invitation",
         BuildReply(B({0xFE, 3, 8, 20, 0x30, 0x20, 0x10, 0x02, 1}), 8, gmReversiReady),
         B({0xFE, 8, 3, 22, 0x30, 0x20, 0x10, 0x02})},
        {"login with FF",
         BuildGomokuInviteData(4, 10,
                               {{5,
                                 "a\xFF"
                                 "b"},
                                {6, ""}}),
         B({4, 10, 2, 5, 'a', 'b', 0xFF, 6, 0xFF})},
        {"reply to a short frame", BuildReply(B({0xFE, 3, 8}), 8, 13), TBytes{}},
    };
    // A reply takes the addressee and the game id from the received frame: player 9 answering
    // sender 5 yields 0xFE, 9, 5, even when the received frame was a 0x46 one. A frame too short
    // to hold an id gives an empty reply. An 0xFF inside a login is dropped when building, because
    // it would end the login early.
    for (const auto& c : cases) {
        EXPECT_EQ(c.Got, c.Expected) << c.What;
    }
}

TEST(GameFrames, ParsedFrames) {
    const TBytes gk = B({0x46, 5, 16, 0x02, 0, 0, 0x01, 3, 4, 1});
    const auto g = ParseGomokuFrame(gk);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Sender, 5);
    EXPECT_EQ(g->Sub, gkMove);
    EXPECT_EQ(g->GameId, 0x01000002);
    EXPECT_EQ(TBytes(g->Data.begin(), g->Data.end()), B({3, 4, 1}));

    // The top id byte 0x82 sets the sign bit, so this id must come out negative.
    const TBytes gm = B({0xFE, 3, 8, 21, 0x30, 0x20, 0x10, 0x82, 7, 0});
    const auto m = ParseGameFrame(gm);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Sender, 3);
    EXPECT_EQ(m->Receiver, 8);
    EXPECT_EQ(m->Sub, gmReversiMove);
    EXPECT_EQ(m->GameId, int32_t(0x82102030));  // signed on the wire
    EXPECT_EQ(m->Data.size(), 2u);

    // Each is one byte short of its header: a gomoku header takes seven bytes, a game header
    // eight.
    const TBytes shortFrames[] = {B({0x46, 5, 16, 0x02, 0, 0}), B({0xFE, 3, 8, 21, 0, 0, 0}),
                                  TBytes{}};
    for (const TBytes& f : shortFrames) {
        EXPECT_FALSE(ParseGomokuFrame(f));
        EXPECT_FALSE(ParseGameFrame(f));
    }
    EXPECT_FALSE(ParseGomokuFrame(gm));
    EXPECT_FALSE(ParseGameFrame(gk));
}

// A received invitation: the copy without recipients, read with the own id 9.
TEST(GameFrames, GomokuInvitationsThatCanBeJoined) {
    // The count is passed apart from the entries so that a case can make the two disagree. The
    // type becomes the top byte of the game id, 0x01223344 by default.
    auto invite = [](int win, int size, int count, TBytes entries, int sender = 5,
                     uint8_t type = 1) {
        TBytes f = {0x46,          uint8_t(sender), 11, 0x44, 0x33, 0x22, type, uint8_t(win),
                    uint8_t(size), uint8_t(count)};
        f.insert(f.end(), entries.begin(), entries.end());
        return f;
    };
    const TBytes two = B({5, 'a', 0xFF, 9, 'm', 'e', 0xFF});
    const TBytes lastOpen = B({5, 'a', 0xFF, 9, 'm', 'e'});
    const TBytes four = B({5, 'a', 0xFF, 7, 0xFF, 9, 'm', 0xFF, 12, 'z', 0xFF});
    const TBytes five = B({5, 0xFF, 7, 0xFF, 9, 0xFF, 12, 0xFF, 13, 0xFF});
    const TBytes withoutMe = B({5, 'a', 0xFF, 7, 'b', 0xFF});
    // Used with a count of 3, which matches its entries, so the repeated id is the only ground for
    // refusal.
    const TBytes meTwice = B({5, 'a', 0xFF, 9, 0xFF, 9, 0xFF});
    const TBytes zeroId = B({5, 'a', 0xFF, 0, 0xFF, 9, 0xFF});
    // Used with sender 9, so the founder matches the sender and only the number of players is
    // wrong.
    const TBytes alone = B({9, 'm', 'e', 0xFF});
    const struct {
        const char* What;
        TBytes Frame;
        bool Ok;
        // One-based place of id 9 in the player list: 2 in two, 3 in four. It is compared for
        // accepted frames only.
        int OwnNumber;
    } cases[] = {
        {"two players", invite(5, 20, 2, two), true, 2},
        {"last login ends with the frame", invite(5, 20, 2, lastOpen), true, 2},
        {"four players, 30 x 30, 7 to win", invite(7, 30, 4, four), true, 3},
        {"10 x 10, 4 to win", invite(4, 10, 4, four), true, 3},
        {"field 12", invite(5, 12, 2, two), false, 0},
        {"field 35", invite(5, 35, 2, two), false, 0},
        {"field 5", invite(5, 5, 2, two), false, 0},
        {"win 3", invite(3, 20, 2, two), false, 0},
        {"win 8", invite(8, 20, 2, two), false, 0},
        {"five players", invite(5, 20, 5, five), false, 0},
        {"own id missing", invite(5, 20, 2, withoutMe), false, 0},
        {"own id twice", invite(5, 20, 3, meTwice), false, 0},
        {"id 0", invite(5, 20, 3, zeroId), false, 0},
        {"one player", invite(5, 20, 1, alone, 9), false, 0},
        {"count differs", invite(5, 20, 3, two), false, 0},
        {"founder is not the sender", invite(5, 20, 2, two, 7), false, 0},
        {"not a gomoku id", invite(5, 20, 2, two, 5, 2), false, 0},
        {"no data", B({0x46, 5, 11, 0x44, 0x33, 0x22, 0x01, 5, 20}), false, 0},
    };
    for (const auto& c : cases) {
        const auto inv = ParseGomokuInvite(c.Frame, 9);
        EXPECT_EQ(bool(inv), c.Ok) << c.What;
        if (inv) {
            EXPECT_EQ(inv->OwnNumber, c.OwnNumber) << c.What;
            EXPECT_EQ(inv->Players.front().Login, "a") << c.What;
        }
    }
    const auto inv = ParseGomokuInvite(invite(7, 30, 4, four), 9);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->WinLength, 7);
    EXPECT_EQ(inv->FieldSize, 30);
    ASSERT_EQ(inv->Players.size(), 4u);
    EXPECT_EQ(inv->Players[1].Login, "");
    EXPECT_EQ(inv->Players[3].Id, 12);
    EXPECT_EQ(inv->Players[3].Login, "z");
}

// The colour is the first data byte, the ninth of the frame. Only 1 and 2 count; another value or
// a missing byte gives 0.
TEST(GameFrames, InvitedColour) {
    EXPECT_EQ(InvitedColour(B({0xFE, 3, 8, 20, 1, 0, 0, 2, 1})), 1);
    EXPECT_EQ(InvitedColour(B({0xFE, 3, 8, 30, 1, 0, 0, 3, 2})), 2);
    EXPECT_EQ(InvitedColour(B({0xFE, 3, 8, 30, 1, 0, 0, 3, 3})), 0);
    EXPECT_EQ(InvitedColour(B({0xFE, 3, 8, 30, 1, 0, 0, 3})), 0);
}

}  // namespace
