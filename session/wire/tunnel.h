// The tag that opens a connection made through an alternative port or an HTTP proxy, and the
// server's one-byte answer to it.
#pragma once

#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 4> TunnelPrefix = {0xAB, 0xCD, 0xEF, 0x98};
constexpr uint8_t TunnelAck = 0x5A;
constexpr uint16_t DefaultServerPort = 38963;
