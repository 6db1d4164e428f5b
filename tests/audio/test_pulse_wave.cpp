// The real wave devices against PulseAudio's virtual devices: a daemon of the test's own in a
// temporary runtime folder with a null sink (whose monitor shows what was played) and a pipe
// source (what is written into its pipe is the microphone).
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "localserver/call_relay.h"
#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_record.h"
#include "media/call_record_player.h"
#include "media/mic_capture.h"
#include "media/mic_lines.h"
#include "tests/support/engine_views.h"
#include "media/wave_io.h"
#include "tests/audio/call_parties.h"
#include "tests/media/tone.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_window.h"
#include "tests/support/engine_views.h"

namespace {

using tone::Goertzel;
using tone::Tone;

class PulseDevices : public ::testing::Test {
protected:
    static inline QTemporaryDir* Dir = nullptr;
    static inline QProcess* Daemon = nullptr;
    static inline QString Skip;

    static QString Socket() { return Dir->filePath(QStringLiteral("native")); }
    static QString Fifo() { return Dir->filePath(QStringLiteral("mic.fifo")); }

    static bool Pactl(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitCode() == 0;
    }

    // The sink's monitor remapped as a source that Qt lists, until the end of the test: left
    // behind, Qt may take it for the default input of the next test.
    struct TMonitorSource {
        explicit TMonitorSource(const QString& name) {
            QProcess p;
            p.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                              QStringLiteral("master=vsink.monitor"),
                                              QStringLiteral("source_name=") + name});
            if (p.waitForFinished(5000) && p.exitCode() == 0)
                Module = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }
        ~TMonitorSource() {
            if (!Module.isEmpty())
                Pactl({QStringLiteral("unload-module"), Module});
        }
        QString Module;
    };

    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            Skip = QStringLiteral("pulseaudio is not installed");
            return;
        }
        Dir = new QTemporaryDir;
        const QString d = Dir->path();
        qputenv("HOME", d.toUtf8());
        qputenv("XDG_RUNTIME_DIR", d.toUtf8());
        qputenv("PULSE_RUNTIME_PATH", d.toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + Socket()).toUtf8());
        Daemon = new QProcess;
        Daemon->setProcessChannelMode(QProcess::MergedChannels);
        Daemon->setStandardOutputFile(Dir->filePath(QStringLiteral("pa.log")));
        Daemon->start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--log-target=stderr"),
                       QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + Socket(),
                       QStringLiteral("--load=module-null-sink sink_name=vsink rate=16000 channels=1"),
                       QStringLiteral("--load=module-pipe-source source_name=vsrc format=s16le rate=16000 "
                                      "channels=1 file=") + Fifo()});
        if (!Daemon->waitForStarted(5000)) {
            Skip = QStringLiteral("pulseaudio did not start");
            return;
        }
        QElapsedTimer t;
        t.start();
        while (!Pactl({QStringLiteral("info")}) && t.elapsed() < 10000)
            QThread::msleep(100);
        if (!Pactl({QStringLiteral("set-default-source"), QStringLiteral("vsrc")}) ||
            !Pactl({QStringLiteral("set-default-sink"), QStringLiteral("vsink")})) {
            Skip = QStringLiteral("the pulseaudio daemon does not answer");
            return;
        }
        EnsureTestApp();
    }

    static void TearDownTestSuite() {
        if (Daemon) {
            Daemon->terminate();
            if (!Daemon->waitForFinished(5000))
                Daemon->kill();
            Daemon->waitForFinished(2000);
            delete Daemon;
            Daemon = nullptr;
        }
        delete Dir;
        Dir = nullptr;
    }

    void SetUp() override {
        if (!Skip.isEmpty()) {
            GTEST_SKIP() << Skip.toStdString();
        }
    }

    // The audio input Qt lists under id, waited for up to 5 s; null when it does not show.
    static QAudioDevice ListedInput(const QByteArray& id) {
        QAudioDevice found;
        callparties::WaitFor([&] {
            QCoreApplication::processEvents();
            for (const QAudioDevice& d : QMediaDevices::audioInputs())
                if (d.id() == id)
                    found = d;
            return !found.isNull();
        }, std::chrono::seconds(5));
        return found;
    }

    // What a monitor is read as: 16 kHz, mono, 16-bit.
    static QAudioFormat EarFormat() {
        QAudioFormat f;
        f.setSampleRate(16000);
        f.setChannelCount(1);
        f.setSampleFormat(QAudioFormat::Int16);
        return f;
    }

    // Keeps the pipe source fed at real-time pace with a 1 kHz tone until stop; gated, the
    // tone sounds 300 ms of every 500, as speech comes and goes (a steady tone is what the
    // capture's denoiser learns as noise and takes down).
    static std::thread FeedTone(std::atomic<bool>& stop, bool gated = false) {
        return std::thread([&stop, gated] {
            const int fd = ::open(Fifo().toLocal8Bit().constData(), O_WRONLY);
            if (fd < 0)
                return;
            const std::vector<int16_t> tone = Tone(1000, 320, 10000);  // 20 ms, whole periods
            // Block k goes at k * 20 ms: faster, the source would run ahead of the clock.
            QElapsedTimer t;
            t.start();
            const std::vector<int16_t> silence(tone.size(), 0);
            for (qint64 k = 0; !stop; ++k) {
                const bool on = !gated || k % 25 < 15;
                if (::write(fd, (on ? tone : silence).data(), tone.size() * 2) < 0)
                    break;
                while (!stop && t.elapsed() < 20 * (k + 1))
                    QThread::msleep(1);
            }
            ::close(fd);
        });
    }
};

