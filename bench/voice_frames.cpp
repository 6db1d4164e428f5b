// The voice path's work per 60-ms frame, as a share of the 60-ms real-time budget (counter
// "budget_share": 1.0 would use the whole frame time on one core).
//   capture_to_packet: three 20-ms blocks through the echo canceller and the denoiser, then
//                      the Speex encoding of the frame and its encryption as a datagram;
//   packet_to_playback: decrypting and reading a datagram, the sequence rule, decoding with
//                      the denoiser and the jitter rule.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "media/speex_codec.h"
#include "media/voice_packets.h"
#include "media/voice_playback.h"

namespace {

constexpr double FrameSeconds = 0.060;
const uint8_t Key[32] = {1, 2, 3};
const uint8_t IV[16] = {4, 5, 6};

// Sums two tones at 16000 samples a second; the peak of at most 6000 + 2500 = 8500 stays well
// inside int16_t. The phase counts in samples, so phase f * 960 carries on where frame f - 1
// ended.
std::vector<int16_t> Speech(size_t n, double phase) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = (double(i) + phase) / 16000.0;
        s[i] = int16_t(6000 * std::sin(2 * 3.14159265 * 220 * t) + 2500 * std::sin(2 * 3.14159265 * 1330 * t));
    }
    return s;
}

// Times only body, not the loop around it, and hands that time to the library. A mean of 3 ms
// gives 0.003 / 0.060 = 0.05; without iterations the share is 0.
template <typename Body>
void Budgeted(benchmark::State& state, Body body) {
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        body();
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        total += dt;
        state.SetIterationTime(dt);
    }
    state.counters["budget_share"] = state.iterations() ? total / double(state.iterations()) / FrameSeconds : 0;
}

void CaptureToPacket(benchmark::State& state) {
    TEchoCanceller ec;
    ec.Init(640, 3840, 16000, 60);
    TDeNoise dn;
    dn.Init(320, 16000, 9);
    TWav2Speex enc;
    enc.Init(SpeexWideBand, 5, 1920);
    TVoiceCipher cipher(Key, IV);
    // The microphone signal is the played one shifted by 37 samples, so the canceller gets related
    // inputs.
    const std::vector<int16_t> played = Speech(960 * 50, 0), mic = Speech(960 * 50, 37);
    std::vector<int16_t> frame(960);
    uint8_t speex[1920];
    size_t at = 0;
    uint16_t seq = 0;
    Budgeted(state, [&] {
        for (int b = 0; b < 3; ++b) {
            int16_t* block = frame.data() + b * 320;
            std::copy(mic.begin() + long(at), mic.begin() + long(at) + 320, block);
            // A block is 320 samples, which makes 640 bytes or 20 ms at 16000 Hz.
            ec.Cancel(played.data() + at, block, 640);
            dn.Process(block, 640);
            // The offset wraps at 48000 - 320 = 47680; its largest value is 47360, so a block
            // never reads past the end.
            at = (at + 320) % (played.size() - 320);
        }
        const int n = enc.EncodeTo(frame.data(), speex, 1920);
        TBytes d = BuildVoice(++seq, false, {1, 2}, {speex, size_t(n)});
        cipher.Encrypt(d.data(), d.size());
        benchmark::DoNotOptimize(d.data());
    });
}

void PacketToPlayback(benchmark::State& state) {
    TWav2Speex enc;
    enc.Init(SpeexWideBand, 5, 1920);
    TVoiceCipher cipher(Key, IV);
    std::vector<TBytes> packets;
    // Packets numbered 1 to 50 are built and encrypted before timing, from one continuous signal.
    for (int f = 0; f < 50; ++f) {
        const std::vector<int16_t> s = Speech(960, f * 960.0);
        uint8_t speex[1920];
        const int n = enc.EncodeTo(s.data(), speex, 1920);
        TBytes d = BuildVoice(uint16_t(f + 1), false, {1, 2}, {speex, size_t(n)});
        cipher.Encrypt(d.data(), d.size());
        packets.push_back(d);
    }
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, 2560, true, 5);
    TSeqTracker seq;
    TJitterRule jitter;
    size_t k = 0;
    Budgeted(state, [&] {
        // Decrypt works in place, so it gets a copy; the stored packet must stay encrypted for the
        // next round.
        TBytes d = packets[k % packets.size()];
        cipher.Decrypt(d.data(), d.size());
        TVoiceDatagram v;
        if (ParseVoiceDatagram(d, {1, 2}, v) == TDatagramError::None) {
            // After packet 50 the numbers start at 1 again, so each round needs a fresh tracker.
            if (k % packets.size() == 0)
                seq = TSeqTracker{};
            seq.Accept(v.Seq);
            const int n = dec.DecodeFrom(v.Speex.data(), int(v.Speex.size()));
            const TJitterDecision j = jitter.Next(n);
            // No sound is played; the rule is told that the bytes it decided on were, as in a real
            // playback.
            jitter.Played(j.Bytes);
            benchmark::DoNotOptimize(dec.OutBuf());
        }
        ++k;
    });
}

}  // namespace

BENCHMARK(CaptureToPacket)->UseManualTime();
BENCHMARK(PacketToPlayback)->UseManualTime();
