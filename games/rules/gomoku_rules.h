// Gomoku for two to four players on a square field: the player list with readiness, the turn
// order, moves, the row test and players leaving. Every window applies every move with these
// rules, so the windows of one game stay equal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "games/rules/line_scan.h"

class TGomokuRules {
public:
    static constexpr int MaxPlayers = 4;
    static constexpr int MinFieldSize = 10;
    static constexpr int MaxFieldSize = 30;
    static constexpr int MinWinLength = 4;
    static constexpr int MaxWinLength = 7;

    struct TPlayer {
        uint8_t Id = 0;
        std::string Login;   // as it travels, 8-bit text
        uint8_t Number = 0;  // symbol and place in the turn order, 1..4
        bool Ready = false;
    };

    enum class TMove {
        Rejected,   // nothing changed
        Played,     // the turn passed on
        Won,        // a row of the win length; the game is over
        Stalemate,  // the field is full; the game is over
    };

    enum class TRemoval {
        None,          // not a player (or no game)
        FounderEnded,  // the founder left before the start: the game is over
        Removed,       // the player is gone; the game goes on or waits
        GameEnded,     // fewer than two players are left: the game is over
    };

    // Field size and win length must be valid (see ValidSettings).
    static bool ValidSettings(int fieldSize, int winLength);
    static bool ValidFieldSize(int fieldSize);

    // Empties the player list; the settings stay.
    void Reset();
    // Appends a player whose number is its position; false when four are listed or id is 0.
    bool AddPlayer(uint8_t id, const std::string& login);
    // False (and no change) for invalid settings; clears the field.
    bool Configure(int fieldSize, int winLength);
    // Before the start: counts the first not yet ready position holding id. True when counted.
    bool SetPlayerReady(uint8_t id);
    // Before the start: nobody is ready (the founder's start lists who is).
    void ClearReadiness();
    // Clears the field, drops the players that are not ready and gives the turn to the lowest
    // number left. False (nothing started) with fewer than two ready players.
    bool StartGame();
    // A move of player number p at (x, y).
    TMove Turn(int x, int y, int p);
    // A remote move: also checks that the sender holds number p.
    TMove RemoteTurn(uint8_t senderId, int x, int y, int p);
    TRemoval RemovePlayer(uint8_t id);

    int FieldSize() const { return Size; }
    int WinLength() const { return Win; }
    int CurrentTurn() const { return Current; }
    bool Running() const { return IsRunning; }
    bool GameOver() const { return IsOver; }
    int ReadyCount() const { return Readies; }
    int PlayerCount() const { return int(Players.size()); }
    const std::vector<TPlayer>& PlayerList() const { return Players; }
    // Position (0-based) of the player holding id, or -1.
    int PositionOf(uint8_t id) const;
    // Number of the player holding id, or 0.
    int NumberOf(uint8_t id) const;
    // Session id of the founder (position 1), 0 without players.
    uint8_t FounderId() const { return Players.empty() ? 0 : Players.front().Id; }
    int Cell(int x, int y) const;
    bool FieldFull() const;
    // The winning rows of the last winning move (empty otherwise).
    const std::vector<TRun>& WinningRuns() const { return Runs; }
    // Session ids of every player except own, in list order.
    std::vector<uint8_t> OthersThan(uint8_t own) const;

private:
    void ClearField();
    void PassTurn();
    bool HoldsNumber(int n) const;

    std::vector<TPlayer> Players;
    std::array<std::array<uint8_t, MaxFieldSize>, MaxFieldSize> Cells{};
    std::vector<TRun> Runs;
    int Size = 20;
    int Win = 5;
    int Current = 1;
    int Readies = 0;
    bool IsRunning = false;
    bool IsOver = false;
};
