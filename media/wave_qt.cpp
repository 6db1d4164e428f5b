// The real wave devices on Qt Multimedia (QAudioSink / QAudioSource in push mode, Int16,
// 16 kHz mono). A 5 ms timer of the owner thread feeds the sink and reports finished blocks;
// Pump does the same for owners that dispatch events themselves.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <cstring>
#include <deque>

#include "media/wave_io.h"

namespace {

QAudioFormat ToQt(const TWaveFormat& f) {
    QAudioFormat q;
    q.setSampleRate(int(f.SamplesPerSec));
    q.setChannelCount(f.Channels);
    q.setSampleFormat(QAudioFormat::Int16);
    return q;
}

// A device that is there and takes the voice format.
bool Takes(const QAudioDevice& dev, const TWaveFormat& format) {
    return !dev.isNull() && format == VoiceWaveFormat && dev.isFormatSupported(ToQt(format));
}

class TQtWaveOut : public IWaveOut {
public:
    explicit TQtWaveOut(int deviceMs) : DeviceMs(deviceMs) {}
    ~TQtWaveOut() override { Close(); }

    bool Open(const TWaveFormat& format) override {
        if (Sink)
            return true;
        const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
        if (!Takes(dev, format))
            return false;
        Sink = std::make_unique<QAudioSink>(dev, ToQt(format));
        Sink->setBufferSize(int(format.BytesPerSec() * uint32_t(DeviceMs) / 1000));
        Io = Sink->start();
        if (!Io || Sink->error() != QAudio::NoError) {
            Sink.reset();
            Io = nullptr;
            return false;
        }
        Written = Consumed = 0;
        Timer = std::make_unique<QTimer>();
        Timer->setInterval(5);
        QObject::connect(Timer.get(), &QTimer::timeout, [this] { Service(); });
        Timer->start();
        return true;
    }

    bool Play(const void* data, int size) override {
        if (!Sink || size <= 0 || !data)
            return false;
        const size_t slot = Slots.Take(data, size);
        Queue.push_back({slot, 0});
        if (!InService)  // a played handler that plays again is served by the running pass
            Service();
        return true;
    }

    void Reset() override {
        if (!Sink)
            return;
        Sink->reset();
        Io = Sink->start();
        Written = Consumed = 0;
        ReturnAll = true;
    }

    void Close() override {
        if (!Sink)
            return;
        Timer->stop();
        Timer.release()->deleteLater();  // Close may run inside the timer's own signal
        Sink->stop();
        Sink.reset();
        Io = nullptr;
        Queue.clear();
        Slots.Clear();
    }

    bool IsOpen() const override { return Sink != nullptr; }

    void Pump() override {
        QCoreApplication::processEvents();
        Service();
    }

private:
    struct Entry {
        size_t Slot;
        int Sent;          // bytes of the block handed to the sink
        uint64_t End = 0;  // stream offset just behind the block, once all is sent
    };

    void Service() {
        if (!Sink || InService)
            return;
        InService = true;
        ServiceOnce();
        InService = false;
    }

    void ServiceOnce() {
        if (ReturnAll) {
            ReturnAll = false;
            while (!Queue.empty())
                Finish();
        }
        if (!Sink)
            return;  // a handler closed the device
        // Hand over as much as the sink takes.
        for (Entry& e : Queue) {
            const TWaveSlots::Slot& s = Slots.At(e.Slot);
            if (e.Sent < s.Length && Io) {
                const qint64 room = Sink->bytesFree();
                const qint64 n = std::min<qint64>(room, s.Length - e.Sent) & ~qint64(1);
                if (n > 0) {
                    const qint64 w = Io->write(reinterpret_cast<const char*>(s.Data.data()) + e.Sent, n);
                    if (w > 0) {
                        e.Sent += int(w);
                        Written += uint64_t(w);
                    }
                }
            }
            if (e.Sent < s.Length)
                break;
            if (e.End == 0)
                e.End = Written;
        }
        // What the device has played so far.
        if (!Sink)
            return;
        const uint64_t played = uint64_t(Sink->processedUSecs()) * 32 / 1000;
        Consumed = std::max(Consumed, std::min(played, Written));
        if (Sink->state() == QAudio::IdleState)
            Consumed = Written;  // ran dry: all that was written has played
        while (!Queue.empty() && Queue.front().End != 0 && Queue.front().End <= Consumed)
            Finish();
    }