TEST_F(PulseDevices, DevicesAreSeen) {
    EXPECT_TRUE(VoiceInputAvailable());
    EXPECT_TRUE(VoiceOutputAvailable());
    EXPECT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("vsrc"));
}

TEST_F(PulseDevices, SystemMixerOffersEveryInputWithThePipeSourceAsMicrophone) {
    std::unique_ptr<IAudioMixer> mixer = NewSystemAudioMixer();
    const TMixerLineList list = FindMixerLines(*mixer);
    ASSERT_EQ(list.Lines.size(), size_t(QMediaDevices::audioInputs().size()));
    int mic = -1;
    for (size_t i = 0; i < list.Lines.size(); ++i) {
        if (list.Lines[i].ComponentType == MixerSrcMicrophone && mic < 0)
            mic = int(i);
    }
    ASSERT_GE(mic, 0) << "the pipe source";
    EXPECT_NE(list.Items[size_t(mic)].find(" : Capture : Microphone"), std::string::npos);
    EXPECT_EQ(ChooseMixerLine(list, 255, "").Index, mic);
    // The level is kept for the line.
    SetMixerLineLevel(*mixer, list.Lines[size_t(mic)], 40);
    const TMixerLine& l = list.Lines[size_t(mic)];
    EXPECT_EQ(mixer->Volume(l.Device, l.Destination, l.Line).first, MixerVolumeOfLevel(40));
}

// The options window on the machine's devices: voice is available, and the sound test hears
// the tone in the pipe, lights its lamp and plays it back.
TEST_F(PulseDevices, OptionsPhonePageSoundTestOnTheRealDevices) {
    ResetSettingsToDefaults();
    VoiceAvailable = true;
    vfVoiceActivation = true;
    VadThreshold = 1000;
    TForm5 win;
    EXPECT_TRUE(VoiceAvailable);
    TPhonePage& page = *win.PhonePage;
    ASSERT_GE(page.sComboBox2->count(), 1);
    EXPECT_GE(MixerLineIndex, 0);
    std::atomic<bool> stop{false};
    std::thread writer = FeedTone(stop);
    page.Panel4Click();
    ASSERT_TRUE(page.TestRunning());
    const bool lit = WaitUntil([&] { return page.JvLED1->property("lit").toBool(); }, 5000);
    const int level = page.volmicinput->value();
    page.Panel4Click();
    stop = true;
    writer.join();
    EXPECT_TRUE(lit);
    EXPECT_GT(level, 1000);
    EXPECT_FALSE(page.TestRunning());
    EXPECT_FALSE(page.JvLED1->property("lit").toBool());
}

