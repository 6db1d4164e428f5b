/*
 * Converts packed pictures to three full-size planes for libtheora and turns decoded planes back
 * into RGB. TEncoder::Init creates the context and sizes the planes; HeaderBlob then drains the
 * header packets into a byte blob, which has to happen before pictures are encoded. TDecoder::Init
 * replays that blob record by record to build its own context, after which Decode turns each
 * packet into a picture. Both classes own their context and free it on a repeated Init or in the
 * destructor.
 */
#include "media/theora_codec.h"

#include <theora/theoradec.h>
#include <theora/theoraenc.h>

#include <cmath>
#include <cstring>

namespace theora {

namespace {

// Lookup tables for the colour arithmetic. A to D hold the chroma terms of the way back to RGB,
// centred so that 128 gives 0. The clip tables saturate a sum without branches; each accessor adds
// the offset that its table was filled with, so the two must change together.
struct TTables {
    int16_t A[256], B[256], C[256], D[256];
    uint8_t Clip[2049], YClip[2049], CClip[2049];
    TTables() {
        for (int i = 0; i < 256; ++i) {
            A[i] = int16_t(std::nearbyint((i - 128) * 1.14));
            B[i] = int16_t(std::nearbyint((i - 128) * 0.581));
            C[i] = int16_t(std::nearbyint((i - 128) * 0.395));
            D[i] = int16_t(std::nearbyint((i - 128) * 2.032));
        }
        for (int k = 0; k < 2049; ++k) {
            const int v = k - 1024;
            Clip[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            const int y = k - 1040;
            // Adds the luma offset of 16 while clipping: an input of 0 gives 16, 100 gives 116,
            // and 240 or more gives 255.
            YClip[k] = uint8_t(y < -16 ? 0 : y > 239 ? 255 : y + 16);
            const int c = k - 1152;
            // Moves signed chroma to a centre of 128: 0 gives 128, and 156 is cut to 255.
            CClip[k] = uint8_t(c < -128 ? 0 : c > 127 ? 255 : c + 128);
        }
    }
    uint8_t Y(int v) const { return YClip[v + 1040]; }
    uint8_t Ch(int v) const { return CClip[v + 1152]; }
    uint8_t Cl(int v) const { return Clip[v + 1024]; }
};

const TTables& Tables() {
    // Filled once on first use; C++ makes the initialisation of a local static wait for one
    // thread.
    static const TTables t;
    return t;
}

void SizePlanes(TPlanes& p) {
    const size_t n = size_t(p.Width) * size_t(p.Height);
    p.P0.resize(n);
    p.P1.resize(n);
    p.P2.resize(n);
}

// Writes the lowest byte first whatever the host order, so GetLE reads the same value back: 300 in
// four bytes becomes 44, 1, 0, 0.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

void RGB24ToPlanes(const uint8_t* s, TPlanes& p) {
    const TTables& t = Tables();
    const size_t n = size_t(p.Width) * size_t(p.Height);
    for (size_t k = 0; k < n; ++k, s += 3) {
        const int c0 = s[0], c1 = s[1], c2 = s[2];
        // The weights add up to 256, so the shift returns the 0 to 255 scale. Pure red gives 19635
        // >> 8 = 76, stored as 92.
        p.P0[k] = t.Y((77 * c0 + 150 * c1 + 29 * c2) >> 8);
        p.P1[k] = t.Ch((-38 * c0 - 74 * c1 + 112 * c2) / 256);
        // Division rounds towards zero, which a shift would not. These weights add up to -1, so a
        // grey of 200 gives -200 / 256 = 0 and stays at the neutral 128; a shift would give 127.
        p.P2[k] = t.Ch((157 * c0 - 132 * c1 - 26 * c2) / 256);
    }
}

void RGB32ToPlanes(const uint8_t* s, TPlanes& p) {
    const TTables& t = Tables();
    const size_t n = size_t(p.Width) * size_t(p.Height);
    for (size_t k = 0; k < n; ++k, s += 4) {
        // The bytes lie blue first here, the reverse of the 24-bit form, so the weights swap ends.
        // The fourth byte is skipped.
        const int b0 = s[0], b1 = s[1], b2 = s[2];
        p.P0[k] = t.Y((77 * b2 + 150 * b1 + 29 * b0) >> 8);
        p.P1[k] = t.Ch((-38 * b2 - 74 * b1 + 112 * b0) / 256);
        p.P2[k] = t.Ch((157 * b2 - 132 * b1 - 26 * b0) / 256);
    }
}

void YUY2ToPlanes(const uint8_t* s, TPlanes& p) {
    const size_t n = size_t(p.Width) * size_t(p.Height);
    // Four source bytes describe two pixels with a luma byte each and shared chroma, so each
    // chroma byte is written twice to fill the full-size planes.
    for (size_t k = 0; k + 1 < n; k += 2, s += 4) {
        p.P0[k] = s[0];
        p.P0[k + 1] = s[2];
        p.P2[k] = p.P2[k + 1] = s[1];
        p.P1[k] = p.P1[k + 1] = s[3];
    }
}

void PlanesToRGB24(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int s0, int s1,
                   int s2, uint8_t* dest, int width, int height) {
    const TTables& t = Tables();
    for (int r = 0; r < height; ++r) {
        const uint8_t* y0 = p0 + size_t(r) * s0;
        const uint8_t* c1 = p1 + size_t(r) * s1;
        const uint8_t* c2 = p2 + size_t(r) * s2;
        uint8_t* out = dest + size_t(r) * width * 3;
        for (int c = 0; c < width; ++c) {
            // Takes back the offset added on the way in. With neutral chroma a stored 116 becomes
            // 100 in all three colours. The sums below stay between -276 and 497, well inside the
            // range of Clip.
            const int y = y0[c] - 16;
            *out++ = t.Cl(y + t.A[c2[c]]);
            *out++ = t.Cl(y - t.C[c1[c]] - t.B[c2[c]]);
            *out++ = t.Cl(y + t.D[c1[c]]);
        }
    }
}

// ---- encoder ----

TEncoder::~TEncoder() {
    if (Ctx)
        th_encode_free(Ctx);
}

int TEncoder::Init(int width, int height, int value, bool fast, bool qualityMode) {
    if (Ctx) {
        th_encode_free(Ctx);
        Ctx = nullptr;
    }
    th_info info;
    th_info_init(&info);
    info.frame_width = uint32_t(width);
    info.frame_height = uint32_t(height);
    info.pic_width = uint32_t(width);
    info.pic_height = uint32_t(height);
    info.pic_x = info.pic_y = 0;
    info.fps_numerator = qualityMode ? 1 : 12;
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_444;
    if (qualityMode) {
        // A target of 0 selects constant quality in libtheora; a positive one, as in the other
        // branch, turns on rate control.
        info.target_bitrate = 0;
        info.quality = value;
        info.keyframe_granule_shift = 0x7FFFFFFF;
    } else {
        info.target_bitrate = value;
        // The shift is a power of two: 1 << 3 is the keyframe distance of 8 frames.
        info.keyframe_granule_shift = 3;
    }
    W = width;
    H = height;
    Ctx = width > 0 && height > 0 ? th_encode_alloc(&info) : nullptr;
    th_info_clear(&info);
    if (!Ctx)
        return -1;
    // A higher speed level means less search, so quicker encoding at the cost of compression.
    int level = fast ? 2 : 1;
    th_encode_ctl(Ctx, TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
    Planes.Width = W;
    Planes.Height = H;
    SizePlanes(Planes);
    return 0;
}

int TEncoder::HeaderBlob(std::vector<uint8_t>& blob) {
    blob.clear();
    if (!Ctx)
        return -1;
    th_comment comment;
    th_comment_init(&comment);
    int records = 0;
    int r = 0;
    // Each record is a 4-byte length, an 8-byte granule position, an 8-byte packet number and the
    // packet. The round where the library has no more headers still writes a record, of length 0;
    // TDecoder::Init meets it as the end mark.
    do {
        ogg_packet op{};
        r = th_encode_flushheader(Ctx, &comment, &op);
        if (r < 0) {
            th_comment_clear(&comment);
            return -1;
        }
        const size_t n = r > 0 ? size_t(op.bytes) : 0;
        PutLE(blob, n, 4);
        PutLE(blob, uint64_t(op.granulepos), 8);
        PutLE(blob, uint64_t(op.packetno), 8);
        if (n)
            blob.insert(blob.end(), op.packet, op.packet + n);
        if (r > 0)
            ++records;
    } while (r > 0);
    th_comment_clear(&comment);
    // A Theora stream starts with three headers: identification, comment and setup. The end mark
    // is not counted.
    return records < 3 ? -2 : 0;
}

int TEncoder::Encode(const uint8_t* src, uint8_t* dest, size_t& len, int format, size_t destSize) {
    switch (format) {
        case fmtRGB24:
            RGB24ToPlanes(src, Planes);
            break;
        case fmtRGB32:
            RGB32ToPlanes(src, Planes);
            break;
        case fmtYUY2:
            YUY2ToPlanes(src, Planes);
            break;
        default:
            return -1;
    }
    if (!Ctx)
        return -2;
    th_ycbcr_buffer buf;
    uint8_t* planes[3] = {Planes.P0.data(), Planes.P1.data(), Planes.P2.data()};
    for (int i = 0; i < 3; ++i) {
        buf[i].width = W;
        buf[i].height = H;
        buf[i].stride = W;
        buf[i].data = planes[i];
    }
    if (th_encode_ycbcr_in(Ctx, buf) != 0)
        return -2;
    ogg_packet op{};
    // The packet memory belongs to the encoder and lasts until its next call, hence the copy into
    // dest below.
    const int r = th_encode_packetout(Ctx, 0, &op);
    if (r < 0)
        return -3;
    if (r == 0) {
        len = 0;
        return 0;
    }
    // Checked before the copy, so dest stays untouched when the packet does not fit.
    if (size_t(op.bytes) > destSize) {
        len = 0;
        return -10;
    }
    std::memcpy(dest, op.packet, size_t(op.bytes));
    len = size_t(op.bytes);
    return 0;
}

void TEncoder::SetRateBuffer(int frames) {
    // The rate buffer has meaning only under rate control; the library refuses it in quality mode.
    if (Ctx)
        th_encode_ctl(Ctx, TH_ENCCTL_SET_RATE_BUFFER, &frames, sizeof frames);
}

void TEncoder::SetBitrate(int bps) {
    if (Ctx)
        th_encode_ctl(Ctx, TH_ENCCTL_SET_BITRATE, &bps, sizeof bps);
}

// ---- decoder ----

TDecoder::~TDecoder() {
    if (Ctx)
        th_decode_free(Ctx);
}

int TDecoder::Init(std::span<const uint8_t> blob, int postProcessing) {
    if (Ctx) {
        th_decode_free(Ctx);
        Ctx = nullptr;
    }
    th_comment comment;
    th_info info;
    th_comment_init(&comment);
    th_info_init(&info);
    th_setup_info* setup = nullptr;
    int last = 1;
    size_t pos = 0;
    bool first = true;
    int result = 0;
    while (last != 0 && pos < blob.size()) {
        // 20 is the fixed part of a record, 4 + 8 + 8 bytes. Passing this test also keeps the
        // subtraction in the next length check from wrapping below zero.
        if (blob.size() - pos < 20) {
            result = -1;
            break;
        }
        const size_t n = size_t(GetLE(&blob[pos], 4));
        if (n > blob.size() - pos - 20) {
            result = -1;  // a record past the end
            break;
        }
        std::vector<uint8_t> copy(blob.begin() + long(pos + 20), blob.begin() + long(pos + 20 + n));
        ogg_packet op{};
        op.packet = copy.empty() ? nullptr : copy.data();
        op.bytes = long(n);
        // libtheora accepts the identification header only from a packet marked as the beginning
        // of the stream.
        op.b_o_s = first ? 1 : 0;
        op.e_o_s = 0;
        op.granulepos = ogg_int64_t(GetLE(&blob[pos + 4], 8));
        op.packetno = ogg_int64_t(GetLE(&blob[pos + 12], 8));
        first = false;
        pos += 20 + n;
        // Positive means a header was taken. 0 means a packet that is no header came after all
        // three, which is how the empty last record ends the loop.
        last = th_decode_headerin(&info, &comment, &setup, &op);
        if (last < 0) {
            result = -1;
            break;
        }
    }
    if (result == 0 && (last > 0 || !setup))
        last = 1;  // headers incomplete
    if (result == 0) {
        // setup stays null until the setup header has been read, so a blob that stops early ends
        // in -2 here.
        Ctx = setup && info.frame_width > 0 ? th_decode_alloc(&info, setup) : nullptr;
        if (!Ctx) {
            result = -2;
        } else {
            int level = postProcessing;
            th_decode_ctl(Ctx, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
            W = int(info.frame_width);
            H = int(info.frame_height);
        }
    }
    // The decoder context keeps what it needs from setup and info, so both are released on success
    // and failure alike.
    if (setup)
        th_setup_free(setup);
    th_info_clear(&info);
    th_comment_clear(&comment);
    return result;
}

int TDecoder::Decode(std::span<const uint8_t> packet, uint8_t* dest) {
    if (!Ctx || packet.empty())
        return -1;
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packet.data());
    op.bytes = long(packet.size());
    // A positive TH_DUPFRAME, meaning the picture has not changed, also returns -1 and leaves dest
    // as it was.
    if (th_decode_packetin(Ctx, &op, nullptr) != 0)
        return -1;
    th_ycbcr_buffer buf;
    if (th_decode_ycbcr_out(Ctx, buf) < 0)
        return -2;
    // 4:4:4: every plane is the frame's size.
    PlanesToRGB24(buf[0].data, buf[1].data, buf[2].data, buf[0].stride, buf[1].stride,
                  buf[2].stride, dest, W, H);
    return 0;
}

}  // namespace theora
