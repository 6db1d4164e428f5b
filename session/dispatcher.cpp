// The one entry of every frame from the server: phases, gates, dropped frames.
#include "session/dispatcher.h"

#include <cstring>

#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "ui/main/form1.h"

uint32_t FrameLength = 0;

void TForm1::DeliverFrame(const TSessionSocket* From, const uint8_t* Payload, int Len) {
    if (From != ReaderSocket || Len < 1 || Len > static_cast<int>(RecvBuffer.size()))
        return;
    if (SessionClosed)
        return;
    std::memcpy(RecvBuffer.data(), Payload, static_cast<size_t>(Len));
    FrameLength = static_cast<uint32_t>(Len);
    DispatchFrame();
}

void TForm1::PayloadReadFailed(const TSessionSocket* From) {
    if (From == ReaderSocket)
        tcpclientDisconnected();
}

void TForm1::DispatchFrame() {
    if (SessionClosed || FrameLength < 1 || FrameLength > RecvBuffer.size())
        return;
    const uint8_t code = RecvBuffer[0];
    // A handler that throws loses its frame; the reading of frames goes on.
    try {
        if (!ChannelEncrypted) {
            switch (code) {
                case mcKeyOffer:
                    HandleKeyOffer();
                    break;
                case mcAdminMessage:
                    HandleAdminMessage(*this);
                    break;
                case mcKicked:
                    HandleKicked();
                    break;
                default:
                    break;  // mcServerHello and everything else
            }
            return;
        }
        const TDispatchEntry* entry = FindDispatchEntry(code);
        if (!entry || (entry->Gate && !entry->Gate()))
            return;
        entry->Handler(*this);
    } catch (...) {
    }
}
