// The row test shared by gomoku and connect four: the unbroken runs of equal marks through one
// cell along the four directions.
#pragma once

#include <functional>
#include <vector>

struct TCellPos {
    int X = 0;
    int Y = 0;
    bool operator==(const TCellPos&) const = default;
};

// A winning run, from its first to its last cell.
struct TRun {
    TCellPos First;
    TCellPos Last;
    bool operator==(const TRun&) const = default;
};

// Runs of at least minLength cells equal to the mark at (x, y) through (x, y), in the order
// row, column, diagonal (+1, +1), other diagonal (+1, -1). at(x, y) gives 0 outside the board.
std::vector<TRun> RunsThrough(int x, int y, int minLength, const std::function<int(int, int)>& at);
