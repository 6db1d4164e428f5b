// The Theora encoder and decoder over real libtheora: the header blob, the round trip of a
// picture (orientation and strides), the refusals and the buffer limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/colour_convert.h"
#include "media/theora_codec.h"

namespace {

// An RGB24 picture whose colour bytes run differently along x and y, and not symmetrically,
// so a flipped, mirrored or mis-strided picture is told apart from the original.
std::vector<uint8_t> Gradient(int w, int h, int shift = 0) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * size_t(w) + size_t(x)) * 3];
            px[0] = uint8_t(40 + (x + shift) % w * 160 / w);
            px[1] = uint8_t(40 + y * 160 / h);
            px[2] = uint8_t(200 - (x + 2 * y) * 150 / (w + 2 * h));
        }
    return p;
}

std::vector<uint8_t> Blob(TTheoraEncoder& enc) {
    std::vector<uint8_t> blob(65536);
    int len = -1;
    EXPECT_EQ(enc.HeaderBlob(blob.data(), int(blob.size()), len), 0);
    blob.resize(size_t(len < 0 ? 0 : len));
    return blob;
}

// Offsets of the records in a blob.
std::vector<size_t> Records(const std::vector<uint8_t>& blob) {
    std::vector<size_t> at;
    size_t pos = 0;
    while (pos + TheoraHeaderRecordSize <= blob.size()) {
        at.push_back(pos);
        uint32_t n;
        std::memcpy(&n, &blob[pos], 4);
        pos += TheoraHeaderRecordSize + n;
    }
    return at;
}

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from,
                 size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(count);
}

struct TCodecPair {
    TTheoraEncoder Enc;
    TTheoraDecoder Dec;
    std::vector<uint8_t> Packet = std::vector<uint8_t>(146880);

    int Encode(const std::vector<uint8_t>& picture, int format = VideoFormatRGB24) {
        int len = -1;
        const int r = Enc.Encode(picture.data(), int(picture.size()), Packet.data(), len, format,
                                 int(Packet.size()));
        EXPECT_EQ(r, 0);
        return len;
    }
};

TEST(TheoraCodec, HeaderBlobHoldsThreeHeadersAndATerminatingRecord) {
    TTheoraEncoder enc;
    ASSERT_EQ(enc.Init(320, 240, 64000, false, false), 0);
    const std::vector<uint8_t> blob = Blob(enc);
    const std::vector<size_t> at = Records(blob);
    ASSERT_EQ(at.size(), 4u);
    // Identification, comment and setup packets carry their type byte; the last record is
    // empty and repeats the third record's position and number.
    const uint8_t types[3] = {0x80, 0x81, 0x82};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(blob[at[size_t(i)] + TheoraHeaderRecordSize], types[i]);
    uint32_t lastLen;
    std::memcpy(&lastLen, &blob[at[3]], 4);
    EXPECT_EQ(lastLen, 0u);
    EXPECT_EQ(std::memcmp(&blob[at[2] + 4], &blob[at[3] + 4], 16), 0);
    EXPECT_EQ(at[3] + TheoraHeaderRecordSize, blob.size());

    // Too small a destination is refused, not overrun.
    std::vector<uint8_t> small(blob.size() - 1);
    TTheoraEncoder again;
    ASSERT_EQ(again.Init(320, 240, 64000, false, false), 0);
    int len = 77;
    EXPECT_EQ(again.HeaderBlob(small.data(), int(small.size()), len), -3);
    EXPECT_EQ(len, 77);
}

TEST(TheoraCodec, DecoderReadsBlobsAndRefusesDamagedOnes) {
    TTheoraEncoder enc;
    ASSERT_EQ(enc.Init(320, 240, 64000, false, false), 0);
    const std::vector<uint8_t> blob = Blob(enc);
    const std::vector<size_t> at = Records(blob);
    ASSERT_EQ(at.size(), 4u);

    struct TCase {
        const char* Name;
        std::vector<uint8_t> Data;
        int Result;
    };
    std::vector<uint8_t> noTerminator(blob.begin(), blob.begin() + long(at[3]));
    std::vector<uint8_t> overrun = blob;
    overrun[at[2]] = 0xFF;  // the setup record claims more bytes than follow
    overrun[at[2] + 1] = 0xFF;
    std::vector<uint8_t> cutRecord(blob.begin(), blob.begin() + long(at[3]) + 7);
    std::vector<uint8_t> twoHeaders(blob.begin(), blob.begin() + long(at[2]));
    std::vector<uint8_t> badHeader = blob;
    badHeader[at[0] + TheoraHeaderRecordSize + 1] ^= 0x55;  // "theora" signature damaged
    const TCase cases[] = {
        {"whole blob", blob, 0},
        {"without terminator", noTerminator, 0},
        {"record past the end", overrun, -1},
        {"record header cut short", cutRecord, -1},
        {"setup missing", twoHeaders, -2},
        {"damaged identification", badHeader, -1},
        {"empty", {}, -2},
    };
    for (const auto& c : cases) {
        TTheoraDecoder dec;
        EXPECT_EQ(dec.Init(c.Data.data(), int(c.Data.size()), 1), c.Result) << c.Name;
        EXPECT_EQ(dec.Ready(), c.Result == 0) << c.Name;
        if (c.Result == 0) {
            EXPECT_EQ(dec.Width(), 320);
            EXPECT_EQ(dec.Height(), 240);
        }
    }
}

