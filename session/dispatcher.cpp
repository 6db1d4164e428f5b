// The one entry of every frame from the server: phases, gates, handlers, dropped frames.
#include "session/dispatcher.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/utils/log_categories.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"

// Length of the frame now in RecvBuffer, its code byte included; the next frame delivered
// overwrites both.
uint32_t FrameLength = 0;

bool TSessionClient::RegisterHandler(uint8_t code, TFrameHandler handler) {
    // mcAdminMessage's handler serves the plaintext phase too.
    if (!FindDispatchEntry(code))
        return false;
    // A second registration of a code replaces the first handler.
    Handlers[code] = std::move(handler);
    return true;
}

bool TSessionClient::HasHandler(uint8_t code) const {
    return static_cast<bool>(Handlers[code]);
}

// The span starts at the code byte and points into RecvBuffer, so its contents hold only until the
// next frame is delivered. The length is capped at the buffer's size.
std::span<const uint8_t> TSessionClient::Payload() const {
    const size_t len = std::min<size_t>(FrameLength, RecvBuffer.size());
    return {RecvBuffer.data(), len};
}

void TSessionClient::DeliverFrame(const TSessionSocket* From, const uint8_t* Payload, int Len) {
    // From is only compared, so a late frame from the reader of an earlier connection is dropped.
    // A frame that does not fit the buffer is dropped whole, not cut.
    if (From != ReaderSocket || Len < 1 || Len > static_cast<int>(RecvBuffer.size()))
        return;
    if (SessionClosed)
        return;
    std::memcpy(RecvBuffer.data(), Payload, static_cast<size_t>(Len));
    FrameLength = static_cast<uint32_t>(Len);
    DispatchFrame();
}

void TSessionClient::PayloadReadFailed(const TSessionSocket* From) {
    // Likewise, a failure on an earlier connection does not end the current session.
    if (From == ReaderSocket)
        tcpclientDisconnected();
}

void TSessionClient::DispatchFrame() {
    if (SessionClosed || FrameLength < 1 || FrameLength > RecvBuffer.size())
        return;
    const uint8_t code = RecvBuffer[0];
    // A handler that throws loses its frame; the reading of frames goes on.
    try {
        // Before encryption only the three codes below are acted on, and the table with its gates
        // is not consulted. The return after the switch also means that a frame which turns
        // encryption on is not dispatched a second time.
        if (!ChannelEncrypted) {
            switch (code) {
                case mcKeyOffer:
                    HandleKeyOffer();
                    break;
                case mcAdminMessage:
                    if (Handlers[code])
                        Handlers[code](*this);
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
        if (!entry || (entry->Gate && !entry->Gate()) || !Handlers[code])
            return;
        Handlers[code](*this);
    } catch (const std::exception& e) {
        qCWarning(lcSession, "handler of code 0x%02x failed: %s", code, e.what());
    } catch (...) {
        qCWarning(lcSession, "handler of code 0x%02x failed", code);
    }
}
