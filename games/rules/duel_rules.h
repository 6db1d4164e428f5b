// What reversi and connect four keep besides their board: the own colour, the colour to move,
// running / over and the running score. Colours are 1 and 2; colour 2 begins the first game and
// the starting colour alternates with every new game.
#pragma once

#include <cstdint>

class TDuelRules {
public:
    // Starts the game (after both players are ready).
    void Start() {
        IsRunning = true;
        IsOver = false;
    }
    void EndByLeave() { EndGame(); }

    uint8_t ColourToMove() const { return Current; }
    uint8_t StartColour() const { return Start_; }
    uint8_t OwnColour() const { return Own; }
    uint8_t OpponentColour() const { return uint8_t(Own == 0 ? 0 : 3 - Own); }
    bool Running() const { return IsRunning; }
    bool GameOver() const { return IsOver; }
    int OwnScore() const { return OwnWins; }
    int OpponentScore() const { return OpponentWins; }

protected:
    // Colour 2 to move, no own colour, the score cleared.
    void ResetDuel() {
        Current = 2;
        Start_ = 2;
        Own = 0;
        IsRunning = false;
        IsOver = false;
        OwnWins = 0;
        OpponentWins = 0;
    }
    // Anything but 1 is taken for 2.
    void SetOwnColour(uint8_t colour) { Own = colour == 1 ? 1 : 2; }
    // The start colour switches; the game waits for both players again.
    void NextGame() {
        Start_ = Start_ == 2 ? 1 : 2;
        Current = Start_;
        IsOver = false;
        IsRunning = false;
    }
    void EndGame() {
        IsRunning = false;
        IsOver = true;
    }
    // 0 a draw (a point for both), else the winning colour.
    void CountResult(uint8_t winner) {
        if (winner == 0) {
            ++OwnWins;
            ++OpponentWins;
        } else if (winner == Own) {
            ++OwnWins;
        } else {
            ++OpponentWins;
        }
    }
    bool OwnToMove() const { return Own != 0 && Current == Own; }
    bool OpponentToMove() const { return Own != 0 && Current == OpponentColour(); }
    void PassTurn() { Current = uint8_t(3 - Current); }

    uint8_t Current = 2;
    uint8_t Start_ = 2;
    uint8_t Own = 0;
    bool IsRunning = false;
    bool IsOver = false;
    int OwnWins = 0;
    int OpponentWins = 0;
};
