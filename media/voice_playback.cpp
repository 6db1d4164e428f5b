#include "media/voice_playback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "app/utils/gain_tables.h"
#include "media/call_mix.h"
#include "media/wave_io.h"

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

int TrimFrame(int16_t* pcm, int n, int drop) {
    const int f = TVoicePlayout::CrossfadeSamples;
    if (drop <= 0 || n - drop < f)
        return n;
    const int k = (n - drop - f) / 2;
    for (int i = 0; i < f; ++i) {
        const double w = double(i + 1) / (f + 1);
        pcm[k + i] = int16_t(std::lround(pcm[k + i] * (1 - w) + pcm[k + drop + i] * w));
    }
    std::memmove(pcm + k + f, pcm + k + drop + f, size_t(n - drop - k - f) * 2);
    return n - drop;
}

double TVoicePlayout::RemainingMs(uint32_t now) const {
    // The player reports whole blocks; the clock says where inside the last one it is.
    const double q = std::max(Queued, 0) / 32.0;
    return std::clamp(PlayEnd - double(now), std::max(0.0, q - 20.0), q);
}

TVoicePlayout::TArrival TVoicePlayout::Arrive(int16_t* pcm, int n, uint32_t now) {
    TArrival a;
    if (n <= 0)
        return a;
    ++FrameCount;
    ConcealRun = 0;
    const double remaining = RemainingMs(now);
    // A gap of more than a few frames starts a new spurt and a new schedule.
    if (!Started || now - LastArrival > 300) {
        AudioTime = double(now);
        MinOffset = 0;
        Spare.clear();
    }
    double offset = double(now) - AudioTime;
    if (remaining <= 0 && offset - MinOffset >= n / 16.0) {
        // A whole frame late with nothing left to play: the sender paused, or a stall came;
        // either way a gap, not jitter, and the schedule starts again here.
        AudioTime = double(now);
        MinOffset = offset = 0;
    }
    MinOffset = std::min(MinOffset, offset);
    const double late = offset - MinOffset;
    if (Late.size() < size_t(LateWindow))
        Late.push_back(late);
    else
        Late[LateAt] = late;
    LateAt = (LateAt + 1) % size_t(LateWindow);
    // A rare stall is loss, not jitter: the queue covers all but the latest 5 % of frames.
    std::vector<double> sorted = Late;
    const size_t k = sorted.size() < 20 ? sorted.size() - 1 : sorted.size() * 95 / 100;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(k), sorted.end());
    Jitter = int(std::ceil(sorted[k]));
    AudioTime += n / 16.0;
    LastArrival = now;
    Started = true;

    if (remaining <= 0) {
        // Nothing plays: begin after as much silence as the jitter needs.
        a.Silence = (Jitter + MarginMs) * 16;
        Spare.clear();
    } else {
        Spare.push_back(remaining + late);
        if (Spare.size() > size_t(SpareWindow))
            Spare.erase(Spare.begin());
        if (Spare.size() == size_t(SpareWindow)) {
            // Even the latest arrival of the window would leave this much over.
            const double spare = *std::min_element(Spare.begin(), Spare.end()) - Jitter - MarginMs;
            const int trimMs = int(std::min(spare, spare >= 60 ? 40.0 : 20.0));
            if (trimMs >= MinTrimMs) {
                const int kept = TrimFrame(pcm, n, trimMs * 16);
                if (kept < n) {
                    TrimCount += trimMs;
                    n = kept;
                    for (double& s : Spare)
                        s -= trimMs;
                }
            }
        }
    }
    a.Samples = n;
    Add((a.Silence + n) * 2, now);
    return a;
}

void TVoicePlayout::Add(int bytes, uint32_t now) {
    Queued += bytes;
    PlayEnd = std::max(PlayEnd, double(now)) + bytes / 32.0;
}

bool TVoicePlayout::Dry(uint32_t now, bool spurtRunning) {
    return spurtRunning && Started && ConcealRun < ConcealLimit && RemainingMs(now) <= 0;
}

void TVoicePlayout::Concealed(int bytes, uint32_t now) {
    ++ConcealRun;
    ++ConcealCount;
    Add(bytes, now);
}

void PlayArrival(IWaveOut& Player, const int16_t* pcm, const TVoicePlayout::TArrival& a) {
    static const std::array<int16_t, 320> silence{};
    for (int left = a.Silence; left > 0; left -= 320)
        Player.Play(silence.data(), std::min(left, 320) * 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm);
    int offset = 0;
    for (int len : PlayerBlocks(a.Samples * 2)) {
        Player.Play(bytes + offset, len);
        offset += len;
    }
}

TVoicePlayout::TArrival PlayVoiceFrame(IWaveOut& Player, TVoicePlayout& Playout, int16_t* pcm, int n,
                                       uint32_t now, bool outputGain, int fadeIn) {
    if (n <= 0)
        return {};
    if (outputGain)
        ApplyOutputGain(pcm, n);
    if (fadeIn > 0 && Playout.RemainingMs(now) <= 0 && n > fadeIn)
        for (int i = 0; i < fadeIn - 1; ++i)
            pcm[i] = int16_t(int(pcm[i]) * (i + 1) / fadeIn);
    const TVoicePlayout::TArrival a = Playout.Arrive(pcm, n, now);
    PlayArrival(Player, pcm, a);
    return a;
}

int ConcealWhenDry(IWaveOut& Player, TVoicePlayout& Playout, uint32_t now, bool spurtRunning,
                   bool outputGain, int16_t* block, const TConcealSource& conceal) {
    if (!Playout.Dry(now, spurtRunning))
        return 0;
    // The next frame is overdue and nothing is left to play.
    const int n = std::min(conceal(block, 320), 320);
    if (n <= 0) {
        Playout.SpurtEnded();
        return 0;
    }
    if (outputGain)
        ApplyOutputGain(block, n);
    Player.Play(block, n * 2);
    Playout.Concealed(n * 2, now);
    return n;
}
