/*
 * Writes and reads the two-byte length in front of a payload and joins both into an unencrypted
 * frame; a length of 258 becomes the bytes 01 02.
 */
#include "session/wire/frame.h"

#include <cstring>

void EncodeFrameHeader(uint16_t len, uint8_t out[FrameHeaderSize]) {
    out[0] = static_cast<uint8_t>(len >> 8);
    out[1] = static_cast<uint8_t>(len & 0xFF);
}

uint16_t DecodeFrameHeader(const uint8_t in[FrameHeaderSize]) {
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

std::vector<uint8_t> BuildPlainFrame(const uint8_t* payload, size_t len) {
    if (!payload || !IsSendableLength(len)) {
        return {};
    }
    std::vector<uint8_t> frame(len + FrameHeaderSize);
    // The check above holds len to 65,533, so the cast loses nothing.
    EncodeFrameHeader(static_cast<uint16_t>(len), frame.data());
    std::memcpy(frame.data() + FrameHeaderSize, payload, len);
    return frame;
}
