// The colour tables and the conversions between packed pixels and 4:4:4 planes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/colour_convert.h"

namespace {

// Owns one byte vector per plane, with Buf pointing into them. A copied TPlanes would still point
// into the source's vectors, so the tests build a fresh one per case.
struct TPlanes {
    explicit TPlanes(int n) : P0(size_t(n)), P1(size_t(n)), P2(size_t(n)) {
        // Width, height and stride stay zero from Buf{}, so a conversion that writes planes has to
        // fill them in before PlanesToRGB24 can read the same buffer.
        Buf[0].data = P0.data();
        Buf[1].data = P1.data();
        Buf[2].data = P2.data();
    }
    std::vector<uint8_t> P0, P1, P2;
    th_ycbcr_buffer Buf{};
};

struct TTableCase {
    char Table;
    int Index;
    int Value;
};

// The A cases fit (index - 128) * 1.14: index 3 gives -142.5, which goes to -142, and index 53
// gives -85.5, which goes to -86. Rounding halves away from zero would turn the first into -143.
TEST(ColourTables, EntriesRoundHalfToEven) {
    const TColourTables& t = ColourTables();
    const TTableCase cases[] = {
        {'A', 3, -142},  {'A', 53, -86},  {'A', 203, 86},  {'A', 128, 0},   {'A', 0, -146},
        {'A', 255, 145}, {'B', 0, -74},   {'B', 255, 74},  {'C', 228, 40},  {'C', 28, -40},
        {'C', 0, -51},   {'D', 0, -260},  {'D', 255, 258}, {'D', 129, 2},
    };
    for (const auto& c : cases) {
        const int16_t* table = c.Table == 'A' ? t.A : c.Table == 'B' ? t.B : c.Table == 'C' ? t.C : t.D;
        EXPECT_EQ(table[c.Index], c.Value) << c.Table << "[" << c.Index << "]";
    }
}

// The offset turns a negative v into a valid index. Clip limits v itself to 0..255, YClip limits v
// + 16 and CClip v + 128, so 239 and 127 are the last values they don't cut. The outermost cases
// reach index 0 and index 2048 in each table.
TEST(ColourTables, ClipTablesCoverTheirRanges) {
    const TColourTables& t = ColourTables();
    // {table, v, expected}: the index is v plus the table's offset.
    struct TClip {
        const uint8_t* Table;
        int Offset, V, Out;
    };
    const TClip cases[] = {
        {t.Clip, 1024, -1024, 0}, {t.Clip, 1024, -1, 0},    {t.Clip, 1024, 0, 0},
        {t.Clip, 1024, 200, 200}, {t.Clip, 1024, 255, 255}, {t.Clip, 1024, 256, 255},
        {t.Clip, 1024, 1024, 255},
        {t.YClip, 1040, -1040, 0}, {t.YClip, 1040, -17, 0}, {t.YClip, 1040, -16, 0},
        {t.YClip, 1040, 0, 16},    {t.YClip, 1040, 239, 255}, {t.YClip, 1040, 240, 255},
        {t.YClip, 1040, 1008, 255},
        {t.CClip, 1152, -1152, 0}, {t.CClip, 1152, -129, 0}, {t.CClip, 1152, -128, 0},
        {t.CClip, 1152, 0, 128},   {t.CClip, 1152, 127, 255}, {t.CClip, 1152, 896, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Table[c.V + c.Offset], c.Out) << "v=" << c.V;
}

// Back is kept apart from Rgb because the round trip loses range: white gives 255 + 16, clipped to
// 255 in the first plane, and comes back as 255 - 16 = 239.
struct TPixelCase {
    const char* Name;
    std::array<uint8_t, 3> Rgb;  // memory order
    std::array<uint8_t, 3> Planes;
    std::array<uint8_t, 3> Back;
};

TEST(ColourConvert, RGB24PixelsIntoPlanesAndBack) {
    const TPixelCase cases[] = {
        {"black", {0, 0, 0}, {16, 128, 128}, {0, 0, 0}},
        {"white", {255, 255, 255}, {255, 128, 128}, {239, 239, 239}},
        // c0 = 255: P0 = 76 + 16, P1 = -37 + 128, P2 = 156 + 128 clipped; back 76 + A[255],
        // 76 - C[91] - B[255], 76 + D[91].
        {"first byte", {255, 0, 0}, {92, 91, 255}, {221, 17, 1}},
        // c2 = 255: P0 = 28 + 16, P1 = 111 + 128, P2 = -25 + 128; back 28 + A[103] (-28),
        // 28 - C[239] - B[103] (-1, clipped), 28 + D[239].
        {"third byte", {0, 0, 255}, {44, 239, 103}, {0, 0, 254}},
    };
    for (const auto& c : cases) {
        TPlanes planes(1);
        RGB24ToPlanes(c.Rgb.data(), planes.Buf, 1, 1);
        EXPECT_EQ(planes.P0[0], c.Planes[0]) << c.Name;
        EXPECT_EQ(planes.P1[0], c.Planes[1]) << c.Name;
        EXPECT_EQ(planes.P2[0], c.Planes[2]) << c.Name;
        uint8_t back[3];
        PlanesToRGB24(planes.Buf, back, 1, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(back[i], c.Back[size_t(i)]) << c.Name << " byte " << i;
    }
}

TEST(ColourConvert, RGB32MirrorsTheByteRolesAndIgnoresTheFourthByte) {
    // Two pixels, so that a wrong step between pixels (3 bytes here, 4 in RGB32) would show in the
    // second plane entry.
    const uint8_t rgb24[] = {10, 100, 220, 250, 30, 60};
    for (uint8_t fourth : {uint8_t(0), uint8_t(0xFF)}) {
        // RGB32 carries the same colours with bytes 0 and 2 swapped.
        const uint8_t rgb32[] = {220, 100, 10, fourth, 60, 30, 250, fourth};
        TPlanes a(2), b(2);
        RGB24ToPlanes(rgb24, a.Buf, 2, 1);
        RGB32ToPlanes(rgb32, b.Buf, 2, 1);
        EXPECT_EQ(a.P0, b.P0);
        EXPECT_EQ(a.P1, b.P1);
        EXPECT_EQ(a.P2, b.P2);
    }
}

// A group holds two luma bytes (0 and 2) that share bytes 1 and 3. In the second case 116 - 16 =
// 100 gives 100 + 114, 100 + 40 - 58 and 100 - 203, so 214, 82 and 0 after clipping.
TEST(ColourConvert, YUY2GroupsIntoPlanesAndPixels) {
    struct TCase {
        std::array<uint8_t, 4> Group;
        std::array<uint8_t, 6> Pixels;
    };
    const TCase cases[] = {
        {{16, 128, 235, 128}, {0, 0, 0, 219, 219, 219}},
        // U = 228: A = 114, B = 58; V = 28: C = -40, D = -203.
        {{116, 228, 16, 28}, {214, 82, 0, 114, 0, 0}},
    };
    for (const auto& c : cases) {
        TPlanes planes(2);
        YUY2ToPlanes(c.Group.data(), planes.Buf, 2, 1);
        EXPECT_EQ(planes.P0[0], c.Group[0]);
        EXPECT_EQ(planes.P0[1], c.Group[2]);
        // Byte 1 goes to plane 2 and byte 3 to plane 1, each written twice because the planes are
        // not subsampled. Swapping the two planes would exchange the colour offsets.
        EXPECT_EQ(planes.P2[0], c.Group[1]);
        EXPECT_EQ(planes.P2[1], c.Group[1]);
        EXPECT_EQ(planes.P1[0], c.Group[3]);
        EXPECT_EQ(planes.P1[1], c.Group[3]);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(planes.Buf[p].width, 2);
            EXPECT_EQ(planes.Buf[p].height, 1);
            EXPECT_EQ(planes.Buf[p].stride, 2);
        }

        std::array<uint8_t, 6> direct{}, viaPlanes{};
        YUY2ToRGB24(c.Group.data(), direct.data(), 2, 1);
        PlanesToRGB24(planes.Buf, viaPlanes.data(), 2, 1);
        EXPECT_EQ(direct, c.Pixels);
        EXPECT_EQ(viaPlanes, c.Pixels);  // shown directly or through the codec: alike
    }
}

TEST(ColourConvert, PlanesAreReadWithTheirOwnStrideEvenWhenNegative) {
    // Two rows of two pixels stored bottom-up with padding: row 0 is the last stored line.
    const int stride = 8;
    // 128 is the zero point of the colour tables, so the three bytes of a pixel come out equal, at
    // P0 - 16.
    std::vector<uint8_t> p0(16, 0), p1(16, 128), p2(16, 128);
    p0[8] = 16; p0[9] = 116;   // row 0
    p0[0] = 216; p0[1] = 66;   // row 1
    th_ycbcr_buffer planes{};
    // data points at row 0, the higher address, and the negative stride leads back to row 1 at the
    // start of the vector.
    planes[0] = {2, 2, -stride, p0.data() + stride};
    planes[1] = {2, 2, -stride, p1.data() + stride};
    planes[2] = {2, 2, -stride, p2.data() + stride};
    uint8_t out[12];
    PlanesToRGB24(planes, out, 2, 2);
    const uint8_t expected[12] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 50, 50, 50};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    // A destination wider than the picture: rows land destStride apart, the rest untouched.
    uint8_t wide[2 * 9];
    // The fill value marks bytes that the conversion must leave alone.
    std::fill(std::begin(wide), std::end(wide), 0xAA);
    // Two pixels take 6 of the 9 bytes in a row, so bytes 6 to 8 and 15 to 17 are gaps and row 1
    // starts at byte 9. Without this argument the rows are packed, as in out above.
    PlanesToRGB24(planes, wide, 2, 2, 9);
    EXPECT_EQ(wide[3], 100);
    EXPECT_EQ(wide[6], 0xAA);
    EXPECT_EQ(wide[9], 200);
    EXPECT_EQ(wide[17], 0xAA);
}

}  // namespace
