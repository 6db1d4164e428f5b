/*
 * Drives the test wave output and input by a clock moved by hand, so the expected buffer counts
 * are exact. The timing tests open a device, advance the clock, call Pump and then check what the
 * callbacks recorded. Sizes are in bytes: in the voice format 640 bytes are 320 samples, or 20 ms.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "media/wave_io.h"

namespace {

TEST(TestWaveOut, SlotsAreReusedAndOnlyGrow) {
    TManualClock clock;
    TTestWaveOut out(clock);
    std::vector<int> played;
    out.OnBufferPlayed = [&](const uint8_t*, int size) { played.push_back(size); };
    ASSERT_TRUE(out.Open(VoiceWaveFormat));
    std::vector<uint8_t> a(640, 1), b(1280, 2);
    // Three buffers of 20 ms fill three slots, and the 60 ms below play them all out, which frees
    // the slots for reuse.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(out.Play(a.data(), 640));
    clock.Advance(60);
    out.Pump();
    ASSERT_EQ(played, (std::vector<int>{640, 640, 640}));
    ASSERT_TRUE(out.Play(b.data(), 1280));
    ASSERT_TRUE(out.Play(a.data(), 640));
    EXPECT_EQ(out.SlotList().Count(), 3u);
    // Slot 0 had 640 bytes and grew to take the 1280; slot 1 was reused at its old size, so the
    // count stays 3.
    EXPECT_EQ(out.SlotList().Capacity(0), 1280u);
    EXPECT_EQ(out.SlotList().Capacity(1), 640u);
}

TEST(TestWaveOut, PacedByTheClockAndReset) {
    TManualClock clock;
    TTestWaveOut out(clock);
    int events = 0;
    out.OnBufferPlayed = [&](const uint8_t*, int) { ++events; };
    std::vector<uint8_t> z(640, 0);
    EXPECT_FALSE(out.Play(z.data(), 640));  // closed
    ASSERT_TRUE(out.Open(VoiceWaveFormat));
    EXPECT_FALSE(out.Play(z.data(), 0));
    for (int i = 0; i < 4; ++i)
        out.Play(z.data(), 640);  // 20 ms each
    // At 39 ms only the first buffer is complete; the second ends at exactly 40 ms.
    clock.Advance(39);
    out.Pump();
    EXPECT_EQ(events, 1);
    clock.Advance(1);
    out.Pump();
    EXPECT_EQ(events, 2);
    out.Reset();
    out.Pump();
    EXPECT_EQ(events, 4);  // the rest comes back at once
    // Played counts samples: two finished buffers of 320 make 640, though four buffers were
    // reported back.
    EXPECT_EQ(out.Played.size(), 640u);  // only what really played
}

TEST(TestWaveIn, DeliversAtThePaceAndSurvivesAFailingHandler) {
    TManualClock clock;
    int calls = 0;
    TTestWaveIn in(clock, [&](int16_t* s, int n) {
        for (int i = 0; i < n; ++i)
            s[i] = int16_t(calls);
    });
    in.SetBufferSize(640);
    in.SetNumBuffers(64);
    in.OnBufferFull = [&](const uint8_t*, int size) {
        EXPECT_EQ(size, 640);
        ++calls;
        // The throw comes on each delivery, so reaching five calls (100 ms / 20 ms) shows that one
        // failure doesn't stop the next buffer.
        throw std::runtime_error("handler");
    };
    ASSERT_TRUE(in.Open(VoiceWaveFormat));
    in.SetBufferSize(100);  // ignored while open
    EXPECT_EQ(in.GetBufferSize(), 640);
    clock.Advance(100);
    in.Pump();
    EXPECT_EQ(calls, 5);
    in.Reset();
    clock.Advance(100);
    in.Pump();
    EXPECT_EQ(calls, 5);
}

TEST(TestWave, FailedOpen) {
    TManualClock clock;
    TTestWaveOut out(clock);
    out.FailOpen = true;
    EXPECT_FALSE(out.Open(VoiceWaveFormat));
    EXPECT_FALSE(out.IsOpen());
    TTestWaveIn in(clock);
    TWaveFormat other;
    other.SamplesPerSec = 8000;
    EXPECT_FALSE(in.Open(other));
    in.Close();  // closing a closed device does nothing
    out.Close();
}

TEST(TestWaveIn, PlaysARawFileThenSilence) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("mic.raw")).toStdString();
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 400; ++i) {
            const int16_t v = int16_t(i - 200);
            // Low byte first: -200 is 0xFF38 and is written as 0x38, 0xFF.
            const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
            f.write(b, 2);
        }
    }
    TManualClock clock;
    TTestWaveIn in(clock, RawPcmFileSource(path));
    in.SetBufferSize(640);
    std::vector<int16_t> got;
    in.OnBufferFull = [&](const uint8_t* d, int n) {
        const auto* s = reinterpret_cast<const int16_t*>(d);
        got.insert(got.end(), s, s + n / 2);
    };
    ASSERT_TRUE(in.Open(VoiceWaveFormat));
    clock.Advance(40);
    in.Pump();
    // 40 ms are 640 samples: 400 from the file, then 240 zeros.
    ASSERT_EQ(got.size(), 640u);
    EXPECT_EQ(got[0], -200);
    EXPECT_EQ(got[399], 199);
    EXPECT_EQ(got[400], 0);
    EXPECT_FALSE(RawPcmFileSource(path + ".missing"));
}

}  // namespace
