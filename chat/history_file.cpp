/*
 * Appends encrypted records to a history file and reads them back. BuildRecord makes a record in
 * memory, and AppendToFile writes it in one buffer with the header or the padding that TailMend
 * finds necessary. Reading goes through THistoryScan: NextHead, then TakeBody or SkipBody, before
 * the next NextHead. Name and text share one cipher chain, so a record's name has to be decrypted
 * before its text. The file ends already checked are shared by all threads under gEndsLock.
 */
#include "chat/history_file.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/utils/wire_text.h"
#include "chat/history_index.h"
#include "crypto/block_chain.h"
#include "settings/safe_name.h"
#include "settings/settings_globals.h"

namespace {

constexpr int kBufferSize = 65536;
constexpr double kMsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);

std::array<uint8_t, HistoryHeaderSize> HeaderBytes() {
    std::array<uint8_t, HistoryHeaderSize> h{};
    std::memcpy(h.data(), HistoryHeaderText.data(), HistoryHeaderText.size());
    h[HistoryHeaderSize - 1] = 0xFF;
    return h;
}

const std::array<uint8_t, HistoryHeaderSize> kHeader = HeaderBytes();

// Shifts the bits out lowest byte first, so the stored order does not depend on the machine;
// GetDouble reverses this.
void PutDouble(std::vector<uint8_t>& out, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

double GetDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | p[i];
    }
    return std::bit_cast<double>(bits);
}

