/*
 * Plays connect four on the bare rules, with no window or network, and checks landings, wins, the
 * draw, turn order and the length of the drop animation. A move takes two calls: Drop returns the
 * row the stone gets, or -1 when it is refused, and Landed is then given that column and row and
 * tells whether the game goes on, is won or is drawn. Columns run from 0 to 6 and rows from 0 at
 * the top to 5 at the bottom, so the first stone in a column gets row 5.
 */
#include <gtest/gtest.h>

#include "games/rules/connect4_rules.h"

namespace {

using TLanding = TConnect4Rules::TLanding;
constexpr uint8_t Red = TConnect4Rules::Red;
constexpr uint8_t Blue = TConnect4Rules::Blue;

TConnect4Rules Started(uint8_t own) {
    TConnect4Rules r;
    r.Reset();
    r.InitBoard(own);
    r.Start();
    return r;
}

// Plays the columns in turn (blue first); returns the landing of the last drop.
TLanding Play(TConnect4Rules& r, const std::vector<int>& columns) {
    TLanding last = TLanding::Continue;
    for (int c : columns) {
        const int row = r.Drop(c);
        // EXPECT and a return by hand, because the ASSERT macros return without a value and do not
        // compile in a function that returns a TLanding.
        EXPECT_GE(row, 0) << "column " << c;
        if (row < 0) {
            return last;
        }
        last = r.Landed(c, row);
    }
    return last;
}

TEST(Connect4Rules, StonesFallToTheLowestFreeCell) {
    TConnect4Rules r = Started(Blue);
    EXPECT_EQ(r.Drop(3), 5);
    r.Landed(3, 5);
    EXPECT_EQ(r.Drop(3), 4);
    r.Landed(3, 4);
    EXPECT_EQ(r.Cell(3, 5), Blue);
    EXPECT_EQ(r.Cell(3, 4), Red);
    EXPECT_EQ(r.TargetRow(3), 3);
    EXPECT_EQ(r.TargetRow(0), 5);
}

TEST(Connect4Rules, FullColumnAndOutsideColumnsTakeNothing) {
    TConnect4Rules r = Started(Blue);
    // Six stones of alternating colour fill the column without four in a row, so the game is still
    // on and the -1 for column 0 below comes from the full column.
    Play(r, {0, 0, 0, 0, 0, 0});
    const uint8_t toMove = r.ColourToMove();
    for (int column : {0, -1, 7, 200}) {
        EXPECT_EQ(r.Drop(column), -1) << column;
        EXPECT_EQ(r.ColourToMove(), toMove);
    }
    EXPECT_EQ(r.Cell(0, 0), Red);  // the top cell keeps its stone
}

TEST(Connect4Rules, FourInARowWins) {
    struct TCase {
        const char* What;
        std::vector<int> Columns;  // blue, red, blue, ...
        TRun Run;
    };
    // Each list ends with the drop that completes the line. In the corner diagonal blue's stones
    // at (0,5), (1,4), (2,3) and (3,2) form the run, and the other stones are the steps they rest
    // on. In the row of five blue holds 0, 1, 3 and 4 before column 2 joins them.
    const TCase cases[] = {
        {"bottom row", {0, 0, 1, 1, 2, 2, 3}, {{0, 5}, {3, 5}}},
        {"column", {6, 5, 6, 5, 6, 5, 6}, {{6, 2}, {6, 5}}},
        // Blue from the bottom-left corner up to the right.
        {"corner diagonal", {0, 1, 1, 2, 2, 3, 2, 3, 3, 6, 3}, {{0, 5}, {3, 2}}},
        // Blue from the bottom-right corner up to the left.
        {"other corner diagonal", {6, 5, 5, 4, 4, 3, 4, 3, 3, 0, 3}, {{3, 2}, {6, 5}}},
        {"row of five marked whole", {0, 0, 1, 1, 3, 3, 4, 4, 2}, {{0, 5}, {4, 5}}},
    };
    for (const TCase& c : cases) {
        TConnect4Rules r = Started(Blue);
        EXPECT_EQ(Play(r, c.Columns), TLanding::Won) << c.What;
        EXPECT_TRUE(r.GameOver()) << c.What;
        EXPECT_EQ(r.ColourToMove(), Blue) << c.What;  // the winner keeps the turn
        EXPECT_EQ(r.OwnScore(), 1) << c.What;
        ASSERT_EQ(r.WinningRuns().size(), 1u) << c.What;
        const TRun got = r.WinningRuns()[0];
        // Either end of the run may be reported first.
        const TRun reversed{c.Run.Last, c.Run.First};
        EXPECT_TRUE(got == c.Run || got == reversed)
            << c.What << ": " << got.First.X << "," << got.First.Y << " - " << got.Last.X << ","
            << got.Last.Y;
        // Column 5 has room in every case, so only the end of the game can refuse this drop.
        EXPECT_EQ(r.Drop(5), -1) << c.What;  // over: no more drops
    }
}

TEST(Connect4Rules, FullBoardWithoutRowIsADraw) {
    TConnect4Rules r = Started(Red);
    // Columns filled in pairs so that no four line up.
    const std::vector<int> order = {0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 2, 3, 2, 3, 2, 3, 3, 2, 3,
                                    2, 3, 2, 4, 5, 4, 5, 4, 5, 5, 4, 5, 4, 5, 4, 6, 6, 6, 6, 6, 6};
    // Columns 0, 2 and 4 get three blue stones under three red ones, columns 1, 3 and 5 the
    // reverse, and column 6 alternates. The 42nd drop fills the board, and every drop before it
    // must leave the game open.
    TLanding last = TLanding::Continue;
    for (size_t i = 0; i < order.size(); ++i) {
        const int row = r.Drop(order[i]);
        ASSERT_GE(row, 0) << i;
        last = r.Landed(order[i], row);
        if (i + 1 < order.size()) {
            ASSERT_EQ(last, TLanding::Continue) << i;
        }
    }
    EXPECT_EQ(last, TLanding::Draw);
    EXPECT_TRUE(r.BoardFull());
    EXPECT_EQ(r.OwnScore() + r.OpponentScore(), 0);
}

TEST(Connect4Rules, OpponentMustBeTheColourToMove) {
    TConnect4Rules r = Started(Red);  // blue, the opponent, begins
    EXPECT_EQ(r.OwnDrop(0), -1);
    EXPECT_EQ(r.OpponentDrop(0), 5);
    r.Landed(0, 5);
    EXPECT_EQ(r.OpponentDrop(1), -1);
    EXPECT_EQ(r.OwnDrop(1), 5);
}

TEST(Connect4Rules, StartColourAlternates) {
    TConnect4Rules r = Started(Red);
    EXPECT_EQ(r.ColourToMove(), Blue);
    r.NewGame();
    EXPECT_EQ(r.ColourToMove(), Red);
    r.NewGame();
    EXPECT_EQ(r.ColourToMove(), Blue);
}

TEST(DropAnimation, TicksUntilTheTargetRow) {
    // The expected counts are six ticks for each row passed plus two: 5 * 6 + 2 = 32 for the
    // bottom row, 2 for the top row.
    const struct {
        int Row;
        int Ticks;
    } cases[] = {{5, 32}, {0, 2}, {3, 20}};
    for (const auto& c : cases) {
        TDropAnimation a;
        a.Start(2, c.Row, Blue);
        int ticks = 0;
        int y = -1;
        while (a.Active()) {
            y = a.Tick();
            ++ticks;
            // Ends the test if the animation never becomes inactive.
            ASSERT_LE(ticks, 100);
        }
        EXPECT_EQ(ticks, c.Ticks) << c.Row;
        EXPECT_EQ(y, c.Row * TDropAnimation::CellPixels) << c.Row;
    }
}

}  // namespace
