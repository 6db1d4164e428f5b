// The queue of messages waiting for the message window; safe to use from any thread.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// Kinds of a message.
enum : uint8_t { mkQuestion = 1, mkInformation = 2, mkWarning = 3, mkError = 4 };

struct TQmsgs {
    QString Text;
    uint8_t Kind = mkInformation;
};

// Oldest first.
class TMsgQueue {
public:
    void Push(const TQmsgs& msg);
    std::optional<TQmsgs> Front() const;
    bool PopFront();  // false when empty
    int Count() const;

private:
    mutable std::mutex QueueLock;
    std::deque<TQmsgs> Queue;
};