TEST_F(PulseDevices, WhatIsWrittenToThePipeIsCaptured) {
    // The writer keeps the pipe fed at real-time pace with a 1 kHz tone.
    std::atomic<bool> stop{false};
    std::thread writer = FeedTone(stop);
    std::unique_ptr<IWaveIn> in = NewSystemWaveIn();
    in->SetBufferSize(640);
    in->SetNumBuffers(64);
    std::vector<int16_t> got;
    int sizes = 0;
    in->OnBufferFull = [&](const uint8_t* d, int n) {
        if (n != 640)
            ++sizes;
        const auto* s = reinterpret_cast<const int16_t*>(d);
        got.insert(got.end(), s, s + n / 2);
    };
    ASSERT_TRUE(in->Open(VoiceWaveFormat));
    QElapsedTimer t;
    t.start();
    while (got.size() < 16000 * 2 && t.elapsed() < 10000) {
        in->Pump();
        QThread::msleep(5);
    }
    in->Reset();
    in->Close();
    stop = true;
    writer.join();
    ASSERT_GE(got.size(), 16000u * 2) << "captured " << got.size() << " samples";
    EXPECT_EQ(sizes, 0);
    // The second second: the tone is there, at 1 kHz and not elsewhere.
    const int16_t* s = got.data() + 16000;
    const double at = Goertzel(s, 16000, 1000), off = Goertzel(s, 16000, 2500);
    EXPECT_GT(at, 1e9);
    EXPECT_LT(off, at * 0.01);
}

TEST_F(PulseDevices, WhatIsPlayedArrivesAtTheSinkMonitor) {
    QProcess rec;
    const QString raw = Dir->filePath(QStringLiteral("monitor.raw"));
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("vsink.monitor"),
                                        QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--raw"), raw});
    ASSERT_TRUE(rec.waitForStarted(5000));
    QThread::msleep(300);

    std::unique_ptr<IWaveOut> out = NewSystemWaveOut();
    int played = 0;
    out->OnBufferPlayed = [&](const uint8_t*, int n) { played += n; };
    ASSERT_TRUE(out->Open(VoiceWaveFormat));
    const std::vector<int16_t> tone = Tone(700, 16000 * 2, 10000);  // 2 s
    for (size_t at = 0; at + 640 <= tone.size(); at += 640)
        ASSERT_TRUE(out->Play(tone.data() + at, 1280));
    QElapsedTimer t;
    t.start();
    while (played < int(tone.size() * 2) && t.elapsed() < 10000) {
        out->Pump();
        QThread::msleep(5);
    }
    EXPECT_EQ(played, int(tone.size() * 2));  // every block came back as played
    QThread::msleep(300);
    out->Close();
    rec.terminate();
    rec.waitForFinished(5000);

    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData());
    const size_t n = size_t(bytes.size()) / 2;
    ASSERT_GT(n, 16000u) << "monitor recorded " << n << " samples";
    // The loudest second of the recording holds the tone.
    double best = 0, bestOff = 0;
    for (size_t at = 0; at + 16000 <= n; at += 4000) {
        const double g = Goertzel(s + at, 16000, 700);
        if (g > best) {
            best = g;
            bestOff = Goertzel(s + at, 16000, 2100);
        }
    }
    EXPECT_GT(best, 1e9);
    EXPECT_LT(bestOff, best * 0.01);
}

TEST_F(PulseDevices, PlayedFramesReachTheSinkWithoutADeviceQueue) {
    using namespace callparties;
    // The sink's monitor, remapped as a source that Qt lists, is the ear; it reads 20-ms
    // buffers, so what it adds is small.
    const TMonitorSource remap(QStringLiteral("vmon"));
    const QAudioDevice monitor = ListedInput(QByteArrayLiteral("vmon"));
    ASSERT_FALSE(monitor.isNull());
    QAudioSource ear(monitor, EarFormat());
    ear.setBufferSize(640);
    QIODevice* earIo = ear.start();
    ASSERT_NE(earIo, nullptr);

    // 60-ms frames at a call's pace, in 20-ms blocks, now and then a tone; each tone's delay
    // from being handed over to being heard.
    auto playFrames = [&](IWaveOut& out, int count, std::vector<double>* delays) {
        const std::vector<int16_t> silence(960, 0);
        const std::vector<int16_t> tone = Tone(1000, 960, 8000);
        QElapsedTimer clock;
        clock.start();
        bool armed = false;
        qint64 toneAt = 0;
        QByteArray heard;
        for (int frame = 0; frame < count; ++frame) {
            while (clock.elapsed() < 60 * frame) {
                out.Pump();
                heard += earIo->readAll();
                for (; heard.size() >= 640; heard.remove(0, 640))
                    if (armed && Goertzel(reinterpret_cast<const int16_t*>(heard.constData()), 320, 1000) > 1e6) {
                        armed = false;
                        delays->push_back(double(clock.elapsed() - toneAt));
                    }
                QThread::msleep(1);
            }
            const bool on = delays && frame % 20 >= 12 && frame % 20 < 16;
            if (on && frame % 20 == 12) {
                armed = true;
                toneAt = clock.elapsed();
            }
            for (int k = 0; k < 3; ++k)
                out.Play((on ? tone : silence).data() + 320 * k, 640);
        }
    };
    {
        // The null sink renders its first block with the long latency it starts with; a
        // stream played before lets it settle, as a sound card is settled.
        std::unique_ptr<IWaveOut> warm = NewCallWaveOut();
        ASSERT_TRUE(warm->Open(VoiceWaveFormat));
        playFrames(*warm, 50, nullptr);
        warm->Close();
    }
    std::unique_ptr<IWaveOut> out = NewCallWaveOut();
    ASSERT_TRUE(out->Open(VoiceWaveFormat));
    std::vector<double> delays;
    playFrames(*out, 130, &delays);
    out->Close();
    ear.stop();
    ASSERT_GE(delays.size(), 5u);
    std::sort(delays.begin(), delays.end());
    // With 200 ms in the device it is about 80 ms; with one frame there about 17 ms.
    EXPECT_LT(delays[delays.size() / 2], 50.0);
}

