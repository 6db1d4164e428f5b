// A bound on the log lines about connections that have not signed in: the lines of at most
// Burst connections per address and Window, and AllBurst in all, so that guessing or
// connection floods cannot fill the disk. How many were left out is told when the address is
// next let through. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class TLogLimiter {
public:
    static constexpr int Burst = 32;
    static constexpr int AllBurst = 256;
    static constexpr int64_t WindowMs = 60000;
    static constexpr size_t MaxAddresses = 4096;

    // now: steady milliseconds (empty: the steady clock).
    explicit TLogLimiter(std::function<int64_t()> now = {});

    // Whether a new connection from address is logged: nullopt if not; otherwise how many
    // connections of that address were left out since the last one logged.
    std::optional<int64_t> Admit(const std::string& address);

private:
    struct TCount {
        int64_t Start = 0;
        int Lines = 0;
        int64_t Left = 0;
    };
    std::function<int64_t()> Now;
    std::mutex Lock;
    std::unordered_map<std::string, TCount> ByAddress;
    TCount All;
};
