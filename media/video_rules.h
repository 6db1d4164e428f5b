// The video call's choices from the options: the bit rate table (kB/s) by the quality slider
// and the format text, the sizes the encoder gets (Theora wants multiples of 16), and the
// capture format picked among what the camera offers at the chosen size.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "platform/camera.h"

inline constexpr int VideoDefaultKbps = 22;  // no camera, or a slider outside 1-5

// Table value for slider 1-5 and the options' format text ("640 x 480", "1280 x 720 (HD)"...).
int VideoBitrateKbps(int slider, const QString& formatText, bool haveCamera = true);

// The encoder's height: 120 goes as 112 and 600 as 592; the receiver maps them back.
int EncodedVideoHeight(int height);
int ShownVideoHeight(int height);

// "W x H" of a format, as the options' format list shows it.
QString VideoSizeText(int width, int height);

// Among the camera's formats whose size text occurs in formatText: YUY2 first, then RGB24,
// then RGB32; nothing when none fits.
std::optional<TCameraFormat> ChooseCaptureFormat(const std::vector<TCameraFormat>& offered,
                                                 const QString& formatText);
