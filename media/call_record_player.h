// The call-record player without its window: opens a record (plain, stored password or one
// asked for), keeps two chunks of up to 5 frames queued on the output, counts played frames,
// seeks in steps of 5 frames and applies the volume. Runs on the thread that owns the output.
#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/call_record.h"
#include "media/wave_io.h"

class TCallRecordPlayer {
public:
    enum class TOpenResult { Playing, FileError, WrongPassword, OutputError };

    explicit TCallRecordPlayer(IWaveOut& out);
    ~TCallRecordPlayer();

    // askPassword is called once when neither no password nor the stored one fits; nullopt
    // means the user cancelled.
    TOpenResult Open(const QString& path, const QByteArray& storedPassword,
                     const std::function<std::optional<QByteArray>()>& askPassword);
    void Play();
    void Stop();
    void Seek(int sliderValue);  // one step per 5 frames
    // The 100-ms timer: limits the counter; returns true when playback has just ended.
    bool Progress();
    void CloseRecord();
    bool Drained() const;  // nothing queued on the output

    void SetVolume(int sliderValue) { Volume = sliderValue; }  // 4 to 28; 4 = unchanged
    bool Playing() const { return PlayingFlag; }
    bool HasRecord() const { return Reader.Ready(); }
    int TotalFrames() const { return Total; }
    int PlayedFrames() const { return PlayedCount; }
    int SliderMax() const { return Total / 5; }
    int LengthSeconds() const { return Total * 60 / 1000; }
    int PositionSeconds() const { return PlayedCount * 60 / 1000; }

private:
    struct TChunk {
        std::vector<uint8_t> Pcm;
        int Frames = 0;
    };
    void Decode(TChunk& c);
    bool Queue(TChunk& c);
    void BufferPlayed();

    IWaveOut& Out;
    TCallRecordReader Reader;
    std::unique_ptr<TCallRecordDecoder> Decoder;
    TChunk Chunks[2];
    std::deque<int> QueuedFrames;  // frame counts of the chunks on the output, oldest first
    int Total = 0;
    int PlayedCount = 0;
    int Volume = 4;
    bool PlayingFlag = false;
    std::mutex Lock;
};

// Volume of the player: factor slider/4, truncated and limited to -32,767..32,767.
void ApplyPlayerVolume(std::vector<uint8_t>& pcm, int sliderValue);
