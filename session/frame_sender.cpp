#include "session/frame_sender.h"

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "session/session_state.h"
#include "session/wire/frame.h"
#include "ui/main/form1.h"

namespace {

// Two length bytes and the longest payload; used under SendLock.
uint8_t SendBuffer[FrameHeaderSize + MaxSendPayload];

}  // namespace

void SendFrame(const void* Buf, int Len) {
    TForm1* form = Form1;
    if (!form || Len < 1 || Len > static_cast<int>(MaxSendPayload) || form->SessionClosed)
        return;
    if (ConnectionBroken)
        return;

    std::lock_guard<std::mutex> guard(SendLock);
    const TSessionSocketPtr sock = form->tcpclient;
    TChannelDirection& send = form->Channel->Ciphers.Send;
    if (!sock || !sock->Connected() || !send.Keyed()) {
        ConnectionBroken = true;
        return;
    }
    try {
        if (!send.Seal(static_cast<const uint8_t*>(Buf), static_cast<size_t>(Len), SendBuffer)) {
            ConnectionBroken = true;
            return;
        }
    } catch (...) {
        ConnectionBroken = true;
        return;
    }
    // A failed or short write leaves the keystreams ahead of the server: the session is over.
    if (!sock->Socket.WriteAll(SendBuffer, static_cast<size_t>(Len) + FrameHeaderSize,
                               ScaledMs(WriteTimeoutMs))) {
        sock->Disconnect();
        ConnectionBroken = true;
    }
}

void SendFrameBytes(const uint8_t* Data, int Len) {
    SendFrame(Data, Len);
}

void SendFrameCopy(const void* Data, int Len) {
    if (Len < 1 || Len >= 65536)
        return;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(Data),
                              static_cast<const uint8_t*>(Data) + Len);
    SendFrame(copy.data(), Len);
}
