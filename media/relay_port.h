// The server's TCP voice relay port, shared by the voice blocks and the direct-path layer.
#pragma once

#include <cstdint>

inline constexpr uint16_t RelayServerPort = 38962;  // never port-predicted around
