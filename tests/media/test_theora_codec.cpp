/*
 * Checks the Theora codec wrapper in three stages: pixel conversion alone, a full encode and
 * decode, and the decoder's refusal of damaged headers. A picture goes into the encoder as packed
 * RGB, comes out as one packet, and turns back into RGB in a decoder set up from the encoder's
 * header blob. So the order is encoder Init, HeaderBlob, decoder Init, then Encode and Decode.
 * Results are integer codes with 0 for success, and the failure cases pin the exact negative
 * value.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/theora_codec.h"

using namespace theora;

namespace {

// All three planes get full size, w * h bytes each with no chroma subsampling, so one width serves
// as the stride of each.
TPlanes Planes(int w, int h) {
    TPlanes p;
    p.Width = w;
    p.Height = h;
    p.P0.resize(size_t(w) * h);
    p.P1.resize(size_t(w) * h);
    p.P2.resize(size_t(w) * h);
    return p;
}

std::vector<uint8_t> Rgb(const TPlanes& p) {
    std::vector<uint8_t> out(size_t(p.Width) * p.Height * 3);
    PlanesToRGB24(p.P0.data(), p.P1.data(), p.P2.data(), p.Width, p.Width, p.Width, out.data(),
                  p.Width, p.Height);
    return out;
}

// Four blocks of colour and a gradient, a picture the codec keeps close.
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 3];
            const bool right = x >= w / 2, low = y >= h / 2;
            // Red steps from left to right, green from top to bottom, and blue ramps with x: for w
            // = 64 the last column gets 63 * 255 / 64 = 251.
            p[0] = right ? 220 : 30;
            p[1] = low ? 200 : 40;
            p[2] = uint8_t(x * 255 / w);
        }
    return px;
}

}  // namespace

TEST(TheoraCodec, ColourConversions) {
    // For these neutral colours the way back subtracts 16 from luma without stretching it, so
    // white returns as 255 - 16 = 239 and not 255.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> In;
        uint8_t P0, P1, P2;
        std::vector<uint8_t> Back;
    } cases[] = {
        {"black", {0, 0, 0}, 16, 128, 128, {0, 0, 0}},
        {"white", {255, 255, 255}, 255, 128, 128, {239, 239, 239}},
    };
    for (const TCase& c : cases) {
        TPlanes p = Planes(1, 1);
        RGB24ToPlanes(c.In.data(), p);
        EXPECT_EQ(p.P0[0], c.P0) << c.Name;
        EXPECT_EQ(p.P1[0], c.P1) << c.Name;
        EXPECT_EQ(p.P2[0], c.P2) << c.Name;
        EXPECT_EQ(Rgb(p), c.Back) << c.Name;
    }
    // The fourth byte of a 32-bit pixel plays no part.
    TPlanes a = Planes(1, 1), b = Planes(1, 1);
    const uint8_t with[] = {10, 200, 90, 0xFF}, without[] = {10, 200, 90, 0};
    RGB32ToPlanes(with, a);
    RGB32ToPlanes(without, b);
    EXPECT_EQ(a.P0, b.P0);
    EXPECT_EQ(a.P1, b.P1);
    EXPECT_EQ(a.P2, b.P2);
    // YUY2: two pixels share the chroma.
    TPlanes y = Planes(2, 1);
    const uint8_t group[] = {16, 128, 235, 128};
    YUY2ToPlanes(group, y);
    EXPECT_EQ(y.P0, (std::vector<uint8_t>{16, 235}));
    EXPECT_EQ(y.P1, (std::vector<uint8_t>{128, 128}));
    // With chroma at 128 the luma alone decides: 16 - 16 = 0 and 235 - 16 = 219 in all three
    // channels.
    EXPECT_EQ(Rgb(y), (std::vector<uint8_t>{0, 0, 0, 219, 219, 219}));
}

TEST(TheoraCodec, PictureSurvivesEncodingInQualityMode) {
    const int w = 64, h = 48;
    TEncoder enc;
    ASSERT_EQ(enc.Init(w, h, 2 * 12 + 15, true, true), 0);
    std::vector<uint8_t> blob;
    ASSERT_EQ(enc.HeaderBlob(blob), 0);
    enc.SetRateBuffer(10);

    TDecoder dec;
    ASSERT_EQ(dec.Init(blob, 1), 0);
    EXPECT_TRUE(dec.Ready());
    EXPECT_EQ(dec.Width(), w);
    EXPECT_EQ(dec.Height(), h);

    const auto px = Pattern(w, h);
    std::vector<uint8_t> packet(1 << 20);
    size_t len = 0;
    ASSERT_EQ(enc.Encode(px.data(), packet.data(), len, fmtRGB24, packet.size()), 0);
    ASSERT_GT(len, 0u);
    std::vector<uint8_t> out(size_t(w) * h * 3);
    ASSERT_EQ(dec.Decode(std::span(packet).first(len), out.data()), 0);
    long worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::labs(long(out[i]) - long(px[i])));
    EXPECT_LT(worst, 40) << "colours come back close";

    // Wrong format: -1 and the length untouched; a packet too large for the buffer: -10.
    len = 77;
    EXPECT_EQ(enc.Encode(px.data(), packet.data(), len, 2, packet.size()), -1);
    EXPECT_EQ(len, 77u);
    // Flipping the top bit of every seventh byte touches all three channels, since 7 and 3 share
    // no factor, and gives a picture unlike the last one, whose packet cannot fit in 3 bytes.
    auto changed = px;
    for (size_t i = 0; i < changed.size(); i += 7)
        changed[i] ^= 0x80;
    EXPECT_EQ(enc.Encode(changed.data(), packet.data(), len, fmtRGB24, 3), -10);
    EXPECT_EQ(len, 0u);
}

TEST(TheoraCodec, HeaderBlobsTheDecoderRejects) {
    TEncoder enc;
    ASSERT_EQ(enc.Init(32, 32, 20, true, true), 0);
    std::vector<uint8_t> blob;
    ASSERT_EQ(enc.HeaderBlob(blob), 0);

    // Without the terminating record the three headers still make a decoder.
    TDecoder three;
    EXPECT_EQ(three.Init(std::span(blob).first(blob.size() - 20), 1), 0);

    struct TCase {
        const char* Name;
        std::vector<uint8_t> Blob;
        int Result;
    } cases[] = {
        {"empty", {}, -2},
        {"cut inside a record", std::vector<uint8_t>(blob.begin(), blob.begin() + 30), -1},
        {"length past the end", [&] {
             // The lambda edits a copy, so the blob stays whole for the other cases.
             auto b = blob;
             b[3] = 0x7F;
             return b;
         }(), -1},
        {"not headers", std::vector<uint8_t>(200, 0x55), -1},
    };
    for (const TCase& c : cases) {
        TDecoder d;
        EXPECT_EQ(d.Init(c.Blob, 1), c.Result) << c.Name;
        EXPECT_FALSE(d.Ready()) << c.Name;
        // One pixel of room is enough because a decoder whose Init failed has to refuse before it
        // writes.
        uint8_t px[3];
        EXPECT_EQ(d.Decode(std::vector<uint8_t>{1, 2, 3}, px), -1) << c.Name;
    }
}
