// JPEG compression of a packed RGB picture through libjpeg, for the client's avatars and the
// server's registration code picture.
#pragma once

#include <cstdint>
#include <vector>

// Rows of width × 3 bytes, stride bytes apart. Empty when libjpeg fails; it never exits the
// process and prints nothing.
std::vector<uint8_t> CompressRgbJpeg(const uint8_t* rgb, int width, int height, int stride,
                                     int quality);
