// The tag and hello of a fresh connection (kept apart from the settings, which name the
// standard port too).
#include "platform/clock.h"
#include "session/connect_thread.h"
#include "session/session_state.h"
#include "session/wire/key_exchange.h"
#include "session/wire/tunnel.h"

bool TunnelHandshake(TTcpSocket& socket, int ackTimeoutMs) {
    if (!socket.WriteAll(TunnelPrefix.data(), TunnelPrefix.size(), ackTimeoutMs))
        return false;
    uint8_t ack = 0;
    return socket.ReadExact(&ack, 1, ackTimeoutMs) == TIoResult::Ok && ack == TunnelAck;
}

bool WriteHello(TTcpSocket& socket) {
    const auto hello = HelloFrame();
    return socket.WriteAll(hello.data(), hello.size(), ScaledMs(WriteTimeoutMs));
}
