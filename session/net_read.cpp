#include "session/net_read.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <vector>

#include "platform/clock.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/frame.h"

TNetRead::TNetRead(TSessionClient* session, TSessionSocketPtr sock,
                   std::shared_ptr<TSessionChannel> channel)
    : Session(session), Sock(std::move(sock)), Channel(std::move(channel)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

bool TNetRead::Stopped() const {
    return Terminated.load() || AppClosing.load() || !Sock->Connected();
}

void TNetRead::Broken(bool disconnect) {
    if (disconnect)
        Sock->Disconnect();
    ConnectionBroken = true;
}

void TNetRead::run() {
    ReaderRunning = true;
    std::vector<uint8_t> payload(MaxRecvPayload);
    while (!Stopped()) {
        uint8_t header[2];
        TIoResult r = Sock->Socket.ReadExact(&header[0], 1, ScaledMs(HeaderReadTimeoutMs));
        if (r == TIoResult::Timeout) {
            SleepMs(5);
            continue;
        }
        if (r != TIoResult::Ok) {
            // Peer closed or socket error: the watchdog turns this into the teardown.
            Broken(true);
            break;
        }
        if (Stopped())
            break;
        r = Sock->Socket.ReadExact(&header[1], 1, ScaledMs(HeaderReadTimeoutMs));
        if (r != TIoResult::Ok || Stopped()) {
            Broken(true);
            break;
        }
        const bool encrypted = ChannelEncrypted.load();
        if (encrypted) {
            std::lock_guard<std::mutex> guard(Channel->RecvLock);
            if (!Channel->Ciphers.Receive.OpenHeaderByte(header[0]) ||
                !Channel->Ciphers.Receive.OpenHeaderByte(header[1])) {
                Broken(true);
                break;
            }
        }
        const uint16_t len = DecodeFrameHeader(header);
        if (ReceiveActionFor(len) == TFrameLengthAction::Skip)
            continue;

        // The whole payload is read here, so a slow server never holds the main thread.
        r = Sock->Socket.ReadExact(payload.data(), len, ScaledMs(PayloadReadTimeoutMs));
        if (r != TIoResult::Ok) {
            Broken(true);
            QPointer<TSessionClient> session = Session;
            const TSessionSocket* from = Sock.get();
            QMetaObject::invokeMethod(
                qApp,
                [session, from] {
                    if (session)
                        session->PayloadReadFailed(from);
                },
                Qt::QueuedConnection);
            break;
        }
        if (encrypted) {
            std::lock_guard<std::mutex> guard(Channel->RecvLock);
            if (!Channel->Ciphers.Receive.OpenPayload(payload.data(), len))
                continue;
        }
        if (Stopped())
            break;
        QPointer<TSessionClient> session = Session;
        const TSessionSocket* from = Sock.get();
        const uint8_t* data = payload.data();
        QMetaObject::invokeMethod(
            qApp,
            [session, from, data, len] {
                if (session)
                    session->DeliverFrame(from, data, len);
            },
            Qt::BlockingQueuedConnection);
    }
    ReaderRunning = false;
}
