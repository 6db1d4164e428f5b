// The jitter rule of the voice playback (the bridge's and the leaf's): while too much sound
// waits in the player, frames are shortened to their first 40 ms (their last 20 ms dropped).
#pragma once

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
