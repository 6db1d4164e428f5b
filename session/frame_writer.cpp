/*
 * Carries sealed frames from the senders to the socket on a separate thread. Push appends a copy
 * under the queue's lock; TNetWrite::run takes everything waiting with PopAll, writes it in one go
 * and reports back with Written, which lets WaitDrained finish. Stop ends the queue for good: what
 * it holds is discarded, waiters wake, and later pushes fail.
 */
#include "session/frame_writer.h"

#include <chrono>

#include "platform/clock.h"
#include "session/session_state.h"

bool TFrameQueue::Push(const uint8_t* data, size_t n) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        // A frame that brings the total to exactly 4194304 bytes still fits; one byte more is
        // refused.
        if (Ended || Bytes + n > MaxQueuedBytes)
            return false;
        Frames.emplace_back(data, data + n);
        Bytes += n;
    }
    Ready.notify_one();
    return true;
}

bool TFrameQueue::Pop(std::vector<uint8_t>& out, int timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    Ready.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                   [this] { return Ended || !Frames.empty(); });
    if (Ended || Frames.empty())
        return false;
    out = std::move(Frames.front());
    Frames.pop_front();
    Bytes -= out.size();
    return true;
}

bool TFrameQueue::PopAll(std::vector<uint8_t>& out, int timeoutMs) {
    out.clear();
    std::unique_lock<std::mutex> guard(Lock);
    Ready.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                   [this] { return Ended || !Frames.empty(); });
    if (Ended || Frames.empty())
        return false;
    out.reserve(Bytes);
    for (const std::vector<uint8_t>& f : Frames)
        out.insert(out.end(), f.begin(), f.end());
    Frames.clear();
    Bytes = 0;
    // Set under the same lock that empties Frames, so WaitDrained does not take these frames for
    // written while they are still on their way. Each PopAll that returns true needs a Written
    // after it.
    Writing = true;
    return true;
}

void TFrameQueue::Written() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Writing = false;
    }
    Drained.notify_all();
}

bool TFrameQueue::WaitDrained(int timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    return Drained.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [this] { return Ended || (Frames.empty() && !Writing); }) &&
           !Ended;
}

void TFrameQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Ended = true;
        Frames.clear();
        Bytes = 0;
    }
    Ready.notify_all();
    Drained.notify_all();
}

bool TFrameQueue::Stopped() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Ended;
}

size_t TFrameQueue::QueuedBytes() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Bytes;
}

TNetWrite::TNetWrite(TSessionSocketPtr sock, std::shared_ptr<TFrameQueue> queue)
    : Sock(std::move(sock)), Queue(std::move(queue)) {
    // The object deletes itself, so it has to be created with new and nobody else may delete it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TNetWrite::run() {
    std::vector<uint8_t> frames;
    while (!Queue->Stopped() && Sock->Connected()) {
        // What queued up while the last write ran goes out in one write. While the program
        // closes, what is queued still goes (the last hang-ups), then the writer ends.
        if (!Queue->PopAll(frames, 50)) {
            if (AppClosing)
                break;
            continue;
        }
        // A failed or short write leaves the keystreams ahead of the server: the session is
        // over.
        const bool ok = Sock->Socket.WriteAll(frames.data(), frames.size(), ScaledMs(WriteTimeoutMs));
        Queue->Written();
        if (!ok) {
            Sock->Disconnect();
            ConnectionBroken = true;
            break;
        }
    }
    // Reached on each way out of the loop: a later Push now fails instead of filling a queue that
    // nobody empties, and WriteSealed then marks the connection broken.
    Queue->Stop();
}
