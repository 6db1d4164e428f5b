// A bound on the log lines about connections that have not signed in: at most Burst lines per
// address and Window, and AllBurst in all, so that guessing or connection floods cannot fill
// the disk. What was left out is counted in one line when the address is next let through.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class TLogLimiter {
public:
    static constexpr int Burst = 20;
    static constexpr int AllBurst = 200;
    static constexpr int64_t WindowMs = 60000;
    static constexpr size_t MaxAddresses = 4096;

    // now: steady milliseconds (empty: the steady clock).
    explicit TLogLimiter(std::function<int64_t()> now = {});

    // nullopt: the line is left out. Otherwise the line to write (with a note of how many
    // lines about the address were left out before it, if any).
    std::optional<std::string> Admit(const std::string& address, const std::string& line);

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
