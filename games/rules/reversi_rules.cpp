/*
 * Plays reversi on a board indexed by x, then y, and steps the pictures of turning stones. Own and
 * opponent moves pass a turn check and meet in PlayMove, which places the stone, flips what it
 * brackets, decides who moves next and counts the result at the end. Legality and flipping share
 * Brackets, so a legal move flips at least one stone. TFlipAnimation works on a list of cells and
 * advances one step per Tick.
 */
#include "games/rules/reversi_rules.h"

namespace {

constexpr int Directions[8][2] = {{-1, 0},  {1, 0}, {0, -1}, {0, 1},
                                  {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};

bool Inside(int x, int y) {
    return x >= 0 && y >= 0 && x < TReversiRules::Size && y < TReversiRules::Size;
}

}  // namespace

// Brackets gets the other colour as 3 - colour, which works only with the values 1 and 2.
static_assert(TReversiRules::White == 1 && TReversiRules::Black == 2, "the duel colours");

void TReversiRules::ClearBoard() {
    for (auto& column : Board) {
        column.fill(0);
    }
}

void TReversiRules::PlaceStartStones() {
    Board[3][3] = White;
    Board[4][4] = White;
    Board[3][4] = Black;
    Board[4][3] = Black;
}

void TReversiRules::Reset() {
    ClearBoard();
    ResetDuel();
}

void TReversiRules::InitBoard(uint8_t ownColour) {
    SetOwnColour(ownColour);
    ClearBoard();
    PlaceStartStones();
}

void TReversiRules::NewGame() {
    NextGame();
    ClearBoard();
    PlaceStartStones();
}

uint8_t TReversiRules::Cell(int x, int y) const {
    return Inside(x, y) ? Board[size_t(x)][size_t(y)] : 0;
}

// Walks from (x, y) over stones of the other colour and reports whether a stone of colour closes
// the line. Off the board Cell gives 0, which ends the walk. On the start board Black at (2, 3)
// going right passes White at (3, 3) and ends at Black (4, 3).
bool TReversiRules::Brackets(int x, int y, int dx, int dy, uint8_t colour, int& endX,
                             int& endY) const {
    const uint8_t other = uint8_t(3 - colour);
    endX = x + dx;
    endY = y + dy;
    if (Cell(endX, endY) != other) {
        return false;
    }
    while (Cell(endX, endY) == other) {
        endX += dx;
        endY += dy;
    }
    return Cell(endX, endY) == colour;
}

bool TReversiRules::IsLegalMove(int x, int y, uint8_t colour) const {
    if (!Inside(x, y) || Cell(x, y) != 0 || (colour != White && colour != Black)) {
        return false;
    }
    int cx = 0;
    int cy = 0;
    for (const auto& d : Directions) {
        if (Brackets(x, y, d[0], d[1], colour, cx, cy)) {
            return true;
        }
    }
    return false;
}

std::vector<TCellPos> TReversiRules::LegalMoves(uint8_t colour) const {
    std::vector<TCellPos> cells;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (IsLegalMove(x, y, colour)) {
                cells.push_back({x, y});
            }
        }
    }
    return cells;
}

int TReversiRules::CountLegalMoves(uint8_t colour) const {
    return int(LegalMoves(colour).size());
}

int TReversiRules::CountStones(uint8_t colour) const {
    int n = 0;
    for (const auto& column : Board) {
        for (uint8_t c : column) {
            n += c == colour;
        }
    }
    return n;
}

std::vector<TCellPos> TReversiRules::Flip(int x, int y, uint8_t colour) {
    std::vector<TCellPos> flipped;
    int cx = 0;
    int cy = 0;
    for (const auto& d : Directions) {
        if (!Brackets(x, y, d[0], d[1], colour, cx, cy)) {
            continue;
        }
        // Stops before the closing stone at (cx, cy); the new stone at (x, y) is not in the list
        // either.
        for (int tx = x + d[0], ty = y + d[1]; tx != cx || ty != cy; tx += d[0], ty += d[1]) {
            Board[size_t(tx)][size_t(ty)] = colour;
            flipped.push_back({tx, ty});
        }
    }
    return flipped;
}

