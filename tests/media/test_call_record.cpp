/*
 * Tests how a call record is written, read back, decoded, named and played, using real files in a
 * temporary folder and a test output run by a manual clock. The path is the same throughout: a
 * writer turns stretches of 16-bit samples into frames and is closed, then a reader opens the
 * file, takes a password if it is encrypted, builds its index and feeds the decoder. The player
 * does that reading itself and queues the sound on the output, which moves on only when a test
 * advances the clock and then pumps. The sizes repeated in the checks are those of one frame: 960
 * samples or 1920 bytes.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

#include "crypto/block_chain.h"
#include "media/call_record.h"
#include "media/call_record_player.h"

namespace {

// A 600 Hz sine at 16000 samples per second. 960 samples are 60 ms and hold exactly 36 cycles, and
// the default peak of 6000 stays well inside 16 bits.
std::vector<int16_t> Tone(int samples, double amp = 6000) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        s[size_t(i)] = int16_t(amp * std::sin(2 * 3.14159265358979 * 600 * i / 16000.0));
    return s;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// frames: 0 = silent, else that many samples of tone
QString WriteRecord(const QTemporaryDir& dir, const char* name, const QByteArray& pw,
                    const std::vector<int>& frames) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    TCallRecordWriter w;
    EXPECT_TRUE(w.Start(path, pw));
    // One frame of tone serves every write, so no entry in frames may be above 960: WriteAudio is
    // told to take n samples from this buffer.
    const std::vector<int16_t> tone = Tone(960);
    for (int n : frames)
        EXPECT_TRUE(w.WriteAudio(n ? tone.data() : nullptr, n));
    // Closed before the path is handed back, because callers open the file by name at once.
    w.Close();
    return path;
}

// Every frame of a record is 60 ms, as the player's length counts them, however the sound
// comes: shorter stretches are joined, longer ones split; a silent step is one frame.
TEST(CallRecord, FramesHoldSixtyMillisecondsWhateverTheStretches) {
    QTemporaryDir dir;
    // Samples that don't fill a frame wait for the next write: 2560 gives two frames and 640 over,
    // and 320 more completes the third. They wait across silence too: 0, 640, 0, 320 is two silent
    // frames and one of 640 + 320. A rest still waiting at Close is not written, so the lone 2560
    // reads back as two frames.
    struct TCase {
        const char* Name;
        std::vector<int> Writes;
        int Frames;
    } cases[] = {
        {"whole frames", {960, 960}, 2},
        {"40-ms stretches", {640, 640, 640}, 2},
        {"a long stretch", {1920 + 640}, 2},
        {"the rest joins the next", {1920 + 640, 320}, 3},
        {"silent steps", {0, 640, 0, 320}, 3},
    };
    // As long as the largest single write in the table, 1920 + 640.
    const std::vector<int16_t> tone = Tone(2560);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral("f.vcx"));
        TCallRecordWriter w;
        ASSERT_TRUE(w.Start(path, {}));
        for (int n : c.Writes)
            ASSERT_TRUE(w.WriteAudio(n ? tone.data() : nullptr, n));
        // Counted before Close; the index built from the file below must come to the same number.
        EXPECT_EQ(w.FramesWritten(), c.Frames);
        w.Close();
        TCallRecordReader r;
        ASSERT_EQ(r.Open(path), TCallRecordReader::TOpen::Plain);
        ASSERT_EQ(r.BuildIndex(), c.Frames);
        TCallRecordDecoder dec;
        std::vector<uint8_t> pcm;
        EXPECT_EQ(dec.DecodeChunk(r, pcm), c.Frames);
        // A decoded frame is 960 samples of two bytes, silent ones included.
        EXPECT_EQ(pcm.size(), size_t(c.Frames) * 1920u);
    }
}

TEST(CallRecord, PlainAndEncryptedRoundTrip) {
    QTemporaryDir dir;
    for (const QByteArray& pw : {QByteArray(), QByteArray("heslo")}) {
        const QString path = WriteRecord(dir, "r.vcx", pw, {960, 0, 960, 960, 0});
        const QByteArray bytes = ReadAll(path);
        // The fixed part is 151 bytes: 23 of header text, a 64-byte check value at 23 and 64 bytes
        // at 87 that it is checked against. Frames follow from 151.
        ASSERT_GE(bytes.size(), 151);
        EXPECT_EQ(bytes.left(23), QByteArray("Vantok Call Record 1.0 "));
        // Without a password the check value is simply the SHA-512 of the 64 bytes at 87, which is
        // how a plain record is told from an encrypted one. With a password the two must not
        // match.
        const std::vector<uint8_t> digest = Sha512(bytes.constData() + 87, 64);
        const bool plainCheck = std::memcmp(digest.data(), bytes.constData() + 23, 64) == 0;
        EXPECT_EQ(plainCheck, pw.isEmpty());

        TCallRecordReader r;
        const auto kind = r.Open(path);
        if (pw.isEmpty()) {
            ASSERT_EQ(kind, TCallRecordReader::TOpen::Plain);
        } else {
            ASSERT_EQ(kind, TCallRecordReader::TOpen::Encrypted);
            EXPECT_FALSE(r.TryPassword("wrong"));
            // A refused password leaves the reader unready but still open for another try.
            EXPECT_FALSE(r.Ready());
            ASSERT_TRUE(r.TryPassword(pw));
        }
        ASSERT_EQ(r.BuildIndex(), 5);
        TCallRecordDecoder dec;
        std::vector<uint8_t> pcm;
        EXPECT_EQ(dec.DecodeChunk(r, pcm), 5);
        EXPECT_EQ(pcm.size(), 5u * 1920u);
        // The tone survives (the silent frames are zero).
        double e = 0;
        // Bytes 3840 to 5759 are the third frame, which follows the silent one. A sine with a peak
        // of 6000 has a mean square of 18 million, so the limit of 100000 leaves ample room for
        // the codec's loss and still fails on near silence.
        for (size_t i = 1920 * 2; i + 1 < 1920 * 3; i += 2) {
            int16_t s;
            std::memcpy(&s, pcm.data() + i, 2);
            e += double(s) * s;
        }
        EXPECT_GT(e / 960, 1e5);
        // The second frame was written as silence and must be exact zeros, not merely quiet.
        for (size_t i = 1920; i < 3840; ++i)
            ASSERT_EQ(pcm[i], 0);
        // Zero frames means the end of the record; loops that drain a decoder rely on it.
        EXPECT_EQ(dec.DecodeChunk(r, pcm), 0);
    }
}

// Seeking needs each frame to decrypt without the ones before it. Reading the frames from last to
// first must therefore give the same bytes as reading them forwards.
TEST(CallRecord, EncryptedFramesDecryptOneByOneInAnyOrder) {
    QTemporaryDir dir;
    const QString path = WriteRecord(dir, "e.vcx", "pw", {960, 960, 960});
    TCallRecordReader r;
    ASSERT_EQ(r.Open(path), TCallRecordReader::TOpen::Encrypted);
    ASSERT_TRUE(r.TryPassword("pw"));
    ASSERT_EQ(r.BuildIndex(), 3);
    std::vector<std::vector<uint8_t>> inOrder(3), reversed(3);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(r.ReadFrame(inOrder[size_t(k)]));
    for (int k = 2; k >= 0; --k) {
        ASSERT_TRUE(r.SeekFrame(k));
        ASSERT_TRUE(r.ReadFrame(reversed[size_t(k)]));
    }
    EXPECT_EQ(inOrder, reversed);
    // And they are the codec's bytes: a plain record of the same sound starts alike.
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, 8192, false, 0);
    // The first frame on its own, in a fresh decoder, gives one full frame of sound.
    EXPECT_EQ(dec.DecodeFrom(inOrder[0].data(), int(inOrder[0].size())), 1920);
}

TEST(CallRecord, DamagedFiles) {
    QTemporaryDir dir;
    const QString good = WriteRecord(dir, "g.vcx", {}, {960, 960, 960, 960});
    const QByteArray bytes = ReadAll(good);
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Opens;
        int Frames;
    };
    QByteArray wrongHead = bytes;
    wrongHead[5] = 'x';
    // Byte 100 lies in the 64 bytes that start at 87, so one flipped bit is enough to break the
    // match with the digest at 23.
    QByteArray badCheck = bytes;
    badCheck[100] = char(badCheck[100] ^ 1);
    // The fixed part must be whole: 150 bytes are refused, while 151 open as a record with no
    // frames. After that a frame counts as soon as its length byte is there, even if its body is
    // cut or absent. The last case keeps the first length byte, the body it announces and one more
    // length byte, hence two frames.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), false, 0},
        {"22 bytes of header", bytes.left(22), false, 0},
        {"wrong header", wrongHead, false, 0},
        {"short check block", bytes.left(150), false, 0},
        {"no frames", bytes.left(151), true, 0},
        {"last frame cut short", bytes.left(bytes.size() - 3), true, 4},
        {"only a length byte of the 2nd", bytes.left(151 + 1 + uint8_t(bytes[151]) + 1), true, 2},
    };
    for (const Case& c : cases) {
        const QString p = dir.filePath(QStringLiteral("d.vcx"));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        f.close();
        TCallRecordReader r;
        const auto kind = r.Open(p);
        EXPECT_EQ(kind != TCallRecordReader::TOpen::FileError, c.Opens) << c.Name;
        if (!c.Opens)
            continue;
        EXPECT_EQ(kind, TCallRecordReader::TOpen::Plain) << c.Name;
        EXPECT_EQ(r.BuildIndex(), c.Frames) << c.Name;
        TCallRecordDecoder dec;
        std::vector<uint8_t> pcm;
        int total = 0;
        // Decoding must yield as many frames as the index counted, so a cut frame still takes its
        // place in the running time.
        for (int n; (n = dec.DecodeChunk(r, pcm)) > 0;)
            total += n;
        EXPECT_EQ(total, c.Frames) << c.Name;
    }
    // A plain record whose check value was damaged looks encrypted and takes no password.
    const QString p = dir.filePath(QStringLiteral("c.vcx"));
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(badCheck);
    f.close();
    TCallRecordReader r;
    EXPECT_EQ(r.Open(p), TCallRecordReader::TOpen::Encrypted);
    EXPECT_FALSE(r.TryPassword(""));
}

// Even two empty records without a password get different bytes at 87, so their check values
// differ as well.
TEST(CallRecord, CheckValuesDiffer) {
    QTemporaryDir dir;
    const QByteArray a = ReadAll(WriteRecord(dir, "a.vcx", {}, {}));
    const QByteArray b = ReadAll(WriteRecord(dir, "b.vcx", {}, {}));
    EXPECT_NE(a.mid(87, 64), b.mid(87, 64));
}

TEST(CallRecordName, BuildsAndSanitises) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        const char* Name;
        TRecordNameParts Parts;
        QString Expected;
    };
    // Parts left empty add no underscore, and a folder ending in a slash gets no second one. The
    // bracketed tail of "Bob (bob.b)" goes, slashes and backslashes vanish so that "../../etc/x"
    // becomes "etcx", the time is written without colons, and a name of 60 letters is cut to 40.
    const std::vector<Case> cases = {
        {"base only", {QStringLiteral("/rec/"), {}, {}, false, when}, QStringLiteral("/rec/VantokCall.vcx")},
        {"no folder set", {QString(), {}, {}, false, when}, QStringLiteral("VantokCall.vcx")},
        {"all parts",
         {QStringLiteral("/rec"), QStringLiteral("alice"), QStringLiteral("Bob (bob.b)"), true, when},
         QStringLiteral("/rec/VantokCall_alice_Bob_2026-03-04 050607.vcx")},
        {"path pieces are dropped",
         {QStringLiteral("/rec"), QStringLiteral("../../etc/x"), QStringLiteral("..\\..\\win"), false, when},
         QStringLiteral("/rec/VantokCall_etcx_win.vcx")},
        {"leading dots go, letters of any script stay",
         {QStringLiteral("/rec"), QStringLiteral("...žluť"), {}, false, when},
         QStringLiteral("/rec/VantokCall_žluť.vcx")},
        {"long names are cut",
         {QStringLiteral("/rec"), QString(60, u'a'), {}, false, when},
         QStringLiteral("/rec/VantokCall_") + QString(40, u'a') + QStringLiteral(".vcx")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallRecordFileName(c.Parts, {}), c.Expected) << c.Name;

    // The callback tells whether a name is in use. The plain name is tried first, then _1, _2 and
    // so on; with the first two taken the answer is _2.
    QSet<QString> taken = {QStringLiteral("/rec/VantokCall.vcx"), QStringLiteral("/rec/VantokCall_1.vcx")};
    EXPECT_EQ(CallRecordFileName({QStringLiteral("/rec"), {}, {}, false, when},
                                 [&](const QString& n) { return taken.contains(n); }),
              QStringLiteral("/rec/VantokCall_2.vcx"));
}

TEST(CallRecordPlayer, PlaysARecordToTheTestBackend) {
    QTemporaryDir dir;
    std::vector<int> frames(12, 960);
    frames[3] = 0;
    const QString path = WriteRecord(dir, "p.vcx", "stored", frames);
    TManualClock clock;
    TTestWaveOut out(clock);
    TCallRecordPlayer player(out);
    int asked = 0;
    auto ask = [&]() -> std::optional<QByteArray> {
        ++asked;
        return QByteArray("stored");
    };
    ASSERT_EQ(player.Open(path, "stored", ask), TCallRecordPlayer::TOpenResult::Playing);
    EXPECT_EQ(asked, 0);  // the stored password fits
    EXPECT_EQ(player.TotalFrames(), 12);
    EXPECT_EQ(out.QueuedBlocks(), 2u);  // two chunks ahead
    // Progress() has to be called on each pass, so it stands before Drained(). The bound of 100
    // turns a player that never finishes into failed checks instead of a hang.
    for (int i = 0; i < 100 && !(player.Progress() && player.Drained()); ++i) {
        clock.Advance(100);
        out.Pump();
    }
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.PlayedFrames(), 12);
    EXPECT_EQ(out.Played.size(), 12u * 960u);
    // The silent frame plays as 60 ms of zeros.
    for (size_t i = 3 * 960; i < 4 * 960; ++i)
        ASSERT_EQ(out.Played[i], 0);
    // Play again: near the end it starts over.
    player.Play();
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.PlayedFrames(), 0);
}

TEST(CallRecordPlayer, PasswordsAndErrors) {
    QTemporaryDir dir;
    const QString enc = WriteRecord(dir, "e.vcx", "right", {960, 960});
    TManualClock clock;
    TTestWaveOut out(clock);
    TCallRecordPlayer player(out);
    int asked = 0;
    // Makes a callback that counts its calls. The answer is captured by copy because the parameter
    // is gone by the time the player asks.
    auto typed = [&](QByteArray answer) {
        return [&asked, answer]() -> std::optional<QByteArray> {
            ++asked;
            return answer;
        };
    };
    // The stored password is tried first and the callback is asked once only; a second wrong
    // answer ends the attempt. Returning nullopt, as below, gives the same result.
    EXPECT_EQ(player.Open(enc, "stored", typed("nope")), TCallRecordPlayer::TOpenResult::WrongPassword);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(player.Open(enc, "stored", [&]() -> std::optional<QByteArray> { ++asked; return std::nullopt; }),
              TCallRecordPlayer::TOpenResult::WrongPassword);
    EXPECT_EQ(player.Open(enc, "stored", typed("right")), TCallRecordPlayer::TOpenResult::Playing);
    EXPECT_EQ(asked, 3);
    const QString plain = WriteRecord(dir, "p.vcx", {}, {960});
    EXPECT_EQ(player.Open(plain, "whatever", typed("x")), TCallRecordPlayer::TOpenResult::Playing);
    // Still 3: a plain record opens without asking, whatever password is passed in.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(player.Open(dir.filePath(QStringLiteral("missing.vcx")), {}, {}),
              TCallRecordPlayer::TOpenResult::FileError);
    // The output is closed here so that the next Open has to open it again and meets the failure.
    out.FailOpen = true;
    out.Close();
    EXPECT_EQ(player.Open(plain, {}, {}), TCallRecordPlayer::TOpenResult::OutputError);
}

TEST(CallRecordPlayer, VolumeDoublesAndClips) {
    std::vector<int16_t> s = {100, -100, 20000, -20000, 7};
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    // Volume works in quarters: 8 doubles and 4 leaves the samples alone. 20000 would become 40000
    // and is held at 32767; the lower limit is -32767, not -32768.
    ApplyPlayerVolume(b, 8);
    std::memcpy(s.data(), b.data(), b.size());
    EXPECT_EQ(s, (std::vector<int16_t>{200, -200, 32767, -32767, 14}));
    ApplyPlayerVolume(b, 4);  // unchanged
    std::memcpy(s.data(), b.data(), b.size());
    EXPECT_EQ(s[0], 200);
}

TEST(CallRecordPlayer, LengthAndSlider) {
    QTemporaryDir dir;
    // 1000 frames of 60 ms make 60 seconds. The slider has one step per five frames, so its
    // maximum is 200 and step 100 lands on frame 500.
    const QString path = WriteRecord(dir, "long.vcx", {}, std::vector<int>(1000, 0));
    TManualClock clock;
    TTestWaveOut out(clock);
    TCallRecordPlayer player(out);
    ASSERT_EQ(player.Open(path, {}, {}), TCallRecordPlayer::TOpenResult::Playing);
    EXPECT_EQ(player.LengthSeconds(), 60);
    EXPECT_EQ(player.SliderMax(), 200);
    player.Stop();
    player.Seek(100);
    EXPECT_EQ(player.PlayedFrames(), 500);
}

TEST(CallRecordPlayer, StopAndPlayGoOnWhereItStopped) {
    QTemporaryDir dir;
    const QString path = WriteRecord(dir, "s.vcx", {}, std::vector<int>(60, 0));
    TManualClock clock;
    TTestWaveOut out(clock);
    TCallRecordPlayer player(out);
    ASSERT_EQ(player.Open(path, {}, {}), TCallRecordPlayer::TOpenResult::Playing);
    for (int i = 0; i < 12; ++i) {
        clock.Advance(100);
        out.Pump();
    }
    player.Stop();
    for (int i = 0; i < 10; ++i) {  // the queued chunks play out and are counted
        clock.Advance(100);
        out.Pump();
    }
    EXPECT_TRUE(player.Drained());
    const int stoppedAt = player.PlayedFrames();
    EXPECT_GT(stoppedAt, 10);
    EXPECT_LT(stoppedAt, 60);
    // The position counts what the output has really played, queued chunks included, so playing
    // can resume at exactly this frame.
    EXPECT_EQ(out.Played.size(), size_t(stoppedAt) * 960);
    player.Play();
    for (int i = 0; i < 60 && !(player.Progress() && player.Drained()); ++i) {
        clock.Advance(100);
        out.Pump();
    }
    // Every frame played once: nothing repeated, nothing skipped.
    EXPECT_EQ(player.PlayedFrames(), 60);
    EXPECT_EQ(out.Played.size(), 60u * 960u);
}

// Three frames are less than one slider step, so the maximum is 0 and Play goes back to the start.
// The Play after the second round queues a third pass, but nothing pumps it, so the output holds
// two passes.
TEST(CallRecordPlayer, ShortRecordAlwaysStartsOver) {
    QTemporaryDir dir;
    const QString path = WriteRecord(dir, "t.vcx", {}, {960, 960, 960});
    TManualClock clock;
    TTestWaveOut out(clock);
    TCallRecordPlayer player(out);
    ASSERT_EQ(player.Open(path, {}, {}), TCallRecordPlayer::TOpenResult::Playing);
    EXPECT_EQ(player.SliderMax(), 0);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20 && !(player.Progress() && player.Drained()); ++i) {
            clock.Advance(100);
            out.Pump();
        }
        EXPECT_EQ(player.PlayedFrames(), 3) << round;
        player.Play();
    }
    EXPECT_EQ(out.Played.size(), 2u * 3u * 960u);
}

}  // namespace
