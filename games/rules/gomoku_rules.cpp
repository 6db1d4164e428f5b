/*
 * Keeps one gomoku game from the player list to its end. Players are added, the field is
 * configured and readiness counted; StartGame then drops whoever is not ready, and Turn accepts
 * moves until a row, a full field or too few players end the game. IsRunning and IsOver gate these
 * steps. A player's number is fixed when he is added and marks his cells, while his position in
 * the list can shift as others leave.
 */
#include "games/rules/gomoku_rules.h"

#include <algorithm>

bool TGomokuRules::ValidFieldSize(int fieldSize) {
    return fieldSize >= MinFieldSize && fieldSize <= MaxFieldSize && fieldSize % 5 == 0;
}

bool TGomokuRules::ValidSettings(int fieldSize, int winLength) {
    return ValidFieldSize(fieldSize) && winLength >= MinWinLength && winLength <= MaxWinLength;
}

void TGomokuRules::Reset() {
    Players.clear();
    Readies = 0;
    Current = 1;
    IsRunning = false;
    IsOver = false;
    Runs.clear();
}

bool TGomokuRules::AddPlayer(uint8_t id, const std::string& login) {
    if (id == 0 || Players.size() >= MaxPlayers) {
        return false;
    }
    TPlayer p;
    p.Id = id;
    p.Login = login;
    p.Number = uint8_t(Players.size() + 1);
    Players.push_back(std::move(p));
    return true;
}

bool TGomokuRules::Configure(int fieldSize, int winLength) {
    if (!ValidSettings(fieldSize, winLength)) {
        return false;
    }
    Size = fieldSize;
    Win = winLength;
    ClearField();
    return true;
}

void TGomokuRules::ClearField() {
    for (auto& column : Cells) {
        column.fill(0);
    }
    Runs.clear();
}

int TGomokuRules::PositionOf(uint8_t id) const {
    for (size_t i = 0; i < Players.size(); ++i) {
        if (Players[i].Id == id) {
            return int(i);
        }
    }
    return -1;
}

int TGomokuRules::NumberOf(uint8_t id) const {
    const int k = PositionOf(id);
    return k < 0 ? 0 : Players[size_t(k)].Number;
}

bool TGomokuRules::SetPlayerReady(uint8_t id) {
    if (IsRunning || id == 0) {
        return false;
    }
    for (TPlayer& p : Players) {
        if (p.Id == id) {
            if (p.Ready) {
                return false;  // a player is counted once
            }
            p.Ready = true;
            ++Readies;
            return true;
        }
    }
    return false;
}

void TGomokuRules::ClearReadiness() {
    if (IsRunning) {
        return;
    }
    for (TPlayer& p : Players) {
        p.Ready = false;
    }
    Readies = 0;
}

bool TGomokuRules::HoldsNumber(int n) const {
    return std::any_of(Players.begin(), Players.end(),
                       [n](const TPlayer& p) { return p.Number == n; });
}

// Walks 1, 2, 3, 4, 1 until a listed number comes up: with players 1, 3 and 4 the turn goes from 1
// past 2 to 3. An empty list has to return early, since the loop would not end without a holder.
void TGomokuRules::PassTurn() {
    if (Players.empty()) {
        return;
    }
    do {
        Current = Current % MaxPlayers + 1;
    } while (!HoldsNumber(Current));
}

bool TGomokuRules::StartGame() {
    if (Readies < 2) {
        return false;
    }
    ClearField();
    Players.erase(
        std::remove_if(Players.begin(), Players.end(), [](const TPlayer& p) { return !p.Ready; }),
        Players.end());
    Readies = int(Players.size());
    Current = 1;
    if (!HoldsNumber(Current)) {
        PassTurn();  // player 1 has left an earlier game: the next number begins
    }
    IsRunning = true;
    IsOver = false;
    return true;
}

// Gives 0 outside the field in use, which stops the run scan at the edge.
int TGomokuRules::Cell(int x, int y) const {
    if (x < 0 || y < 0 || x >= Size || y >= Size) {
        return 0;
    }
    return Cells[size_t(x)][size_t(y)];
}

bool TGomokuRules::FieldFull() const {
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            if (Cells[size_t(x)][size_t(y)] == 0) {
                return false;
            }
        }
    }
    return true;
}

TGomokuRules::TMove TGomokuRules::Turn(int x, int y, int p) {
    if (!IsRunning || IsOver || p != Current || Players.size() < 2 || x < 0 || y < 0 || x >= Size ||
        y >= Size || Cells[size_t(x)][size_t(y)] != 0) {
        return TMove::Rejected;
    }
    Cells[size_t(x)][size_t(y)] = uint8_t(p);
    // The turn moves on before the row test, so after a winning move Current already names the
    // next player; the mark p is what tells the winner.
    PassTurn();
    Runs = RunsThrough(x, y, Win, [this](int cx, int cy) { return Cell(cx, cy); });
    if (!Runs.empty()) {
        IsOver = true;
        IsRunning = false;
        return TMove::Won;
    }
    // Tested after the rows, so a last stone that completes a row counts as a win and not as a
    // stalemate.
    if (FieldFull()) {
        IsOver = true;
        IsRunning = false;
        return TMove::Stalemate;
    }
    return TMove::Played;
}

TGomokuRules::TMove TGomokuRules::RemoteTurn(uint8_t senderId, int x, int y, int p) {
    // NumberOf gives 0 for an unknown sender; a p of 0 would match it here, but Turn rejects that
    // because Current is 1 to 4.
    if (senderId == 0 || NumberOf(senderId) != p) {
        return TMove::Rejected;
    }
    return Turn(x, y, p);
}

TGomokuRules::TRemoval TGomokuRules::RemovePlayer(uint8_t id) {
    if (id == 0) {
        return TRemoval::None;
    }
    const int k = PositionOf(id);
    if (k < 0) {
        return TRemoval::None;
    }
    // The list stays untouched in this case, so the founder can still be looked up afterwards.
    if (k == 0 && !IsRunning && !IsOver) {
        IsOver = true;  // the founder left before the start
        return TRemoval::FounderEnded;
    }
    TPlayer& leaving = Players[size_t(k)];
    if (leaving.Ready) {
        --Readies;
        if (Readies < 2) {
            IsRunning = false;
        }
    }
    // The turn is handed on before the erase, while k still points at the leaver: with numbers 1,
    // 2, 4 and 4 leaving, (2 + 1) % 3 = 0 gives the turn to 1.
    if (leaving.Number == Current && Players.size() > 1) {
        const size_t next = (size_t(k) + 1) % Players.size();
        Current = Players[next].Number;
    }
    Players.erase(Players.begin() + k);
    if (Players.size() < 2) {
        IsRunning = false;
        IsOver = true;
        return TRemoval::GameEnded;
    }
    return TRemoval::Removed;
}

std::vector<uint8_t> TGomokuRules::OthersThan(uint8_t own) const {
    std::vector<uint8_t> ids;
    for (const TPlayer& p : Players) {
        if (p.Id != own) {
            ids.push_back(p.Id);
        }
    }
    return ids;
}
