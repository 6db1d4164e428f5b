// One Theora encoder and one decoder over libtheora for 4:4:4 pictures, the header blob that
// carries the codec's header packets, and the colour conversions between packed RGB and the
// codec's three planes (analog YUV weights, table-driven integer code).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct th_enc_ctx;
struct th_dec_ctx;

namespace theora {

// Pixel formats of the encoder's source.
constexpr int fmtRGB24 = 0;
constexpr int fmtRGB32 = 1;
constexpr int fmtYUY2 = 3;

struct TPlanes {
    int Width = 0, Height = 0;
    std::vector<uint8_t> P0, P1, P2;  // Width * Height each, stride Width
};

// Pixel k of the source goes to position k of each plane (the row order is kept).
void RGB24ToPlanes(const uint8_t* src, TPlanes& planes);
void RGB32ToPlanes(const uint8_t* src, TPlanes& planes);
void YUY2ToPlanes(const uint8_t* src, TPlanes& planes);
// Planes (with plane 0's stride) to packed RGB, Width * 3 bytes a row.
void PlanesToRGB24(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int stride0,
                   int stride1, int stride2, uint8_t* dest, int width, int height);

class TEncoder {
public:
    TEncoder() = default;
    ~TEncoder();
    TEncoder(const TEncoder&) = delete;
    TEncoder& operator=(const TEncoder&) = delete;

    // 0, or -1 when the library gives no encoder (a size that is not a multiple of 16).
    // qualityMode: quality = value, 1 frame per second nominal, no forced keyframes; else
    // bit rate = value at 12 frames per second with a keyframe at least every 8 frames.
    int Init(int width, int height, int value, bool fast, bool qualityMode);
    // 0 and the blob; -1 on a library error; -2 with fewer than three headers.
    int HeaderBlob(std::vector<uint8_t>& blob);
    // 0 and len (0: no packet); -1 unknown format, -2/-3 library errors, -10 packet larger
    // than destSize (len 0).
    int Encode(const uint8_t* src, uint8_t* dest, size_t& len, int format, size_t destSize);
    void SetRateBuffer(int frames);
    void SetBitrate(int bps);
    int Width() const { return W; }
    int Height() const { return H; }

private:
    th_enc_ctx* Ctx = nullptr;
    int W = 0, H = 0;
    TPlanes Planes;
};

class TDecoder {
public:
    TDecoder() = default;
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // 0; -1 when a header record is rejected or runs past the blob; -2 without a context.
    int Init(std::span<const uint8_t> blob, int postProcessing);
    bool Ready() const { return Ctx != nullptr; }
    int Width() const { return W; }
    int Height() const { return H; }
    // 0 and Width * Height * 3 bytes at dest (rows from the top); -1 when the packet is not
    // taken (nothing written), -2 when no picture comes out.
    int Decode(std::span<const uint8_t> packet, uint8_t* dest);

private:
    th_dec_ctx* Ctx = nullptr;
    int W = 0, H = 0;
};

}  // namespace theora
