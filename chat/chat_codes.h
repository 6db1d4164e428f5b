// Room sub-codes (the message codes are in session/wire/message_codes.h).
#pragma once

#include <cstdint>

#include "session/wire/message_codes.h"

// Room sub-code of mcRoom (byte 1) for a message to the room.
constexpr uint8_t drMessage = 0x0A;