struct TCountingBridge : IBridgeInput {
    std::atomic<int> Ticks{0};
    std::atomic<int> Samples{0};
    std::atomic<bool> OnOwnerThread{true};
    std::thread::id Owner;
    void Deliver(const int16_t*, int n) override {
        Samples += n;
        if (std::this_thread::get_id() != Owner)
            OnOwnerThread = false;
    }
    void Tick() override { ++Ticks; }
};

TEST_F(PulseDevices, CaptureThreadRunsOnTheRealMicrophone) {
    std::atomic<bool> stop{false};
    std::thread writer = FeedTone(stop);
    TCountingBridge bridge;
    std::atomic<bool> stopCapture{false};
    bool opened = false;
    // The capture thread creates its device and receives its events itself.
    std::thread capture([&] {
        bridge.Owner = std::this_thread::get_id();
        std::unique_ptr<IWaveIn> in = NewSystemWaveIn();
        TMicCapOptions o;
        o.VoiceActivation = false;
        TMicCap cap(TMicCap::TMode::Bridge, *in, SystemMediaClock(), o, &bridge);
        opened = cap.Begin();
        while (opened && !stopCapture) {
            cap.Service();
            SystemMediaClock().Sleep(1);
        }
        cap.End();
    });
    QThread::msleep(1500);
    stopCapture = true;
    capture.join();
    stop = true;
    writer.join();
    ASSERT_TRUE(opened);
    EXPECT_GE(bridge.Ticks.load(), 15);  // about one per 60 ms
    EXPECT_LE(bridge.Ticks.load(), 30);
    EXPECT_EQ(bridge.Samples.load(), bridge.Ticks.load() * 960);
    EXPECT_TRUE(bridge.OnOwnerThread.load());
}

TEST_F(PulseDevices, PlayerPlaysARecordOnTheRealOutput) {
    const QString path = Dir->filePath(QStringLiteral("call.vcx"));
    {
        TCallRecordWriter w;
        ASSERT_TRUE(w.Start(path, "pw"));
        const std::vector<int16_t> tone = Tone(500, 960, 10000);  // whole periods per frame
        for (int k = 0; k < 20; ++k)
            ASSERT_TRUE(w.WriteAudio(tone.data(), 960));
    }
    std::unique_ptr<IWaveOut> out = NewSystemWaveOut();
    TCallRecordPlayer player(*out);
    ASSERT_EQ(player.Open(path, "pw", {}), TCallRecordPlayer::TOpenResult::Playing);
    QElapsedTimer t;
    t.start();
    while (!(player.Progress() && player.Drained()) && t.elapsed() < 10000) {
        out->Pump();
        QThread::msleep(5);
    }
    EXPECT_EQ(player.PlayedFrames(), 20);
    EXPECT_GE(t.elapsed(), 1000);  // 1.2 s of sound plays in real time
}

}  // namespace

