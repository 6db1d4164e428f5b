// Chat codes that the client sends (the incoming ones are in session/wire/message_codes.h).
#pragma once

#include <cstdint>

constexpr uint8_t mcChatAck = 0x06;         // [06][own id][sequence byte]
constexpr uint8_t mcChatSend = 0x07;        // [07][own id][contact id][UTF-8 text][id LE]
constexpr uint8_t mcBounce = 0xAB;          // [AB][own id][sender id][text as received]
constexpr uint8_t mcOfflineMessage = 0xAD;  // [AD][own id][login][FF][UTF-8 text][id LE]

// Room sub-code of mcRoom (byte 1) for a message to the room.
constexpr uint8_t drMessage = 0x0A;
