/*
 * Converts between JPEG bytes and QImage through libjpeg. Decoding reads the header first, refuses
 * sizes over the cap, and then writes RGB rows straight into the image; every failure ends as a
 * null picture. Encoding brings any picture to 24-bit RGB and passes it to CompressRgbJpeg.
 */
#include "session/avatar_jpeg.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/jpeg_encoder.h"
#include "platform/jpeg_error.h"

namespace {

// Only plain data and the preallocated picture live across the setjmp.
bool Decompress(const uint8_t* data, size_t size, int maxSide, QImage& out) {
    jpeg_decompress_struct cinfo;
    TJpegError err;
    cinfo.err = InstallJpegError(err);
    // A libjpeg error in any later call lands here through err.Jump, so this branch must free the
    // decoder itself.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Checked before the image is allocated, so a small file that declares huge dimensions costs
    // no pixel memory.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width == 0 ||
        cinfo.image_height == 0 || int(cinfo.image_width) > maxSide ||
        int(cinfo.image_height) > maxSide) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (out.isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

QImage DecodeAvatarJpeg(std::span<const uint8_t> jpeg, int maxSide) {
    QImage out;
    if (jpeg.empty() || !Decompress(jpeg.data(), jpeg.size(), maxSide, out)) {
        return QImage();
    }
    return out;
}

std::vector<uint8_t> EncodePictureJpeg(const QImage& picture, int quality) {
    if (picture.isNull()) {
        return {};
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // QImage pads rows to four bytes, so the stride must be passed: 130 pixels take 390 bytes but
    // occupy 392.
    return CompressRgbJpeg(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()),
                           quality);
}
