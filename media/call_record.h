// The call-record file (".vcx"): a 23-byte header text, the SHA-512 of a 64-byte check value,
// the check value (encrypted in an encrypted record), then frames: a length byte n and n bytes
// of wide-band Speex (quality 5), each payload encrypted on its own from the IV. n = 0 is a
// frame without sound. Every frame stands for 60 ms; writers never put more than three
// Speex frames (60 ms) into one, so the length byte cannot overflow.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "media/speex_codec.h"

class QFile;
class TChainedCipher;

inline constexpr char CallRecordHeader[] = "Vantok Call Record 1.0 ";
inline constexpr int CallRecordHeaderLen = 23;
inline constexpr int CallRecordFramesStart = 151;
inline constexpr int CallRecordFrameSamples = 960;  // 60 ms

// 8-bit bytes of a password as typed (Windows-1250, like the rest of the program's texts).
QByteArray RecordPasswordBytes(const QString& password);

class TCallRecordWriter {
public:
    TCallRecordWriter();
    ~TCallRecordWriter();
    TCallRecordWriter(const TCallRecordWriter&) = delete;
    TCallRecordWriter& operator=(const TCallRecordWriter&) = delete;

    // Creates (or empties) the file, writes header and check block; encrypted when password
    // is not empty. encoderBufSize is the encoder's buffer (1,920 or 3,840). False on failure,
    // with nothing left open.
    bool Start(const QString& path, const QByteArray& password, int encoderBufSize = 1920);
    bool IsOpen() const;
    // Encodes and writes `samples` samples (whole codec frames) as frames of 960 samples
    // each, a rest of fewer waiting for the next call; 0 samples writes one frame without
    // sound. False when a write failed, which closes the record.
    bool WriteAudio(const int16_t* pcm, int samples);
    void Close();
    int FramesWritten() const { return Frames; }

private:
    bool WriteFrame(const uint8_t* payload, int n);

    std::unique_ptr<QFile> File;
    std::unique_ptr<TChainedCipher> Cipher;
    TWav2Speex Encoder;
    std::vector<uint8_t> Payload;
    std::vector<int16_t> Carry;  // samples short of a whole 60-ms frame
    int Frames = 0;
};

// Paces a record by the microphone: every captured frame (one step of the voice engine) is one
// 60-ms frame of the record, so the record runs exactly as long as the steps did. What the
// user heard meanwhile is mixed in as it came; sound heard faster than the steps run (packets
// arriving bunched, longer stretches) waits for the next steps, at most HeldSamples of it.
class TCallRecordPacer {
public:
    static constexpr size_t HeldSamples = 3 * CallRecordFrameSamples;

    void Heard(const int16_t* pcm, size_t n);
    // The frame of one step: the captured samples (at most 60 ms) with the oldest 60 ms heard,
    // always CallRecordFrameSamples long; empty when neither holds sound.
    std::span<const int16_t> Step(const int16_t* own, size_t n);
    void Clear() { Held.clear(); }
    size_t HeldCount() const { return Held.size(); }

private:
    std::vector<int16_t> Held;
    std::array<int16_t, CallRecordFrameSamples> Frame{};
};

class TCallRecordReader {
public:
    enum class TOpen { Plain, Encrypted, FileError };

    TCallRecordReader();
    ~TCallRecordReader();
    TCallRecordReader(const TCallRecordReader&) = delete;
    TCallRecordReader& operator=(const TCallRecordReader&) = delete;

    // Reads the header and the check block. Encrypted means a password must pass first.
    TOpen Open(const QString& path);
    // Sets up the cipher from password and tests it against the check digest.
    bool TryPassword(const QByteArray& password);
    bool Ready() const { return File && (Plain || Cipher); }
    bool Encrypted() const { return !Plain; }

    // Counts the frames from the start (a last frame cut short counts too); stops early when
    // keepGoing answers false. Leaves the position at the first frame.
    int BuildIndex(const std::function<bool()>& keepGoing = {});
    int FrameCount() const { return int(Index.size()); }
    // Moves to frame k (0-based); false when there is no such frame.
    bool SeekFrame(int k);
    // The next frame's payload, decrypted; false at the end or on a read error. A frame cut
    // short gives what is there.
    bool ReadFrame(std::vector<uint8_t>& payload);
    void Close();

private:
    std::unique_ptr<QFile> File;
    std::unique_ptr<TChainedCipher> Cipher;
    QByteArray Digest, Check;
    std::vector<qint64> Index;  // offset of each frame's length byte
    bool Plain = false;
};

// Decodes chunks of a record for playback: each chunk holds up to 5 frames (300 ms);
// a frame without sound becomes 1,920 zero bytes.
class TCallRecordDecoder {
public:
    TCallRecordDecoder();
    // Appends the chunk's PCM to out (emptied first); returns the frames taken.
    int DecodeChunk(TCallRecordReader& reader, std::vector<uint8_t>& out, int maxFrames = 5);

private:
    TSpeex2Wav Decoder;
    std::vector<uint8_t> Payload;
};

// The record file name: <dir>/VantokCall[_own][_peer][_yyyy-mm-dd hhnnss][_n].vcx. The
// inserted names keep only letters, digits, "-", "_" and ".", lose leading dots and are cut
// to 40 characters, so the file stays inside dir. exists tells whether a name is taken.
struct TRecordNameParts {
    QString Dir;
    QString OwnLogin;      // empty: not inserted
    QString PeerLine;      // the first member line; cut before " (" when it holds "("
    bool WithDateTime = false;
    QDateTime Now;
};
QString CallRecordFileName(const TRecordNameParts& parts,
                           const std::function<bool(const QString&)>& exists);
