/*
 * Turns the quality slider, the format text and the camera's list into a bit rate, an encoder
 * height and a capture format, by fixed tables and string comparison without stored state. The two
 * height functions undo each other, so a pair added to one belongs in the other too.
 */
#include "media/video_rules.h"

int VideoBitrateKbps(int slider, const QString& formatText, bool haveCamera) {
    if (!haveCamera || slider < 1 || slider > 5)
        return VideoDefaultKbps;
    struct TRow {
        const char* Text;
        int Kbps[5];
    };
    static const TRow rows[] = {
        {"1280 x 720 (HD)", {45, 70, 95, 123, 154}},
        {"800 x 600", {25, 39, 53, 65, 85}},
        {"640 x 480", {20, 32, 45, 58, 72}},
        {"352 x 288", {10, 19, 28, 40, 58}},
        {"320 x 240", {8, 15, 22, 32, 44}},
    };
    for (const TRow& r : rows)
        if (formatText == QLatin1String(r.Text))
            return r.Kbps[slider - 1];
    static const int other[5] = {5, 10, 15, 20, 28};
    return other[slider - 1];
}

int EncodedVideoHeight(int height) {
    if (height == 120)
        return 112;
    if (height == 600)
        return 592;
    return height;
}

int ShownVideoHeight(int height) {
    if (height == 112)
        return 120;
    if (height == 592)
        return 600;
    return height;
}

QString VideoSizeText(int width, int height) {
    return QString::number(width) + QStringLiteral(" x ") + QString::number(height);
}

std::optional<TCameraFormat> ChooseCaptureFormat(const std::vector<TCameraFormat>& offered,
                                                 const QString& formatText) {
    // The pixel format is the outer loop, so a YUY2 entry at the end of the list beats an RGB24
    // entry at its start; within one format the camera's order decides.
    for (int wanted : {CameraYUY2, CameraRGB24, CameraRGB32})
        for (const TCameraFormat& f : offered)
            if (f.Format == wanted && formatText.contains(VideoSizeText(f.Width, f.Height)))
                return f;
    return std::nullopt;
}
