// The encrypted chat history file: one per account and server, holding the one-to-one
// messages with all contacts, oldest first. Records are only ever appended.
//
// File: the 30-byte text "Vantok History Data File v1.00", the byte 0xFF, then records:
//   [T hi][T lo][N][name: N bytes, encrypted][direction: 1 own, 2 received]
//   [time: 8-byte double, little-endian][text: T bytes of UTF-8, encrypted]
// Blowfish-448 keyed from SHA-512 of the upper-cased own login (key = D[0..55],
// IV = D[56..63]); each record starts a fresh chain at the IV, the text continues the name's.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFile;
class TChainedCipher;

// Days since 30 December 1899 plus the fraction of the day.
using TDateTime = double;

constexpr std::string_view HistoryHeaderText = "Vantok History Data File v1.00";
constexpr int HistoryHeaderSize = 31;  // the text and 0xFF
constexpr int HistoryMaxNameLen = 254;
constexpr int HistoryMaxTextLen = 65527;  // T + 8 must fit in 16 bits
constexpr size_t HistoryIvOffset = 56;

// Local time to and from TDateTime; a value that is no date (NaN, out of range) gives an
// invalid QDateTime.
TDateTime ToTDateTime(const QDateTime& Local);
QDateTime FromTDateTime(TDateTime When);

// ProfileDir + login + "_history.vhx", or with "_" + host before "_history.vhx" when the
// host is not DefaultServerHost. Login and host are made safe for a file name.
QString ChatHistoryFile(const QString& Login, const QString& ServerHost);

// The key text: the login as 8-bit text with a-z upper-cased.
std::string HistoryKeyText(const QString& Login);
// A contact login as stored: 8-bit text, A-Z lower-cased, cut to HistoryMaxNameLen bytes.
std::string HistoryNameBytes(const QString& Login);

struct TChatMess {
    QString Name;  // the decrypted contact login (lower case)
    bool Own = false;
    TDateTime When = 0;
    QString Text;
    std::string Raw;  // the decrypted text bytes as stored
};

// Appends one record; never throws, a record that cannot be written is lost. Text is UTF-8;
// a text longer than HistoryMaxTextLen bytes is stored cut to it (at a character boundary).
// A file whose last record was cut short (a crash while writing) first has that record
// completed with zero bytes, so that the new record stays readable.
void AppendHistoryRecord(const QString& Name, bool Own, std::string_view Text, TDateTime When,
                         const QString& FileName, const void* Key, int KeyLen);

// Sequential reading of a history file through a 64 KiB buffer.
class THistoryScan {
public:
    struct THead {
        int64_t Offset = 0;  // of the record in the file
        uint16_t TextLen = 0;
        uint8_t NameLen = 0;
        uint8_t Direction = 0;
        std::array<uint8_t, 255> Name{};  // still encrypted
        int64_t BodyOffset() const { return Offset + 4 + NameLen; }
        int64_t End() const { return BodyOffset() + 8 + TextLen; }
    };

    THistoryScan();
    ~THistoryScan();
    THistoryScan(const THistoryScan&) = delete;
    THistoryScan& operator=(const THistoryScan&) = delete;

    // Opens the file and checks its header; false when it is missing, unreadable or foreign.
    bool Open(const QString& FileName);
    int64_t FileSize() const { return Size; }
    // The head of the next record; false at the end of the file or when the file ends
    // before the record does.
    bool NextHead(THead& Head);
    // After NextHead: the 8 time bytes followed by the text (valid until the next call),
    // or nullptr when reading fails.
    uint8_t* TakeBody(const THead& Head);
    void SkipBody(const THead& Head);
    // Random access: Len bytes at Offset (for records found by an earlier pass).
    uint8_t* ReadAt(int64_t Offset, int Len);
    // The next NextHead reads the record at Offset (a record boundary found earlier).
    bool Seek(int64_t Offset);

private:
    uint8_t* Take(int Len);
    bool Fill();

    std::unique_ptr<QFile> Stream;
    int64_t Size = 0;
    int64_t BufStart = 0;  // file offset of Buffer[0]
    int BufPos = 0;
    int BufCount = 0;
    std::vector<uint8_t> Buffer;
    std::vector<uint8_t> Scratch;
};

// Starts the record's chain at the IV and returns the decrypted name bytes.
std::string DecryptHistoryName(TChainedCipher& Cipher, const THistoryScan::THead& Head);
// Continues the chain of DecryptHistoryName over the text of Body (as from TakeBody or
// ReadAt), in place, and fills the record.
TChatMess HistoryRecordFromBody(TChainedCipher& Cipher, const THistoryScan::THead& Head,
                                const std::string& Name, uint8_t* Body);

class THistoryFile {
public:
    THistoryFile();
    ~THistoryFile();
    THistoryFile(const THistoryFile&) = delete;
    THistoryFile& operator=(const THistoryFile&) = delete;

    // Keys the reader from Len bytes of key text (replaces an earlier key).
    void SetKey(const void* Key, int Len);
    // Replaces Records with every record of contact Name in file order. Never throws;
    // reading stops at the first damage and keeps the whole records before it. Without a
    // key it does nothing.
    void Load(const QString& FileName, const QString& Name);
    int Count() const { return static_cast<int>(Records.size()); }

    std::vector<TChatMess> Records;

private:
    std::unique_ptr<TChainedCipher> Cipher;
};
