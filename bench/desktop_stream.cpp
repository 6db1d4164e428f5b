// A full-HD screen with a changing region through the whole shared-desktop stream: encoding,
// fragments enciphered, acknowledged and reassembled, decoding into the viewer's picture;
// beside it the Theora encoding of the same frames alone. Counters: frames per second and
// bytes per frame of the stream, and the stream's time over the encoding's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <numeric>

#include "bench/run_beside.h"
#include "media/desktop_protocol.h"
#include "media/colour_convert.h"
#include "media/theora_codec.h"

namespace {

// Both are multiples of 16, the unit of Theora's coded frame size: 1920 = 120 * 16 and 1088 = 68 *
// 16, while 1080 would not divide evenly.
constexpr int W = 1920, H = 1088;

// A desktop-like picture: flat areas, a few bars, and a window that moves each frame.
void Draw(std::vector<uint8_t>& px, int frame) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 3];
            // Bars cover the top 40 rows and the columns 0 to 239 and 960 to 1199.
            const bool bar = y < 40 || (x / 240) % 4 == 0;
            p[0] = bar ? 50 : 200;
            p[1] = bar ? 60 : 210;
            p[2] = bar ? 90 : 220;
        }
    // The corner stays within x 200 to 1399 and y 150 to 749, so the 400 by 300 window ends at
    // column 1798 and row 1048 at most, inside the picture. Frame 1 puts it at 237, 173.
    const int x0 = 200 + (frame * 37) % 1200, y0 = 150 + (frame * 23) % 600;
    for (int y = y0; y < y0 + 300; ++y)
        for (int x = x0; x < x0 + 400; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 3];
            p[0] = uint8_t(x + frame);
            p[1] = uint8_t(y);
            p[2] = 128;
        }
}

void BM_DesktopStream(benchmark::State& state) {
    const sd::TSessionId id{1, 2};
    std::array<uint8_t, 32> key;
    std::array<uint8_t, 16> iv;
    std::iota(key.begin(), key.end(), uint8_t(1));
    iv.fill(3);
    // One pair carries data to the viewer and the other carries answers back; all four start from
    // the same key and iv.
    sd::TDatagramCipher sendC(key, iv), recvC(key, iv), backSend(key, iv), backRecv(key, iv);

    // The reference needs an encoder of its own, since each one carries state from frame to frame.
    // Equal settings and equal input keep the two comparable.
    TTheoraEncoder enc, alone;
    enc.Init(W, H, sd::TheoraQuality(6), true, true);
    alone.Init(W, H, sd::TheoraQuality(6), true, true);
    std::vector<uint8_t> headers(65536), ignored(65536);
    int headerLen = 0, ignoredLen = 0;
    enc.HeaderBlob(headers.data(), int(headers.size()), headerLen);
    headers.resize(size_t(headerLen));
    TTheoraDecoder dec;
    // The decoder needs the stream headers of enc before it can take a frame, so they are produced
    // first and cut to their real length.
    dec.Init(headers.data(), headerLen, 1);
    alone.HeaderBlob(ignored.data(), int(ignored.size()), ignoredLen);

    std::deque<sd::TBytes> toViewer, toSharer;
    std::vector<uint8_t> picture(size_t(W) * H * 3);
    // The callbacks only queue copies, so neither end calls straight into the other.
    sd::TDesktopSharer sharer(id, {[&](const sd::TBytes& d) { toViewer.push_back(d); }, nullptr});
    sd::TDesktopViewer viewer(
        id,
        {[&](const sd::TBytes& d) { toSharer.push_back(d); },
         [](std::span<const uint8_t>) -> std::optional<std::pair<int, int>> { return std::pair{W, H}; },
         [&](std::span<const uint8_t> f) {
             dec.Decode(f.data(), int(f.size()), picture.data(), W, H, false);
         }},
        0);
    sd::TBytes blob(sd::HeaderBlobPrefix + headers.size(), 0);
    std::copy(headers.begin(), headers.end(), blob.begin() + sd::HeaderBlobPrefix);
    // The headers are delivered and answered at time 0, before timing and without the ciphers. The
    // answers are read without being popped, so the queue is cleared afterwards.
    sharer.StartHeaders(blob, 0);
    for (const sd::TBytes& c : sharer.DueChunks(0))
        viewer.Receive(c, 0);
    for (const sd::TBytes& a : toSharer)
        sharer.Receive(a, 0, true);
    toSharer.clear();

    std::vector<uint8_t> screen(size_t(W) * H * 3), out(sd::FrameBufferSize), out2(sd::FrameBufferSize);
    int frame = 0;
    double bytes = 0;
    int frames = 0;
    auto carry = [](std::deque<sd::TBytes>& q, sd::TDatagramCipher& s, sd::TDatagramCipher& r,
                    const std::function<void(const sd::TBytes&)>& to) {
        while (!q.empty()) {
            // Taken off the queue before delivery, so the receiver may add to the queue while the
            // loop runs.
            sd::TBytes d = std::move(q.front());
            q.pop_front();
            s.Encrypt(d);
            r.Decrypt(d);
            to(d);
        }
    };
    RunBeside(
        state,
        [&] {
            // The picture drawn here is also the reference's input, and the reference then
            // advances the frame number. Our side must therefore run first for each frame.
            Draw(screen, frame);
            int n = 0;
            enc.Encode(screen.data(), int(screen.size()), out.data(), n, VideoFormatRGB24,
                       int(out.size()));
            for (const sd::TBytes& f : sharer.NewFrame(std::span(out).first(size_t(n)), uint32_t(frame)))
                toViewer.push_back(f);
            carry(toViewer, sendC, recvC, [&](const sd::TBytes& d) { viewer.Receive(d, uint32_t(frame)); });
            // Answers go back once the viewer has taken this frame's fragments, and so before the
            // next NewFrame. Whatever the sharer queues in response waits for the next frame's
            // carry.
            carry(toSharer, backSend, backRecv,
                  [&](const sd::TBytes& d) { sharer.Receive(d, uint32_t(frame), true); });
            bytes += double(n);
            ++frames;
        },
        [&] {
            int n = 0;
            alone.Encode(screen.data(), int(screen.size()), out2.data(), n, VideoFormatRGB24,
                         int(out2.size()));
            ++frame;
        },
        "vs_theora_alone");
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = frames ? bytes / frames : 0;
}
// The fixed count gives every run the same series of pictures, on which the average bytes per
// frame depends.
BENCHMARK(BM_DesktopStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