namespace {

using namespace callparties;

// Alice's side of a call on the real devices (session 1, bob added as 2), her bridge's sockets
// on address: a thread owns the output device and the bridge, another the microphone; the
// bridge makes one pass per microphone frame.
class TRealDevicesCaller {
public:
    TRealDevicesCaller(IMediaClock& clock, const char* address, uint16_t callPort)
        : Net(NetConfig(address, Frames)) {
        Mc.OwnSessionId = 1;
        Mc.OwnLogin = "alice";
        Mc.RendezvousHost = address;
        Mc.CallPort = callPort;
        Thread = std::thread([this, &clock] {
            std::unique_ptr<IWaveOut> out = NewCallWaveOut();
            TVoipMix mix(Mc, Net, View, *out, clock);
            Net.Attach(&mix);
            mix.AddSelf(1, "alice");
            mix.AddParticipant(2, "bob", "");
            std::thread capture([&] {
                std::unique_ptr<IWaveIn> in = NewSystemWaveIn();
                TMicCapOptions o;
                o.VoiceActivation = false;
                TMicCap cap(TMicCap::TMode::Bridge, *in, clock, o, &mix);
                cap.Execute(StopFlag);
            });
            MixReady = &mix;
            mix.Run(StopFlag, [&] { Net.Reap(); });
            capture.join();
            Net.StopAll();
            Net.Reap();
            MixReady = nullptr;
        });
    }
    ~TRealDevicesCaller() { Stop(); }

    // The invitation the running bridge sent; none when either is not there within 5 s.
    std::optional<TCallInvite> Invite() {
        std::optional<TCallInvite> inv;
        if (!WaitFor([&] { return MixReady.load() != nullptr; }, 5s))
            return std::nullopt;
        WaitFor([&] {
            std::lock_guard g(Frames.Lock);
            for (const TBytes& f : Frames.List)
                if (auto i = ParseCallInvite(f))
                    inv = i;
            return inv.has_value();
        }, 5s);
        return inv;
    }
    TVoipMix& Mix() { return *MixReady.load(); }
    void Stop() {
        StopFlag = true;
        if (Thread.joinable())
            Thread.join();
    }

    TFrames Frames;

private:
    static TBridgeNetConfig NetConfig(const char* address, TFrames& frames) {
        TBridgeNetConfig nc;
        nc.BindAddress = address;
        nc.OwnSessionId = 1;
        nc.SendSessionFrame = [&frames](const TBytes& f) { frames.Push(f); };
        return nc;
    }

    TBridgeSockets Net;
    TVoipMixConfig Mc;
    TBridgeViewLog View;
    std::atomic<TVoipMix*> MixReady{nullptr};
    std::atomic<bool> StopFlag{false};
    std::thread Thread;
};

// A call whose caller uses the real devices: its microphone is the pipe source fed with a
// 1 kHz tone, its output the null sink. The callee on the test backend speaks 613 Hz.
TEST_F(PulseDevices, ACallOnTheRealDevices) {
    using namespace callparties;

    QProcess rec;
    const QString raw = Dir->filePath(QStringLiteral("call-monitor.raw"));
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("vsink.monitor"),
                                        QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                        QStringLiteral("--format=s16le"), QStringLiteral("--raw"), raw});
    ASSERT_TRUE(rec.waitForStarted(5000));
    std::atomic<bool> stopFeed{false};
    std::thread writer = FeedTone(stopFeed, true);

    IMediaClock& clock = SystemMediaClock();
    TRealDevicesCaller alice(clock, "127.0.0.135", 40410);
    const std::optional<TCallInvite> inv = alice.Invite();
    ASSERT_TRUE(inv.has_value());
    TRelayTarget none;
    TCallee bob(clock, alice.Frames, *inv, 2, "127.0.0.136", 613, false, none);
    ASSERT_TRUE(alice.Mix().PeerAnswered(bob.Answer()));
    ASSERT_TRUE(WaitFor([&] { return bob.HelloSeen.load(); }, 10s));
    bob.Start();
    ASSERT_TRUE(WaitFor([&] { return alice.Mix().SlotState(1) == slActive; }, 10s));
    QThread::msleep(3000);
    bob.Stop();
    alice.Stop();
    stopFeed = true;
    writer.join();
    QThread::msleep(200);
    rec.terminate();
    rec.waitForFinished(5000);

    // The callee heard the real microphone's tone.
    const auto& heard = bob.Out.Played;
    ASSERT_GT(heard.size(), 16000u);
    const size_t from = heard.size() / 3;
    EXPECT_GT(Goertzel(heard.data() + from, heard.size() - from, 1000),
              20 * Goertzel(heard.data() + from, heard.size() - from, 613));
    // The real output played the callee's tone.
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData());
    const size_t n = size_t(bytes.size()) / 2;
    ASSERT_GT(n, 16000u);
    double best = 0, bestOwn = 0;
    for (size_t at = 0; at + 16000 <= n; at += 4000) {
        const double g = Goertzel(s + at, 16000, 613);
        if (g > best) {
            best = g;
            bestOwn = Goertzel(s + at, 16000, 1000);
        }
    }
    EXPECT_GT(best, 20 * bestOwn);
    EXPECT_GT(best, 1e8);
}

}  // namespace

