/*
 * Builds the list of ports to try in one punching round from a fixed table. PunchPorts starts with
 * P and walks the rows in order, so for the same ports a later round repeats what an earlier one
 * tried and adds the rows passed since.
 */
#include "media/desktop_punch.h"

namespace sd {

namespace {

// Offsets from P; Pause marks a pause, Peer the peer's desktop port, Low+n the port 1024+n.
constexpr int Pause = -1000, Peer = -2000, Low = -3000;

struct TRow {
    int Above;
    std::vector<int> Items;
};

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {11, {1, 2}},
        {14, {Pause, 3, 4}},
        {17, {Pause, 5, 6}},
        {20, {Pause, 8, 10}},
        {23, {Pause, 12, 14}},
        {27, {Pause, 7, 9}},
        {30, {Pause, 11, 13}},
        {33, {Pause, 15, 16}},
        {37, {Pause, 17, 20, Pause, 18, 19}},
        {40, {Pause, 21, 23, 22, Pause, 24, 26, 25}},
        {43, {Pause, 27, 29, 28, 30, Pause, 33, 31, 32, 34}},
        {44, {Pause, Peer}},
        {45, {Pause, Low + 0, Low + 1, Low + 2, Pause, Low + 3, Low + 4, Low + 5}},
        {46, {Pause, Low + 6, Low + 7, Low + 8, Pause, Low + 9, Low + 10, Low + 11}},
        {48, {Pause, 35, 36, 37, 38, Pause, 41, 39, 43, 42}},
    };
    return rows;
}

}  // namespace

// With p 5000 and prediction on, round 15 exceeds the thresholds 11 and 14 and gives 5000, 5001,
// 5002, a pause, 5003, 5004. Rounds 0 to 11 give 5000 alone.
std::vector<uint16_t> PunchPorts(int k, uint16_t p, uint16_t peerDesktopPort, bool predict) {
    std::vector<uint16_t> out{p};
    if (!predict)
        return out;
    for (const TRow& row : Rows()) {
        if (k <= row.Above)
            continue;
        // One int carries both offsets and marks, so a mark must stay clear of the real offsets, 1
        // to 43 in the table.
        for (int item : row.Items) {
            if (item == Pause) {
                out.push_back(PunchPause);
            } else if (item == Peer) {
                if (peerDesktopPort != 0 && peerDesktopPort < 65000)
                    out.push_back(peerDesktopPort);
            } else if (item <= Low + 100 && item >= Low) {
                out.push_back(uint16_t(1024 + (item - Low)));
            } else if (const uint16_t port = uint16_t(p + item); port != 0) {
                out.push_back(port);  // modulo 65,536; port 0 cannot be sent to
            }
        }
    }
    return out;
}

}  // namespace sd
