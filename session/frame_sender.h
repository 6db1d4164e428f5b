// The one way to send a session message, callable from any thread. Failures are silent for
// the caller: they set ConnectionBroken, which the watchdog turns into a disconnect.
#pragma once

#include <cstddef>
#include <cstdint>

void SendFrame(const void* Buf, int Len);
void SendFrameBytes(const uint8_t* Data, int Len);
// Copies the bytes first (for callers whose buffer may change while the send waits).
void SendFrameCopy(const void* Data, int Len);
