// Connect four for two on 7 columns and 6 rows: drops, the row test, a full board, the running
// score. Colours: 1 red, 2 blue; blue begins the first game and the starting colour alternates
// with every new game. Row 0 is the top row.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "games/rules/duel_rules.h"
#include "games/rules/line_scan.h"

class TConnect4Rules : public TDuelRules {
public:
    static constexpr int Columns = 7;
    static constexpr int Rows = 6;
    static constexpr int WinLength = 4;
    static constexpr uint8_t Red = 1;
    static constexpr uint8_t Blue = 2;

    enum class TLanding { Continue, Won, Draw };

    void Reset();
    void InitBoard(uint8_t ownColour);
    void NewGame();

    // The row a stone dropped into the column would land in, or -1 (outside or full).
    int TargetRow(int column) const;
    // Puts a stone of the colour to move into the column; the row, or -1 (nothing changed)
    // when the game does not run or the column is outside or full.
    int Drop(int column);
    // A drop of the opponent: the opponent's colour must be the one to move.
    int OpponentDrop(int column);
    int OwnDrop(int column);
    // After the fall: the win and draw test. The turn passes unless the stone won.
    TLanding Landed(int column, int row);

    uint8_t Cell(int column, int row) const;
    bool BoardFull() const;
    const std::vector<TRun>& WinningRuns() const { return Runs; }

private:
    void ClearBoard();

    std::array<std::array<uint8_t, Rows>, Columns> Board{};  // [column][row]
    std::vector<TRun> Runs;
};

// The fall of one stone: 8 pixels per tick of 15 ms from the top, ending on the target cell.
class TDropAnimation {
public:
    static constexpr int CellPixels = 49;
    static constexpr int StepPixels = 8;
    static constexpr int IntervalMs = 15;

    void Start(int column, int row, uint8_t colour);
    bool Active() const { return IsActive; }
    // One tick; returns the pixel y the stone is drawn at. The animation stops on the tick that
    // draws it on the target.
    int Tick();
    void Finish();
    int PreviousY() const { return PrevY; }
    int Column() const { return Col; }
    int Row() const { return TargetRow; }
    uint8_t Colour() const { return Stone; }

private:
    int Col = 0;
    int TargetRow = 0;
    int Y = 0;
    int PrevY = 0;
    uint8_t Stone = 0;
    bool IsActive = false;
};
