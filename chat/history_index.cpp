/*
 * Finds a contact's newest records without walking the whole history. Offsets are grouped by
 * encrypted name in two places: a sidecar file written by BuildHistoryIndex, and an in-memory tail
 * for records appended since, which Refresh extends. LastHistoryOffsets refreshes first and then
 * joins both parts, while THistoryIndexer does the slow build on its own thread. The entries in
 * gIndexes are shared under gLock. The history stays the authority: index data that fails a check
 * against it is discarded.
 */
#include "chat/history_index.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chat/history_file.h"
#include "crypto/block_chain.h"
#include "crypto/crc32.h"

namespace {

constexpr char kMagic[8] = {'V', 'T', 'K', 'H', 'I', 'D', 'X', '1'};
// Number of history bytes remembered from just before an indexed end, used to notice that the file
// was replaced or rewritten.
constexpr int kCheckLen = 16;
// The history may run 1 MiB ahead of the sidecar before a background rebuild is worth it.
constexpr int64_t kRebuildLag = 1 << 20;

using TCheck = std::array<uint8_t, kCheckLen>;

struct TSideList {
    uint32_t Count = 0;
    // Where this contact's offsets start in the sidecar, 8 bytes each.
    int64_t Pos = 0;
    uint32_t Crc = 0;              // of the entries
    bool Read = false;             // Offsets holds the checked entries
    std::vector<int64_t> Offsets;
};

// Magic, covered end, check bytes, contact count and CRC: 40 bytes.
constexpr int kHead = 8 + 8 + kCheckLen + 4 + 4;
// Name length, offset count, position of the offsets and their CRC: 17 bytes per contact, plus the
// name.
constexpr int kDirFixed = 1 + 4 + 8 + 4;

// What is known of one history file. Side holds records below Covered and Tail those from Covered
// to Scanned, so no record is in both and every tail record is newer than the sidecar's.
struct TFileIndex {
    // While false, the next Refresh tries the sidecar again.
    bool Loaded = false;
    // Set when the file is missing, not a regular file or does not open as a history.
    bool Foreign = false;
    int64_t Covered = 0;  // history bytes the sidecar covers (0: no sidecar)
    std::map<std::string, TSideList> Side;
    int64_t Scanned = 0;  // end of the last whole record seen
    // The bytes just before Scanned, compared at the next Refresh.
    TCheck ScannedCheck{};
    std::map<std::string, std::vector<int64_t>> Tail;  // records beyond Covered
};

std::mutex gLock;
std::map<QString, TFileIndex> gIndexes;

// The end of the file before len bytes counts as failure; a length of 0 succeeds without a read.
bool ReadFully(int fd, void* dest, size_t len, off_t at) {
    auto* p = static_cast<uint8_t*>(dest);
    while (len > 0) {
        const ssize_t r = ::pread(fd, p, len, at);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        len -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// Owns a read-only descriptor and closes it once, hence no copying. A failed open needs no check
// of its own, since Size then gives -1.
class TFd {
public:
    explicit TFd(const QString& name)
        : Fd(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~TFd() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Fd; }
    int64_t Size() const {
        struct stat st {};
        return Fd >= 0 && ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    }

private:
    int Fd;
};

uint64_t GetLe(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Lowest byte first: 300 in 4 bytes becomes 2C 01 00 00.
void PutLe(QByteArray& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
        out.append(static_cast<char>(v >> (8 * i)));
    }
}

// The kCheckLen bytes before End (fewer, zero-padded, for a short file).
bool CheckBytes(int fd, int64_t End, TCheck& out) {
    out.fill(0);
    const int64_t from = std::max<int64_t>(0, End - kCheckLen);
    return ReadFully(fd, out.data(), static_cast<size_t>(End - from), from);
}

// Reads the sidecar's header and directory; false when it does not match the history.
bool LoadSidecar(const QString& historyFile, int historyFd, int64_t historySize,
                 TFileIndex& idx) {
    TFd side(HistoryIndexFile(historyFile));
    const int64_t sideSize = side.Size();
    if (sideSize < kHead) {
        return false;
    }
    std::array<uint8_t, kHead> head{};
    if (!ReadFully(side.Get(), head.data(), head.size(), 0) ||
        std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const int64_t covered = static_cast<int64_t>(GetLe(head.data() + 8, 8));
    // A covered end beyond the file means that the history has become shorter since the index was
    // written.
    if (covered < HistoryHeaderSize || covered > historySize) {
        return false;
    }
    TCheck want{};
    std::memcpy(want.data(), head.data() + 16, kCheckLen);
    TCheck have{};
    if (!CheckBytes(historyFd, covered, have) || have != want) {
        return false;
    }
    const uint32_t contacts = static_cast<uint32_t>(GetLe(head.data() + 16 + kCheckLen, 4));
    // The directory is read whole: at most 1 + 255 + 12 bytes per contact.
    const int64_t dirMax =
        std::min<int64_t>(sideSize - kHead, int64_t(contacts) * (kDirFixed + 255));
    // The contact count is not yet verified by the CRC, so the sidecar's size limits the buffer
    // too. The buffer may reach into the offsets behind the directory.
    std::vector<uint8_t> dir(static_cast<size_t>(std::max<int64_t>(dirMax, 0)));
    if (!ReadFully(side.Get(), dir.data(), dir.size(), kHead)) {
        return false;
    }
    std::map<std::string, TSideList> lists;
    size_t p = 0;
    for (uint32_t i = 0; i < contacts; ++i) {
        // The first test makes dir[p] readable for the second, which checks the whole entry.
        if (p + 1 > dir.size() || p + kDirFixed + dir[p] > dir.size()) {
            return false;
        }
        const size_t n = dir[p];
        std::string name(reinterpret_cast<const char*>(dir.data() + p + 1), n);
        TSideList l;
        l.Count = static_cast<uint32_t>(GetLe(dir.data() + p + 1 + n, 4));
        l.Pos = static_cast<int64_t>(GetLe(dir.data() + p + 5 + n, 8));
        l.Crc = static_cast<uint32_t>(GetLe(dir.data() + p + 13 + n, 4));
        if (l.Pos < kHead || l.Pos + int64_t(l.Count) * 8 > sideSize) {
            return false;
        }
        lists[std::move(name)] = std::move(l);
        p += kDirFixed + n;
    }
    // The header and the directory are checked as a whole; each contact's entries when
    // they are first used.
    std::vector<uint8_t> checked(head.begin(), head.end() - 4);
    // Only the p bytes walked are summed, as BuildHistoryIndex does; the rest of dir may already
    // be offsets.
    checked.insert(checked.end(), dir.begin(), dir.begin() + static_cast<ptrdiff_t>(p));
    if (CalcCRC32(checked.data(), uint32_t(checked.size())) != GetLe(head.data() + kHead - 4, 4)) {
        return false;
    }
    // idx changes only after all checks, so a refused sidecar leaves it as it was.
    idx.Covered = covered;
    idx.Side = std::move(lists);
    idx.Scanned = covered;
    idx.ScannedCheck = have;
    return true;
}

// Scans the records beyond what idx knows into its tail, or starts afresh when the file no
// longer is the one indexed. Called with gLock held.
void Refresh(const QString& fileName, TFileIndex& idx) {
    TFd hist(fileName);
    const int64_t size = hist.Size();
    if (size < 0) {
        idx = TFileIndex();
        idx.Foreign = true;
        return;
    }
    if (idx.Loaded) {
        TCheck now{};
        // A shorter file, or other bytes before Scanned, means that the known offsets may point
        // anywhere; both parts are dropped and loading starts again.
        if (size < idx.Scanned || !CheckBytes(hist.Get(), idx.Scanned, now) ||
            now != idx.ScannedCheck) {
            idx = TFileIndex();
        }
    }
    if (!idx.Loaded) {
        idx.Loaded = true;
        if (!LoadSidecar(fileName, hist.Get(), size, idx)) {
            idx.Covered = 0;
            idx.Side.clear();
            // Without a usable sidecar the scan begins at the first record; 0 marks a file too
            // short for the header.
            idx.Scanned = HistoryHeaderSize;
            if (size < HistoryHeaderSize || !CheckBytes(hist.Get(), idx.Scanned, idx.ScannedCheck)) {
                idx.Scanned = 0;
            }
        }
    }
    if (idx.Scanned == size && size > 0) {
        idx.Foreign = false;
        return;
    }
    THistoryScan scan;
    if (!scan.Open(fileName)) {
        idx.Foreign = true;
        // Makes the next call start again from the sidecar, in case a proper history file has
        // appeared by then.
        idx.Loaded = false;
        return;
    }
    idx.Foreign = false;
    if (idx.Scanned < HistoryHeaderSize) {
        idx.Scanned = HistoryHeaderSize;
    }
    if (!scan.Seek(idx.Scanned)) {
        return;
    }
    THistoryScan::THead head;
    int64_t end = idx.Scanned;
    while (scan.NextHead(head)) {
        // The encrypted name serves as the key, so indexing needs no cipher. Scanning in file
        // order keeps each list ascending.
        idx.Tail[std::string(reinterpret_cast<const char*>(head.Name.data()), head.NameLen)]
            .push_back(head.Offset);
        scan.SkipBody(head);
        end = head.End();
    }
    // Only whole records move the end. One that is cut short stays beyond Scanned and is looked at
    // again next time.
    if (end != idx.Scanned) {
        idx.Scanned = end;
        CheckBytes(hist.Get(), end, idx.ScannedCheck);
    }
}

// Call with gLock held and keep it while using the reference: clearing or erasing entries would
// leave it dangling.
TFileIndex& IndexOf(const QString& fileName) {
    // A program has one history file per account and server; keep only a few.
    if (gIndexes.size() >= 16 && gIndexes.find(fileName) == gIndexes.end()) {
        gIndexes.clear();
    }
    return gIndexes[fileName];
}

}  // namespace

QString HistoryIndexFile(const QString& HistoryFile) {
    return HistoryFile + QStringLiteral(".idx");
}

// Starts the chain at the IV as BuildRecord does, so the result equals the stored name bytes. With
// an unusable key the name comes back unencrypted.
std::string EncryptedHistoryName(const void* Key, int KeyLen, const QString& Name) {
    std::string name = HistoryNameBytes(Name);
    if (KeyLen < 0 || (KeyLen > 0 && !Key)) {
        return name;
    }
    auto cipher = NewPassphraseBlowfish(Key, static_cast<size_t>(KeyLen), HistoryIvOffset);
    cipher->Reset();
    cipher->Encrypt(reinterpret_cast<uint8_t*>(name.data()), name.size());
    return name;
}

namespace {

// With gLock held. False when the sidecar cannot be read any more (then forgotten).
bool CollectLast(const QString& FileName, TFileIndex& idx, const std::string& EncName,
                 int Count, std::vector<int64_t>& out) {
    const auto tail = idx.Tail.find(EncName);
    const size_t inTail = tail == idx.Tail.end() ? 0 : tail->second.size();
    // The tail holds the newest records, so it is used first. With Count 50 and 20 records in the
    // tail, the last 30 come from the sidecar.
    const size_t fromTail = std::min<size_t>(inTail, static_cast<size_t>(Count));
    const auto side = idx.Side.find(EncName);
    if (fromTail < static_cast<size_t>(Count) && side != idx.Side.end()) {
        TSideList& l = side->second;
        // A contact's offsets are read and checked on first use and then kept in memory.
        if (!l.Read) {
            std::vector<uint8_t> raw(size_t(l.Count) * 8);
            TFd file(HistoryIndexFile(FileName));
            if (!ReadFully(file.Get(), raw.data(), raw.size(), l.Pos) ||
                CalcCRC32(raw.data(), uint32_t(raw.size())) != l.Crc) {
                // Damaged: the sidecar goes, the next attempt reads the history itself.
                QFile::remove(HistoryIndexFile(FileName));
                idx = TFileIndex();
                return false;
            }
            l.Offsets.resize(l.Count);
            for (uint32_t i = 0; i < l.Count; ++i) {
                l.Offsets[i] = static_cast<int64_t>(GetLe(raw.data() + 8 * i, 8));
            }
            l.Read = true;
        }
        const size_t n = std::min<size_t>(l.Offsets.size(), size_t(Count) - fromTail);
        // Sidecar offsets go in before the tail's, so the result runs from oldest to newest.
        out.insert(out.end(), l.Offsets.end() - static_cast<ptrdiff_t>(n), l.Offsets.end());
    }
    if (fromTail > 0) {
        out.insert(out.end(), tail->second.end() - static_cast<ptrdiff_t>(fromTail),
                   tail->second.end());
    }
    return true;
}

}  // namespace

std::optional<std::vector<int64_t>> LastHistoryOffsets(const QString& FileName,
                                                       const std::string& EncName, int Count) {
    std::lock_guard<std::mutex> lock(gLock);
    TFileIndex& idx = IndexOf(FileName);
    // The second round follows a damaged sidecar, which CollectLast has removed. No value means
    // the offsets could not be determined; an empty list means there are none to return.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Refresh(FileName, idx);
        if (idx.Foreign) {
            return std::nullopt;
        }
        std::vector<int64_t> out;
        if (Count <= 0 || CollectLast(FileName, idx, EncName, Count, out)) {
            return out;
        }
    }
    return std::nullopt;
}

int64_t IndexedHistoryEnd(const QString& FileName) {
    std::lock_guard<std::mutex> lock(gLock);
    TFileIndex& idx = IndexOf(FileName);
    Refresh(FileName, idx);
    // Smaller than the file's size when the last record is cut short, which is how AppendToFile
    // notices it.
    return idx.Foreign ? -1 : idx.Scanned;
}

bool HistoryIndexCurrent(const QString& FileName, int64_t Slack) {
    TFd hist(FileName);
    const int64_t size = hist.Size();
    // Loading into a local object leaves gIndexes alone, so gLock is not needed. The difference
    // below cannot be negative, because LoadSidecar refuses a covered end beyond size.
    TFileIndex probe;
    return size >= 0 && LoadSidecar(FileName, hist.Get(), size, probe) &&
           size - probe.Covered <= Slack;
}

void ForgetHistoryIndex(const QString& FileName) {
    std::lock_guard<std::mutex> lock(gLock);
    gIndexes.erase(FileName);
    QFile::remove(HistoryIndexFile(FileName));
}

void DropHistoryIndexMemory(const QString& FileName) {
    std::lock_guard<std::mutex> lock(gLock);
    // The sidecar stays on disk, and the next use loads it again.
    gIndexes.erase(FileName);
}

bool BuildHistoryIndex(const QString& FileName, const std::atomic<bool>& Stop) {
    std::map<std::string, std::vector<int64_t>> lists;
    int64_t end = HistoryHeaderSize;
    TCheck check{};
    {
        THistoryScan scan;
        if (!scan.Open(FileName)) {
            return false;
        }
        THistoryScan::THead head;
        int n = 0;
        while (scan.NextHead(head)) {
            lists[std::string(reinterpret_cast<const char*>(head.Name.data()), head.NameLen)]
                .push_back(head.Offset);
            scan.SkipBody(head);
            end = head.End();
            // Looks at Stop once per 4096 records.
            if ((++n & 4095) == 0 && Stop.load()) {
                return false;
            }
        }
        TFd hist(FileName);
        if (!CheckBytes(hist.Get(), end, check)) {
            return false;
        }
    }
    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    PutLe(out, static_cast<uint64_t>(end), 8);
    out.append(reinterpret_cast<const char*>(check.data()), kCheckLen);
    PutLe(out, lists.size(), 4);
    // The directory stores absolute positions, so its full size is added up first. Names of 3 and
    // 5 bytes give 40 + 20 + 22 = 82; if the first contact has 10 offsets, the second one's start
    // at 162.
    int64_t pos = kHead;
    for (const auto& [name, offs] : lists) {
        pos += kDirFixed + static_cast<int64_t>(name.size());
    }
    QByteArray entries;
    QByteArray dir;
    for (const auto& [name, offs] : lists) {
        QByteArray block;
        block.reserve(static_cast<qsizetype>(offs.size() * 8));
        for (const int64_t o : offs) {
            PutLe(block, static_cast<uint64_t>(o), 8);
        }
        dir.append(static_cast<char>(name.size()));
        dir.append(name.data(), static_cast<qsizetype>(name.size()));
        PutLe(dir, offs.size(), 4);
        PutLe(dir, static_cast<uint64_t>(pos + entries.size()), 8);
        PutLe(dir, CalcCRC32(block.constData(), uint32_t(block.size())), 4);
        entries.append(block);
    }
    // The CRC stands before the directory in the file but covers both, so the two are joined here
    // just for the sum.
    const QByteArray checked = out + dir;
    PutLe(out, CalcCRC32(checked.constData(), uint32_t(checked.size())), 4);
    out.append(dir);
    out.append(entries);
    if (Stop.load()) {
        return false;
    }
    QSaveFile file(HistoryIndexFile(FileName));
    // Owner-only like the history it indexes, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(out) != out.size() || !file.commit()) {
        return false;
    }
    // Scanning and writing ran without the lock, so readers were not held up. Dropping the entry
    // makes the next use load the new sidecar and start with an empty tail.
    std::lock_guard<std::mutex> lock(gLock);
    gIndexes.erase(FileName);
    return true;
}

THistoryIndexer::~THistoryIndexer() {
    Stop();
}

void THistoryIndexer::Start(const QString& FileName) {
    // The earlier thread must be joined first, since assigning to a joinable std::thread ends the
    // program. The flag it was stopped with is then cleared before the new thread can read it.
    Stop();
    StopFlag = false;
    Busy = true;
    Worker = std::thread([this, FileName] {
        try {
            if (!HistoryIndexCurrent(FileName, kRebuildLag)) {
                BuildHistoryIndex(FileName, StopFlag);
            }
            // Brings the in-memory part up to the file's end off the main thread.
            if (!StopFlag.load()) {
                IndexedHistoryEnd(FileName);
            }
        } catch (...) {
            // The index is only a speed-up; the readers fall back to scanning.
        }
        Busy = false;
    });
}

// Blocks until the worker reaches its next check of the flag and ends; without a worker it returns
// at once.
void THistoryIndexer::Stop() {
    StopFlag = true;
    if (Worker.joinable()) {
        Worker.join();
    }
}

void IndexHistoryInBackground(const QString& FileName) {
    // One indexer serves the whole program, so a new call stops the previous build. Its destructor
    // joins the thread at program exit.
    static THistoryIndexer indexer;
    indexer.Start(FileName);
}
