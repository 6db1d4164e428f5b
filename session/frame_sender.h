// Sending a session message, callable from any thread. Failures are silent for the caller:
// they set ConnectionBroken, which the watchdog turns into a disconnect.
#pragma once

#include <cstddef>
#include <cstdint>

class TSessionClient;

void SendFrame(TSessionClient& Session, const void* Buf, int Len);
// Copies the bytes first (for callers whose buffer may change while the send waits).
void SendFrameCopy(TSessionClient& Session, const void* Data, int Len);

// The same through the program's session (ActiveSession); dropped while there is none.
void SendFrame(const void* Buf, int Len);
void SendFrameBytes(const uint8_t* Data, int Len);
void SendFrameCopy(const void* Data, int Len);
