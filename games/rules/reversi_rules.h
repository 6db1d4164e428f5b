// Reversi for two on an 8 x 8 board: legal moves, turning stones, passes, the end of a game and
// the running score. Colours: 1 white, 2 black; black begins the first game and the starting
// colour alternates with every new game.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "games/rules/duel_rules.h"
#include "games/rules/line_scan.h"

class TReversiRules : public TDuelRules {
public:
    static constexpr int Size = 8;
    static constexpr uint8_t White = 1;
    static constexpr uint8_t Black = 2;

    // What a move led to, in the order the window reports it.
    enum class TOutcome {
        Continue,       // the other side moves
        Passed,         // the other side had no move: the mover moves again
        BoardFull,      // "Game over"
        OpponentWiped,  // the local player's opponent has no stones left
        NoMoveLeft,     // neither side can move
    };

    struct TMoveResult {
        bool Played = false;
        uint8_t Mover = 0;              // colour of the stone placed
        std::vector<TCellPos> Flipped;  // in the order they were turned
        std::vector<TOutcome> Outcomes;
        bool GameOver = false;
        // Set when the game ended: 0 a draw, else the winning colour.
        uint8_t Winner = 0;
    };

    // Clears the board and the score; black to move; no players' colours.
    void Reset();
    // The own colour (1 or 2) of this window; the start stones are placed.
    void InitBoard(uint8_t ownColour);
    // A new game: the start colour switches and the start stones are placed.
    void NewGame();
    void Stop() { IsRunning = false; }

    bool IsLegalMove(int x, int y, uint8_t colour) const;
    int CountLegalMoves(uint8_t colour) const;
    std::vector<TCellPos> LegalMoves(uint8_t colour) const;
    int CountStones(uint8_t colour) const;

    // Plays a stone of the colour to move at (x, y). Only a legal move of a running game is
    // played; anything else returns Played false and changes nothing.
    TMoveResult PlayMove(int x, int y);
    // A move of the opponent: also needs the opponent's colour to be the one to move.
    TMoveResult OpponentMove(int x, int y);
    // A move of the own side.
    TMoveResult OwnMove(int x, int y);

    uint8_t Cell(int x, int y) const;

    // Test set-up: the board as rows of '.', 'W' and 'B', top row first.
    void SetBoard(const std::array<const char*, Size>& rows, uint8_t toMove);

private:
    void PlaceStartStones();
    void ClearBoard();
    std::vector<TCellPos> Flip(int x, int y, uint8_t colour);
    // Whether a line of the other colour from (x, y) along (dx, dy) is closed by the colour;
    // (endX, endY) is the cell past that line.
    bool Brackets(int x, int y, int dx, int dy, uint8_t colour, int& endX, int& endY) const;

    std::array<std::array<uint8_t, Size>, Size> Board{};  // [x][y]
};

// The ten-step flip animation: the turned stones shrink and grow back in the new colour.
// A step gives the mask picture (0 full .. 4 smallest) and the stone picture index
// (10 black, 5..9 white from small to full). An empty list never starts.
class TFlipAnimation {
public:
    static constexpr int Steps = 10;
    static constexpr int IntervalMs = 50;

    struct TFrame {
        int Step = 0;
        int Mask = 0;
        int Stone = 0;
        int Overlay = -1;  // a second stone picture drawn over the first, -1 none
    };

    // placedColour 1 white (steps 0..9) or 2 black (steps 9..0). False when nothing turned.
    bool Start(const std::vector<TCellPos>& cells, uint8_t placedColour);
    bool Active() const { return IsActive; }
    // One tick: the frame to draw on every listed cell; the animation stops after the tenth.
    TFrame Tick();
    // Runs the remaining ticks at once.
    void Finish();
    const std::vector<TCellPos>& Cells() const { return List; }
    // The frame of the last tick (the first frame before it).
    TFrame Last() const { return LastFrame; }

private:
    std::vector<TCellPos> List;
    TFrame LastFrame;
    int Step = 0;
    int Mask = 0;
    int Direction = 0;
    bool IsActive = false;
};
