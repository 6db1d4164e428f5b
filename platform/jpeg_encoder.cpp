/*
 * Compresses an RGB picture to JPEG in memory: CompressRgbJpeg holds the output pointer and size,
 * and Compress drives libjpeg over them inside one setjmp frame, so a library error comes back as
 * false and then as an empty vector.
 */
#include "platform/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/jpeg_error.h"

namespace {

// Only plain data lives across the setjmp.
bool Compress(const uint8_t* rgb, int width, int height, int stride, int quality,
              unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    TJpegError err;
    cinfo.err = InstallJpegError(err);
    // A libjpeg error jumps back here, so the setjmp has to come before the first library call
    // that can fail.
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg wants a non-const row but only reads it; with a stride of 640, row 2 starts at
        // byte 1280.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * size_t(stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<uint8_t> CompressRgbJpeg(const uint8_t* rgb, int width, int height, int stride,
                                     int quality) {
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (Compress(rgb, width, height, stride, quality, &buf, &size) && buf) {
        out.assign(buf, buf + size);
    }
    std::free(buf);
    return out;
}
