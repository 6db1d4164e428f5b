/*
 * Drives TGomokuRules through its public calls and checks the result of each step. A game is
 * configured, gets its players, collects their readiness and is started; after that moves go in by
 * player number until somebody wins, the field is full or too few players remain. Players have an
 * id, used for joining, readiness and leaving, and a separate number, used for turns, which
 * survives the departure of others. Each test builds its own game, so none depends on another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "games/rules/gomoku_rules.h"

namespace {

using TMove = TGomokuRules::TMove;
using TRemoval = TGomokuRules::TRemoval;

// A running game of the given players (ids 10, 20, ...), everyone ready.
TGomokuRules Running(int players, int size = 15, int win = 5) {
    TGomokuRules g;
    // EXPECT is needed here because the fatal ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(g.Configure(size, win));
    for (int i = 0; i < players; ++i) {
        // Ids are ten times the number, so a call that mixes up id and number cannot pass by
        // chance.
        g.AddPlayer(uint8_t(10 * (i + 1)), "p" + std::to_string(i + 1));
        g.SetPlayerReady(uint8_t(10 * (i + 1)));
    }
    EXPECT_TRUE(g.StartGame());
    return g;
}

// Diagonal neighbours count, and so does the cell itself.
bool Adjacent(TCellPos a, TCellPos b) {
    return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

struct TLineCase {
    int Win;
    int Size;
    int Dx, Dy;     // direction of the row
    int X0, Y0;     // its first cell
    int LastIndex;  // which cell of the row is played last
};

// Runs once for each entry of LineCases: nine placements for four win lengths and two field sizes,
// 72 games.
class GomokuWin : public ::testing::TestWithParam<TLineCase> {};

// Player 1 builds the row, player 2 plays cells that never touch each other.
TEST_P(GomokuWin, RowOfWinLengthWinsOnTheLastStone) {
    const TLineCase c = GetParam();
    TGomokuRules g = Running(2, c.Size, c.Win);
    std::vector<TCellPos> row;
    for (int i = 0; i < c.Win; ++i) {
        row.push_back({c.X0 + i * c.Dx, c.Y0 + i * c.Dy});
    }
    // Moves the cell at LastIndex to the end and keeps the order of the others. With LastIndex 2
    // in a row of five the cells are played as 0, 1, 3, 4, 2.
    std::rotate(row.begin() + c.LastIndex, row.begin() + c.LastIndex + 1, row.end());
    std::vector<TCellPos> other;
    // Takes the first cell, row by row from the top left, that is free, not needed by player 1 and
    // not next to an earlier pick. Isolated stones can neither block the row nor form one of their
    // own.
    auto nextOther = [&]() {
        for (int y = 0; y < c.Size; ++y) {
            for (int x = 0; x < c.Size; ++x) {
                const TCellPos p{x, y};
                const bool onRow = std::find(row.begin(), row.end(), p) != row.end();
                const bool touches = std::any_of(other.begin(), other.end(),
                                                 [&](TCellPos q) { return Adjacent(p, q); });
                if (!onRow && !touches && g.Cell(x, y) == 0) {
                    other.push_back(p);
                    return p;
                }
            }
        }
        // Reached only when the whole field was searched in vain. The failure is recorded, and the
        // returned position merely lets the lambda finish.
        ADD_FAILURE() << "no cell left for player 2";
        return TCellPos{};
    };
    // Leaves out the last cell. Both sides have then placed Win - 1 stones and player 1 is to
    // move.
    for (size_t i = 0; i + 1 < row.size(); ++i) {
        ASSERT_EQ(g.Turn(row[i].X, row[i].Y, 1), TMove::Played) << i;
        const TCellPos o = nextOther();
        ASSERT_EQ(g.Turn(o.X, o.Y, 2), TMove::Played) << i;
    }
    EXPECT_EQ(g.Turn(row.back().X, row.back().Y, 1), TMove::Won);
    EXPECT_TRUE(g.GameOver());
    EXPECT_FALSE(g.Running());
    ASSERT_EQ(g.WinningRuns().size(), 1u);
    const TRun run = g.WinningRuns()[0];
    const TCellPos first{c.X0, c.Y0};
    const TCellPos last{c.X0 + (c.Win - 1) * c.Dx, c.Y0 + (c.Win - 1) * c.Dy};
    // The ends may come in either order, so the test does not depend on the direction in which the
    // rules scan.
    EXPECT_TRUE((run.First == first && run.Last == last) ||
                (run.First == last && run.Last == first));
    // Nothing more is accepted after the end.
    const TCellPos o = nextOther();
    // The cell is free and inside the field, so only the finished game can be the reason for the
    // rejection.
    EXPECT_EQ(g.Turn(o.X, o.Y, 2), TMove::Rejected);
}

std::vector<TLineCase> LineCases() {
    std::vector<TLineCase> cases;
    for (int win = 4; win <= 7; ++win) {
        for (int size : {10, 30}) {
            const int e = size - win;                                   // last start that fits
            cases.push_back({win, size, 1, 0, 0, 0, win - 1});          // row at the top edge
            cases.push_back({win, size, 1, 0, e, size - 1, 0});         // row at the bottom right
            cases.push_back({win, size, 0, 1, 0, 0, win / 2});          // column at the left edge
            cases.push_back({win, size, 0, 1, size - 1, e, win - 1});   // column at the right edge
            cases.push_back({win, size, 1, 1, 0, 0, win - 1});          // diagonal from a corner
            cases.push_back({win, size, 1, 1, e, e, 0});                // diagonal into a corner
            cases.push_back({win, size, 1, -1, 0, size - 1, win / 2});  // other diagonal, corner
            // For size 10 and win 4 this starts at (6, 3) and climbs to (9, 0).
            cases.push_back({win, size, 1, -1, e, win - 1, win - 1});   // other diagonal, top edge
            // The tightest case is win 7 on size 10: from (2, 3) the row ends at (8, 9), on the
            // last line of the field.
            cases.push_back({win, size, 1, 1, 2, 3, 1});                // inside the field
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, GomokuWin, ::testing::ValuesIn(LineCases()));

TEST(GomokuRules, LongerRowWinsAndIsMarkedWhole) {
    TGomokuRules g = Running(2, 15, 5);
    // Player 1: x 0..2 and 4..5 on row 0, then the gap at x 3 makes a row of six.
    const int ones[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(g.Turn(ones[i], 0, 1), TMove::Played);
        // Every second cell, so player 2 never has two stones side by side.
        ASSERT_EQ(g.Turn(2 * i, 5, 2), TMove::Played);
    }
    EXPECT_EQ(g.Turn(3, 0, 1), TMove::Won);
    ASSERT_EQ(g.WinningRuns().size(), 1u);
    // The run spans all six stones although five were enough.
    EXPECT_EQ(g.WinningRuns()[0], (TRun{{0, 0}, {5, 0}}));
}

TEST(GomokuRules, FourOfFiveIsNoWin) {
    TGomokuRules g = Running(2, 10, 5);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(g.Turn(i, 0, 1), TMove::Played);
        ASSERT_EQ(g.Turn(2 * i, 5, 2), TMove::Played);
    }
    EXPECT_FALSE(g.GameOver());
    EXPECT_TRUE(g.Running());
}

TEST(GomokuRules, FullFieldWithoutRowIsStalemate) {
    TGomokuRules g = Running(2, 10, 4);
    // A colouring whose longest run is two: player 1 on one colour, player 2 on the other.
    std::vector<TCellPos> cells[2];
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Equals (x / 2 + y) % 2: pairs along a row, alternating down each column. Row 0 gives
            // 0, 0, 1, 1, 0, 0 and row 1 gives 1, 1, 0, 0, 1, 1. Diagonals also reach two at most,
            // below the win length of 4.
            cells[((x + 2 * y) / 2) % 2].push_back({x, y});
        }
    }
    // Turns alternate strictly, so each player needs exactly 50 cells.
    ASSERT_EQ(cells[0].size(), cells[1].size());
    for (size_t i = 0; i < cells[0].size(); ++i) {
        for (int p = 0; p < 2; ++p) {
            // Only the hundredth stone, player 2's last, fills the field.
            const TMove expected =
                (i + 1 == cells[0].size() && p == 1) ? TMove::Stalemate : TMove::Played;
            ASSERT_EQ(g.Turn(cells[p][i].X, cells[p][i].Y, p + 1), expected) << i << " " << p;
        }
    }
    EXPECT_TRUE(g.GameOver());
    EXPECT_TRUE(g.FieldFull());
}

TEST(GomokuRules, MovesThatAreRejected) {
    struct TCase {
        const char* What;
        int X, Y, P;
    };
    const TCase cases[] = {
        {"out of turn", 1, 1, 2},       {"unknown number", 1, 1, 4}, {"x past the field", 15, 0, 1},
        {"y past the field", 0, 15, 1}, {"negative", -1, 0, 1},      {"occupied", 0, 0, 1},
    };
    for (const TCase& c : cases) {
        // One full round brings the turn back to player 1 and occupies (0, 0), so each case breaks
        // a single rule. On a field of 15 the highest coordinate is 14.
        TGomokuRules g = Running(3, 15, 5);
        ASSERT_EQ(g.Turn(0, 0, 1), TMove::Played);
        ASSERT_EQ(g.Turn(1, 0, 2), TMove::Played);
        ASSERT_EQ(g.Turn(2, 0, 3), TMove::Played);
        EXPECT_EQ(g.Turn(c.X, c.Y, c.P), TMove::Rejected) << c.What;
        EXPECT_EQ(g.CurrentTurn(), 1) << c.What;
    }
}

TEST(GomokuRules, RemoteMoveNeedsTheSenderToHoldTheNumber) {
    TGomokuRules g = Running(3);
    EXPECT_EQ(g.RemoteTurn(20, 0, 0, 1), TMove::Rejected);  // player 2 claims player 1's move
    EXPECT_EQ(g.RemoteTurn(99, 0, 0, 1), TMove::Rejected);  // no player
    // The two refused attempts must have left the cell free and the turn with player 1, otherwise
    // this would fail.
    EXPECT_EQ(g.RemoteTurn(10, 0, 0, 1), TMove::Played);
    EXPECT_EQ(g.RemoteTurn(20, 1, 0, 2), TMove::Played);
}

TEST(GomokuRules, TurnOrderWhenAPlayerLeaves) {
    struct TCase {
        const char* What;
        int Players;
        int MovesBefore;  // moves played before the leave
        // An id, not a number: 20 is player 2.
        uint8_t Leaving;
        std::vector<int> Order;  // turn numbers that follow
    };
    const TCase cases[] = {
        {"2 leaves while 1 moves", 3, 0, 20, {1, 3, 1, 3}},
        {"2 leaves on its turn", 3, 1, 20, {3, 1, 3, 1}},
        {"last leaves on its turn", 3, 2, 30, {1, 2, 1, 2}},
        {"founder leaves on its turn", 3, 3, 10, {2, 3, 2, 3}},
        {"of four, 4 leaves on its turn", 4, 3, 40, {1, 2, 3, 1}},
        {"of four, 3 leaves", 4, 0, 30, {1, 2, 4, 1}},
    };
    for (const TCase& c : cases) {
        TGomokuRules g = Running(c.Players);
        // Keeps counting through both loops. Row 0 gets at most three stones and row 2 at most
        // four, so no five in a row can end the game early.
        int x = 0;
        for (int i = 0; i < c.MovesBefore; ++i) {
            ASSERT_EQ(g.Turn(x++, 0, g.CurrentTurn()), TMove::Played) << c.What;
        }
        // At least two players remain in each case, so the game goes on. When player 2 leaves on
        // its own turn, the turn passes to 3 and then back to 1.
        EXPECT_EQ(g.RemovePlayer(c.Leaving), TRemoval::Removed) << c.What;
        EXPECT_TRUE(g.Running()) << c.What;
        std::vector<int> seen;
        for (size_t i = 0; i < c.Order.size(); ++i) {
            seen.push_back(g.CurrentTurn());
            ASSERT_EQ(g.Turn(x++, 2, g.CurrentTurn()), TMove::Played) << c.What;
        }
        EXPECT_EQ(seen, c.Order) << c.What;
    }
}

TEST(GomokuRules, GameEndsBelowTwoPlayers) {
    TGomokuRules g = Running(2);
    EXPECT_EQ(g.RemovePlayer(20), TRemoval::GameEnded);
    EXPECT_TRUE(g.GameOver());
    EXPECT_EQ(g.Turn(0, 0, 1), TMove::Rejected);
}

TEST(GomokuRules, FounderLeavingBeforeTheStartEndsIt) {
    TGomokuRules g;
    g.Configure(20, 5);
    g.AddPlayer(10, "founder");
    g.AddPlayer(20, "me");
    g.SetPlayerReady(10);
    EXPECT_EQ(g.RemovePlayer(10), TRemoval::FounderEnded);
    EXPECT_TRUE(g.GameOver());
    // The founder is still listed after ending the game this way, and an id that was never added
    // changes nothing.
    EXPECT_EQ(g.PlayerCount(), 2);
    EXPECT_EQ(g.RemovePlayer(77), TRemoval::None);
}

TEST(GomokuRules, ReadinessCountsEachPlayerOnce) {
    TGomokuRules g;
    g.Configure(20, 5);
    g.AddPlayer(10, "a");
    g.AddPlayer(20, "b");
    g.AddPlayer(30, "c");
    EXPECT_TRUE(g.SetPlayerReady(10));
    EXPECT_FALSE(g.SetPlayerReady(10));
    EXPECT_FALSE(g.SetPlayerReady(99));
    EXPECT_EQ(g.ReadyCount(), 1);
    // The refused start must not drop the players who are not ready yet, since player 30 still
    // reports ready below.
    EXPECT_FALSE(g.StartGame());  // one ready player cannot start
    EXPECT_TRUE(g.SetPlayerReady(30));
    EXPECT_TRUE(g.StartGame());
    // The player that never answered is dropped; numbers stay.
    ASSERT_EQ(g.PlayerCount(), 2);
    EXPECT_EQ(g.NumberOf(30), 3);
    EXPECT_EQ(g.NumberOf(20), 0);
    EXPECT_FALSE(g.SetPlayerReady(30));  // ignored while running
}

TEST(GomokuRules, RefusalBeforeTheStartKeepsNumbers) {
    TGomokuRules g;
    g.Configure(20, 5);
    g.AddPlayer(10, "a");
    g.AddPlayer(20, "b");
    g.AddPlayer(30, "c");
    g.AddPlayer(40, "d");
    // Four players are the limit.
    EXPECT_FALSE(g.AddPlayer(50, "e"));
    g.SetPlayerReady(10);
    EXPECT_EQ(g.RemovePlayer(20), TRemoval::Removed);
    // The position is a zero-based index and closes the gap, from 2 to 1; the number stays 3.
    EXPECT_EQ(g.PositionOf(30), 1);
    EXPECT_EQ(g.NumberOf(30), 3);
    EXPECT_EQ(g.NumberOf(40), 4);
    EXPECT_FALSE(g.GameOver());
}

TEST(GomokuRules, NextGameAfterTheFounderLeftStartsWithTheLowestNumber) {
    // Founder (number 1) leaves during a game; player 2 wins it on a 4-row.
    TGomokuRules h = Running(3, 10, 4);
    // While a game runs, the founder leaves like any other player. It was number 1's turn, so play
    // continues with 2.
    ASSERT_EQ(h.RemovePlayer(10), TRemoval::Removed);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(h.Turn(i, 0, 2), TMove::Played);
        ASSERT_EQ(h.Turn(i, 5, 3), TMove::Played);
    }
    ASSERT_EQ(h.Turn(3, 0, 2), TMove::Won);
    // Readiness is ignored during a running game, so both report it again only after the win.
    for (uint8_t id : {20, 30}) {
        h.SetPlayerReady(id);
    }
    ASSERT_TRUE(h.StartGame());
    EXPECT_EQ(h.CurrentTurn(), 2);
    // Player 2 held this cell in the previous game, so the move succeeds only on a cleared field.
    EXPECT_EQ(h.Turn(0, 0, 2), TMove::Played);
}

TEST(GomokuRules, SettingsOutsideTheListsAreRefused) {
    const struct {
        int Size, Win;
        bool Ok;
    } cases[] = {{10, 4, true},  {30, 7, true},  {25, 5, true},  {5, 5, false}, {12, 5, false},
                 {35, 5, false}, {20, 3, false}, {20, 8, false}, {0, 0, false}};
    // Sizes are picked from a list, not a range: 12 lies between the accepted 10 and 30 and is
    // still refused. Configure must give the same verdict as ValidSettings.
    for (const auto& c : cases) {
        EXPECT_EQ(TGomokuRules::ValidSettings(c.Size, c.Win), c.Ok) << c.Size << " " << c.Win;
        TGomokuRules g;
        EXPECT_EQ(g.Configure(c.Size, c.Win), c.Ok);
    }
}

}  // namespace
