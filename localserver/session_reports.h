// The session reports of signed-in users (how their direct paths fare): checked, logged and
// kept (the newest MaxKept) for the operator and the tests. Nothing is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct TSessionReportEntry {
    uint8_t Sender = 0;
    uint8_t Code = 0;
    std::vector<uint8_t> Frame;
    bool operator==(const TSessionReportEntry&) const = default;
};

class TSessionReportLog {
public:
    static bool Handles(uint8_t code);
    // payload byte 0 = code. Reports whose byte 1 is not senderId, of an unknown kind or of
    // the wrong length are dropped (false).
    bool HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);
    void SetLog(std::function<void(const std::string&)> log) { Log = std::move(log); }
    std::vector<TSessionReportEntry> Entries() const;

    static constexpr size_t MaxKept = 1000;

private:
    mutable std::mutex Lock;
    std::vector<TSessionReportEntry> Kept;
    std::function<void(const std::string&)> Log;
};
