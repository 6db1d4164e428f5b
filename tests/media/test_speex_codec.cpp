/*
 * Runs generated tones and random bytes through the speech encoder, decoder, denoiser and echo
 * canceller, and checks energies, byte counts and bounds. The codec calls count bytes while the
 * tone buffers count 16-bit samples: a 20-ms frame is 320 samples or 640 bytes. Every object is
 * set up with Init before use, and Init again starts it afresh. Decoded or concealed sound is read
 * from the decoder's OutBuf, so a test takes what it needs before the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "media/speex_codec.h"
#include "tests/media/tone.h"

namespace {

using tone::Goertzel;
using tone::Tone;

// Mean square per sample, summed in double because the squares of a loud frame would overflow an
// int. n must not be 0.
double Energy(const int16_t* s, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += double(s[i]) * s[i];
    return e / n;
}

TEST(SpeexCodec, ToneKeepsItsEnergyAtItsFrequency) {
    TWav2Speex enc;
    enc.Init(SpeexWideBand, 5, 1920);
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, 8192, false, 0);
    std::vector<int16_t> out;
    for (int f = 0; f < 20; ++f) {  // 1.2 s of 1 kHz in 60-ms packets
        // The offset f * 960 continues the tone where the last packet ended; a jump in phase at
        // each packet would spread energy to other frequencies.
        const std::vector<int16_t> in = Tone(1000, 960, 8000, f * 960);
        uint8_t pkt[1920];
        const int n = enc.EncodeTo(in.data(), pkt, 1920);
        ASSERT_GT(n, 0);
        ASSERT_LT(n, 256);
        const int pcm = dec.DecodeFrom(pkt, n);
        ASSERT_EQ(pcm, 1920);
        const auto* p = reinterpret_cast<const int16_t*>(dec.OutBuf());
        out.insert(out.end(), p, p + 960);
    }
    const std::vector<int16_t> ref = Tone(1000, 20 * 960, 8000);
    // Skip the codec's start-up; compare the rest.
    const int skip = 3200, n = int(out.size()) - skip;
    const double at = Goertzel(out.data() + skip, n, 1000), refAt = Goertzel(ref.data() + skip, n, 1000);
    const double off = Goertzel(out.data() + skip, n, 3000);
    // The codec is lossy and does not keep the waveform, so the level may vary by a factor of two,
    // while 3 kHz must stay below a hundredth.
    EXPECT_GT(at, refAt * 0.5);
    EXPECT_LT(at, refAt * 2.0);
    EXPECT_LT(off, at * 0.01);
}

TEST(SpeexCodec, EncoderFramesAndPriming) {
    TWav2Speex enc;
    enc.Init(SpeexWideBand, 5, 4096);
    ASSERT_EQ(enc.FrameSize(), 320);
    const std::vector<int16_t> in = Tone(500, 4 * 320, 8000);
    // 3 frames plus 100 bytes: the tail is ignored and exactly 3 frames come back.
    std::memcpy(enc.InBuf(), in.data(), 1920 + 100);
    const int n = enc.Encode(1920 + 100);
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, 8192, false, 0);
    EXPECT_EQ(dec.DecodeFrom(enc.OutBuf(), n), 1920);
    // A packet of four frames decodes to 2,560 bytes.
    uint8_t pkt[2560];
    const int m = enc.EncodeTo(in.data(), pkt, 2560);
    EXPECT_EQ(dec.DecodeFrom(pkt, m), 2560);
    // Configured again, both start afresh (the encoder primes once more).
    enc.Init(SpeexWideBand, 3, 1920);
    dec.Init(SpeexWideBand, true, 1920, true, 5);
    // Init forgets the earlier packets, so there is nothing to continue from and no bytes come
    // back.
    EXPECT_EQ(dec.Conceal(1), 0);
    const int k = enc.EncodeTo(in.data(), pkt, 1920);
    EXPECT_EQ(dec.DecodeFrom(pkt, k), 1920);
}

TEST(SpeexCodec, Concealment) {
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, 2560, false, 0);
    EXPECT_EQ(dec.Conceal(4), 0);  // nothing decoded yet
    TWav2Speex enc;
    enc.Init(SpeexWideBand, 5, 0);
    const std::vector<int16_t> in = Tone(800, 960, 8000);
    uint8_t pkt[1920];
    const int n = enc.EncodeTo(in.data(), pkt, 1920);
    ASSERT_EQ(dec.DecodeFrom(pkt, n), 1920);
    // Samples 640 to 959, the last of the three decoded frames, which is the one concealment
    // carries on from.
    const double spoken = Energy(reinterpret_cast<const int16_t*>(dec.OutBuf()) + 640, 320);
    // Four frames of 640 bytes fill the 2560-byte buffer exactly.
    ASSERT_EQ(dec.Conceal(4), 2560);
    const auto* c = reinterpret_cast<const int16_t*>(dec.OutBuf());
    // The lost frames continue the tone, then fade.
    const double first = Energy(c, 320), last = Energy(c + 960, 320);
    EXPECT_GT(first, spoken * 0.05);
    EXPECT_LT(last, first);
    // More frames than the buffer holds: only what fits.
    EXPECT_EQ(dec.Conceal(10), 2560);
}

TEST(SpeexCodec, HostilePacketsNeverOverrun) {
    // The sanitizer pass catches any write past OutBuf; the result is bounded by it.
    std::mt19937 rng(1234);
    // Room for one, three and four frames, so many packets could decode to more than the smallest
    // buffer holds.
    for (int bufSize : {640, 1920, 2560}) {
        TSpeex2Wav dec;
        dec.Init(SpeexWideBand, true, bufSize, true, 5);
        for (int i = 0; i < 2000; ++i) {
            // Lengths run from 1 to 600, so a packet is never empty; the fixed seed makes a
            // failure repeatable.
            std::vector<uint8_t> pkt(size_t(1 + rng() % 600));
            for (uint8_t& b : pkt)
                b = uint8_t(rng());
            const int n = dec.DecodeFrom(pkt.data(), int(pkt.size()));
            ASSERT_GE(n, 0);
            ASSERT_LE(n, bufSize);
            ASSERT_EQ(n % 640, 0);
        }
    }
}

TEST(SpeexCodec, DenoiseLeavesAPartialFrame) {
    TDeNoise dn;
    dn.Init(320, 16000, 9);
    std::vector<int16_t> s = Tone(300, 350, 3000);
    std::mt19937 rng(5);
    // Adds noise from -1000 to 1000. On a tone of amplitude 3000 the sum stays well within 16
    // bits.
    for (int16_t& v : s)
        v = int16_t(v + int(rng() % 2001) - 1000);
    const std::vector<int16_t> before = s;
    // 700 bytes are one 640-byte frame and 60 bytes over. The frame must change and the 30 samples
    // after it must not.
    dn.Process(s.data(), 700);
    EXPECT_NE(std::memcmp(s.data(), before.data(), 640), 0);
    EXPECT_EQ(std::memcmp(s.data() + 320, before.data() + 320, 60), 0);
}

TEST(SpeexCodec, EchoCancellerLowersThePlayedTone) {
    TEchoCanceller ec;
    ec.Init(640, 3840, 16000, 60);
    // The microphone hears the played tone attenuated and 40 samples late.
    const int blocks = 300;  // 6 s
    const std::vector<int16_t> play = Tone(700, blocks * 320 + 64, 10000);
    double before = 0, after = 0;
    for (int b = 0; b < blocks; ++b) {
        std::vector<int16_t> rec(320);
        for (int i = 0; i < 320; ++i) {
            const int at = b * 320 + i - 40;
            // The first 40 samples come before any echo has arrived, so they are silent instead of
            // reading ahead of play.
            rec[size_t(i)] = at >= 0 ? int16_t(play[size_t(at)] * 0.5) : 0;
        }
        // Measured before Cancel, which overwrites rec with its result. 320 samples hold exactly
        // 14 cycles of 700 Hz.
        const double e0 = Goertzel(rec.data(), 320, 700);
        ec.Cancel(play.data() + b * 320, rec.data(), 640);
        // Only the last 50 blocks, one second, are summed, as the filter needs time to adapt.
        if (b >= blocks - 50) {  // after convergence
            before += e0;
            after += Goertzel(rec.data(), 320, 700);
        }
    }
    EXPECT_LT(after, before * 0.1);
}

}  // namespace
