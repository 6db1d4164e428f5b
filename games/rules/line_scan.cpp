/*
 * Finds the runs through one cell by counting equal marks both ways along four lines. It knows no
 * bounds: at must return 0 off the board to end a walk.
 */
#include "games/rules/line_scan.h"

std::vector<TRun> RunsThrough(int x, int y, int minLength, const std::function<int(int, int)>& at) {
    std::vector<TRun> runs;
    const int mark = at(x, y);
    if (mark == 0 || minLength < 1) {
        return runs;
    }
    static constexpr int Directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : Directions) {
        int back = 0;
        while (at(x - (back + 1) * d[0], y - (back + 1) * d[1]) == mark) {
            ++back;
        }
        int ahead = 0;
        while (at(x + (ahead + 1) * d[0], y + (ahead + 1) * d[1]) == mark) {
            ++ahead;
        }
        // The cell itself counts once: 2 back and 2 ahead make 5.
        if (back + ahead + 1 >= minLength) {
            runs.push_back(
                {{x - back * d[0], y - back * d[1]}, {x + ahead * d[0], y + ahead * d[1]}});
        }
    }
    return runs;
}