TEST(TheoraCodec, RoundTripKeepsOrientationAndColours) {
    struct TCase {
        const char* Name;
        bool QualityMode;
        int Value;
    };
    const TCase cases[] = {{"bit rate", false, 2000000}, {"quality", true, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCodecPair pair;
        ASSERT_EQ(pair.Enc.Init(320, 240, c.Value, false, c.QualityMode), 0);
        const std::vector<uint8_t> blob = Blob(pair.Enc);
        ASSERT_EQ(pair.Dec.Init(blob.data(), int(blob.size()), 0), 0);

        const std::vector<uint8_t> picture = Gradient(320, 240);
        std::vector<uint8_t> out(picture.size(), 0);
        int decoded = 0;
        for (int frame = 0; frame < 3; ++frame) {
            const int len = pair.Encode(picture);
            if (len == 0)
                continue;
            ASSERT_EQ(pair.Dec.Decode(pair.Packet.data(), len, out.data(), 320, 240, false), 0);
            ++decoded;
        }
        ASSERT_GT(decoded, 0);
        // Close to the source everywhere, row by row: a flip or a wrong stride would move the
        // gradient and raise the error far above the codec's loss.
        const size_t row = 320 * 3;
        for (int y : {0, 1, 60, 119, 120, 200, 239})
            EXPECT_LT(MeanError(picture, out, size_t(y) * row, row), 6.0) << "row " << y;
        // The corners differ in the source, so orientation is visible.
        EXPECT_NEAR(out[0], picture[0], 8);
        EXPECT_NEAR(out[row * 239 + row - 3], picture[row * 239 + row - 3], 8);
    }
}

TEST(TheoraCodec, YUY2AndRGB32PicturesEncode) {
    for (int format : {VideoFormatYUY2, VideoFormatRGB32}) {
        TCodecPair pair;
        ASSERT_EQ(pair.Enc.Init(160, 128, 500000, true, false), 0);
        const std::vector<uint8_t> blob = Blob(pair.Enc);
        ASSERT_EQ(pair.Dec.Init(blob.data(), int(blob.size()), 1), 0);
        std::vector<uint8_t> picture(160 * 128 * size_t(VideoFormatBytes(format)), 128);
        const int len = pair.Encode(picture, format);
        ASSERT_GT(len, 0);
        std::vector<uint8_t> out(160 * 128 * 3);
        EXPECT_EQ(pair.Dec.Decode(pair.Packet.data(), len, out.data(), 160, 128, false), 0);
    }
}

TEST(TheoraCodec, RefusalsLeaveTheCallerAlone) {
    // A width that is not a multiple of 16: no context; encoding and headers fail.
    TTheoraEncoder odd;
    EXPECT_EQ(odd.Init(330, 240, 64000, false, false), -1);
    EXPECT_FALSE(odd.Ready());
    std::vector<uint8_t> src(330 * 240 * 3), dest(1000);
    int len = 5;
    EXPECT_EQ(odd.Encode(src.data(), int(src.size()), dest.data(), len, VideoFormatRGB24, 1000),
              -2);
    EXPECT_EQ(odd.HeaderBlob(dest.data(), int(dest.size()), len), -1);
    EXPECT_EQ(len, 5);

    TTheoraEncoder enc;
    ASSERT_EQ(enc.Init(64, 48, 64000, false, false), 0);
    std::vector<uint8_t> picture(64 * 48 * 4, 100);
    struct TCase {
        int Format;
        int SrcSize;
        int Result;
    };
    const TCase cases[] = {
        {2, 64 * 48 * 4, -1},                         // unknown format
        {7, 64 * 48 * 4, -1},
        {VideoFormatRGB24, 64 * 48 * 3 - 1, -4},      // a picture cut short
        {VideoFormatRGB32, 64 * 48 * 3, -4},
    };
    for (const auto& c : cases) {
        len = 5;
        EXPECT_EQ(enc.Encode(picture.data(), c.SrcSize, dest.data(), len, c.Format, 1000),
                  c.Result)
            << c.Format;
        EXPECT_EQ(len, 5);
    }

    TTheoraDecoder none;
    uint8_t packet[4] = {0, 1, 2, 3}, out[12];
    EXPECT_EQ(none.Decode(packet, 4, out, 2, 2, false), -1);
}

TEST(TheoraCodec, OversizedPacketIsDroppedAndTheNextPictureIsAKeyframe) {
    TCodecPair pair;
    ASSERT_EQ(pair.Enc.Init(320, 240, 2000000, false, false), 0);
    const std::vector<uint8_t> blob = Blob(pair.Enc);
    ASSERT_EQ(pair.Dec.Init(blob.data(), int(blob.size()), 0), 0);
    std::vector<uint8_t> out(320 * 240 * 3);
    // A keyframe, then an inter frame that decodes.
    for (int shift : {0, 4}) {
        const int len = pair.Encode(Gradient(320, 240, shift));
        ASSERT_GT(len, 0);
        ASSERT_EQ(pair.Dec.Decode(pair.Packet.data(), len, out.data(), 320, 240, false), 0);
    }
    // The next packet does not fit and is dropped.
    const std::vector<uint8_t> moved = Gradient(320, 240, 100);
    int len = 9;
    uint8_t tiny[16];
    EXPECT_EQ(pair.Enc.Encode(moved.data(), int(moved.size()), tiny, len, VideoFormatRGB24, 16),
              -10);
    EXPECT_EQ(len, 0);
    // The one after is a keyframe, so the peer's picture recovers without the dropped one.
    len = pair.Encode(Gradient(320, 240, 104));
    ASSERT_GT(len, 0);
    ogg_packet op{};
    op.packet = pair.Packet.data();
    op.bytes = len;
    EXPECT_EQ(th_packet_iskeyframe(&op), 1);
    ASSERT_EQ(pair.Dec.Decode(pair.Packet.data(), len, out.data(), 320, 240, false), 0);
    const std::vector<uint8_t> expected = Gradient(320, 240, 104);
    EXPECT_LT(MeanError(expected, out, 0, out.size()), 6.0);
    // And the interval returns to normal: not every later picture is a keyframe.
    int keyframes = 0;
    for (int i = 0; i < 4; ++i) {
        len = pair.Encode(Gradient(320, 240, 108 + 4 * i));
        op.bytes = len;
        keyframes += len > 0 && th_packet_iskeyframe(&op) == 1;
    }
    EXPECT_LT(keyframes, 4);
}

TEST(TheoraCodec, DecodingWritesOnlyWhatBothPicturesHold) {
    TCodecPair pair;
    ASSERT_EQ(pair.Enc.Init(320, 240, 2000000, false, false), 0);
    const std::vector<uint8_t> blob = Blob(pair.Enc);
    ASSERT_EQ(pair.Dec.Init(blob.data(), int(blob.size()), 0), 0);
    const std::vector<uint8_t> picture = Gradient(320, 240);
    const int len = pair.Encode(picture);
    ASSERT_GT(len, 0);

    struct TCase {
        int W, H;
    };
    const TCase cases[] = {{160, 120}, {400, 300}, {320, 100}, {16, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        TTheoraDecoder dec;
        ASSERT_EQ(dec.Init(blob.data(), int(blob.size()), 0), 0);
        const size_t size = size_t(c.W) * size_t(c.H) * 3;
        std::vector<uint8_t> out(size + 64, 0xA5);  // guard bytes after the picture
        ASSERT_EQ(dec.Decode(pair.Packet.data(), len, out.data(), c.W, c.H, false), 0);
        for (size_t i = size; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "wrote past the picture at " << i;
        const int w = std::min(c.W, 320), h = std::min(c.H, 240);
        // Inside the common part: the source; outside it: untouched.
        EXPECT_NEAR(out[0], picture[0], 8);
        const size_t lastInside = (size_t(h - 1) * size_t(c.W) + size_t(w - 1)) * 3;
        const size_t lastSource = (size_t(h - 1) * 320 + size_t(w - 1)) * 3;
        EXPECT_NEAR(out[lastInside + 1], picture[lastSource + 1], 8);
        if (c.W > 320) {
            EXPECT_EQ(out[320 * 3], 0xA5);
        }
        if (c.H > 240) {
            EXPECT_EQ(out[size_t(240) * size_t(c.W) * 3], 0xA5);
        }
    }
    // No picture buffer: nothing is decoded.
    TTheoraDecoder dec;
    ASSERT_EQ(dec.Init(blob.data(), int(blob.size()), 0), 0);
    EXPECT_EQ(dec.Decode(pair.Packet.data(), len, nullptr, 320, 240, false), -4);
    EXPECT_EQ(dec.Decode(pair.Packet.data(), len, nullptr, 0, 0, true), -3);
}

TEST(TheoraCodec, PeerPictureAbove4096IsRefused) {
    struct TCase {
        int W, H, Result;
    };
    const TCase cases[] = {{4096, 16, 0}, {4112, 16, -3}, {16, 4112, -3}};
    for (const auto& c : cases) {
        TTheoraEncoder enc;
        ASSERT_EQ(enc.Init(c.W, c.H, 64000, true, false), 0);
        const std::vector<uint8_t> blob = Blob(enc);
        TTheoraDecoder dec;
        EXPECT_EQ(dec.Init(blob.data(), int(blob.size()), 0), c.Result) << c.W << "x" << c.H;
        EXPECT_EQ(dec.Ready(), c.Result == 0);
    }
}

}  // namespace
