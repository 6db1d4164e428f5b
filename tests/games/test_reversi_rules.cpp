/*
 * Checks the reversi rules and the stone-turning animation. A board is reset, set up for the
 * side's own colour and started; tests then move from the opening or from a position drawn as
 * eight strings, top row first. Each move returns whether it was played, which stones turned, and
 * how the game goes on or ends. The animation is a separate object that is started with a list of
 * cells and ticked until it is no longer active.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "games/rules/reversi_rules.h"

namespace {

using TOutcome = TReversiRules::TOutcome;
constexpr uint8_t W = TReversiRules::White;
constexpr uint8_t B = TReversiRules::Black;

// The argument is the colour of this side, not the one that begins: black opens the first game
// either way.
TReversiRules Started(uint8_t own) {
    TReversiRules r;
    r.Reset();
    r.InitBoard(own);
    r.Start();
    return r;
}

TEST(ReversiRules, StartPositionAndFirstMoves) {
    TReversiRules r = Started(B);
    EXPECT_EQ(r.ColourToMove(), B);
    EXPECT_EQ(r.Cell(3, 3), W);
    EXPECT_EQ(r.Cell(4, 4), W);
    EXPECT_EQ(r.Cell(3, 4), B);
    EXPECT_EQ(r.Cell(4, 3), B);
    std::vector<TCellPos> legal = r.LegalMoves(B);
    // At (3, 2), for example, black encloses the white stone at (3, 3) against its own at (3, 4).
    std::vector<TCellPos> expected = {{3, 2}, {2, 3}, {5, 4}, {4, 5}};
    // Sorts by row, then column, so the comparison does not depend on the order LegalMoves
    // returns.
    auto less = [](TCellPos a, TCellPos b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; };
    std::sort(legal.begin(), legal.end(), less);
    std::sort(expected.begin(), expected.end(), less);
    EXPECT_EQ(legal, expected);
}

TEST(ReversiRules, FlipsEveryClosedDirection) {
    struct TCase {
        const char* What;
        std::array<const char*, 8> Rows;
        TCellPos Move;
        // Counts turned stones without the one placed. In the open-end case the two on the left
        // run into an empty cell and stay, so only the two on the right count.
        size_t Flipped;
    };
    const TCase cases[] = {
        {"one line",
         {"........", "........", "........", "...WB...", "........", "........", "........",
          "........"},
         {2, 3},
         1},
        {"four directions",
         {"........", "..B.B...", "...WW...", "..BW.WB.", "........", "........", "........",
          "........"},
         {4, 3},
         4},
        {"all eight",
         {"B..B..B.", ".W.W.W..", "..WWW...", "BWW.WWB.", "..WWW...", ".W.W.W..", "B..B..B.",
          "........"},
         {3, 3},
         16},
        {"open end turns nothing there",
         {"........", "........", "........", ".WW.WWB.", "........", "........", "........",
          "........"},
         {3, 3},
         2},
        {"edge ends a line",
         {"WW.WB...", "........", "........", "........", "........", "........", "........",
          "........"},
         {2, 0},
         1},
    };
    for (const TCase& c : cases) {
        TReversiRules r = Started(B);
        r.SetBoard(c.Rows, B);
        const int before = r.CountStones(W);
        ASSERT_TRUE(r.IsLegalMove(c.Move.X, c.Move.Y, B)) << c.What;
        const auto result = r.PlayMove(c.Move.X, c.Move.Y);
        ASSERT_TRUE(result.Played) << c.What;
        EXPECT_EQ(result.Flipped.size(), c.Flipped) << c.What;
        // White loses exactly the turned stones; the placed one was never white.
        EXPECT_EQ(r.CountStones(W), before - int(c.Flipped)) << c.What;
        for (TCellPos p : result.Flipped) {
            EXPECT_EQ(r.Cell(p.X, p.Y), B) << c.What;
        }
        EXPECT_EQ(r.Cell(c.Move.X, c.Move.Y), B) << c.What;
    }
}

TEST(ReversiRules, IllegalMovesChangeNothing) {
    struct TCase {
        const char* What;
        int X, Y;
    };
    // Beside its own stone at (2, 4), black meets white only at (3, 3), and behind that (4, 2) is
    // empty, so nothing is enclosed.
    const TCase cases[] = {
        {"occupied", 3, 3},   {"turns nothing", 0, 0},          {"x outside", 8, 3},
        {"y outside", 3, -1}, {"next to own stone only", 2, 4},
    };
    for (const TCase& c : cases) {
        TReversiRules r = Started(B);
        const auto result = r.PlayMove(c.X, c.Y);
        EXPECT_FALSE(result.Played) << c.What;
        EXPECT_TRUE(result.Flipped.empty()) << c.What;
        EXPECT_EQ(r.ColourToMove(), B) << c.What;
        EXPECT_EQ(r.CountStones(B) + r.CountStones(W), 4) << c.What;
    }
}

TEST(ReversiRules, OpponentMustBeTheColourToMove) {
    TReversiRules r = Started(B);  // own black moves first
    // Black could play this cell, as the next line shows, but the opponent is white and not yet to
    // move.
    EXPECT_FALSE(r.OpponentMove(3, 2).Played);
    EXPECT_TRUE(r.OwnMove(3, 2).Played);
    EXPECT_FALSE(r.OwnMove(2, 2).Played);
    // White encloses (3, 3), which black has just turned, against its own stone at (4, 4).
    EXPECT_TRUE(r.OpponentMove(2, 2).Played);
}

TEST(ReversiRules, SideWithoutMovePasses) {
    // After black's move white has no legal cell but still has a stone.
    TReversiRules r = Started(W);
    r.SetBoard({"BBBBBBB.", "BBBBBBBW", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBB.",
                "BBBBBBW."},
               B);
    // Black turns (7, 1), which leaves white only (6, 7). White can enclose nothing from either
    // empty cell, while black can still play (7, 7), so the turn returns to black and the game
    // continues.
    const auto result = r.PlayMove(7, 0);
    ASSERT_TRUE(result.Played);
    ASSERT_FALSE(result.GameOver);
    EXPECT_EQ(result.Outcomes, std::vector<TOutcome>{TOutcome::Passed});
    EXPECT_EQ(r.ColourToMove(), B);
}

TEST(ReversiRules, FullBoardDrawScoresForBoth) {
    // 32 black and 32 white once black fills the last cell.
    TReversiRules r = Started(B);
    r.SetBoard({"BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW",
                "WWWWWB.W"},
               W);
    // White plays here and turns the black stone at (5, 7): 33 black and 30 white become 32 each.
    const auto result = r.PlayMove(6, 7);
    ASSERT_TRUE(result.Played);
    EXPECT_EQ(result.Flipped.size(), 1u);
    EXPECT_EQ(r.CountStones(B), 32);
    EXPECT_EQ(r.CountStones(W), 32);
    EXPECT_TRUE(result.GameOver);
    EXPECT_EQ(result.Outcomes.front(), TOutcome::BoardFull);
    // 0 stands for no winner. A draw gives both sides a point.
    EXPECT_EQ(result.Winner, 0);
    EXPECT_EQ(r.OwnScore(), 1);
    EXPECT_EQ(r.OpponentScore(), 1);
    EXPECT_FALSE(r.Running());
}

TEST(ReversiRules, WipeOutEndsTheGame) {
    struct TCase {
        uint8_t Own;
        TOutcome Expected;
        int OwnScore, OpponentScore;
    };
    // Black wipes white out: the black window sees its opponent without stones, the white one
    // sees no move left for anybody.
    const TCase cases[] = {{B, TOutcome::OpponentWiped, 1, 0}, {W, TOutcome::NoMoveLeft, 0, 1}};
    for (const TCase& c : cases) {
        TReversiRules r = Started(c.Own);
        r.SetBoard({"........", "........", "........", "...BW...", "........", "........",
                    "........", "........"},
                   B);
        // Encloses the only white stone between (3, 3) and (5, 3).
        const auto result = r.PlayMove(5, 3);
        ASSERT_TRUE(result.Played);
        EXPECT_TRUE(result.GameOver);
        // Only the last outcome is compared, so earlier entries in the list are left open.
        EXPECT_EQ(result.Outcomes.back(), c.Expected);
        EXPECT_EQ(result.Winner, B);
        EXPECT_EQ(r.OwnScore(), c.OwnScore);
        EXPECT_EQ(r.OpponentScore(), c.OpponentScore);
    }
}

TEST(ReversiRules, StartColourAlternates) {
    TReversiRules r = Started(W);
    EXPECT_EQ(r.ColourToMove(), B);
    // Each new game swaps the opening colour and puts the four starting stones back.
    r.NewGame();
    EXPECT_EQ(r.ColourToMove(), W);
    EXPECT_EQ(r.CountStones(B) + r.CountStones(W), 4);
    r.NewGame();
    EXPECT_EQ(r.ColourToMove(), B);
}

TEST(FlipAnimation, EmptyListNeverStarts) {
    TFlipAnimation a;
    // With nothing to turn, Start refuses and leaves the animation inactive, so a caller must
    // check the result before waiting for ticks.
    EXPECT_FALSE(a.Start({}, B));
    EXPECT_FALSE(a.Active());
}

TEST(FlipAnimation, TenStepsOfMasksAndStones) {
    struct TCase {
        uint8_t Placed;
        std::vector<int> Stones;
        std::vector<int> Overlays;
    };
    // The two colours mirror each other in time: reading white's stones and overlays backwards
    // gives black's. The overlay 5 therefore comes on the sixth tick for white and on the fifth
    // for black.
    const TCase cases[] = {
        {W, {10, 10, 10, 10, 10, 10, 6, 7, 8, 9}, {-1, -1, -1, -1, -1, 5, -1, -1, -1, -1}},
        {B, {9, 8, 7, 6, 10, 10, 10, 10, 10, 10}, {-1, -1, -1, -1, 5, -1, -1, -1, -1, -1}},
    };
    for (const TCase& c : cases) {
        TFlipAnimation a;
        ASSERT_TRUE(a.Start({{1, 1}, {2, 2}}, c.Placed));
        std::vector<int> masks, stones, overlays;
        while (a.Active()) {
            const auto f = a.Tick();
            masks.push_back(f.Mask);
            stones.push_back(f.Stone);
            overlays.push_back(f.Overlay);
            // Ends the loop if the animation stays active past its ten ticks.
            ASSERT_LE(masks.size(), 10u);
        }
        // The masks are the same for both colours, rising to 4 and falling back to 0.
        EXPECT_EQ(masks, (std::vector<int>{0, 1, 2, 3, 4, 4, 3, 2, 1, 0}));
        EXPECT_EQ(stones, c.Stones);
        EXPECT_EQ(overlays, c.Overlays);
    }
}

}  // namespace