TReversiRules::TMoveResult TReversiRules::PlayMove(int x, int y) {
    TMoveResult r;
    // Kept because PassTurn changes Current before the flip and the result need the mover.
    const uint8_t mover = Current;
    if (!IsRunning || IsOver || !IsLegalMove(x, y, mover)) {
        return r;
    }
    r.Played = true;
    r.Mover = mover;
    Board[size_t(x)][size_t(y)] = mover;
    PassTurn();
    r.Flipped = Flip(x, y, mover);
    const int black = CountStones(Black);
    const int white = CountStones(White);
    bool over = false;
    if (black + white == Size * Size) {
        r.Outcomes.push_back(TOutcome::BoardFull);
        over = true;
    }
    int moves = CountLegalMoves(Current);
    const int opponentStones = OpponentColour() == Black ? black : white;
    if (moves == 0 && opponentStones == 0) {
        r.Outcomes.push_back(TOutcome::OpponentWiped);
        over = true;
    }
    // The side to reply is stuck: the turn goes back to the mover, and if he has no move either,
    // the game ends.
    if (!over && moves == 0) {
        PassTurn();
        moves = CountLegalMoves(Current);
        if (moves > 0) {
            r.Outcomes.push_back(TOutcome::Passed);
        } else {
            r.Outcomes.push_back(TOutcome::NoMoveLeft);
            over = true;
        }
    }
    if (r.Outcomes.empty()) {
        r.Outcomes.push_back(TOutcome::Continue);
    }
    if (over) {
        EndGame();
        r.GameOver = true;
        // The stone count decides, however the game ended; equal counts give 0, a draw.
        r.Winner = black > white ? Black : white > black ? White : 0;
        CountResult(r.Winner);
    }
    return r;
}

TReversiRules::TMoveResult TReversiRules::OpponentMove(int x, int y) {
    if (!OpponentToMove()) {
        return {};
    }
    return PlayMove(x, y);
}

TReversiRules::TMoveResult TReversiRules::OwnMove(int x, int y) {
    if (!OwnToMove()) {
        return {};
    }
    return PlayMove(x, y);
}

// Each row needs at least Size characters; rows run by y while Board is indexed by x first. The
// running state is left as it was.
void TReversiRules::SetBoard(const std::array<const char*, Size>& rows, uint8_t toMove) {
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const char c = rows[size_t(y)][x];
            Board[size_t(x)][size_t(y)] = c == 'W' ? White : c == 'B' ? Black : 0;
        }
    }
    Current = toMove;
}

// ---- TFlipAnimation ----

bool TFlipAnimation::Start(const std::vector<TCellPos>& cells, uint8_t placedColour) {
    List = cells;
    IsActive = !List.empty();
    // Black runs the steps from the last one down to 0, another colour from 0 up.
    Direction = placedColour == TReversiRules::Black ? 1 : 0;
    Mask = 0;
    Step = Direction == 0 ? 0 : Steps - 1;
    LastFrame = TFrame{Step, 0, 10, -1};
    return IsActive;
}

TFlipAnimation::TFrame TFlipAnimation::Tick() {
    TFrame f;
    if (!IsActive || Step < 0 || Step >= Steps) {
        IsActive = false;
        return f;
    }
    f.Mask = Mask;
    f.Step = Step;
    f.Stone = Step < 6 ? 10 : Step;
    f.Overlay = Step == 5 ? 5 : -1;  // both pictures at the middle step
    // The frame took Mask before it changes here, so going up, steps 0 to 6 show 0, 1, 2, 3, 4, 4,
    // 3. The other branch runs downwards and holds the mask at step 5 instead of 4.
    if (Direction == 0) {
        if (Step < 4) {
            ++Mask;
        } else if (Step > 4) {
            --Mask;
        }
        ++Step;
    } else {
        if (Step > 5) {
            ++Mask;
        } else if (Step < 5) {
            --Mask;
        }
        --Step;
    }
    // The last frame is still returned, with IsActive already off.
    if (Step < 0 || Step >= Steps) {
        IsActive = false;
    }
    LastFrame = f;
    return f;
}

void TFlipAnimation::Finish() {
    while (IsActive) {
        Tick();
    }
}
