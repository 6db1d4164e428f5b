// Frames per second of the video call's coding in bit-rate mode, at 320x240 and 640x480:
//   encode: a camera picture (YUY2) through our conversion and TTheoraEncoder, beside
//           libtheora's own encoder fed the same frames as ready planes (counter "vs_libtheora");
//   decode: TTheoraDecoder into 24-bit pixels, beside libtheora's decoder without conversion.
// The counter "fps" is our frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/run_beside.h"
#include "media/colour_convert.h"
#include "media/theora_codec.h"
#include "platform/camera.h"

namespace {

// Both sides cycle through these pictures with a running index modulo Frames, so call 17 uses
// picture 0 again.
constexpr int Frames = 16;
constexpr int Bps = 64 * 8000;

// Sets libtheora up once in the constructor, then turns each picture into at most one packet. Ctx
// is owned here and freed by the destructor, so an object must not be copied.
struct TRawEncoder {
    th_enc_ctx* Ctx = nullptr;
    TRawEncoder(int w, int h) {
        th_info info;
        th_info_init(&info);
        // Theora wants frame sizes in multiples of 16; both benchmark sizes comply, so the picture
        // fills the frame without padding.
        info.frame_width = info.pic_width = uint32_t(w);
        info.frame_height = info.pic_height = uint32_t(h);
        info.fps_numerator = 12;
        info.fps_denominator = 1;
        info.aspect_numerator = info.aspect_denominator = 1;
        // All three planes have full size, as TFrames allocates them, w * h bytes each.
        info.pixel_fmt = TH_PF_444;
        info.target_bitrate = Bps;
        // Keyframes lie at most 1 << 3 = 8 frames apart.
        info.keyframe_granule_shift = 3;
        Ctx = th_encode_alloc(&info);
        th_info_clear(&info);
        int level = 1;
        th_encode_ctl(Ctx, TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
        th_comment tc;
        th_comment_init(&tc);
        ogg_packet op;
        // The header packets have to be taken out before the first picture goes in; the call
        // returns 0 after the last one. Their content is not needed here.
        while (th_encode_flushheader(Ctx, &tc, &op) > 0) {
        }
        th_comment_clear(&tc);
    }
    ~TRawEncoder() { th_encode_free(Ctx); }
    long Encode(th_ycbcr_buffer planes) {
        th_encode_ycbcr_in(Ctx, planes);
        ogg_packet op;
        return th_encode_packetout(Ctx, 0, &op) > 0 ? op.bytes : 0;
    }
};

// Holds each picture twice, as YUY2 and as three planes, converted before timing, so that
// libtheora's side does not pay for a conversion.
struct TFrames {
    std::vector<std::vector<uint8_t>> Yuy2;
    std::vector<std::vector<uint8_t>> P0, P1, P2;
    TFrames(int w, int h) {
        for (int n = 0; n < Frames; ++n) {
            std::vector<uint8_t> pic;
            SyntheticPicture({w, h, CameraYUY2, 12}, uint64_t(n), pic);
            Yuy2.push_back(pic);
            std::vector<uint8_t> a(size_t(w * h)), b(a.size()), c(a.size());
            th_ycbcr_buffer planes;
            planes[0].data = a.data();
            planes[1].data = b.data();
            planes[2].data = c.data();
            YUY2ToPlanes(pic.data(), planes, w, h);
            P0.push_back(a);
            P1.push_back(b);
            P2.push_back(c);
        }
    }
};

void Encode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    TFrames frames(w, h);
    TTheoraEncoder ours;
    ours.Init(w, h, Bps, false, false);
    TRawEncoder theirs(w, h);
    std::vector<uint8_t> out(146880);
    // Separate counters let each side walk the pictures in order, however the calls are
    // interleaved.
    int i = 0, j = 0;
    RunBeside(
        state,
        [&] {
            int len = 0;
            const auto& f = frames.Yuy2[size_t(i++ % Frames)];
            ours.Encode(f.data(), int(f.size()), out.data(), len, VideoFormatYUY2, int(out.size()));
            benchmark::DoNotOptimize(len);
        },
        [&] {
            const size_t k = size_t(j++ % Frames);
            th_ycbcr_buffer planes;
            for (int p = 0; p < 3; ++p) {
                planes[p].width = w;
                planes[p].height = h;
                // Planes are packed without row padding, so the stride equals the width.
                planes[p].stride = w;
            }
            planes[0].data = frames.P0[k].data();
            planes[1].data = frames.P1[k].data();
            planes[2].data = frames.P2[k].data();
            benchmark::DoNotOptimize(theirs.Encode(planes));
        },
        "vs_libtheora");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    TFrames frames(w, h);
    TTheoraEncoder enc;
    enc.Init(w, h, Bps, false, false);
    std::vector<uint8_t> blob(65536);
    int blobLen = 0;
    enc.HeaderBlob(blob.data(), int(blob.size()), blobLen);
    // Encoding happens once, up front; each packet is copied out because the next Encode reuses
    // the out buffer.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> out(146880);
    for (int n = 0; n < Frames; ++n) {
        int len = 0;
        enc.Encode(frames.Yuy2[size_t(n)].data(), int(frames.Yuy2[size_t(n)].size()), out.data(), len,
                   VideoFormatYUY2, int(out.size()));
        packets.emplace_back(out.begin(), out.begin() + len);
    }
    // Both decoders see the packets from a keyframe on, in order; each loop restarts them.
    std::vector<uint8_t> picture(size_t(w * h * 3));
    TTheoraDecoder ours;
    th_dec_ctx* theirs = nullptr;
    // Rebuilds both decoders from the header blob; the old libtheora context is freed first, so
    // repeated calls do not leak.
    auto restart = [&] {
        ours.Init(blob.data(), blobLen, 0);
        if (theirs)
            th_decode_free(theirs);
        th_info info;
        th_comment tc;
        th_setup_info* setup = nullptr;
        th_info_init(&info);
        th_comment_init(&tc);
        size_t pos = 0;
        int r = 1;
        bool first = true;
        // The blob is a row of records: a 20-byte prefix whose first four bytes hold the length n,
        // then n bytes of header packet. With n = 42 at pos 0 the packet covers bytes 20 to 61 and
        // the next record starts at 62.
        while (r > 0 && pos + 20 <= size_t(blobLen)) {
            uint32_t n;
            std::memcpy(&n, &blob[pos], 4);
            ogg_packet op{};
            op.packet = &blob[pos + 20];
            op.bytes = long(n);
            // libtheora accepts the first header only with the beginning-of-stream mark.
            op.b_o_s = first;
            first = false;
            r = th_decode_headerin(&info, &tc, &setup, &op);
            pos += 20 + n;
        }
        theirs = th_decode_alloc(&info, setup);
        // The setup data is needed only until the decoder has been allocated.
        th_setup_free(setup);
        th_comment_clear(&tc);
        th_info_clear(&info);
    };
    restart();
    int i = 0, j = 0;
    RunBeside(
        state,
        [&] {
            // Only this body restarts, at i = 0, 16, 32 and so on, and it replaces the libtheora
            // context too; the other body relies on the two running in step.
            if (i % Frames == 0)
                restart();
            const auto& p = packets[size_t(i++ % Frames)];
            benchmark::DoNotOptimize(ours.Decode(p.data(), int(p.size()), picture.data(), w, h, false));
        },
        [&] {
            auto& p = packets[size_t(j++ % Frames)];
            ogg_packet op{};
            op.packet = p.data();
            op.bytes = long(p.size());
            th_decode_packetin(theirs, &op, nullptr);
            th_ycbcr_buffer ycbcr;
            // The planes point into the decoder's own buffers; nothing is copied or converted.
            benchmark::DoNotOptimize(th_decode_ycbcr_out(theirs, ycbcr));
        },
        "vs_libtheora");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    th_decode_free(theirs);
}

}  // namespace

BENCHMARK(Encode)->Args({320, 240})->Args({640, 480})->UseManualTime();
BENCHMARK(Decode)->Args({320, 240})->Args({640, 480})->UseManualTime();
