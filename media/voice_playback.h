// The jitter rule of the voice playback (the bridge's and the leaf's): while too much sound
// waits in the player, frames are shortened to their first 40 ms (their last 20 ms dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class IWaveOut;

struct TJitterDecision {
    bool Shorten = false;
    int Bytes = 0;  // bytes of the frame to hand to the player
};

class TJitterRule {
public:
    // A frame of n bytes is about to be played; Queued grows by what is handed over.
    TJitterDecision Next(int n);
    // The player finished a block of that many bytes.
    void Played(int bytes) { Queued -= bytes; }
    // A block handed over outside the rule (a concealment block).
    void Add(int bytes) { Queued += bytes; }
    int QueuedBytes() const { return Queued; }
    int DropFramesLeft() const { return DropFrames; }

private:
    int Queued = 0;
    int DropFrames = 0;
};

// The jitter queue of a call's playback (the leaf's, the bridge's local ear, a video call's
// sound). Frames are handed to the player as they arrive; the queue holds only what the
// measured arrival jitter needs (all but the latest 5 % of recent frames): a talk spurt starts
// after that much silence, a queue fuller than the worst recent arrival needed is trimmed a few
// ms per frame (crossfaded), and only when the player has run dry inside a talk spurt is a
// 20-ms block concealed. Times in ms of the call's clock.
class TVoicePlayout {
public:
    // At most concealRun 20-ms blocks are concealed per gap (one frame of the stream).
    explicit TVoicePlayout(int concealRun = MaxConcealRun) : ConcealLimit(concealRun) {}
    struct TArrival {
        int Silence = 0;  // samples of silence to play first
        int Samples = 0;  // samples of the (trimmed) frame to play
    };
    // A frame of n samples (in place, trimmed) arrives now.
    TArrival Arrive(int16_t* pcm, int n, uint32_t now);
    // Sound handed over outside Arrive (silence, a concealed block).
    void Add(int bytes, uint32_t now);
    // The player finished a block.
    void Played(int bytes) { Queued -= bytes; }
    // Whether one 20-ms block is to be concealed now: a spurt runs and the player ran dry.
    bool Dry(uint32_t now, bool spurtRunning);
    void Concealed(int bytes, uint32_t now);
    // The peer closed its talk spurt: what is missing now is silence, not loss.
    void SpurtEnded() { ConcealRun = ConcealLimit; }

    int QueuedBytes() const { return Queued; }
    double RemainingMs(uint32_t now) const;
    int JitterMs() const { return Jitter; }
    int Frames() const { return FrameCount; }
    int ConcealedBlocks() const { return ConcealCount; }
    int TrimmedMs() const { return TrimCount; }

    static constexpr int MarginMs = 3;        // beyond the measured jitter
    static constexpr int MinTrimMs = 4;
    static constexpr int MaxConcealRun = 3;   // blocks per gap (one 60-ms voice frame)
    static constexpr int CrossfadeSamples = 64;
    static constexpr int FadeInSamples = 300;  // a frame starting on a dry player

private:
    static constexpr int LateWindow = 100;  // frames whose lateness sizes the queue (6 s)
    static constexpr int SpareWindow = 4;   // arrivals whose headroom must allow a trim

    int ConcealLimit;
    int Queued = 0;
    double PlayEnd = 0;  // when what was handed over ends, by the clock
    bool Started = false;
    uint32_t LastArrival = 0;
    double AudioTime = 0;      // the spurt's schedule: when the next frame is due
    double MinOffset = 0;      // earliest arrival against the schedule in this spurt
    std::vector<double> Late;  // ring of recent lateness (ms)
    size_t LateAt = 0;
    std::vector<double> Spare; // headroom of recent arrivals, as if on time (ms)
    int Jitter = 0;
    int ConcealRun = 0;
    int FrameCount = 0, ConcealCount = 0, TrimCount = 0;
};

// Cuts drop samples out of the middle of a frame of n samples with a short crossfade; the
// new length.
int TrimFrame(int16_t* pcm, int n, int drop);

// Plays what TVoicePlayout::Arrive decided for pcm: its silence first, then the frame in
// player blocks.
void PlayArrival(IWaveOut& Player, const int16_t* pcm, const TVoicePlayout::TArrival& a);

// A call's decoded frame of n samples (changed in place) to the player through the jitter
// queue: the output gain when asked, a fade over its first fadeIn samples when the player had
// run dry (0: none), the queue's silence and the (trimmed) frame.
TVoicePlayout::TArrival PlayVoiceFrame(IWaveOut& Player, TVoicePlayout& Playout, int16_t* pcm, int n,
                                       uint32_t now, bool outputGain, int fadeIn);

// Writes up to n samples of concealment, returns how many (0: nothing to conceal).
using TConcealSource = std::function<int(int16_t* out, int n)>;
// When a talk spurt runs and the player ran dry: one 20-ms block of concealment into block
// (320 samples), through the output gain when asked, played. Returns its samples, 0 when
// none was due or the source had none (the spurt is then taken as ended).
int ConcealWhenDry(IWaveOut& Player, TVoicePlayout& Playout, uint32_t now, bool spurtRunning,
                   bool outputGain, int16_t* block, const TConcealSource& conceal);