    void Finish() {
        const Entry e = Queue.front();
        Queue.pop_front();
        const TWaveSlots::Slot& s = Slots.At(e.Slot);
        if (OnBufferPlayed)
            OnBufferPlayed(s.Data.data(), s.Length);
        Slots.Release(e.Slot);
    }

    const int DeviceMs;
    std::unique_ptr<QAudioSink> Sink;
    std::unique_ptr<QTimer> Timer;
    QIODevice* Io = nullptr;
    TWaveSlots Slots;
    std::deque<Entry> Queue;
    uint64_t Written = 0, Consumed = 0;
    bool ReturnAll = false;
    bool InService = false;
};

class TQtWaveIn : public IWaveIn {
public:
    ~TQtWaveIn() override { Close(); }

    bool Open(const TWaveFormat& format) override {
        if (Source)
            return true;
        const QAudioDevice dev = QMediaDevices::defaultAudioInput();
        if (!Takes(dev, format))
            return false;
        Source = std::make_unique<QAudioSource>(dev, ToQt(format));
        // Three blocks: a call's 60-ms frame of 20-ms blocks is handed over as it completes,
        // not held for a larger fragment; the server buffers more when the thread stalls.
        Source->setBufferSize(BufferSize * 3);
        Io = Source->start();
        if (!Io || Source->error() != QAudio::NoError) {
            Source.reset();
            Io = nullptr;
            return false;
        }
        Buffer.assign(size_t(BufferSize), 0);
        Fill = 0;
        Stopped = false;
        QObject::connect(Io, &QIODevice::readyRead, [this] { Read(); });
        return true;
    }

    void Reset() override {
        if (Source)
            Source->stop();
        Stopped = true;
        Io = nullptr;
    }

    void Close() override {
        if (!Source)
            return;
        Source->stop();
        Source.reset();
        Io = nullptr;
    }

    bool IsOpen() const override { return Source != nullptr; }

    void Pump() override {
        QCoreApplication::processEvents();
        Read();
    }

private:
    void Read() {
        if (!Io || Stopped)
            return;
        for (;;) {
            const qint64 n = Io->read(reinterpret_cast<char*>(Buffer.data()) + Fill, BufferSize - Fill);
            if (n <= 0)
                return;
            Fill += int(n);
            if (Fill < BufferSize)
                continue;
            Fill = 0;
            if (OnBufferFull) {
                try {
                    OnBufferFull(Buffer.data(), BufferSize);
                } catch (...) {
                }
            }
            if (!Io || Stopped)
                return;
        }
    }

    std::unique_ptr<QAudioSource> Source;
    QIODevice* Io = nullptr;
    std::vector<uint8_t> Buffer;
    int Fill = 0;
    bool Stopped = false;
};

}  // namespace

std::unique_ptr<IWaveOut> NewSystemWaveOut() {
    return std::make_unique<TQtWaveOut>(200);
}

std::unique_ptr<IWaveOut> NewCallWaveOut() {
    return std::make_unique<TQtWaveOut>(60);
}

std::unique_ptr<IWaveIn> NewSystemWaveIn() {
    return std::make_unique<TQtWaveIn>();
}

bool VoiceInputAvailable() {
    return !QMediaDevices::audioInputs().isEmpty();
}

bool VoiceOutputAvailable() {
    return !QMediaDevices::audioOutputs().isEmpty();
}