namespace {

// The callee's voice at the caller's real output, heard through the null sink's monitor: from
// each onset at the callee's microphone to the onset at the monitor, within the loopback
// figure (100 ms) plus the one frame the output keeps in the sound server and the monitor's
// own 20-ms reading.
TEST_F(PulseDevices, MouthToEarOnTheRealOutput) {
    using namespace callparties;
    const TMonitorSource remap(QStringLiteral("vear"));
    const QAudioDevice monitor = ListedInput(QByteArrayLiteral("vear"));
    ASSERT_FALSE(monitor.isNull());
    // The caller's microphone, the pipe source, is fed silence at real-time pace.
    std::atomic<bool> stopFeed{false};
    std::thread writer([&] {
        const int fd = ::open(Fifo().toLocal8Bit().constData(), O_WRONLY);
        if (fd < 0)
            return;
        const std::vector<int16_t> silence(320, 0);
        while (!stopFeed) {
            if (::write(fd, silence.data(), silence.size() * 2) < 0)
                break;
            QThread::msleep(18);
        }
        ::close(fd);
    });

    IMediaClock& clock = SystemMediaClock();
    TRealDevicesCaller alice(clock, "127.0.0.137", 40430);
    const std::optional<TCallInvite> inv = alice.Invite();
    ASSERT_TRUE(inv.has_value());
    TRelayTarget none;
    TCallee bob(clock, alice.Frames, *inv, 2, "127.0.0.138", 613, false, none);
    // Bob's microphone sounds the tone while `on`; the onsets are noted as the blocks begin.
    QElapsedTimer since;
    since.start();
    std::atomic<bool> on{false};
    std::mutex onsetLock;
    std::vector<qint64> onsets;
    bob.Mic.SetSource([&, was = false, n = size_t(0)](int16_t* out, int samples) mutable {
        if (!on) {
            std::fill(out, out + samples, 0);
            was = false;
            return;
        }
        if (!was) {
            std::lock_guard g(onsetLock);
            onsets.push_back(since.elapsed() - 20);  // the block was handed over as it ended
        }
        was = true;
        const auto t = Tone(613, size_t(samples), 6000, n);
        std::copy(t.begin(), t.end(), out);
        n += size_t(samples);
    });
    ASSERT_TRUE(alice.Mix().PeerAnswered(bob.Answer()));
    ASSERT_TRUE(WaitFor([&] { return bob.HelloSeen.load(); }, 10s));
    bob.Start();
    ASSERT_TRUE(WaitFor([&] { return alice.Mix().SlotState(1) == slActive; }, 10s));

    QAudioSource ear(monitor, EarFormat());
    ear.setBufferSize(640);
    QIODevice* earIo = ear.start();
    ASSERT_NE(earIo, nullptr);
    std::vector<qint64> heard;
    QByteArray got;
    bool inTone = false;
    auto listen = [&](int ms) {
        const qint64 until = since.elapsed() + ms;
        while (since.elapsed() < until) {
            got += earIo->readAll();
            for (; got.size() >= 640; got.remove(0, 640)) {
                const double p = Goertzel(reinterpret_cast<const int16_t*>(got.constData()), 320, 613);
                if (!inTone && p > 1e6) {
                    inTone = true;
                    heard.push_back(since.elapsed());
                } else if (inTone && p < 1e4) {
                    inTone = false;
                }
            }
            QThread::msleep(1);
        }
    };
    listen(1500);  // the sound server settles
    heard.clear();
    for (int k = 0; k < 8; ++k) {
        on = true;
        listen(200);
        on = false;
        listen(400 + 13 * k);
    }
    ear.stop();
    bob.Stop();
    alice.Stop();
    stopFeed = true;
    writer.join();

    std::vector<double> delays;
    {
        std::lock_guard g(onsetLock);
        for (qint64 at : onsets)
            for (qint64 h : heard)
                if (h > at) {
                    if (h - at < 1000)
                        delays.push_back(double(h - at));
                    break;
                }
    }
    ASSERT_GE(delays.size(), 6u);
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    RecordProperty("median_ms", int(median));
    EXPECT_LE(median, 100.0 + 60.0 + 20.0);
}

}  // namespace
