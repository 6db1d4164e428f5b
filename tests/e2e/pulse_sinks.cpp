/*
 * Runs a private PulseAudio daemon in a temporary folder, with a null sink to play into and a pipe
 * as the microphone, and measures what was played. Start has to succeed first, since it creates
 * the folder that the paths, the socket and the recording use. StartRecording then writes the
 * sink's monitor to a raw file, which Recorded and Rms read back from disk at each call. The audio
 * is 16 kHz mono with 16-bit samples throughout, and Rms relies on that.
 */
#include "tests/e2e/pulse_sinks.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

TPulseSink::~TPulseSink() {
    // The recorder is a client of the daemon, so it is stopped first. Each gets five seconds to
    // end by itself before it is killed.
    for (QProcess* p : {Recorder.get(), Daemon.get()}) {
        if (!p)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(2000);
    }
}

QString TPulseSink::Socket() const { return Dir->filePath(QStringLiteral("native")); }

QString TPulseSink::Fifo() const { return Dir->filePath(QStringLiteral("mic.fifo")); }

// Used in front of a program's command line: env sets the two variables for that program alone,
// which sends its sound to this daemon.
QStringList TPulseSink::Prefix() const {
    return {QStringLiteral("env"), QStringLiteral("PULSE_SERVER=unix:") + Socket(),
            QStringLiteral("PULSE_RUNTIME_PATH=") + Dir->path()};
}

bool TPulseSink::Pactl(const QStringList& args) const {
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=unix:") + Socket()} + args);
    // A program that could not start, ran over five seconds, crashed or returned an error code
    // gives false.
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TPulseSink::Start() {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        Why = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    Dir = std::make_unique<QTemporaryDir>();
    Daemon = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home and runtime folders inside Dir keep this daemon apart from the user's own daemon and
    // settings.
    env.insert(QStringLiteral("HOME"), Dir->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Dir->path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), Dir->path());
    Daemon->setProcessEnvironment(env);
    Daemon->setProcessChannelMode(QProcess::MergedChannels);
    Daemon->setStandardOutputFile(Dir->filePath(QStringLiteral("pa.log")));
    // With -n the default script is not loaded, so the modules named here are the ones it starts
    // with. Staying in the foreground keeps the daemon a direct child that the destructor can end,
    // and the idle time of -1 keeps it alive while no client is connected.
    Daemon->start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                   QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + Socket(),
                   QStringLiteral("--load=module-null-sink sink_name=vsink rate=16000 channels=1"),
                   QStringLiteral("--load=module-pipe-source source_name=vsrc format=s16le rate=16000 "
                                  "channels=1 file=") + Dir->filePath(QStringLiteral("mic.fifo"))});
    if (!Daemon->waitForStarted(5000)) {
        Why = QStringLiteral("pulseaudio did not start");
        return false;
    }
    QElapsedTimer t;
    t.start();
    // A started process may not have opened its socket yet, so it is asked until it answers. When
    // the time runs out the loop just ends, and the two commands below decide whether Start fails.
    while (!Pactl({QStringLiteral("info")}) && t.elapsed() < 10000)
        QThread::msleep(100);
    if (!Pactl({QStringLiteral("set-default-sink"), QStringLiteral("vsink")}) ||
        !Pactl({QStringLiteral("set-default-source"), QStringLiteral("vsrc")})) {
        Why = QStringLiteral("the pulseaudio daemon does not answer");
        return false;
    }
    return true;
}

bool TPulseSink::StartRecording() {
    Recorder = std::make_unique<QProcess>();
    Recorder->setStandardOutputFile(Dir->filePath(QStringLiteral("sink.raw")));
    Recorder->start(QStringLiteral("parec"),
                    {QStringLiteral("--server=unix:") + Socket(), QStringLiteral("--device=vsink.monitor"),
                     QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                     QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    // Zero on Clock is the launch of parec, slightly before the first recorded sample.
    Clock.start();
    return Recorder->waitForStarted(5000);
}

std::vector<int16_t> TPulseSink::Recorded() const {
    QFile f(Dir->filePath(QStringLiteral("sink.raw")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    // Halving drops an odd last byte, which can occur while parec is still writing: 7 bytes give 3
    // samples.
    std::vector<int16_t> s(size_t(b.size()) / 2);
    std::memcpy(s.data(), b.constData(), s.size() * 2);
    return s;
}

double TPulseSink::Rms(qint64 fromMs, qint64 toMs) const {
    const std::vector<int16_t> s = Recorded();
    // 16 samples make a millisecond, so 500 to 1500 ms is samples 8000 to 24000; with 20000
    // recorded, the end becomes 20000. A negative start counts as 0.
    const size_t from = size_t(std::max<qint64>(0, fromMs) * 16), to = std::min(s.size(), size_t(toMs * 16));
    // An empty window, or one past the end of the recording, counts as silence and avoids a
    // division by zero.
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}
