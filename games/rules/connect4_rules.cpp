/*
 * Keeps the connect four board and plays each stone in two steps. Drop stores the stone in the
 * lowest empty cell but leaves the turn as it is; Landed, called once the fall has been shown,
 * looks for a win or a full board and otherwise passes the turn. Between the two calls the board
 * already holds a stone whose result is not yet counted. TDropAnimation works out the pixel
 * positions of that fall and knows nothing of the board.
 */
#include "games/rules/connect4_rules.h"

static_assert(TConnect4Rules::Red == 1 && TConnect4Rules::Blue == 2, "the duel colours");

void TConnect4Rules::ClearBoard() {
    for (auto& column : Board) {
        column.fill(0);
    }
    Runs.clear();
}

void TConnect4Rules::Reset() {
    ClearBoard();
    ResetDuel();
}

void TConnect4Rules::InitBoard(uint8_t ownColour) {
    SetOwnColour(ownColour);
}

void TConnect4Rules::NewGame() {
    NextGame();
    ClearBoard();
}

uint8_t TConnect4Rules::Cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= Columns || row >= Rows) {
        return 0;
    }
    return Board[size_t(column)][size_t(row)];
}

int TConnect4Rules::TargetRow(int column) const {
    if (column < 0 || column >= Columns) {
        return -1;
    }
    // Row 0 is the top, so the search runs from the bottom up: an empty column gives 5.
    for (int row = Rows - 1; row >= 0; --row) {
        if (Board[size_t(column)][size_t(row)] == 0) {
            return row;
        }
    }
    return -1;
}

int TConnect4Rules::Drop(int column) {
    if (!IsRunning || IsOver) {
        return -1;
    }
    const int row = TargetRow(column);
    if (row >= 0) {
        Board[size_t(column)][size_t(row)] = Current;
    }
    return row;
}

int TConnect4Rules::OpponentDrop(int column) {
    return OpponentToMove() ? Drop(column) : -1;
}

int TConnect4Rules::OwnDrop(int column) {
    return OwnToMove() ? Drop(column) : -1;
}

bool TConnect4Rules::BoardFull() const {
    for (const auto& column : Board) {
        for (uint8_t c : column) {
            if (c == 0) {
                return false;
            }
        }
    }
    return true;
}

TConnect4Rules::TLanding TConnect4Rules::Landed(int column, int row) {
    const uint8_t colour = Cell(column, row);
    Runs = RunsThrough(column, row, WinLength, [this](int c, int r) { return Cell(c, r); });
    if (colour != 0 && !Runs.empty()) {
        EndGame();
        CountResult(colour);
        return TLanding::Won;  // the winner keeps the turn
    }
    PassTurn();
    // Tested after the win, so a last stone that completes four wins instead of drawing.
    if (BoardFull()) {
        EndGame();
        return TLanding::Draw;
    }
    return TLanding::Continue;
}

// ---- TDropAnimation ----

void TDropAnimation::Start(int column, int row, uint8_t colour) {
    Col = column;
    TargetRow = row;
    Stone = colour;
    Y = 0;
    PrevY = 0;
    IsActive = true;
}

int TDropAnimation::Tick() {
    const int target = TargetRow * CellPixels;
    if (!IsActive) {
        return target;
    }
    // Cuts off the first step past the target. Row 5 lies at 245: the ticks draw 0, 8 and so on up
    // to 240, then 248 becomes 245 and the fall ends.
    if (target < Y) {
        Y = target;
        IsActive = false;
    }
    const int drawn = Y;
    PrevY = Y;
    Y += StepPixels;
    return drawn;
}

void TDropAnimation::Finish() {
    while (IsActive) {
        Tick();
    }
}
