// Colour conversions between camera or screen pixels and the codec's planar 4:4:4 pictures.
// Luma weights 77/150/29 over 256 with offset 16, chroma offset 128; the way back goes through
// lookup tables built once at start-up, so the per-pixel work is integer multiply-adds and
// table lookups only.
//
// Source pictures are tightly packed; pixel k lands at position k of each plane, so the row
// order of the source is kept. Which chroma goes into which plane depends on the source
// format; the way back always reads them the same way, so a picture survives the round trip.
#pragma once

#include <cstddef>
#include <cstdint>

#include <theora/codec.h>

// Capture formats, as the encoder's Format argument takes them.
inline constexpr int VideoFormatRGB24 = 0;
inline constexpr int VideoFormatRGB32 = 1;
inline constexpr int VideoFormatYUY2 = 3;

// Bytes per pixel of a capture format, 0 for an unknown one.
int VideoFormatBytes(int format);

struct TColourTables {
    int16_t A[256], B[256], C[256], D[256];  // (i - 128) x 1.14, 0.581, 0.395, 2.032
    uint8_t Clip[2049];   // v = -1024 .. 1024 -> 0 .. 255
    uint8_t YClip[2049];  // v = -1040 .. 1008 -> v + 16 clipped
    uint8_t CClip[2049];  // v = -1152 .. 896  -> v + 128 clipped
};

// Builds the tables (idempotent; also run before main).
void BuildColourTables();
const TColourTables& ColourTables();

// Into the planes: the caller supplies the three data pointers (Width x Height bytes each);
// each plane's width, height and stride are set to Width, Height and Width.
void RGB24ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height);
void RGB32ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height);
void YUY2ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height);

// Planes into packed 24-bit pixels: width x height pixels, rows destStride bytes apart
// (0: width x 3). Each plane is read with its own stride, which may be larger than its width
// or negative (the decoder's pictures).
void PlanesToRGB24(const th_ycbcr_buffer planes, uint8_t* dest, int width, int height,
                   int destStride = 0);

// A YUY2 picture straight into packed 24-bit pixels, by the same rule as PlanesToRGB24.
void YUY2ToRGB24(const uint8_t* src, uint8_t* dest, int width, int height);
