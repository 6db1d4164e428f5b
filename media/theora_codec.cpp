#include "media/theora_codec.h"

#include <cstring>

#include "media/colour_convert.h"

namespace {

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

// ---- encoder ----

TTheoraEncoder::~TTheoraEncoder() {
    if (Context)
        th_encode_free(Context);
}

int TTheoraEncoder::Init(int width, int height, int value, bool fast, bool qualityMode) {
    if (Context) {
        th_encode_free(Context);
        Context = nullptr;
    }
    th_info info;
    th_info_init(&info);
    info.frame_width = uint32_t(width);
    info.frame_height = uint32_t(height);
    info.pic_width = uint32_t(width);
    info.pic_height = uint32_t(height);
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = qualityMode ? 1 : 12;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_444;
    if (qualityMode) {
        info.target_bitrate = 0;
        info.quality = value;
        info.keyframe_granule_shift = 0x7FFFFFFF;
    } else {
        info.target_bitrate = value;
        info.keyframe_granule_shift = 3;
    }
    W = width;
    H = height;
    QualityModeOn = qualityMode;
    KeyframeWanted = false;
    if (width > 0 && height > 0)
        Context = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!Context)
        return -1;
    int level = fast ? 2 : 1;
    th_encode_ctl(Context, TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
    const size_t n = size_t(width) * size_t(height);
    Plane0.assign(n, 0);
    Plane1.assign(n, 128);
    Plane2.assign(n, 128);
    return 0;
}

int TTheoraEncoder::HeaderBlob(uint8_t* dest, int destSize, int& len) {
    if (!Context)
        return -1;
    th_comment comment;
    th_comment_init(&comment);
    std::vector<uint8_t> blob;
    ogg_packet op{};
    int headers = 0;
    int result = 0;
    for (;;) {
        op.packet = nullptr;
        op.bytes = 0;
        const int r = th_encode_flushheader(Context, &comment, &op);
        if (r < 0) {
            result = -1;
            break;
        }
        PutLE(blob, uint64_t(op.bytes), 4);
        PutLE(blob, uint64_t(op.granulepos), 8);
        PutLE(blob, uint64_t(op.packetno), 8);
        if (op.bytes > 0)
            blob.insert(blob.end(), op.packet, op.packet + op.bytes);
        if (r == 0)
            break;
        ++headers;
    }
    th_comment_clear(&comment);
    if (result != 0)
        return result;
    if (headers < 3)
        return -2;
    if (blob.size() > size_t(destSize))
        return -3;
    std::memcpy(dest, blob.data(), blob.size());
    len = int(blob.size());
    return 0;
}

int TTheoraEncoder::Encode(const uint8_t* src, int srcSize, uint8_t* dest, int& len, int format,
                           int destSize) {
    const int bpp = VideoFormatBytes(format);
    if (bpp == 0)
        return -1;
    if (!Context)
        return -2;
    if (srcSize < W * H * bpp)
        return -4;
    th_ycbcr_buffer planes;
    planes[0].data = Plane0.data();
    planes[1].data = Plane1.data();
    planes[2].data = Plane2.data();
    switch (format) {
    case VideoFormatRGB24: RGB24ToPlanes(src, planes, W, H); break;
    case VideoFormatRGB32: RGB32ToPlanes(src, planes, W, H); break;
    default: YUY2ToPlanes(src, planes, W, H); break;
    }
    if (KeyframeWanted) {
        // Shrinking the keyframe interval to 1 for one frame makes this picture a keyframe.
        int one = 1;
        th_encode_ctl(Context, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &one, sizeof one);
    }
    if (th_encode_ycbcr_in(Context, planes) != 0)
        return -2;
    if (KeyframeWanted) {
        int every = QualityModeOn ? 1 << 30 : 8;
        th_encode_ctl(Context, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &every, sizeof every);
        KeyframeWanted = false;
    }
    ogg_packet op{};
    const int r = th_encode_packetout(Context, 0, &op);
    if (r < 0)
        return -3;
    if (r == 0) {
        len = 0;
        return 0;
    }
    if (op.bytes > destSize) {
        len = 0;
        KeyframeWanted = true;  // the next picture must not depend on the dropped one
        return -10;
    }
    std::memcpy(dest, op.packet, size_t(op.bytes));
    len = int(op.bytes);
    return 0;
}

void TTheoraEncoder::SetBitrate(int bps) {
    if (Context)
        th_encode_ctl(Context, TH_ENCCTL_SET_BITRATE, &bps, sizeof bps);
}

void TTheoraEncoder::SetRateBuffer(int frames) {
    if (Context)
        th_encode_ctl(Context, TH_ENCCTL_SET_RATE_BUFFER, &frames, sizeof frames);
}

// ---- decoder ----

TTheoraDecoder::~TTheoraDecoder() {
    if (Context)
        th_decode_free(Context);
}

int TTheoraDecoder::Init(const uint8_t* src, int len, int postProcessing) {
    th_comment comment;
    th_info info;
    th_comment_init(&comment);
    th_info_init(&info);
    th_setup_info* setup = nullptr;
    int result = 0;
    int last = 1;
    int pos = 0;
    bool first = true;
    std::vector<uint8_t> copy;
    while (last != 0 && pos < len) {
        if (len - pos < TheoraHeaderRecordSize) {
            result = -1;
            break;
        }
        const uint64_t n = GetLE(src + pos, 4);
        if (n > uint64_t(len - pos - TheoraHeaderRecordSize)) {
            result = -1;  // the record runs past the end of the blob
            break;
        }
        copy.assign(src + pos + TheoraHeaderRecordSize, src + pos + TheoraHeaderRecordSize + n);
        ogg_packet op{};
        op.packet = copy.empty() ? nullptr : copy.data();
        op.bytes = long(n);
        op.b_o_s = first ? 1 : 0;
        op.e_o_s = 0;
        op.granulepos = ogg_int64_t(GetLE(src + pos + 4, 8));
        op.packetno = ogg_int64_t(GetLE(src + pos + 12, 8));
        pos += TheoraHeaderRecordSize + int(n);
        first = false;
        last = th_decode_headerin(&info, &comment, &setup, &op);
        if (last < 0) {
            result = -1;
            break;
        }
    }
    if (result == 0 && (info.frame_width > uint32_t(TheoraMaxPictureSide) ||
                        info.frame_height > uint32_t(TheoraMaxPictureSide)))
        result = -3;
    th_dec_ctx* ctx = nullptr;
    if (result == 0) {
        ctx = setup ? th_decode_alloc(&info, setup) : nullptr;
        if (!ctx)
            result = -2;
    }
    if (setup)
        th_setup_free(setup);
    if (ctx) {
        if (Context)
            th_decode_free(Context);
        Context = ctx;
        int level = postProcessing;
        th_decode_ctl(Context, TH_DECCTL_SET_PPLEVEL, &level, sizeof level);
        W = int(info.frame_width);
        H = int(info.frame_height);
    }
    th_comment_clear(&comment);
    th_info_clear(&info);
    return result;
}

int TTheoraDecoder::Decode(const uint8_t* src, int len, uint8_t* dest, int destWidth,
                           int destHeight, bool noOutput) {
    if (!Context)
        return -1;
    if (!noOutput && (!dest || destWidth <= 0 || destHeight <= 0))
        return -4;
    if (len < 0 || (len > 0 && !src))
        return -1;
    ogg_packet op{};
    op.packet = const_cast<uint8_t*>(src);
    op.bytes = len;
    ogg_int64_t granule = 0;
    if (th_decode_packetin(Context, &op, &granule) != 0)
        return -1;
    th_ycbcr_buffer picture;
    if (th_decode_ycbcr_out(Context, picture) < 0)
        return -2;
    if (noOutput)
        return -3;
    const int w = W < destWidth ? W : destWidth;
    const int h = H < destHeight ? H : destHeight;
    PlanesToRGB24(picture, dest, w, h, destWidth * 3);
    return 0;
}
