// The writer of one session connection: sealed frames wait in a bounded queue that a thread of
// its own writes to the socket, so that no sender (the main thread above all) waits on a full
// socket. The frames are queued under SendLock right after sealing, so the socket sees them in
// the order of the keystreams. Frees itself when it ends.
#pragma once

#include <QThread>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "session/session_socket.h"

class TFrameQueue {
public:
    // Far more than a session ever has in flight; a queue this full means a stalled server.
    static constexpr size_t MaxQueuedBytes = 4 << 20;

    // False when the queue is stopped or would exceed its bound (the frame is not queued).
    bool Push(const uint8_t* data, size_t n);
    // Waits up to timeoutMs (real) for a frame; false when there is none (or stopped).
    bool Pop(std::vector<uint8_t>& out, int timeoutMs);
    // The same for every frame queued, in order, as one run of bytes.
    bool PopAll(std::vector<uint8_t>& out, int timeoutMs);
    // The writer has written what PopAll gave it (or failed).
    void Written();
    // Waits up to timeoutMs (real) until every queued frame has been written; false when
    // frames are left or the queue has stopped (what it held is gone).
    bool WaitDrained(int timeoutMs);
    void Stop();
    bool Stopped() const;
    size_t QueuedBytes() const;

private:
    mutable std::mutex Lock;
    std::condition_variable Ready, Drained;
    std::deque<std::vector<uint8_t>> Frames;
    size_t Bytes = 0;
    bool Writing = false;  // PopAll's frames are being written
    bool Ended = false;
};

class TNetWrite : public QThread {
public:
    TNetWrite(TSessionSocketPtr sock, std::shared_ptr<TFrameQueue> queue);

    const TSessionSocketPtr Sock;
    const std::shared_ptr<TFrameQueue> Queue;

protected:
    void run() override;
};
