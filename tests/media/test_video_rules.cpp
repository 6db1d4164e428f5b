// The video call's choices: the bit rate table, the encoded heights and the capture format.
#include <gtest/gtest.h>

#include "media/video_rules.h"

namespace {

TEST(VideoRules, BitrateTable) {
    struct TCase {
        int Slider;
        const char* Format;
        bool Camera;
        int Kbps;
    };
    // Sliders 0 and 6 and a call without a camera all give 22. A size text that isn't in the table
    // gives 15 at slider 3, even if it differs only by the missing "(HD)".
    const TCase cases[] = {
        {1, "1280 x 720 (HD)", true, 45}, {5, "1280 x 720 (HD)", true, 154},
        {2, "800 x 600", true, 39},       {3, "640 x 480", true, 45},
        {4, "352 x 288", true, 40},       {1, "320 x 240", true, 8},
        {5, "320 x 240", true, 44},       {3, "176 x 144", true, 15},
        {5, "160 x 120", true, 28},       {0, "640 x 480", true, 22},
        {6, "640 x 480", true, 22},       {5, "640 x 480", false, 22},
        {3, "1280 x 720", true, 15},  // only the exact text of the table counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoBitrateKbps(c.Slider, QString::fromUtf8(c.Format), c.Camera), c.Kbps)
            << c.Slider << " " << c.Format;
}

TEST(VideoRules, HeightsThatAreNoMultipleOf16TravelShortened) {
    // Each row holds the camera's height, the encoded height and the height shown again. 600 is 37
    // * 16 + 8, so 592 lines travel and 592 maps back to 600; 240 is 15 * 16 and stays as it is.
    const int cases[][3] = {{120, 112, 120}, {600, 592, 600}, {240, 240, 240}, {480, 480, 480},
                            {144, 144, 144}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodedVideoHeight(c[0]), c[1]);
        EXPECT_EQ(ShownVideoHeight(c[1]), c[2]);
    }
}

TEST(VideoRules, CaptureFormatPrefersYUY2AtTheChosenSize) {
    // The order of this list must not decide: at 320 x 240 RGB32 stands first, yet RGB24 is chosen
    // because YUY2 isn't offered there. RGB32 is taken when nothing else has the size, and 800 x
    // 600 gets no substitute of another size.
    const std::vector<TCameraFormat> offered = {
        {640, 480, CameraRGB32, 30}, {640, 480, CameraRGB24, 30}, {640, 480, CameraYUY2, 30},
        {320, 240, CameraRGB32, 30}, {320, 240, CameraRGB24, 30}, {1280, 720, CameraRGB32, 10},
    };
    struct TCase {
        const char* Text;
        std::optional<TCameraFormat> Chosen;
    };
    const TCase cases[] = {
        {"640 x 480", TCameraFormat{640, 480, CameraYUY2, 30}},
        {"320 x 240", TCameraFormat{320, 240, CameraRGB24, 30}},
        {"1280 x 720 (HD)", TCameraFormat{1280, 720, CameraRGB32, 10}},
        {"800 x 600", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseCaptureFormat(offered, QString::fromUtf8(c.Text)), c.Chosen) << c.Text;
}

}  // namespace
