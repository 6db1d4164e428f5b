// The sound device over Qt Multimedia: the built-in waves as sound effects from WAV files in a
// temporary folder, the user's files through media players. Without an audio output the
// device does not open and every sound is silently skipped.
#pragma once

#include <QObject>

#include <array>
#include <map>
#include <memory>

#include "ui/main/sounds.h"

class QMediaPlayer;
class QSoundEffect;
class QTemporaryDir;

class TQtSoundDevice : public TSoundDevice {
public:
    TQtSoundDevice();
    ~TQtSoundDevice() override;

    bool Initialize() override;
    bool Initialized() const override { return Open; }
    void Finalize() override;
    bool PlayWave(int Wave, double Gain, bool Looped) override;
    void StopWave(int Wave) override;
    int OpenStream(const QString& FileName) override;
    bool PlayStream(int Stream, double Gain, bool Looped, bool FreeWhenDone) override;
    void FreeStream(int Stream) override;

private:
    bool Open = false;
    std::unique_ptr<QObject> Owner;  // parent of the effects and players
    std::unique_ptr<QTemporaryDir> WaveDir;
    std::array<QSoundEffect*, BuiltInWaveCount> Waves{};
    std::map<int, QMediaPlayer*> Streams;
    int NextStream = 1;
};
