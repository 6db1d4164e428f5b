// Where each contact's records lie in a history file, so that the last lines of a chat and
// the first write of a run cost what they read, not what the file holds.
//
// Records are keyed by the name bytes as stored (encrypted): every record starts its chain
// at the same IV, so one login always gives the same bytes and the index needs no key and
// holds no login in the clear.
//
// A sidecar file (history file name + ".idx") keeps the index between runs:
//   "VTKHIDX1", the history size it covers (8 bytes LE, a record boundary), the 16 history
//   bytes before that size, the contact count (4 LE), the CRC-32 (4 LE) of all that and the
//   directory; the directory, per contact: name length (1), the name bytes, record count
//   (4 LE), place of its entries in the sidecar (8 LE), CRC-32 of the entries (4 LE); then
//   the entries: record offsets (8 LE each), per contact in file order. A contact's entries
//   are read and checked whole the first time they are needed, then kept in memory.
// It is only trusted when the history file still holds those 16 bytes before that size; the
// part of the history beyond it is scanned once and then kept in memory. Every record found
// through the index is checked against its name before it is used.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

QString HistoryIndexFile(const QString& HistoryFile);

// The name bytes of contact Name as they stand, encrypted, in every record.
std::string EncryptedHistoryName(const void* Key, int KeyLen, const QString& Name);

// Offsets of the last Count records stored under EncName, oldest first. nullopt when the
// history file is missing or foreign.
std::optional<std::vector<int64_t>> LastHistoryOffsets(const QString& FileName,
                                                       const std::string& EncName, int Count);

// The end of the last whole record of the file as the index knows it (the size itself when
// the file ends soundly); -1 when the file is missing or foreign.
int64_t IndexedHistoryEnd(const QString& FileName);

// True when a sidecar matches the file and covers all of it but at most Slack bytes.
bool HistoryIndexCurrent(const QString& FileName, int64_t Slack);

// Scans the whole file and writes the sidecar (a temporary file renamed over the old one);
// false when stopped, when the file is missing or foreign, or when the sidecar cannot be
// written. The in-memory index then starts from the new sidecar.
bool BuildHistoryIndex(const QString& FileName, const std::atomic<bool>& Stop);

// Drops what this process knows of the file (after it was rewritten) and its sidecar.
void ForgetHistoryIndex(const QString& FileName);
// Drops only what this process keeps in memory; the sidecar is read again when next needed.
void DropHistoryIndexMemory(const QString& FileName);

// Builds the sidecar on a worker thread when it is missing, stale or lags the file by more
// than a megabyte. Stopped and joined by Stop() or the destructor; never waits for the
// main thread.
class THistoryIndexer {
public:
    THistoryIndexer() = default;
    ~THistoryIndexer();
    THistoryIndexer(const THistoryIndexer&) = delete;
    THistoryIndexer& operator=(const THistoryIndexer&) = delete;

    void Start(const QString& FileName);
    void Stop();
    bool Running() const { return Busy.load(); }

private:
    std::thread Worker;
    std::atomic<bool> StopFlag{false};
    std::atomic<bool> Busy{false};
};

// The program's one indexer: starts it on FileName (the signed-in account's history).
void IndexHistoryInBackground(const QString& FileName);
