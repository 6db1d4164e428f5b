// Wave input and output behind a small interface: blocks of 16-bit mono PCM at 16 kHz.
// Every event ("played" for output, "buffer full" for input) is raised on the thread that
// owns the device, from inside its Pump (the test backend) or its event loop (the Qt one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// PCM, 1 channel, 16,000 samples/s, 32,000 bytes/s, block align 2, 16 bits.
struct TWaveFormat {
    uint32_t SamplesPerSec = 16000;
    uint16_t Channels = 1;
    uint16_t BitsPerSample = 16;
    uint32_t BytesPerSec() const { return SamplesPerSec * Channels * BitsPerSample / 8; }
    bool operator==(const TWaveFormat&) const = default;
};
inline constexpr TWaveFormat VoiceWaveFormat{};

// The time base of the media devices and engines; tests use a manual one.
class IMediaClock {
public:
    virtual ~IMediaClock() = default;
    virtual uint32_t Now() = 0;               // milliseconds
    virtual void Sleep(int ms) = 0;           // the nominal duration
};
IMediaClock& SystemMediaClock();  // the program's clock (platform/clock)

class TManualClock : public IMediaClock {
public:
    uint32_t Now() override { return Ms; }
    void Sleep(int ms) override { Ms += uint32_t(ms > 0 ? ms : 0); }
    void Advance(uint32_t ms) { Ms += ms; }
    uint32_t Ms = 1000;
};

class IWaveOut {
public:
    using PlayedEvent = std::function<void(const uint8_t* data, int size)>;
    virtual ~IWaveOut() = default;
    // True when the device opened (an open device stays open and answers True).
    virtual bool Open(const TWaveFormat& format) = 0;
    // Copies size bytes into a reused slot and queues it; False when closed or size is 0.
    virtual bool Play(const void* data, int size) = 0;
    // Stops at once; every queued block comes back through the played event.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Delivers due events on the calling (owner) thread.
    virtual void Pump() = 0;
    PlayedEvent OnBufferPlayed;
};

class IWaveIn {
public:
    using FullEvent = std::function<void(const uint8_t* data, int size)>;
    virtual ~IWaveIn() = default;
    // Only while closed; a change while open is ignored.
    void SetBufferSize(int bytes) { if (!IsOpen() && bytes > 0) BufferSize = bytes; }
    void SetNumBuffers(int n) { if (!IsOpen() && n >= 2 && n <= 64) NumBuffers = n; }
    int GetBufferSize() const { return BufferSize; }
    int GetNumBuffers() const { return NumBuffers; }
    virtual bool Open(const TWaveFormat& format) = 0;
    virtual void Reset() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Pump() = 0;
    FullEvent OnBufferFull;

protected:
    int BufferSize = 8192;
    int NumBuffers = 4;
};

// The output's reused slots: the first free slot takes the next block and only ever grows.
class TWaveSlots {
public:
    struct Slot {
        std::vector<uint8_t> Data;  // capacity = Data.size()
        int Length = 0;
        bool Free = true;
    };
    // Index of the slot that now holds a copy of the block.
    size_t Take(const void* data, int size);
    void Release(size_t index);
    void Clear();
    size_t Count() const;
    size_t Capacity(size_t index) const;
    const Slot& At(size_t index) const { return *Slots[index]; }

private:
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<Slot>> Slots;  // stable addresses
};

// Test backend: output "plays" in real-time pace of the clock and keeps what was played;
// input delivers buffers from a source function at the clock's pace.
class TTestWaveOut : public IWaveOut {
public:
    explicit TTestWaveOut(IMediaClock& clock) : Clock(clock) {}
    bool Open(const TWaveFormat& format) override;
    bool Play(const void* data, int size) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() const override { return Opened; }
    void Pump() override;

    bool FailOpen = false;          // a device that cannot be opened
    std::vector<int16_t> Played;    // every sample that finished playing, in order
    const TWaveSlots& SlotList() const { return Slots; }
    size_t QueuedBlocks() const { return Queue.size(); }

private:
    struct Entry { size_t Slot; uint32_t EndsAt; };
    IMediaClock& Clock;
    TWaveSlots Slots;
    std::vector<Entry> Queue;
    uint32_t PlayEnd = 0;
    bool Opened = false;
    bool ResetPending = false;
};

class TTestWaveIn : public IWaveIn {
public:
    // source fills `samples` samples; the default is silence.
    using Source = std::function<void(int16_t* out, int samples)>;
    explicit TTestWaveIn(IMediaClock& clock, Source source = {}) : Clock(clock), Src(std::move(source)) {}
    bool Open(const TWaveFormat& format) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() const override { return Opened; }
    void Pump() override;  // delivers every buffer whose time has come
    void SetSource(Source s) { Src = std::move(s); }

    bool FailOpen = false;
    int Delivered = 0;

private:
    IMediaClock& Clock;
    Source Src;
    std::vector<uint8_t> Buffer;
    uint32_t NextAt = 0;
    bool Opened = false;
};

// A source that plays raw 16-bit mono PCM (little-endian) from a file, then silence; empty
// when the file cannot be read.
TTestWaveIn::Source RawPcmFileSource(const std::string& path);

// The real devices (Qt Multimedia, default input and output). Create them on the thread that
// owns them; that thread must run Qt's event loop or call Pump.
// The sound server starts a stream only once the output's device buffer is full and keeps it
// that full, so that buffer is latency for as long as the output plays: a call's player keeps
// one 60-ms frame there (NewCallWaveOut), other players 200 ms against stalls of their
// thread. What does not fit waits in the output and counts as queued all the same.
std::unique_ptr<IWaveOut> NewSystemWaveOut();
std::unique_ptr<IWaveOut> NewCallWaveOut();
std::unique_ptr<IWaveIn> NewSystemWaveIn();
// Whether an audio input device exists (the voice features need one).
bool VoiceInputAvailable();
bool VoiceOutputAvailable();
