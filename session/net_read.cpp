/*
 * Runs the loop that turns a byte stream into frames. Fill gathers bytes into Buffer between Head
 * and Tail; run decodes the header, waits for the payload, decrypts both in place and has the main
 * thread dispatch the frame while it waits. Since dispatch finishes before the next header is
 * opened, a handler that keys the ciphers takes effect from the following frame. Read errors and a
 * header that does not open close the socket and set ConnectionBroken.
 */
#include "session/net_read.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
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

namespace {

// Frames are cut from what the socket gives: most frames cost one receive call, a burst of
// small frames one call for all of them.
constexpr size_t ReadBufferSize = 2 * (FrameHeaderSize + MaxRecvPayload);

}  // namespace

// Bytes past need stay buffered for later calls, and a timeout keeps what has arrived. With Head
// 10, Tail 14 and need 6, four bytes are there and reading goes on until Tail is at least 16.
TIoResult TNetRead::Fill(size_t need, int timeoutMs) {
    if (Tail - Head >= need)
        return TIoResult::Ok;
    if (Head == Tail)
        Head = Tail = 0;
    if (Buffer.size() - Head < need) {
        // Room for the whole frame: what is left moves to the front.
        std::memmove(Buffer.data(), Buffer.data() + Head, Tail - Head);
        Tail -= Head;
        Head = 0;
    }
    // One deadline spans all the reads, so bytes that trickle in one at a time do not stretch the
    // wait.
    QDeadlineTimer deadline(timeoutMs);
    while (Tail - Head < need) {
        size_t got = 0;
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        const TIoResult r =
            Sock->Socket.ReadSome(Buffer.data() + Tail, Buffer.size() - Tail, got, left);
        if (r != TIoResult::Ok)
            return r;
        Tail += got;
        if (Tail - Head < need && deadline.hasExpired())
            return TIoResult::Timeout;
    }
    return TIoResult::Ok;
}

void TNetRead::run() {
    ReaderRunning = true;
    Buffer.assign(ReadBufferSize, 0);
    Head = Tail = 0;
    while (!Stopped()) {
        TIoResult r = Fill(1, ScaledMs(HeaderReadTimeoutMs));
        // Silence between frames is normal, so a timeout here only loops; once the first byte is
        // in, a timeout on the rest of the header ends the connection.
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
        r = Fill(FrameHeaderSize, ScaledMs(HeaderReadTimeoutMs));
        if (r != TIoResult::Ok || Stopped()) {
            Broken(true);
            break;
        }
        uint8_t* header = Buffer.data() + Head;
        const bool encrypted = ChannelEncrypted.load();
        if (encrypted) {
            // The header is opened in place and only once, as each byte moves the RC4 stream on.
            std::lock_guard<std::mutex> guard(Channel->RecvLock);
            if (!Channel->Ciphers.Receive.OpenHeaderByte(header[0]) ||
                !Channel->Ciphers.Receive.OpenHeaderByte(header[1])) {
                Broken(true);
                break;
            }
        }
        const uint16_t len = DecodeFrameHeader(header);
        if (ReceiveActionFor(len) == TFrameLengthAction::Skip) {
            Head += FrameHeaderSize;
            continue;
        }

        // The whole payload is read here, so a slow server never holds the main thread.
        r = Fill(FrameHeaderSize + len, ScaledMs(PayloadReadTimeoutMs));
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
        uint8_t* data = Buffer.data() + Head + FrameHeaderSize;
        // Head moves on before decryption, so a payload that fails to open is dropped and the loop
        // goes on with the next header.
        Head += FrameHeaderSize + len;
        if (encrypted) {
            std::lock_guard<std::mutex> guard(Channel->RecvLock);
            if (!Channel->Ciphers.Receive.OpenPayload(data, len))
                continue;
        }
        if (Stopped())
            break;
        QPointer<TSessionClient> session = Session;
        const TSessionSocket* from = Sock.get();
        // The blocking call keeps data valid, as Buffer is not refilled until it returns. RecvLock
        // is free by now, which matters because HandleKeyOffer takes it in the main thread and
        // would deadlock otherwise.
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
