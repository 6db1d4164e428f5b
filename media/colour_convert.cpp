/*
 * Converts packed RGB24, RGB32 and YUY2 pictures into three full-size 8-bit planes, and turns
 * planes or YUY2 back into packed 24-bit pixels. The converters into planes first set each plane's
 * geometry and then fill it pixel by pixel; the two RGB ones share ToPlanes, and both ways back
 * share ToRGB24. These helpers read one set of tables that a static object fills before main, so
 * the converters do not check whether it has been built.
 */
#include "media/colour_convert.h"

namespace {

TColourTables Tables;
bool TablesBuilt = false;

// (i - 128) x num / 1000, rounded to the nearest integer, ties to even.
int16_t RoundedProduct(int i, int num) {
    const int n = (i - 128) * num;
    // Division truncates toward zero, so the remainder decides whether to go one step further from
    // zero. For num 1140, i = 153 gives 28500: q is 28 and even, so the tie stays at 28; i = 203
    // gives 85500 and the odd 85 becomes 86.
    int q = n / 1000;
    int r = n % 1000;  // same sign as n
    if (r < 0) {
        r = -r;
        const int twice = 2 * r;
        if (twice > 1000 || (twice == 1000 && (q & 1)))
            --q;
    } else {
        const int twice = 2 * r;
        if (twice > 1000 || (twice == 1000 && (q & 1)))
            ++q;
    }
    return int16_t(q);
}

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

struct TBuildAtStart {
    TBuildAtStart() { BuildColourTables(); }
} BuildAtStart;

// The accessors do not check v. From 8-bit inputs the sums in ToRGB24 stay between -276 and 497,
// well inside the table.
inline uint8_t Clip(int v) { return Tables.Clip[v + 1024]; }
inline uint8_t YClip(int v) { return Tables.YClip[v + 1040]; }
inline uint8_t CClip(int v) { return Tables.CClip[v + 1152]; }

void SetPlanes(th_ycbcr_buffer planes, int width, int height) {
    for (int p = 0; p < 3; ++p) {
        planes[p].width = width;
        planes[p].height = height;
        planes[p].stride = width;
    }
}

// The three colour bytes in their roles: r weights 77, g 150, b 29.
inline void ToPlanes(int r, int g, int b, uint8_t* p0, uint8_t* p1, uint8_t* p2) {
    *p0 = YClip((77 * r + 150 * g + 29 * b) >> 8);
    *p1 = CClip((-38 * r - 74 * g + 112 * b) / 256);
    *p2 = CClip((157 * r - 132 * g - 26 * b) / 256);
}

// y arrives with the offset 16 already taken off. p2 alone shifts out[0] and p1 alone out[2],
// while out[1] depends on both; at p1 = p2 = 128 the table terms are 0 and the pixel is grey.
inline void ToRGB24(int y, int p1, int p2, uint8_t* out) {
    out[0] = Clip(y + Tables.A[p2]);
    out[1] = Clip(y - Tables.C[p1] - Tables.B[p2]);
    out[2] = Clip(y + Tables.D[p1]);
}

}  // namespace

int VideoFormatBytes(int format) {
    switch (format) {
    case VideoFormatRGB24: return 3;
    case VideoFormatRGB32: return 4;
    case VideoFormatYUY2: return 2;
    default: return 0;
    }
}

void BuildColourTables() {
    if (TablesBuilt)
        return;
    for (int i = 0; i < 256; ++i) {
        Tables.A[i] = RoundedProduct(i, 1140);
        Tables.B[i] = RoundedProduct(i, 581);
        Tables.C[i] = RoundedProduct(i, 395);
        Tables.D[i] = RoundedProduct(i, 2032);
    }
    // All three tables hold the same values, Clamp(k - 1024); only the accessors' index offsets
    // differ. A v of 0 reads YClip[1040], which is 16, and CClip[1152], which is 128.
    for (int k = 0; k < 2049; ++k) {
        Tables.Clip[k] = Clamp(k - 1024);
        Tables.YClip[k] = Clamp(k - 1040 + 16);
        Tables.CClip[k] = Clamp(k - 1152 + 128);
    }
    TablesBuilt = true;
}

const TColourTables& ColourTables() {
    BuildColourTables();
    return Tables;
}

void RGB24ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height) {
    SetPlanes(planes, width, height);
    uint8_t* p0 = planes[0].data;
    uint8_t* p1 = planes[1].data;
    uint8_t* p2 = planes[2].data;
    const int n = width * height;
    for (int k = 0; k < n; ++k, src += 3)
        ToPlanes(src[0], src[1], src[2], p0 + k, p1 + k, p2 + k);
}

void RGB32ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height) {
    SetPlanes(planes, width, height);
    uint8_t* p0 = planes[0].data;
    uint8_t* p1 = planes[1].data;
    uint8_t* p2 = planes[2].data;
    const int n = width * height;
    for (int k = 0; k < n; ++k, src += 4)
        ToPlanes(src[2], src[1], src[0], p0 + k, p1 + k, p2 + k);
}

void YUY2ToPlanes(const uint8_t* src, th_ycbcr_buffer planes, int width, int height) {
    SetPlanes(planes, width, height);
    uint8_t* p0 = planes[0].data;
    uint8_t* p1 = planes[1].data;
    uint8_t* p2 = planes[2].data;
    const int n = width * height;
    // Four bytes carry two pixels with one shared chroma pair, so an odd last pixel is left
    // unwritten. Byte 1 goes to plane 2 and byte 3 to plane 1, matching the order in which
    // YUY2ToRGB24 passes them to ToRGB24.
    for (int k = 0; k + 1 < n; k += 2, src += 4) {
        p0[k] = src[0];
        p0[k + 1] = src[2];
        p2[k] = p2[k + 1] = src[1];
        p1[k] = p1[k + 1] = src[3];
    }
}

void PlanesToRGB24(const th_ycbcr_buffer planes, uint8_t* dest, int width, int height,
                   int destStride) {
    if (destStride == 0)
        destStride = width * 3;
    for (int r = 0; r < height; ++r) {
        const uint8_t* y = planes[0].data + std::ptrdiff_t(r) * planes[0].stride;
        const uint8_t* c1 = planes[1].data + std::ptrdiff_t(r) * planes[1].stride;
        const uint8_t* c2 = planes[2].data + std::ptrdiff_t(r) * planes[2].stride;
        uint8_t* out = dest + std::ptrdiff_t(r) * destStride;
        for (int c = 0; c < width; ++c, out += 3)
            ToRGB24(y[c] - 16, c1[c], c2[c], out);
    }
}

void YUY2ToRGB24(const uint8_t* src, uint8_t* dest, int width, int height) {
    const int groups = width * height / 2;
    for (int g = 0; g < groups; ++g, src += 4, dest += 6) {
        const int u = src[1], v = src[3];
        ToRGB24(src[0] - 16, v, u, dest);
        ToRGB24(src[2] - 16, v, u, dest + 3);
    }
}
