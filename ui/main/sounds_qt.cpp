/*
 * Implements the sound device with Qt Multimedia. Opening it renders the built-in waves into a
 * temporary folder and loads one QSoundEffect for each; user files get a QMediaPlayer per stream,
 * found by number. One Owner object is the parent of them all, so the raw pointers in Waves and
 * Streams are valid only as long as it lives. Nothing plays before Initialize has succeeded.
 */
#include "ui/main/sounds_qt.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

TQtSoundDevice::TQtSoundDevice() = default;

TQtSoundDevice::~TQtSoundDevice() {
    Finalize();
}

// Does nothing when already open. The folder stays in a local variable until each wave is written,
// so a failure removes the files again and leaves the device closed for a later try.
bool TQtSoundDevice::Initialize() {
    if (Open) {
        return true;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        return false;
    }
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        return false;
    }
    Owner = std::make_unique<QObject>();
    for (int i = 0; i < BuiltInWaveCount; ++i) {
        const QString path = dir->filePath(QStringLiteral("wave%1.wav").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(BuiltInWave(i)) < 0) {
            // Deletes the effects made so far; the array is cleared too, or it would keep dangling
            // pointers.
            Owner.reset();
            Waves.fill(nullptr);
            return false;
        }
        f.close();
        auto* effect = new QSoundEffect(Owner.get());
        effect->setSource(QUrl::fromLocalFile(path));
        Waves[size_t(i)] = effect;
    }
    WaveDir = std::move(dir);
    Open = true;
    return true;
}

// The raw pointers are dropped before Owner deletes their objects, and the effects go before the
// folder that holds their files. It may be called repeatedly.
void TQtSoundDevice::Finalize() {
    Streams.clear();
    Waves.fill(nullptr);
    Owner.reset();  // deletes the effects and players
    WaveDir.reset();
    Open = false;
}

bool TQtSoundDevice::PlayWave(int Wave, double Gain, bool Looped) {
    if (!Open || Wave < 0 || Wave >= BuiltInWaveCount) {
        return false;
    }
    QSoundEffect* effect = Waves[size_t(Wave)];
    if (effect->status() == QSoundEffect::Error) {
        return false;
    }
    // The volume stays with the effect, so a negative gain reuses the one set last, or the full
    // default if none was set.
    if (Gain >= 0) {
        effect->setVolume(float(Gain));
    }
    effect->setLoopCount(Looped ? QSoundEffect::Infinite : 1);
    effect->play();
    // True means that playback was requested, not that it was heard.
    return true;
}

void TQtSoundDevice::StopWave(int Wave) {
    if (Open && Wave >= 0 && Wave < BuiltInWaveCount) {
        Waves[size_t(Wave)]->stop();
    }
}

int TQtSoundDevice::OpenStream(const QString& FileName) {
    if (!Open || !QFileInfo(FileName).isFile()) {
        return 0;
    }
    auto* player = new QMediaPlayer(Owner.get());
    // The output is a child of the player and is deleted with it.
    player->setAudioOutput(new QAudioOutput(player));
    player->setSource(QUrl::fromLocalFile(FileName));
    if (player->error() != QMediaPlayer::NoError) {
        delete player;
        return 0;
    }
    // Numbers start at 1 because 0 reports failure. Finalize doesn't reset the counter, so an old
    // number can't hit a newer stream.
    const int id = NextStream++;
    Streams[id] = player;
    return id;
}

bool TQtSoundDevice::PlayStream(int Stream, double Gain, bool Looped, bool FreeWhenDone) {
    auto it = Streams.find(Stream);
    if (it == Streams.end()) {
        return false;
    }
    QMediaPlayer* player = it->second;
    player->audioOutput()->setVolume(float(Gain));
    player->setLoops(Looped ? QMediaPlayer::Infinite : 1);
    if (FreeWhenDone) {
        // A file that ends or fails frees its stream from the event loop.
        QObject::connect(
            player, &QMediaPlayer::mediaStatusChanged, player,
            [this, Stream](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
                    // With Owner as context, the delayed call is dropped if the device is
                    // finalized first. End and error may both schedule it; the second finds no
                    // stream and returns.
                    QTimer::singleShot(0, Owner.get(), [this, Stream] { FreeStream(Stream); });
                }
            });
        QObject::connect(player, &QMediaPlayer::errorOccurred, player, [this, Stream] {
            QTimer::singleShot(0, Owner.get(), [this, Stream] { FreeStream(Stream); });
        });
    }
    player->play();
    return player->error() == QMediaPlayer::NoError;
}

void TQtSoundDevice::FreeStream(int Stream) {
    auto it = Streams.find(Stream);
    if (it == Streams.end()) {
        return;
    }
    QMediaPlayer* player = it->second;
    // Removed from the map before stopping, so a signal raised by stop can't free the stream
    // twice; deleteLater lets a signal handler in progress finish.
    Streams.erase(it);
    player->stop();
    player->deleteLater();
}
