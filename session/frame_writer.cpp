#include "session/frame_writer.h"

#include <chrono>

#include "platform/clock.h"
#include "session/session_state.h"

bool TFrameQueue::Push(const uint8_t* data, size_t n) {
    {
        std::lock_guard<std::mutex> guard(Lock);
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
    return true;
}

void TFrameQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Ended = true;
        Frames.clear();
        Bytes = 0;
    }
    Ready.notify_all();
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
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TNetWrite::run() {
    std::vector<uint8_t> frames;
    while (!Queue->Stopped() && Sock->Connected() && !AppClosing) {
        // What queued up while the last write ran goes out in one write.
        if (!Queue->PopAll(frames, 50))
            continue;
        // A failed or short write leaves the keystreams ahead of the server: the session is
        // over.
        if (!Sock->Socket.WriteAll(frames.data(), frames.size(), ScaledMs(WriteTimeoutMs))) {
            Sock->Disconnect();
            ConnectionBroken = true;
            break;
        }
    }
    Queue->Stop();
}
