/*
 * Keeps a pool of reusable sound blocks and runs simulated output and input devices off a media
 * clock. Play copies a block into a slot and stamps it with its end time; Pump returns finished
 * blocks in order, appends their samples to Played and frees the slots. On the input side Pump
 * fills one buffer per elapsed period from the source. The clock alone moves nothing: the owner
 * has to call Pump.
 */
#include "media/wave_io.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace {

class TSystemClock : public IMediaClock {
public:
    uint32_t Now() override { return GetTickCount(); }
    void Sleep(int ms) override { SleepMs(ms); }
};

// Rounds up: at 32000 bytes/s 640 bytes give 20 ms and 641 give 21. The product is 64-bit because
// bytes * 1000 passes 32 bits above about 4 MB.
uint32_t BlockMs(int bytes, const TWaveFormat& f) {
    const uint32_t bps = f.BytesPerSec() ? f.BytesPerSec() : 32000;
    return uint32_t((uint64_t(bytes) * 1000 + bps - 1) / bps);
}

}  // namespace

IMediaClock& SystemMediaClock() {
    static TSystemClock clock;
    return clock;
}

// ---- slots ----

size_t TWaveSlots::Take(const void* data, int size) {
    std::lock_guard<std::mutex> g(Lock);
    size_t i = 0;
    while (i < Slots.size() && !Slots[i]->Free)
        ++i;
    if (i == Slots.size())
        Slots.push_back(std::make_unique<Slot>());
    Slot& s = *Slots[i];
    // Length, not Data.size(), is the block's size: 640 bytes in a slot that once held 1920 leave
    // the old tail behind them.
    if (s.Data.size() < size_t(size))
        s.Data.resize(size_t(size));  // blocks only grow
    std::memcpy(s.Data.data(), data, size_t(size));
    s.Length = size;
    s.Free = false;
    return i;
}

void TWaveSlots::Release(size_t index) {
    std::lock_guard<std::mutex> g(Lock);
    // An index past the end is ignored, which covers a played handler that closed the device and
    // so emptied the pool.
    if (index < Slots.size())
        Slots[index]->Free = true;
}

void TWaveSlots::Clear() {
    std::lock_guard<std::mutex> g(Lock);
    Slots.clear();
}

size_t TWaveSlots::Count() const {
    std::lock_guard<std::mutex> g(Lock);
    return Slots.size();
}

size_t TWaveSlots::Capacity(size_t index) const {
    std::lock_guard<std::mutex> g(Lock);
    return index < Slots.size() ? Slots[index]->Data.size() : 0;
}

// ---- test output ----

bool TTestWaveOut::Open(const TWaveFormat& format) {
    if (Opened)
        return true;
    if (FailOpen || !(format == VoiceWaveFormat))
        return false;
    Opened = true;
    PlayEnd = Clock.Now();
    return true;
}

bool TTestWaveOut::Play(const void* data, int size) {
    if (!Opened || size <= 0 || !data)
        return false;
    const size_t slot = Slots.Take(data, size);
    // Starts when the previous block ends, or now if idle: at 1000, two 640-byte blocks end at
    // 1020 and 1040; one played at 1100 ends at 1120.
    PlayEnd = std::max(PlayEnd, Clock.Now()) + BlockMs(size, VoiceWaveFormat);
    Queue.push_back({slot, PlayEnd});
    return true;
}

void TTestWaveOut::Reset() {
    // Every queued block comes back at the next Pump, unplayed.
    for (Entry& e : Queue)
        e.EndsAt = UINT32_MAX - 1;
    ResetPending = !Queue.empty();
    PlayEnd = Clock.Now();
}

void TTestWaveOut::Pump() {
    const uint32_t now = Clock.Now();
    while (Opened && !Queue.empty()) {
        const Entry e = Queue.front();
        const bool returned = e.EndsAt == UINT32_MAX - 1;
        // The signed difference survives the wrap of the 32-bit clock: now 5 against 0xFFFFFFF0
        // gives 21, so the block is due.
        if (!returned && int32_t(now - e.EndsAt) < 0)
            break;
        // Off the queue before the handler runs, since that may call Play or Close; the slot stays
        // taken until it returns, so a nested Play cannot overwrite the data.
        Queue.erase(Queue.begin());
        const TWaveSlots::Slot& s = Slots.At(e.Slot);
        if (!returned) {
            const size_t n = size_t(s.Length) / 2;
            const size_t at = Played.size();
            Played.resize(at + n);
            std::memcpy(Played.data() + at, s.Data.data(), n * 2);
        }
        if (OnBufferPlayed)
            OnBufferPlayed(s.Data.data(), s.Length);
        Slots.Release(e.Slot);
    }
    ResetPending = false;
}

void TTestWaveOut::Close() {
    if (!Opened)
        return;
    Opened = false;
    Queue.clear();
    Slots.Clear();
}

// ---- test input ----

bool TTestWaveIn::Open(const TWaveFormat& format) {
    if (Opened)
        return true;
    if (FailOpen || !(format == VoiceWaveFormat))
        return false;
    Buffer.assign(size_t(BufferSize), 0);
    NextAt = Clock.Now() + BlockMs(BufferSize, format);
    Opened = true;
    return true;
}

void TTestWaveIn::Reset() {
    NextAt = UINT32_MAX;  // nothing more is recorded until the next Open
}

void TTestWaveIn::Close() {
    Opened = false;
}

void TTestWaveIn::Pump() {
    const uint32_t step = BlockMs(BufferSize, VoiceWaveFormat);
    while (Opened && NextAt != UINT32_MAX && int32_t(Clock.Now() - NextAt) >= 0) {
        // Steps from the due time, not from now, so a late Pump catches up: opened at 1000 with
        // 640-byte buffers, a Pump at 1065 delivers three and leaves 1080. Stepping before the
        // handler lets a Reset inside it stick.
        NextAt += step;
        auto* samples = reinterpret_cast<int16_t*>(Buffer.data());
        if (Src)
            Src(samples, BufferSize / 2);
        else
            std::fill(Buffer.begin(), Buffer.end(), 0);
        ++Delivered;
        if (OnBufferFull) {
            try {
                OnBufferFull(Buffer.data(), BufferSize);
            } catch (...) {
                // The handler's failure never stops capture.
            }
        }
    }
}

TTestWaveIn::Source RawPcmFileSource(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto samples = std::make_shared<std::vector<int16_t>>(bytes.size() / 2);
    // uint8_t keeps a negative char from spreading its sign: bytes 34 12 (hex) make 0x1234. An odd
    // last byte is dropped.
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    auto pos = std::make_shared<size_t>(0);
    return [samples, pos](int16_t* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = *pos < samples->size() ? (*samples)[(*pos)++] : 0;
    };
}
