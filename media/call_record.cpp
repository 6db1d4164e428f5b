/*
 * Writes, paces, reads and names call-record files. The writer encodes PCM into frames of 960
 * samples, each a length byte and a payload, and the reader walks the same layout back for the
 * chunk decoder. Both restart the cipher for every payload, so a frame can be decrypted without
 * the ones before it, which is what makes seeking possible. A reader needs Open, then TryPassword
 * if the record is encrypted, and BuildIndex before it can seek past the first frame.
 */
#include "media/call_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include "app/utils/wire_text.h"
#include "crypto/block_chain.h"
#include "crypto/random.h"

namespace {

constexpr int CheckLen = 64;
constexpr int RecordIvOffset = 55;  // K[55..62]; byte 55 is also the key's last

// Writer and reader both get their cipher here, because passphrase and IV offset must match on the
// two sides for a record to open again.
std::unique_ptr<TChainedCipher> RecordCipher(const QByteArray& password) {
    return NewPassphraseBlowfish(password.constData(), size_t(password.size()), RecordIvOffset);
}

QByteArray Sha512Of(const QByteArray& data) {
    const std::vector<uint8_t> d = Sha512(data.constData(), size_t(data.size()));
    return QByteArray(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
}

}  // namespace

QByteArray RecordPasswordBytes(const QString& password) {
    const std::string b = ToCp1250(password);
    return QByteArray(b.data(), qsizetype(b.size()));
}

// ---- writer ----

TCallRecordWriter::TCallRecordWriter() = default;
TCallRecordWriter::~TCallRecordWriter() {
    Close();
}

bool TCallRecordWriter::IsOpen() const {
    return File != nullptr;
}

bool TCallRecordWriter::Start(const QString& path, const QByteArray& password, int encoderBufSize) {
    // Samples left in Carry by an earlier record must not begin this one, so both the old file and
    // the rest go first.
    Close();
    Carry.clear();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    Encoder.Init(SpeexWideBand, 5, encoderBufSize);
    if (file->write(CallRecordHeader, CallRecordHeaderLen) != CallRecordHeaderLen)
        return false;
    if (!password.isEmpty())
        Cipher = RecordCipher(password);
    // The check value comes from the strong generator, like all key material.
    QByteArray check(CheckLen, '\0');
    RandomBytes(check.data(), size_t(CheckLen));
    // The digest covers the check value before encryption. A reader that hashes the stored bytes
    // and gets the digest has a plain record; otherwise the hash matches only after decrypting
    // with the right password.
    const QByteArray digest = Sha512Of(check);
    if (Cipher) {
        Cipher->Reset();
        Cipher->Encrypt(reinterpret_cast<uint8_t*>(check.data()), size_t(CheckLen));
    }
    if (file->write(digest) != digest.size() || file->write(check) != CheckLen || !file->flush()) {
        Cipher.reset();
        return false;
    }
    // File is set only once the whole 151-byte start (23 + 64 + 64) is written, so IsOpen stays
    // false after any failure and the local QFile closes itself.
    File = std::move(file);
    Frames = 0;
    return true;
}

// Payload must already hold at least n bytes, which WriteAudio sees to. A failed write closes the
// record, since a length byte without its full payload would put every later frame at the wrong
// offset.
bool TCallRecordWriter::WriteFrame(const uint8_t* payload, int n) {
    if (!File)
        return false;
    n = std::clamp(n, 0, 255);
    uint8_t len = uint8_t(n);
    bool ok = File->write(reinterpret_cast<const char*>(&len), 1) == 1;
    if (ok && n > 0) {
        // Encryption works in place, so it is done on a copy and the caller's buffer stays as it
        // was.
        std::memcpy(Payload.data(), payload, size_t(n));
        if (Cipher) {
            // The restart from the IV matches ReadFrame, which resets before each payload too.
            Cipher->Reset();
            Cipher->Encrypt(Payload.data(), size_t(n));
        }
        ok = File->write(reinterpret_cast<const char*>(Payload.data()), n) == n;
    }
    if (!ok) {
        Close();
        return false;
    }
    ++Frames;
    return true;
}

bool TCallRecordWriter::WriteAudio(const int16_t* pcm, int samples) {
    if (!File)
        return false;
    Payload.resize(1024);
    const int frame = Encoder.FrameSize() > 0 ? Encoder.FrameSize() : 320;
    // Only whole codec frames are taken: with a frame size of 320, 1,000 samples become 960 and
    // the last 40 are dropped.
    samples -= samples % frame;
    if (samples <= 0 || !pcm)
        return WriteFrame(nullptr, 0);
    // Every frame holds 60 ms, as the player counts them: a shorter stretch waits for the
    // next one, a longer one goes out as several frames.
    Carry.insert(Carry.end(), pcm, pcm + samples);
    size_t at = 0;
    // With 640 samples carried and 640 new ones, the 1,280 give one frame of 960 and leave 320 for
    // the next call.
    for (; Carry.size() - at >= size_t(CallRecordFrameSamples); at += CallRecordFrameSamples) {
        uint8_t out[CallRecordFrameSamples * 2];  // EncodeTo's limit is the input length
        const int bytes = Encoder.EncodeTo(Carry.data() + at, out, CallRecordFrameSamples * 2);
        if (!WriteFrame(out, std::min(bytes, 255)))
            return false;
    }
    Carry.erase(Carry.begin(), Carry.begin() + std::ptrdiff_t(at));
    return true;
}

void TCallRecordWriter::Close() {
    if (File) {
        File->close();
        File.reset();
    }
    if (Cipher) {
        // The key state is wiped before the object is freed.
        Cipher->Burn();
        Cipher.reset();
    }
}

// ---- pacer ----

void TCallRecordPacer::Heard(const int16_t* pcm, size_t n) {
    if (!pcm || n == 0)
        return;
    n = std::min(n, HeldSamples);
    Held.insert(Held.end(), pcm, pcm + n);
    // With 2,400 samples held and 960 added, the 3,360 exceed the limit of 2,880 and the first 480
    // are dropped.
    if (Held.size() > HeldSamples)  // the oldest goes
        Held.erase(Held.begin(), Held.end() - std::ptrdiff_t(HeldSamples));
}

// Own samples are laid over silence and the held ones added on top, so a short input on either
// side still gives a full frame. The returned span points into Frame and holds only until the next
// Step.
std::span<const int16_t> TCallRecordPacer::Step(const int16_t* own, size_t n) {
    n = own ? std::min(n, Frame.size()) : 0;
    const size_t heard = std::min(Held.size(), Frame.size());
    if (n == 0 && heard == 0)
        return {};
    Frame.fill(0);
    std::copy_n(own, n, Frame.begin());
    // The sum is made in int and limited, so 30,000 + 10,000 gives 32,767 instead of wrapping to a
    // negative sample.
    for (size_t i = 0; i < heard; ++i)
        Frame[i] = int16_t(std::clamp(int(Frame[i]) + int(Held[i]), -32768, 32767));
    Held.erase(Held.begin(), Held.begin() + std::ptrdiff_t(heard));
    return Frame;
}

// ---- reader ----

TCallRecordReader::TCallRecordReader() = default;
TCallRecordReader::~TCallRecordReader() {
    Close();
}

void TCallRecordReader::Close() {
    File.reset();
    if (Cipher) {
        Cipher->Burn();
        Cipher.reset();
    }
    Index.clear();
    Plain = false;
}

TCallRecordReader::TOpen TCallRecordReader::Open(const QString& path) {
    Close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return TOpen::FileError;
    const QByteArray head = file->read(CallRecordHeaderLen);
    if (head != QByteArray(CallRecordHeader, CallRecordHeaderLen))
        return TOpen::FileError;
    Digest = file->read(64);
    Check = file->read(CheckLen);
    if (Digest.size() != 64 || Check.size() != CheckLen)
        return TOpen::FileError;
    // The file is kept only after header and check block were read in full; on a FileError the
    // reader stays closed.
    File = std::move(file);
    Plain = Sha512Of(Check) == Digest;
    return Plain ? TOpen::Plain : TOpen::Encrypted;
}

// A plain record passes with any password. A wrong password leaves no cipher behind, so Ready
// stays false and ReadFrame gives nothing.
bool TCallRecordReader::TryPassword(const QByteArray& password) {
    if (!File || Plain)
        return Plain;
    if (Cipher)
        Cipher->Burn();
    Cipher = RecordCipher(password);
    // Decrypting a copy keeps Check as stored, ready for another attempt.
    QByteArray copy = Check;
    Cipher->Reset();
    Cipher->Decrypt(reinterpret_cast<uint8_t*>(copy.data()), size_t(copy.size()));
    if (Sha512Of(copy) == Digest)
        return true;
    Cipher->Burn();
    Cipher.reset();
    return false;
}

int TCallRecordReader::BuildIndex(const std::function<bool()>& keepGoing) {
    Index.clear();
    if (!File)
        return 0;
    const qint64 size = File->size();
    qint64 pos = CallRecordFramesStart;
    while (pos < size && (!keepGoing || keepGoing())) {
        if (!File->seek(pos))
            break;
        char len = 0;
        if (File->read(&len, 1) != 1)
            break;
        Index.push_back(pos);
        // The length goes through uint8_t because char may be signed: 200 would otherwise count as
        // -56. A frame at 151 with length 40 puts the next one at 192.
        pos += 1 + uint8_t(len);
    }
    File->seek(CallRecordFramesStart);
    return int(Index.size());
}

bool TCallRecordReader::SeekFrame(int k) {
    if (!File)
        return false;
    // Frame 0 has a fixed offset and needs no index; any other frame needs BuildIndex first.
    if (k == 0)
        return File->seek(CallRecordFramesStart);
    if (k < 0 || size_t(k) >= Index.size())
        return false;
    return File->seek(Index[size_t(k)]);
}

bool TCallRecordReader::ReadFrame(std::vector<uint8_t>& payload) {
    payload.clear();
    if (!Ready())
        return false;
    char len = 0;
    if (File->read(&len, 1) != 1)
        return false;
    const int n = uint8_t(len);
    payload.resize(size_t(n));
    if (n > 0) {
        const qint64 got = File->read(reinterpret_cast<char*>(payload.data()), n);
        payload.resize(size_t(std::max<qint64>(got, 0)));
        if (Cipher && !payload.empty()) {
            Cipher->Reset();
            Cipher->Decrypt(payload.data(), payload.size());
        }
    }
    return true;
}

// ---- chunk decoder ----

TCallRecordDecoder::TCallRecordDecoder() {
    Decoder.Init(SpeexWideBand, false, 8192, true, 5);
}

// Fewer frames than maxFrames means the record ran out; at its end the result is 0 and out stays
// empty, which the player takes as the end.
int TCallRecordDecoder::DecodeChunk(TCallRecordReader& reader, std::vector<uint8_t>& out, int maxFrames) {
    out.clear();
    int frames = 0;
    while (frames < maxFrames && reader.ReadFrame(Payload)) {
        ++frames;
        if (Payload.empty()) {
            out.insert(out.end(), size_t(CallRecordFrameSamples) * 2, 0);
            continue;
        }
        const int n = Decoder.DecodeFrom(Payload.data(), int(Payload.size()));
        out.insert(out.end(), Decoder.OutBuf(), Decoder.OutBuf() + n);
    }
    return frames;
}

// ---- file name ----

namespace {

// Separators are filtered out before leading dots are removed, so "../ab" becomes "..ab" and then
// "ab".
QString SafeNamePart(const QString& text) {
    QString s;
    for (QChar c : text)
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.')
            s.append(c);
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s.left(40);
}

}  // namespace

QString CallRecordFileName(const TRecordNameParts& p, const std::function<bool(const QString&)>& exists) {
    QString dir = p.Dir;
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    QString base = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("VantokCall");
    if (!p.OwnLogin.isEmpty())
        base += u'_' + SafeNamePart(p.OwnLogin);
    if (!p.PeerLine.isEmpty()) {
        QString line = p.PeerLine;
        if (line.contains(u'(')) {
            const qsizetype cut = line.indexOf(QStringLiteral(" ("));
            // "Ann (x)" is cut to "Ann", while "Ann(x)" has no space before the bracket and goes
            // on whole.
            if (cut >= 0)
                line = line.left(cut);
        }
        base += u'_' + SafeNamePart(line);
    }
    if (p.WithDateTime)
        base += u'_' + p.Now.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    const QString plain = base + QStringLiteral(".vcx");
    if (!exists || !exists(plain))
        return plain;
    // A taken name gets _1, _2 and so on until a free one is found; if all are taken, the plain
    // name is returned although it exists.
    for (int n = 1; n < 100000; ++n) {
        const QString name = base + u'_' + QString::number(n) + QStringLiteral(".vcx");
        if (!exists(name))
            return name;
    }
    return plain;
}
