/*
 * Checks a report frame against its sender and the known kinds, formats its bytes as a decimal log
 * line and stores a copy. Storing, logging and reading back share one mutex.
 */
#include "localserver/session_reports.h"

#include "media/session_report.h"

bool TSessionReportLog::Handles(uint8_t code) { return code == mcSessionReport; }

bool TSessionReportLog::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    // The size test comes first because bytes 0 to 2 are read before the kind's exact length is
    // known.
    if (payload.size() < 3 || payload[0] != mcSessionReport || senderId == 0 ||
        payload[1] != senderId)
        return false;
    const TSessionReportKind* kind = FindSessionReportKind(payload[2]);
    if (!kind || payload.size() != kind->Length)
        return false;
    std::string line = std::string("session report ") + kind->Name + " from " +
                       std::to_string(senderId) + ":";
    for (size_t i = 3; i < payload.size(); ++i)
        line += " " + std::to_string(payload[i]);
    std::lock_guard<std::mutex> lock(Lock);
    if (Kept.size() >= MaxKept)
        Kept.erase(Kept.begin());
    Kept.push_back({senderId, payload[2], std::vector<uint8_t>(payload.begin(), payload.end())});
    // Runs with Lock held, so the callback must not call Entries() or HandleFrame on this object.
    if (Log)
        Log(line);
    return true;
}

std::vector<TSessionReportEntry> TSessionReportLog::Entries() const {
    std::lock_guard<std::mutex> lock(Lock);
    return Kept;
}
