/*
 * Seals outgoing messages and hands them to the connection's write queue, or writes them directly
 * when that socket has no queue. The free functions at the end lead to TSessionClient::SendFrame,
 * which seals into one shared buffer and calls WriteSealed, all under SendLock, so frames leave in
 * the order they were sealed. A failure to seal or write sets ConnectionBroken, after which
 * further sends are dropped at the start.
 */
#include "session/frame_sender.h"

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "session/frame_writer.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/frame.h"

namespace {

// Two length bytes and the longest payload; used under SendLock.
uint8_t SendBuffer[FrameHeaderSize + MaxSendPayload];

}  // namespace

std::atomic<TSessionClient*> ActiveSession{nullptr};

void TSessionClient::SendFrame(const void* Buf, int Len) {
    if (Len < 1 || Len > static_cast<int>(MaxSendPayload) || SessionClosed)
        return;
    if (ConnectionBroken)
        return;

    std::lock_guard<std::mutex> guard(SendLock);
    const TSessionSocketPtr sock = tcpclient;
    TChannelDirection& send = Channel->Ciphers.Send;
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
    // A payload of 10 bytes goes out as 12.
    WriteSealed(sock, SendBuffer, static_cast<size_t>(Len) + FrameHeaderSize);
}

// Call with SendLock held. Push copies the bytes, so SendBuffer is free for the next frame;
// without a queue the write runs here and the lock is held until it returns.
void TSessionClient::WriteSealed(const TSessionSocketPtr& sock, const uint8_t* data, size_t n) {
    if (WriteQueue && WriteQueueSocket == sock.get()) {
        // A full queue means a server that has stopped reading: as a write that cannot go on.
        if (!WriteQueue->Push(data, n)) {
            sock->Disconnect();
            ConnectionBroken = true;
        }
        return;
    }
    // A failed or short write leaves the keystreams ahead of the server: the session is over.
    if (!sock->Socket.WriteAll(data, n, ScaledMs(WriteTimeoutMs))) {
        sock->Disconnect();
        ConnectionBroken = true;
    }
}

void TSessionClient::FlushWrites(int timeoutMs) {
    std::shared_ptr<TFrameQueue> queue;
    {
        std::lock_guard<std::mutex> guard(SendLock);
        // The shared pointer is copied so that the wait runs without SendLock: senders go on, and
        // StopWriter cannot free the queue under it.
        queue = WriteQueue;
    }
    if (queue)
        queue->WaitDrained(timeoutMs);
}

// Call with SendLock held, as WriteSealed reads these fields under it. The writer thread has its
// own reference to the queue, sees it stopped and ends.
void TSessionClient::StopWriter() {
    if (WriteQueue)
        WriteQueue->Stop();
    WriteQueue.reset();
    WriteQueueSocket = nullptr;
}

void SendFrame(TSessionClient& Session, const void* Buf, int Len) {
    Session.SendFrame(Buf, Len);
}

void SendFrameCopy(TSessionClient& Session, const void* Data, int Len) {
    if (Len < 1 || Len >= 65536)
        return;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(Data),
                              static_cast<const uint8_t*>(Data) + Len);
    Session.SendFrame(copy.data(), Len);
}

void SendFrame(const void* Buf, int Len) {
    if (TSessionClient* session = ActiveSession)
        session->SendFrame(Buf, Len);
}

void SendFrameBytes(const uint8_t* Data, int Len) {
    SendFrame(Data, Len);
}

void SendFrameCopy(const void* Data, int Len) {
    if (TSessionClient* session = ActiveSession)
        SendFrameCopy(*session, Data, Len);
}
