#include "media/voice_playback.h"

TJitterDecision TJitterRule::Next(int n) {
    if (Queued <= 1920)
        DropFrames = 0;
    bool shorten = false;
    if (Queued >= 38401) {
        if (DropFrames <= 0)
            DropFrames = 3;
        shorten = true;
    }
    if (DropFrames > 0) {
        --DropFrames;
        shorten = true;
    } else if (Queued > 7680) {
        DropFrames = 3;
        shorten = true;
    }
    // A shortened frame keeps its first 1,280 bytes (two 20-ms blocks).
    const int bytes = shorten && n > 1280 ? 1280 : n;
    Queued += bytes;
    return {shorten && n > 1280, bytes};
}
