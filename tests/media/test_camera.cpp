// The camera layer: the frame slot shared between capture and engine, and the synthetic camera
// paced by the program's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/camera.h"
#include "platform/clock.h"
#include "tests/support/test_app.h"

namespace {

// The accepted write comes first in the table, so the read after the loop also proves that the
// refused ones left the stored picture untouched.
TEST(Camera, FrameSlotRefusesMismatchedPicturesAndReportsOnlyNewOnes) {
    TFrameSlot slot;
    std::vector<uint8_t> pic(8 * 2 * 2, 7), out;
    TCameraFormat f{8, 2, CameraYUY2, 12}, got;
    uint64_t seen = 0;
    EXPECT_FALSE(slot.ReadIfNewer(out, got, seen));
    struct TCase {
        TCameraFormat Format;
        size_t Size;
        bool Ok;
    };
    // The size must equal width times height times bytes per pixel: 8 x 2 in YUY2 is 32, while
    // RGB24 would need 48. A width of zero is refused even though its size of 0 adds up.
    const TCase cases[] = {
        {{8, 2, CameraYUY2, 12}, 32, true},
        {{8, 2, CameraYUY2, 12}, 31, false},
        {{8, 2, CameraRGB24, 12}, 32, false},
        {{8, 2, 2, 12}, 32, false},
        {{0, 2, CameraYUY2, 12}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slot.Write(pic.data(), c.Size, c.Format), c.Ok) << c.Size;
    EXPECT_TRUE(slot.ReadIfNewer(out, got, seen));
    EXPECT_EQ(out, pic);
    EXPECT_EQ(got, f);
    // The reader keeps its own mark in seen, and the read above moved it to the current picture.
    EXPECT_FALSE(slot.ReadIfNewer(out, got, seen));  // nothing new
    slot.Clear();
    EXPECT_FALSE(slot.ReadIfNewer(out, got, seen));  // cleared: nothing to read
}

TEST(Camera, FrameSlotNeverHandsOutAHalfWrittenPicture) {
    auto slot = std::make_shared<TFrameSlot>();
    const TCameraFormat f{320, 240, CameraRGB24, 12};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<uint8_t> pic(320 * 240 * 3);
        for (uint8_t v = 0; !stop; ++v) {
            // Each picture is a single byte value throughout, so a read that mixed two of them
            // would show unequal bytes.
            std::fill(pic.begin(), pic.end(), v);
            slot->Write(pic.data(), pic.size(), f);
        }
    });
    std::vector<uint8_t> out;
    TCameraFormat got;
    uint64_t seen = 0;
    int reads = 0;
    // Ends the loop if the writer hardly gets to run; 100 reads normally finish it sooner.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reads < 100 && std::chrono::steady_clock::now() < until) {
        if (!slot->ReadIfNewer(out, got, seen))
            continue;
        ++reads;
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t b) { return b == out[0]; }));
    }
    // The writer uses locals of this test by reference, so it must be stopped and joined before
    // they go.
    stop = true;
    writer.join();
    // Without at least one read the check in the loop would have proved nothing.
    EXPECT_GT(reads, 0);
}

TEST(Camera, SyntheticPictureShowsOrientationAndMotion) {
    for (int format : {CameraRGB24, CameraRGB32, CameraYUY2}) {
        const TCameraFormat f{64, 32, format, 12};
        std::vector<uint8_t> a, b;
        SyntheticPicture(f, 0, a);
        SyntheticPicture(f, 1, b);
        ASSERT_EQ(a.size(), size_t(64 * 32 * CameraBytesPerPixel(format)));
        EXPECT_NE(a, b) << format;  // it moves
        // At a width of 64 the bar moves 8 columns from one picture to the next.
        EXPECT_EQ(SyntheticBarColumn(64, 1) - SyntheticBarColumn(64, 0), 8);
        // Top and bottom rows differ: a flipped picture is told apart.
        const size_t row = size_t(64 * CameraBytesPerPixel(format));
        // Compares row 4 with the last row, 31.
        EXPECT_FALSE(std::equal(a.begin() + long(row) * 4, a.begin() + long(row) * 5,
                                a.end() - long(row)))
            << format;
    }
    // RGB24 and RGB32 hold the same colours with the byte roles mirrored.
    std::vector<uint8_t> rgb, bgrx;
    SyntheticPicture({16, 4, CameraRGB24, 12}, 3, rgb);
    SyntheticPicture({16, 4, CameraRGB32, 12}, 3, bgrx);
    // 16 x 4 is 64 pixels. Byte 0 of an RGB24 pixel is byte 2 of the RGB32 one and the other way
    // round; the middle byte is not compared.
    for (size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(rgb[k * 3], bgrx[k * 4 + 2]);
        EXPECT_EQ(rgb[k * 3 + 2], bgrx[k * 4]);
    }
}

TEST(Camera, SyntheticCameraIsPacedByTheClock) {
    EnsureTestApp();
    TSteppedClock clock(10000);
    auto slot = std::make_shared<TFrameSlot>();
    auto cam = OpenCamera(SyntheticCameraId, slot);
    ASSERT_NE(cam, nullptr);
    const TCameraFormat f{160, 120, CameraYUY2, 12};
    ASSERT_TRUE(cam->Start(f));
    EXPECT_EQ(cam->Current(), f);
    const auto* synthetic = static_cast<TSyntheticCamera*>(cam.get());
    // Start writes the first picture at once, without waiting for the clock to move.
    EXPECT_EQ(synthetic->FramesWritten(), 1u);
    // Five periods of 83 add five pictures to that first one.
    clock.Advance(83 * 5);
    EXPECT_EQ(synthetic->FramesWritten(), 6u);

    std::vector<uint8_t> out, expected;
    TCameraFormat got;
    uint64_t seen = 0;
    ASSERT_TRUE(slot->ReadIfNewer(out, got, seen));
    // The picture's number comes from the clock, not from a count of frames: 10000 + 415 divided
    // by 83 is 125, after 120 at the start.
    SyntheticPicture(f, clock.Now() / 83, expected);
    EXPECT_EQ(out, expected);

    cam->Stop();
    // Long enough for about twelve more pictures, none of which may be written after Stop.
    clock.Advance(1000);
    EXPECT_EQ(synthetic->FramesWritten(), 6u);
    EXPECT_EQ(OpenCamera(QStringLiteral("no such camera"), slot), nullptr);

    bool listed = false;
    // The synthetic camera must be listed with at least one format when the argument is true.
    for (const auto& d : CameraDevices(true))
        listed |= d.Id == SyntheticCameraId && !d.Formats.empty();
    EXPECT_TRUE(listed);
}

}  // namespace
