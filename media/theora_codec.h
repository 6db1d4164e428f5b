// One encoder and one decoder over libtheora for 4:4:4 pictures, and the header blob that
// carries the codec's three header packets to the peer.
//
// Header blob: records of [packet length n, 4 LE][granule position, 8 LE][packet number, 8 LE]
// [n bytes]; the identification, comment and setup packets, then a record with n = 0.
//
// Each object belongs to one thread at a time; its owner orders the uses.
#pragma once

#include <cstdint>
#include <vector>

#include <theora/theoradec.h>
#include <theora/theoraenc.h>

// The largest peer picture the decoder accepts, per side.
inline constexpr int TheoraMaxPictureSide = 4096;
inline constexpr int TheoraHeaderRecordSize = 20;

class TTheoraEncoder {
public:
    TTheoraEncoder() = default;
    ~TTheoraEncoder();
    TTheoraEncoder(const TTheoraEncoder&) = delete;
    TTheoraEncoder& operator=(const TTheoraEncoder&) = delete;

    // Bit-rate mode: value in bits per second, 12 frames per second, a keyframe at least every
    // 8 frames. Quality mode: value is the quality (0-63), 1 frame per second, no forced
    // keyframes. Returns 0, or -1 when the library refuses the size (not a multiple of 16).
    int Init(int width, int height, int value, bool fast, bool qualityMode);
    bool Ready() const { return Context != nullptr; }
    int Width() const { return W; }
    int Height() const { return H; }

    // Writes the header blob into dest (capacity destSize): 0 with len its size, -1 when the
    // library reports an error (or there is no context), -2 when it gave fewer than three
    // header packets, -3 when the blob does not fit.
    int HeaderBlob(uint8_t* dest, int destSize, int& len);

    // Encodes one picture of Width x Height pixels in format (0 RGB24, 1 RGB32, 3 YUY2) from
    // src (srcSize bytes). 0: the packet is in dest with len its size (0 when the library had
    // none). -1: unknown format; -2: the library refused the picture (or no context); -3: the
    // library failed to give a packet; -4: src is shorter than a picture; on these len is kept.
    // -10: the packet is longer than destSize, len = 0 (the next picture is made a keyframe).
    int Encode(const uint8_t* src, int srcSize, uint8_t* dest, int& len, int format,
               int destSize);

    void SetBitrate(int bps);          // from the next frame
    void SetRateBuffer(int frames);
    void ForceKeyframe() { KeyframeWanted = true; }

private:
    int W = 0, H = 0;
    th_enc_ctx* Context = nullptr;
    bool QualityModeOn = false;
    bool KeyframeWanted = false;
    std::vector<uint8_t> Plane0, Plane1, Plane2;
};

class TTheoraDecoder {
public:
    TTheoraDecoder() = default;
    ~TTheoraDecoder();
    TTheoraDecoder(const TTheoraDecoder&) = delete;
    TTheoraDecoder& operator=(const TTheoraDecoder&) = delete;

    // Reads a header blob of len bytes. 0 on success; -1 when a record is cut short or the
    // library rejects a header; -2 when no context could be made; -3 when the picture is
    // larger than TheoraMaxPictureSide on a side. A decoder already set up is kept on failure.
    int Init(const uint8_t* src, int len, int postProcessing);
    bool Ready() const { return Context != nullptr; }
    int Width() const { return W; }
    int Height() const { return H; }

    // Decodes one packet and writes the picture as 24-bit pixels into dest, a picture of
    // destWidth x destHeight pixels (rows destWidth x 3 bytes apart); at most the smaller of
    // the two sizes on each side is written. -1: no context, or the library refused the packet
    // or answered a duplicate frame (dest untouched); -2: no picture came out; -3: decoded with
    // noOutput; -4: no picture buffer given (nothing decoded).
    int Decode(const uint8_t* src, int len, uint8_t* dest, int destWidth, int destHeight,
               bool noOutput);

private:
    int W = 0, H = 0;
    th_dec_ctx* Context = nullptr;
};
