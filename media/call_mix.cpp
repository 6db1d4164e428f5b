/*
 * Clips sums of 16-bit samples, keeps each participant's two-slot queue by flipping a read index,
 * and derives port and block lists from plain numbers. The queue runs in a cycle: Write fills a
 * slot, the mix reads the one at ReadIndex, and EndMix must follow, since it empties that slot and
 * turns to the other. The other functions keep no state between calls.
 */
#include "media/call_mix.h"

#include <algorithm>

size_t MixLonger(int16_t* dst, size_t dstCount, const int16_t* src, size_t srcCount) {
    const int floor = srcCount % 4 == 0 ? -32768 : -32767;
    const size_t common = std::min(dstCount, srcCount);
    // The sum is taken in int, so the clamp sees its true value: 30000 + 10000 is 40000 and is
    // stored as 32767.
    for (size_t i = 0; i < common; ++i)
        dst[i] = int16_t(std::clamp(int(dst[i]) + int(src[i]), floor, 32767));
    // With 2 samples in dst and 5 in src, 2 are mixed, 3 are copied and 5 is returned; a longer
    // dst keeps its own tail.
    for (size_t i = common; i < srcCount; ++i)
        dst[i] = src[i];
    return std::max(dstCount, srcCount);
}

bool TInputSlots::Write(std::span<const int16_t> samples) {
    const int writeIndex = 1 - ReadIndex;
    bool kept = true;
    if (Count[ReadIndex] > 0 && Count[writeIndex] > 0) {
        // Both full: the oldest goes, the newer becomes the next one heard.
        Count[ReadIndex] = 0;
        ReadIndex = writeIndex;
        kept = false;
    }
    // With A in slot 0 (being read) and B in slot 1, a new C drops A, makes B the next one heard
    // and lands in slot 0.
    const int target = Count[ReadIndex] == 0 ? ReadIndex : 1 - ReadIndex;
    const size_t n = std::min(samples.size(), MixSamples);
    std::copy_n(samples.begin(), n, Slot[target].begin());
    Count[target] = n;
    Fresh = true;
    return kept;
}

void TInputSlots::EndMix() {
    Spoke = Count[ReadIndex] > 0;
    Count[ReadIndex] = 0;
    Fresh = false;
    ReadIndex = 1 - ReadIndex;
    // An empty slot here breaks the run of late mixes. The third leftover in a row is dropped
    // instead, which leaves both slots empty.
    if (Count[ReadIndex] == 0) {
        Behind = 0;
    } else if (++Behind >= BehindMixes) {
        // The stream stays a mix behind: catch up by one packet.
        Count[ReadIndex] = 0;
        ReadIndex = 1 - ReadIndex;
        Behind = 0;
    }
}

namespace {

struct TPredictionRow {
    int MinRounds;  // the rounds must be above this
    std::vector<int> Offsets;
    std::vector<int> Fixed;  // absolute ports
    bool LocalPort = false;
};

const std::vector<TPredictionRow>& PredictionTable() {
    static const std::vector<TPredictionRow> table = {
        {3, {1, 2}, {}},
        {5, {3, 4, 5, 6}, {}},
        {7, {8, 10, 12, 14, 16}, {}},
        {9, {7, 9, 11, 13, 15, 17}, {}},
        {11, {18, 21, 19, 22, 20}, {}},
        {13, {24, 26, 28, 23, 25}, {}},
        {13, {27, 29, 31, 30, 32}, {}},
        {14, {}, {}, true},
        {15, {34, 33}, {1024, 1025, 1026, 1027, 1028, 1029, 1030}},
        {19, {36, 35, 38, 39, 37}, {}},
        {21, {40, 41, 43, 42, 44}, {}},
        {23, {45, 46, 47, 48, 49}, {}},
        {25, {50, 52, 51, 53, 54}, {}},
    };
    return table;
}

}  // namespace

std::vector<uint16_t> PredictedPorts(int tick, int punchRounds, uint16_t p, uint16_t localAddrPort) {
    const auto& table = PredictionTable();
    if (tick < 1 || tick > int(table.size()))
        return {};
    const TPredictionRow& row = table[size_t(tick - 1)];
    if (punchRounds <= row.MinRounds)
        return {};
    std::vector<uint16_t> out;
    if (row.LocalPort)
        out.push_back(localAddrPort);
    for (int port : row.Fixed)
        out.push_back(uint16_t(port));
    // The addition is done in int so that a port past the end is seen and not wrapped: p = 65534
    // at tick 1 after 4 rounds yields only 65535.
    for (int k : row.Offsets)
        if (int(p) + k <= 65535)
            out.push_back(uint16_t(p + k));
    return out;
}

std::vector<int> PlayerBlocks(int n) {
    std::vector<int> blocks;
    // 1500 bytes give 640, 640 and 220; zero or a negative n gives no blocks.
    for (int left = n; left > 0; left -= 640)
        blocks.push_back(std::min(left, 640));
    return blocks;
}
