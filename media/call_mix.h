// Building blocks of the conference bridge's audio: the saturating mix over the longer of two
// lengths, the two input slots of each participant, the hole-punching port prediction and the
// cutting of a mix into player blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Samples of one mix (120 ms at 16 kHz).
constexpr size_t MixSamples = 1920;

// dst := dst (+) src over the longer of the two lengths; the shorter counts as ending there
// and the rest is copied from the longer. Sums clip at 32,767 and at a floor of -32,768 when
// srcCount is a multiple of 4, else -32,767. dst must hold max(dstCount, srcCount) samples.
// Returns that length.
size_t MixLonger(int16_t* dst, size_t dstCount, const int16_t* src, size_t srcCount);

// The two input slots of one participant, a queue of at most two packets: the next mix hears
// the oldest, so a packet is heard in the first mix after it arrives and two that arrive for
// one mix keep their order. A third packet pushes the oldest out; a stream that stays a mix
// behind (two queued at every mix) drops one packet so that a late burst does not keep
// doubling its delay.
class TInputSlots {
public:
    // Received samples (a whole packet); false when an older packet had to make room.
    // Samples beyond a slot's room are cut.
    bool Write(std::span<const int16_t> samples);
    std::span<const int16_t> Read() const { return {Slot[ReadIndex].data(), Count[ReadIndex]}; }
    // Concealment: the read slot is filled by the caller and its length set here.
    std::span<int16_t> ReadSlotForFill() { return Slot[ReadIndex]; }
    void SetReadCount(size_t n) { Count[ReadIndex] = n < MixSamples ? n : MixSamples; }
    // After the mix: remembers whether the read slot held audio, empties it and moves on to
    // the next packet.
    void EndMix();
    bool SpokeLastTick() const { return Spoke; }
    bool FreshAudio() const { return Fresh; }
    void ClearFresh() { Fresh = false; }
    size_t Waiting() const { return size_t(Count[0] > 0) + size_t(Count[1] > 0); }

    static constexpr int BehindMixes = 3;  // mixes with a packet left over before one is dropped

private:
    std::array<std::array<int16_t, MixSamples>, 2> Slot{};
    std::array<size_t, 2> Count{};
    int ReadIndex = 0;
    int Behind = 0;
    bool Spoke = false;
    bool Fresh = false;
};

// Ports of the peer's host that the punch hello also goes to in tick tick (1 to 13) of a
// hole-punching cycle, by the rounds done so far; p is the peer's public port and
// localAddrPort its local port. Ports past 65,535 are left out.
std::vector<uint16_t> PredictedPorts(int tick, int punchRounds, uint16_t p, uint16_t localAddrPort);

// The player blocks of a frame of n bytes: 640 bytes each, the last one shorter; never past n.
std::vector<int> PlayerBlocks(int n);
