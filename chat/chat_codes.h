// Room sub-codes (the message codes are in session/wire/message_codes.h).
#pragma once

#include <cstdint>

#include "session/wire/message_codes.h"
#include "session/wire/room_frames.h"  // drMessage and the other room sub-codes
