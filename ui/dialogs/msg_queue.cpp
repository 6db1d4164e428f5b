/*
 * Keeps messages in arrival order behind one mutex, which each method holds until it returns.
 */
#include "ui/dialogs/msg_queue.h"

void TMsgQueue::Push(const TQmsgs& msg) {
    std::lock_guard<std::mutex> lock(QueueLock);
    Queue.push_back(msg);
}

std::optional<TQmsgs> TMsgQueue::Front() const {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Queue.empty()) {
        return std::nullopt;
    }
    // Returns a copy, which stays valid after another thread pops the message.
    return Queue.front();
}

bool TMsgQueue::PopFront() {
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Queue.empty()) {
        return false;
    }
    Queue.pop_front();
    return true;
}

int TMsgQueue::Count() const {
    std::lock_guard<std::mutex> lock(QueueLock);
    return static_cast<int>(Queue.size());
}
