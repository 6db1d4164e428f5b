// A PulseAudio daemon of a test's own for one client: a null sink (whose monitor is recorded)
// and a pipe source, in a temporary runtime folder. The client runs under Prefix() to use it.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

class TPulseSink {
public:
    TPulseSink() = default;
    ~TPulseSink();
    TPulseSink(const TPulseSink&) = delete;
    TPulseSink& operator=(const TPulseSink&) = delete;

    // Starts the daemon; false (with Why) when PulseAudio is missing or does not answer.
    bool Start();
    QString Why;
    // The command prefix that points a client at this daemon.
    QStringList Prefix() const;
    // The pipe the daemon's source (the client's microphone) reads, 16 kHz mono s16le.
    QString Fifo() const;

    // Records the sink's monitor (16 kHz mono) from now on; Ms() is the time since.
    bool StartRecording();
    qint64 Ms() const { return Clock.elapsed(); }
    // The recorded samples so far.
    std::vector<int16_t> Recorded() const;
    // The root mean square of the recording between two times since its start (ms).
    double Rms(qint64 fromMs, qint64 toMs) const;

private:
    bool Pactl(const QStringList& args) const;
    QString Socket() const;

    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QProcess> Daemon, Recorder;
    QElapsedTimer Clock;
};
