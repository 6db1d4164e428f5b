/*
 * Checks the desktop datagrams at byte level: how frames and header blobs are cut up, what the
 * readers accept and refuse, and how whole datagrams are enciphered. Most tests build a datagram,
 * compare its bytes or size, read it back and then damage one field to see it refused. The pacing,
 * size and mouse mapping rules are plain functions, tested by tables of inputs and results.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "crypto/crc32.h"
#include "media/desktop_packets.h"

using namespace sd;

namespace {

constexpr TSessionId Sid{0x21, 0x22};

}  // namespace

// Fragment 1 carries up to 540 bytes and later ones up to 542, so 1082 bytes still fit in two and
// 1083 need a third. For 1048576 bytes, 1048036 remain after the first fragment, which takes 1934
// more.
TEST(DesktopPackets, FrameSizesGiveFragmentCountsAndOffsets) {
    struct {
        size_t Bytes;
        int Count;
    } cases[] = {{0, 0}, {1, 1}, {540, 1}, {541, 2}, {1082, 2}, {1083, 3}, {1048576, 1935}};
    for (auto c : cases)
        EXPECT_EQ(FragmentCount(c.Bytes), c.Count) << c.Bytes;
    // Fragment numbers start at 1, so the highest one must stay below FragmentSlots to be usable
    // as an index.
    EXPECT_LE(FragmentCount(FrameBufferSize), FragmentSlots - 1);
    EXPECT_EQ(FragmentOffset(1), 0u);
    EXPECT_EQ(FragmentOffset(2), 540u);
    EXPECT_EQ(FragmentOffset(3), 1082u);
}

// The resend cases fit 1.2 times the round trip, held between a floor that depends on the frame
// rate (70 at 10, 200 at 2) and a ceiling of 800: a trip of 500 gives 600, and 1000 would give
// 1200 but stops at 800.
TEST(DesktopPackets, PacingAndSizeRules) {
    struct {
        int Rate, Trip, Interval;
    } resend[] = {{10, 20, 70}, {10, 500, 600}, {10, 1000, 800}, {2, 0, 200},
                  {15, 0, 70},  {1, 0, 200},    {5, 100, 120},   {10, 200000, 800}};
    for (auto c : resend)
        EXPECT_EQ(ResendInterval(c.Rate, c.Trip), c.Interval) << c.Rate << " " << c.Trip;

    // Rounds up to a multiple of 16, so 1366 becomes 1376 and 0 stays 0.
    struct {
        int In, Out;
    } capture[] = {{1366, 1376}, {768, 768}, {1080, 1088}, {1, 16}, {0, 0}};
    for (auto c : capture)
        EXPECT_EQ(CaptureDimension(c.In), c.Out) << c.In;

    // The height can move either way, 112 up to 120 but 1050 down to 1040, so callers can't take
    // the result as an upper or lower bound of the input.
    struct {
        int In, Out;
    } heights[] = {{112, 120}, {592, 600}, {1050, 1040}, {768, 768}, {1088, 1088}};
    for (auto c : heights)
        EXPECT_EQ(PictureHeight(c.In), c.Out) << c.In;

    EXPECT_EQ(ClampFrameRate(15), 10);
    EXPECT_EQ(ClampFrameRate(0), 2);
    EXPECT_EQ(ClampQuality(20), 12);
    // Quality is limited before it is scaled: with 20 held to 12 and -3 to 0, both cases fit 15 +
    // 2q.
    EXPECT_EQ(TheoraQuality(20), 39);
    EXPECT_EQ(TheoraQuality(-3), 15);
}

TEST(DesktopPackets, HeaderBlobTravelsInCheckedChunks) {
    TBytes blob(3000);
    std::iota(blob.begin(), blob.end(), uint8_t(0));
    const auto chunks = BuildHeaderChunks(Sid, blob);
    // Five chunks of 537 bytes carry 2685, which leaves 315 for the sixth.
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks.back().size(), ChunkHead + 315);
    TBytes joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const auto c = ReadHeaderChunk(chunks[i], Sid);
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(c->Index, i);
        EXPECT_EQ(c->Count, 6);
        joined.insert(joined.end(), c->Data.begin(), c->Data.end());
    }
    EXPECT_EQ(joined, blob);

    TBytes bad = chunks[2];
    bad[100] ^= 1;
    EXPECT_FALSE(ReadHeaderChunk(bad, Sid)) << "CRC";
    EXPECT_FALSE(ReadHeaderChunk(chunks[2], {1, 2})) << "other session";
    for (uint8_t count : {uint8_t(0), uint8_t(123), uint8_t(255)}) {
        TBytes c = chunks[0];
        // The CRC field is zeroed and recomputed after the change, so the chunk is refused for its
        // count. With a stale CRC the test would pass without reaching that check.
        c[0] = c[1] = 0;
        c[6] = count;
        StoreCrc16Field(c.data(), c.size(), 0);
        EXPECT_FALSE(ReadHeaderChunk(c, Sid)) << int(count);
    }
    TBytes beyond = chunks[0];
    beyond[0] = beyond[1] = 0;
    beyond[5] = 6;  // index = count
    StoreCrc16Field(beyond.data(), beyond.size(), 0);
    EXPECT_FALSE(ReadHeaderChunk(beyond, Sid));

    EXPECT_EQ(BuildHeaderChunks(Sid, TBytes(MaxChunks * ChunkData)).size(), MaxChunks);
    // One byte over the limit yields no chunks at all instead of a truncated blob.
    EXPECT_TRUE(BuildHeaderChunks(Sid, TBytes(MaxChunks * ChunkData + 1)).empty());

    const TBytes ack = BuildHeaderAck(Sid, 4);
    EXPECT_EQ(ReadHeaderAck(ack, Sid), 4);
    TBytes badAck = ack;
    badAck[5] = 5;
    EXPECT_FALSE(ReadHeaderAck(badAck, Sid));
}

TEST(DesktopPackets, FragmentsAcksAndResendRequests) {
    const TBytes data(600, 0xAB);
    const TBytes first = BuildFragment(0x1234, Sid, 1, 2, std::span(data).first(540));
    // Nine header bytes plus 540. Later fragments leave out the two count bytes, so their header
    // takes 7 and they have room for 542 bytes within the same 549.
    ASSERT_EQ(first.size(), 549u);
    EXPECT_EQ(TBytes(first.begin(), first.begin() + 9),
              (TBytes{0x34, 0x12, tFragment, 0x21, 0x22, 1, 0, 2, 0}));
    const TBytes second = BuildFragment(0x1234, Sid, 2, 2, std::span(data).subspan(540));
    EXPECT_EQ(second.size(), 67u);

    const auto f1 = ReadFragment(first, Sid);
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->Frame, 0x1234);
    EXPECT_EQ(f1->Count, 2);
    EXPECT_EQ(f1->Data.size(), 540u);
    const auto f2 = ReadFragment(second, Sid);
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->Index, 2);
    EXPECT_EQ(f2->Data.size(), 60u);

    // Frame number and session come from the fragment being answered. The last field tells how
    // many fragments directly below it are held too, here fragment 1.
    EXPECT_EQ(BuildFragmentAck(second, 1), (TBytes{0x34, 0x12, tFragmentAck, 0x21, 0x22, 2, 0, 1, 0}));
    EXPECT_EQ(BuildResendRequest(second, 1), (TBytes{0x34, 0x12, tResendRequest, 0x21, 0x22, 1, 0}));

    EXPECT_FALSE(ReadFragment(TBytes{0, 0, tFragment, 0x21, 0x22, 0, 0, 1}, Sid)) << "index 0";
    // Fragment 1 needs its full 9-byte header; this one ends in the middle of the count.
    EXPECT_FALSE(ReadFragment(TBytes{0, 0, tFragment, 0x21, 0x22, 1, 0, 1}, Sid)) << "first cut";
    EXPECT_FALSE(ReadFragment(second, {0x21, 0x23}));
}

TEST(DesktopPackets, InputsCarryTheirCommandAndCrc) {
    const TInput inputs[] = {
        {icMouse, mbLeft, maDown, 1365, -4, 0, 0},
        {icMouse, mbNone, maUp, 0x12345678, 7, 0, 0},
        {icKey, mbNone, maUp, 0, 0, 0x41, kmShift | kmCtrl},
    };
    for (const TInput& in : inputs) {
        const TBytes d = BuildInput(0xBEEF, Sid, in);
        ASSERT_EQ(d.size(), InputSize);
        const auto p = ReadInput(d, Sid);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->CrcRight);
        EXPECT_EQ(p->Seq, 0xBEEF);
        EXPECT_EQ(p->Input, in);
        // A damaged input is still returned, with CrcRight false, whereas one of another session
        // gives nothing. The caller therefore has to test CrcRight before using the input.
        for (size_t at : {size_t(0), size_t(9), size_t(13), size_t(31)}) {
            TBytes bad = d;
            bad[at] ^= 0x10;
            const auto q = ReadInput(bad, Sid);
            ASSERT_TRUE(q);
            EXPECT_FALSE(q->CrcRight) << at;
        }
    }
    EXPECT_FALSE(ReadInput(BuildInput(1, Sid, inputs[0]), {0, 0}));
    EXPECT_EQ(BuildInputAck(0x0102, Sid, icKey), (TBytes{2, 1, tInputAck, 0x21, 0x22, icKey}));
}

// The scale d is the larger of RW / CW and RH / CH. The picture is centred, so its margin is
// subtracted before multiplying: (75 - 75) * 2.4 = 0 and (1200 - 400) * 1.28 = 1024.
TEST(DesktopPackets, MouseOnAStretchedPictureLandsOnThePicture) {
    struct {
        const char* Name;
        TPoint In;
        int CW, CH, RW, RH;
        bool Stretched;
        TPoint Out;
    } cases[] = {
        {"1:1", {100, 50}, 1376, 768, 1376, 768, false, {100, 50}},
        {"half size", {100, 50}, 688, 384, 1376, 768, true, {200, 100}},
        // 1920x1080 in 800x600: d = 2.4, picture 450 high, margin 75 above.
        {"wide picture, top margin", {400, 75}, 800, 600, 1920, 1080, true, {960, 0}},
        {"wide picture, bottom", {800, 525}, 800, 600, 1920, 1080, true, {1920, 1080}},
        // 1024x768 in 1600x600: d = 1.28, picture 800 wide, margin 400 left.
        {"tall picture, left margin", {400, 300}, 1600, 600, 1024, 768, true, {0, 384}},
        {"tall picture, right", {1200, 600}, 1600, 600, 1024, 768, true, {1024, 768}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapMouse(c.In, c.CW, c.CH, c.RW, c.RH, c.Stretched), c.Out) << c.Name;
}

TEST(DesktopPackets, EveryDatagramIsEncipheredFromTheIV) {
    std::array<uint8_t, 32> key;
    std::array<uint8_t, 16> iv;
    std::iota(key.begin(), key.end(), uint8_t(1));
    std::iota(iv.begin(), iv.end(), uint8_t(50));
    // Two objects with the same key and IV stand for the two ends. Since no state passes from one
    // datagram to the next, b can decrypt without having seen the second one, and loss or
    // reordering does no harm.
    TDatagramCipher a(key, iv), b(key, iv);
    const TBytes plain = BuildInput(1, Sid, {icKey, mbNone, maUp, 0, 0, 0x41, 0});
    TBytes one = plain, two = plain;
    a.Encrypt(one);
    a.Encrypt(two);
    EXPECT_EQ(one, two) << "chaining restarts for every datagram";
    EXPECT_NE(one, plain);
    b.Decrypt(one);
    EXPECT_EQ(one, plain);
    TBytes keep = BuildKeepAlive(Sid, true, 7, 8);  // shorter than a block
    ASSERT_EQ(keep.size(), 6u);
    a.Encrypt(keep);
    b.Decrypt(keep);
    EXPECT_EQ(keep, (TBytes{7, 8, tKeepAlive, 0x21, 0x22, 1}));
}
