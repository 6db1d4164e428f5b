// The session frame: a 2-byte big-endian payload length followed by the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t FrameHeaderSize = 2;
constexpr size_t MaxSendPayload = 65533;  // 0xFFFD: the longest payload a sender may send
constexpr size_t MaxRecvPayload = 65535;  // a receiver reads anything from 1 to 0xFFFF

// Length check of the senders: 1 to 65,533.
constexpr bool IsSendableLength(size_t len) {
    return len >= 1 && len <= MaxSendPayload;
}

// Header bytes: high byte first.
void EncodeFrameHeader(uint16_t len, uint8_t out[FrameHeaderSize]);
uint16_t DecodeFrameHeader(const uint8_t in[FrameHeaderSize]);

// What a receiver does with a decoded length: 0 is skipped, everything else is read.
enum class TFrameLengthAction { Skip, Read };
constexpr TFrameLengthAction ReceiveActionFor(uint16_t len) {
    return len == 0 ? TFrameLengthAction::Skip : TFrameLengthAction::Read;
}

// A plain (unencrypted) frame: header + payload. Empty when len is not sendable.
std::vector<uint8_t> BuildPlainFrame(const uint8_t* payload, size_t len);
inline std::vector<uint8_t> BuildPlainFrame(const std::vector<uint8_t>& payload) {
    return BuildPlainFrame(payload.data(), payload.size());
}
