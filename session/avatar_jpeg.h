// Avatar pictures as JPEG through libjpeg, with errors caught (the library's default handler
// ends the program) and a cap on the size a received picture may decode to.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

// Larger pictures are not decoded (avatars are 130 x 130).
constexpr int MaxAvatarSide = 1024;

// A null picture for bytes that are not a JPEG picture, are damaged, or exceed the cap.
QImage DecodeAvatarJpeg(std::span<const uint8_t> jpeg, int maxSide = MaxAvatarSide);
// The picture as a JPEG of that quality; empty when it cannot be encoded.
std::vector<uint8_t> EncodePictureJpeg(const QImage& picture, int quality);
