/*
 * Plays a record by handing decoded chunks to the output and refilling whenever the output reports
 * one finished. Open and Play queue two chunks at the start, so one is still sounding while
 * BufferPlayed decodes the next. QueuedFrames runs parallel to the output's queue and turns each
 * finished chunk into progress in PlayedCount. PlayingFlag decides whether a finished chunk is
 * followed by another.
 */
#include "media/call_record_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Slider 4 is factor 1, so lower values change nothing either. At 8 the factor is 2: 10,000
// becomes 20,000, and 20,000 is limited to 32,767.
void ApplyPlayerVolume(std::vector<uint8_t>& pcm, int slider) {
    if (slider <= 4)
        return;
    const double f = slider / 4.0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, pcm.data() + i, 2);
        const double v = std::clamp(std::trunc(s * f), -32767.0, 32767.0);
        s = int16_t(v);
        std::memcpy(pcm.data() + i, &s, 2);
    }
}

TCallRecordPlayer::TCallRecordPlayer(IWaveOut& out) : Out(out) {
    Out.OnBufferPlayed = [this](const uint8_t*, int) { BufferPlayed(); };
}

TCallRecordPlayer::~TCallRecordPlayer() {
    // The callback holds this, so it is removed before the player goes; Out must outlive the
    // player.
    Out.OnBufferPlayed = nullptr;
    CloseRecord();
}

void TCallRecordPlayer::CloseRecord() {
    // Cleared first, so that a chunk reported finished while the output closes is not followed by
    // a new one.
    PlayingFlag = false;
    Out.Close();
    Reader.Close();
    Decoder.reset();
    for (TChunk& c : Chunks) {
        c.Pcm.clear();
        c.Frames = 0;
    }
    QueuedFrames.clear();
    Total = PlayedCount = 0;
}

TCallRecordPlayer::TOpenResult TCallRecordPlayer::Open(
    const QString& path, const QByteArray& storedPassword,
    const std::function<std::optional<QByteArray>()>& askPassword) {
    CloseRecord();
    const TCallRecordReader::TOpen kind = Reader.Open(path);
    if (kind == TCallRecordReader::TOpen::FileError) {
        Reader.Close();
        return TOpenResult::FileError;
    }
    if (kind == TCallRecordReader::TOpen::Encrypted && !Reader.TryPassword(storedPassword)) {
        const std::optional<QByteArray> typed = askPassword ? askPassword() : std::nullopt;
        // A cancelled prompt counts as an empty password, which then has to pass the same check.
        if (!Reader.TryPassword(typed.value_or(QByteArray()))) {
            Reader.Close();
            return TOpenResult::WrongPassword;
        }
    }
    Total = Reader.BuildIndex();
    Decoder = std::make_unique<TCallRecordDecoder>();
    QueuedFrames.clear();
    Decode(Chunks[0]);
    Decode(Chunks[1]);
    PlayingFlag = true;
    PlayedCount = 0;
    if (!Out.Open(VoiceWaveFormat)) {
        PlayingFlag = false;
        Reader.Close();
        Decoder.reset();
        return TOpenResult::OutputError;
    }
    Queue(Chunks[0]);
    Queue(Chunks[1]);
    return TOpenResult::Playing;
}

void TCallRecordPlayer::Decode(TChunk& c) {
    c.Frames = Decoder ? Decoder->DecodeChunk(Reader, c.Pcm) : 0;
}

bool TCallRecordPlayer::Queue(TChunk& c) {
    if (c.Pcm.empty())
        return false;
    // The volume changes the chunk in place, so a chunk must be decoded afresh before it is queued
    // again, and a new setting is heard from the next chunk on.
    ApplyPlayerVolume(c.Pcm, Volume);
    if (!Out.Play(c.Pcm.data(), int(c.Pcm.size())))
        return false;
    QueuedFrames.push_back(c.Frames);
    return true;
}

void TCallRecordPlayer::BufferPlayed() {
    // Chunks finish in the order they were queued.
    if (!QueuedFrames.empty()) {
        PlayedCount += QueuedFrames.front();
        QueuedFrames.pop_front();
    }
    if (!PlayingFlag)
        return;
    // Seek takes the same lock, so the read position cannot move in the middle of this chunk.
    std::lock_guard<std::mutex> g(Lock);
    TChunk& next = Chunks[0];
    Decode(next);
    if (!Queue(next) && QueuedFrames.empty())
        PlayingFlag = false;
    else if (next.Pcm.empty())
        PlayingFlag = false;  // the end: the other chunk plays out
}

void TCallRecordPlayer::Seek(int v) {
    std::lock_guard<std::mutex> g(Lock);
    if (!Reader.Ready())
        return;
    // With 12 frames in all, v = 2 goes to frame 10 and v = 3 is limited from 15 to 11.
    Reader.SeekFrame(std::clamp(5 * v, 0, std::max(Total - 1, 0)));
    PlayedCount = 5 * v;
}

void TCallRecordPlayer::Play() {
    if (PlayingFlag || !Reader.Ready())
        return;
    PlayingFlag = true;
    // Near the end it starts over.
    const int pos = PlayedCount / 5;
    // With 50 frames SliderMax is 10, so from frame 25 on playback restarts. Seek takes Lock
    // itself, so Play must not hold it here.
    if (pos + 5 >= SliderMax())
        Seek(0);
    Decode(Chunks[0]);
    Decode(Chunks[1]);
    if (Chunks[0].Pcm.empty()) {
        PlayingFlag = false;
        return;
    }
    Queue(Chunks[0]);
    Queue(Chunks[1]);
}

void TCallRecordPlayer::Stop() {
    // Chunks already on the output play out and are still counted; Drained tells when they are
    // done.
    PlayingFlag = false;
}

bool TCallRecordPlayer::Progress() {
    PlayedCount = std::min(PlayedCount, Total);
    return !PlayingFlag;
}

bool TCallRecordPlayer::Drained() const {
    return QueuedFrames.empty();
}