// At most Max bytes of UTF-8 text, not splitting a character.
std::string_view CutUtf8(std::string_view text, size_t max) {
    if (text.size() <= max) {
        return text;
    }
    // text[cut] is the first byte left out. With max 4 and "abc" followed by a two-byte character,
    // text[4] is a continuation byte, so cut moves to 3 and the whole character goes.
    size_t cut = max;
    // Step back over at most three continuation bytes to the start of the cut character.
    for (int i = 0; i < 3 && cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80; ++i) {
        --cut;
    }
    if ((static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) {
        cut = max;  // not UTF-8 here: cut at the limit
    }
    return text.substr(0, cut);
}

// Lays the record out in plain bytes and then encrypts two parts in place. The name must fit a
// one-byte length and the text a two-byte length, which the caller ensures by cutting both.
std::vector<uint8_t> BuildRecord(TChainedCipher& cipher, const std::string& name, bool own,
                                 std::string_view text, TDateTime when) {
    const size_t n = name.size();
    const size_t t = text.size();
    std::vector<uint8_t> rec;
    // 12 is 2 bytes of text length, 1 of name length, 1 of direction and 8 of time.
    rec.reserve(12 + n + t);
    rec.push_back(static_cast<uint8_t>(t >> 8));
    rec.push_back(static_cast<uint8_t>(t));
    rec.push_back(static_cast<uint8_t>(n));
    rec.insert(rec.end(), name.begin(), name.end());
    rec.push_back(own ? 1 : 2);
    PutDouble(rec, when);
    rec.insert(rec.end(), text.begin(), text.end());
    // The second Encrypt goes on from the chain state the name left, so the order of the two calls
    // is part of the format. Lengths, direction and time stay unencrypted, which lets a scan step
    // over records without a key.
    cipher.Reset();
    cipher.Encrypt(rec.data() + 3, n);
    cipher.Encrypt(rec.data() + 12 + n, t);
    return rec;
}

// End of the file as this process last left it, so that the tail is checked only once.
std::mutex gEndsLock;
std::map<QString, off_t> gCheckedEnds;

// True only for exactly the size recorded here, so a file that has grown or shrunk by other hands
// has its tail checked again.
bool KnownEnd(const QString& file, off_t size) {
    std::lock_guard<std::mutex> lock(gEndsLock);
    auto it = gCheckedEnds.find(file);
    return it != gCheckedEnds.end() && it->second == size;
}

void RememberEnd(const QString& file, off_t size) {
    std::lock_guard<std::mutex> lock(gEndsLock);
    // Keeps the map small; a forgotten entry costs only one more tail check.
    if (gCheckedEnds.size() >= 64) {
        gCheckedEnds.clear();
    }
    gCheckedEnds[file] = size;
}

void ForgetEnd(const QString& file) {
    std::lock_guard<std::mutex> lock(gEndsLock);
    gCheckedEnds.erase(file);
}

// Reads at a given offset without moving the descriptor's position. The end of the file before len
// bytes counts as failure.
bool ReadFully(int fd, uint8_t* dest, size_t len, off_t at) {
    while (len > 0) {
        const ssize_t r = ::pread(fd, dest, len, at);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        dest += r;
        len -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// What must go before a new record so that it lands on a record boundary: the rest of a
// header cut short, or zero bytes that complete a last record cut short. Nothing for a sound
// file or one of another format (which is only ever appended to, as before). The records are
// walked exactly as the reader walks them.
std::vector<uint8_t> TailMend(const QString& fileName, int fd, off_t size, int64_t from) {
    if (size < HistoryHeaderSize) {
        std::array<uint8_t, HistoryHeaderSize> head{};
        if (!ReadFully(fd, head.data(), static_cast<size_t>(size), 0) ||
            std::memcmp(head.data(), kHeader.data(), static_cast<size_t>(size)) != 0) {
            return {};
        }
        // A file that holds the first 10 header bytes gets the other 21.
        return std::vector<uint8_t>(kHeader.begin() + size, kHeader.end());
    }
    THistoryScan scan;
    if (!scan.Open(fileName)) {
        return {};
    }
    // A start of -1, or one not beyond the header, leaves the scan at the first record, where Open
    // put it.
    if (from > HistoryHeaderSize && from <= size && !scan.Seek(from)) {
        return {};
    }
    THistoryScan::THead head;
    while (scan.NextHead(head)) {
        scan.SkipBody(head);
    }
    // NextHead sets Offset before it can fail, so this is the start of the first record that is
    // not whole, or the end of the file.
    const off_t pos = head.Offset;
    if (pos >= size) {
        return {};
    }
    // Missing length bytes are taken as 0 and written as zero bytes as well.
    std::array<uint8_t, 3> lens{};
    const size_t have = static_cast<size_t>(std::min<off_t>(3, size - pos));
    if (!ReadFully(fd, lens.data(), have, pos)) {
        return {};
    }
    // Example: at pos 100 with length bytes 0, 5, 3 the record ends at 100 + 12 + 3 + 5 = 120, so
    // a file of 110 bytes gets 10 zero bytes.
    const off_t end = pos + 12 + lens[2] + (lens[0] << 8 | lens[1]);
    return end > size ? std::vector<uint8_t>(static_cast<size_t>(end - size), 0)
                      : std::vector<uint8_t>();
}

bool WriteFully(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        const ssize_t w = ::write(fd, data, len);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        data += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

void AppendToFile(const QString& fileName, const std::vector<uint8_t>& rec) {
    const QByteArray path = QFile::encodeName(fileName);
    // Opened for reading too, because TailMend reads through the same descriptor. A new file is
    // accessible to its owner only.
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    // The size, the tail check and the truncation below make sense only for a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const off_t size = st.st_size;
    std::vector<uint8_t> out;
    if (size == 0) {
        out.assign(kHeader.begin(), kHeader.end());
    } else if (!KnownEnd(fileName, size)) {
        // The index knows where the last whole record ends without walking the file.
        const int64_t end = IndexedHistoryEnd(fileName);
        // An end equal to the size means the last record is whole. Any other value, including -1
        // for a file the index does not accept, leaves the decision to TailMend.
        if (end != size) {
            out = TailMend(fileName, fd, size, end);
        }
    }
    out.insert(out.end(), rec.begin(), rec.end());
    // One write with O_APPEND; a write that stops short is taken back, so that a full disk
    // never leaves half a record in front of the next one.
    if (WriteFully(fd, out.data(), out.size())) {
        RememberEnd(fileName, size + static_cast<off_t>(out.size()));
    } else {
        ForgetEnd(fileName);
        if (::ftruncate(fd, size) != 0) {
            // Nothing more can be done; the next append checks the tail again.
        }
    }
    ::close(fd);
}

}  // namespace

TDateTime ToTDateTime(const QDateTime& Local) {
    const QDateTime l = Local.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(l.date()));
    const double frac = l.time().msecsSinceStartOfDay() / kMsPerDay;
    // The day part carries the sign and the fraction counts forward within the day: 29 December
    // 1899 at 06:00 is day -1 and gives -1.25, which FromTDateTime turns back into the same time.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime FromTDateTime(TDateTime When) {
    // Years 1 to 9999, as the format's readers know them.
    if (!std::isfinite(When) || When <= -693594.0 || When >= 2958466.0) {
        return QDateTime();
    }
    const double days = std::trunc(When);
    long long ms = std::llround(std::fabs(When - days) * kMsPerDay);
    // Rounding can reach 86400000 ms, a full day, which QTime cannot hold; the value then becomes
    // 23:59:59.999.
    if (ms >= static_cast<long long>(kMsPerDay)) {
        ms = static_cast<long long>(kMsPerDay) - 1;
    }
    return QDateTime(kEpoch.addDays(static_cast<qint64>(days)),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QString ChatHistoryFile(const QString& Login, const QString& ServerHost) {
    QString name = ProfileDir + SafeFileNamePart(Login);
    if (ServerHost != DefaultServerHost) {
        name += QLatin1Char('_') + SafeFileNamePart(ServerHost);
    }
    return name + QStringLiteral("_history.vhx");
}

std::string HistoryKeyText(const QString& Login) {
    std::string key = ToCp1250(Login);
    for (char& c : key) {
        // Only ASCII letters change. Accented letters keep their bytes, so the key still depends
        // on their case.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

std::string HistoryNameBytes(const QString& Login) {
    std::string name = ToCp1250(Login);
    // The text has one byte per character, so this cut splits none, and the result fits the
    // record's one-byte name length.
    if (name.size() > static_cast<size_t>(HistoryMaxNameLen)) {
        name.resize(HistoryMaxNameLen);
    }
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

void AppendHistoryRecord(const QString& Name, bool Own, std::string_view Text, TDateTime When,
                         const QString& FileName, const void* Key, int KeyLen) {
    // An empty key is accepted even with a null pointer; a null pointer with a positive length is
    // not.
    if (KeyLen < 0 || (KeyLen > 0 && !Key)) {
        return;
    }
    try {
        std::vector<uint8_t> rec;
        {
            // The inner scope destroys the cipher before any work on the file begins.
            auto cipher = NewPassphraseBlowfish(Key, static_cast<size_t>(KeyLen), HistoryIvOffset);
            rec = BuildRecord(*cipher, HistoryNameBytes(Name), Own,
                              CutUtf8(Text, HistoryMaxTextLen), When);
        }
        AppendToFile(FileName, rec);
    } catch (...) {
        // The record is lost; the program goes on.
    }
}

// ---- THistoryScan ---------------------------------------------------------------------------

THistoryScan::THistoryScan() : Buffer(kBufferSize) {}

THistoryScan::~THistoryScan() = default;

// On success the scan stands at the first record. A file shorter than the header fails because
// Take cannot deliver 31 bytes.
bool THistoryScan::Open(const QString& FileName) {
    Stream = std::make_unique<QFile>(FileName);
    BufStart = 0;
    BufPos = BufCount = 0;
    if (!Stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Stream.reset();
        return false;
    }
    // Taken once: a record appended while the scan runs ends beyond Size, so NextHead does not
    // return it.
    Size = Stream->size();
    const uint8_t* head = Take(HistoryHeaderSize);
    return head && std::memcmp(head, kHeader.data(), kHeader.size()) == 0;
}

// Moves BufStart past the old contents, which must be used up by then; BufStart + BufPos thus
// remains the file position of the next byte.
bool THistoryScan::Fill() {
    BufStart += BufCount;
    BufPos = BufCount = 0;
    if (!Stream) {
        return false;
    }
    const qint64 n = Stream->read(reinterpret_cast<char*>(Buffer.data()), kBufferSize);
    if (n <= 0) {
        return false;
    }
    BufCount = static_cast<int>(n);
    return true;
}

// Returns a pointer into Buffer when all bytes are there, otherwise joins the pieces in Scratch.
// With 2 bytes left and Len 3, two are copied, Fill runs, and one comes from the new buffer,
// leaving BufPos at 1. The next call may overwrite what the pointer shows.
uint8_t* THistoryScan::Take(int Len) {
    if (BufCount - BufPos >= Len) {
        uint8_t* p = Buffer.data() + BufPos;
        BufPos += Len;
        return p;
    }
    if (Scratch.size() < static_cast<size_t>(Len)) {
        Scratch.resize(static_cast<size_t>(Len));
    }
    int got = BufCount - BufPos;
    std::memcpy(Scratch.data(), Buffer.data() + BufPos, static_cast<size_t>(got));
    BufPos = BufCount;
    while (got < Len) {
        if (!Fill()) {
            return nullptr;
        }
        const int part = std::min(Len - got, BufCount);
        std::memcpy(Scratch.data() + got, Buffer.data(), static_cast<size_t>(part));
        BufPos = part;
        got += part;
    }
    return Scratch.data();
}

bool THistoryScan::NextHead(THead& Head) {
    Head.Offset = BufStart + BufPos;
    const uint8_t* lens = Take(3);
    if (!lens) {
        return false;
    }
    Head.TextLen = static_cast<uint16_t>(lens[0] << 8 | lens[1]);
    Head.NameLen = lens[2];
    // One byte more than the name, for the direction. The name is copied into Head because later
    // reads reuse the memory.
    const uint8_t* rest = Take(Head.NameLen + 1);
    if (!rest) {
        return false;
    }
    std::memcpy(Head.Name.data(), rest, Head.NameLen);
    Head.Direction = rest[Head.NameLen];
    // A record that the end of the file cuts short is not returned.
    return Head.End() <= Size;
}

uint8_t* THistoryScan::TakeBody(const THead& Head) {
    return Take(8 + Head.TextLen);
}

void THistoryScan::SkipBody(const THead& Head) {
    const int len = 8 + Head.TextLen;
    if (BufCount - BufPos >= len) {
        BufPos += len;
        return;
    }
    // The body reaches past the buffer, so the stream seeks instead of reading it. BufStart must
    // take the target, or the next record's Offset would be wrong.
    const int64_t target = Head.End();
    BufPos = BufCount = 0;
    BufStart = target;
    if (Stream && !Stream->seek(target)) {
        // Without a stream every later read fails, which ends the scan rather than continuing at a
        // wrong position.
        Stream.reset();
    }
}

uint8_t* THistoryScan::ReadAt(int64_t Offset, int Len) {
    // Bytes still in the buffer are served without a read, also when they lie before the current
    // position.
    if (Offset >= BufStart && Offset + Len <= BufStart + BufCount) {
        BufPos = static_cast<int>(Offset - BufStart) + Len;
        return Buffer.data() + (BufPos - Len);
    }
    BufPos = BufCount = 0;
    BufStart = Offset;
    if (!Stream || !Stream->seek(Offset)) {
        return nullptr;
    }
    return Take(Len);
}

bool THistoryScan::Seek(int64_t Offset) {
    BufPos = BufCount = 0;
    BufStart = Offset;
    // Offsets inside the header are refused, as no record can start there.
    if (!Stream || Offset < HistoryHeaderSize || !Stream->seek(Offset)) {
        return false;
    }
    return true;
}

std::string DecryptHistoryName(TChainedCipher& Cipher, const THistoryScan::THead& Head) {
    // Works on a copy, so Head keeps the encrypted name for comparisons.
    std::array<uint8_t, 255> name = Head.Name;
    Cipher.Reset();
    Cipher.Decrypt(name.data(), Head.NameLen);
    return std::string(reinterpret_cast<const char*>(name.data()), Head.NameLen);
}

TChatMess HistoryRecordFromBody(TChainedCipher& Cipher, const THistoryScan::THead& Head,
                                const std::string& Name, uint8_t* Body) {
    TChatMess m;
    m.Name = FromCp1250(Name);
    m.Own = Head.Direction == 1;
    m.When = GetDouble(Body);
    Cipher.Decrypt(Body + 8, Head.TextLen);
    m.Raw.assign(reinterpret_cast<const char*>(Body + 8), Head.TextLen);
    m.Text = FromUtf8Field(m.Raw);
    return m;
}

// ---- THistoryFile ---------------------------------------------------------------------------

THistoryFile::THistoryFile() = default;

THistoryFile::~THistoryFile() = default;

void THistoryFile::SetKey(const void* Key, int Len) {
    // The old key goes first: after a refused or failed key there is no cipher, and Load leaves
    // Records untouched.
    Cipher.reset();
    if (Len < 0 || (Len > 0 && !Key)) {
        return;
    }
    try {
        Cipher = NewPassphraseBlowfish(Key, static_cast<size_t>(Len), HistoryIvOffset);
    } catch (...) {
        Cipher.reset();
    }
}

void THistoryFile::Load(const QString& FileName, const QString& Name) {
    if (!Cipher) {
        return;
    }
    // Cleared before opening, so a missing file gives an empty list and not the previous contact's
    // records.
    Records.clear();
    try {
        const std::string wanted = HistoryNameBytes(Name);
        THistoryScan scan;
        if (!scan.Open(FileName)) {
            return;
        }
        THistoryScan::THead head;
        while (scan.NextHead(head)) {
            const std::string name = DecryptHistoryName(*Cipher, head);
            if (name != wanted) {
                // The text can stay undecrypted, because the next record's name resets the chain
                // anyway.
                scan.SkipBody(head);
                continue;
            }
            uint8_t* body = scan.TakeBody(head);
            if (!body) {
                break;
            }
            Records.push_back(HistoryRecordFromBody(*Cipher, head, name, body));
        }
    } catch (...) {
        // Keeps the records read so far.
    }
}
