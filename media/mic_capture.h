// TMicCap: the capture side of a voice call. Reads the microphone in 20-ms blocks, cancels
// the echo of what was played, removes noise, gathers 60-ms frames, decides by the peak level
// whether a frame is speech (with a 1,300-ms hang-over), applies the input gain and fades at
// the edges of talk spurts, then hands the frame to the bridge (bridge mode) or encodes,
// encrypts and sends it itself (leaf mode), where it also writes the call record.
//
// Everything outside comes in through the constructor: the wave input, the clock, the
// bridge slot or the leaf's path, and the options; so tests drive it without threads.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/call_record.h"
#include "media/speex_codec.h"
#include "media/voice_packets.h"
#include "media/wave_io.h"

inline constexpr int MicBlockBytes = 640;    // 20 ms
inline constexpr int MicBuffers = 64;
inline constexpr int MicFrameBytes = 1920;   // 60 ms
inline constexpr uint32_t VadHangoverMs = 1300;
inline constexpr int PreRollSamples = 320;  // the fade-in of a spurt's first frame (20 ms)

// What the call played, in order, for the echo canceller: the played events (on the leaf's
// or bridge's thread) append, each microphone block takes its samples oldest first. Bounded
// to 200 ms: beyond it the oldest are dropped, so a stalled capture cannot grow it.
class TEchoReference {
public:
    static constexpr int MaxSamples = 3200;
    void Store(const void* data, int bytes, uint32_t now);
    // The next n played samples, oldest first; silence where nothing was played.
    void Take(int16_t* out, int n);
    std::atomic<uint32_t> LastPlayTick{0};

private:
    std::mutex Lock;
    std::array<int16_t, MaxSamples> Ring{};
    int Head = 0;   // the oldest sample
    int Count = 0;
};

struct TMicCapOptions {
    bool EchoCancel = false;       // ofEchoCancel
    bool VoiceActivation = true;   // vfVoiceActivation
    bool InputLevel = false;       // vfInputLevel
    bool MicLevelOn = false;
    int MicLevel = 0;
    uint16_t VadThreshold = 1000;
};

// Bridge mode: slot 0 of the bridge. Deliver runs under the bridge's lock (the bridge's
// business); Tick signals the bridge's clock after it.
class IBridgeInput {
public:
    virtual ~IBridgeInput() = default;
    virtual void Deliver(const int16_t* samples, int count) = 0;
    virtual void Tick() = 0;
};

// Leaf mode: where the encoded frames go.
struct TLeafPath {
    TCallIds Ids;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    bool OverRelay = false;
    uint8_t ServerVoiceQuality = 5;                     // the relay's quality at the start
    std::function<void(const TBytes&)> SendDatagram;   // to the peer over UDP (errors ignored)
    std::function<bool(const TBytes&)> WriteRelay;     // one whole relay frame; false = failed
};

class TMicCap {
public:
    enum class TMode { Bridge, Leaf };

    // In bridge mode bridge must be set; in leaf mode leaf.
    TMicCap(TMode mode, IWaveIn& waveIn, IMediaClock& clock, TMicCapOptions options,
            IBridgeInput* bridge, TLeafPath leaf = {});
    ~TMicCap();
    TMicCap(const TMicCap&) = delete;
    TMicCap& operator=(const TMicCap&) = delete;

    // What the call uses to cancel its echo: the bridge's or the leaf's played blocks.
    void SetEchoReference(TEchoReference* ref) { EchoRef = ref; }
    // Mute of the microphone (the call window's button).
    void SetMuted(bool on) { Muted = on; }
    void SetOptions(const TMicCapOptions& o) { Options = o; }
    // The quality the peer asks for (from its keep-alives).
    void SetWantQuality(uint8_t q) { WantQuality = q; }
    // Called when the input cannot be opened, with the hang-up the peer must get.
    std::function<void()> OnCaptureFailed;

    // Opens the microphone and creates the codec objects; false (and OnCaptureFailed) when
    // the device does not open.
    bool Begin();
    // One pass of the loop: pumps the input (its events run BufferFull) and closes a record
    // whose stop was requested.
    void Service();
    void End();
    // Begin, Service every millisecond until stop or Terminate, End: the thread's body.
    void Execute(const std::atomic<bool>& stop);
    void Terminate() { Terminated = true; }
    bool IsTerminated() const { return Terminated; }
    bool CaptureFailed() const { return Failed; }

    // The wave input's buffer-full event.
    void BufferFull(const uint8_t* data, int size);

    // Call record of a called side (leaf mode).
    bool StartRecording(const QString& path, const QByteArray& password);
    void StopRecording();
    bool Recording() const { return RecordingOn; }
    // Kind 2: played audio (from the leaf), kind 0: captured audio.
    void RecordFrame(int kind, const void* data, int size);

    // State for the call window and the tests.
    bool VoiceDetected() const { return Voice; }
    uint16_t SentSeq() const { return SendSeq; }
    uint8_t AppliedQualityNow() const { return AppliedQuality; }

private:
    void Block(uint8_t* block);
    void FrameComplete(int n);
    void EncodeAndSend(const uint8_t* pcm, int n, bool spurtEnd);

    TMode Mode;
    IWaveIn& WaveIn;
    IMediaClock& Clock;
    TMicCapOptions Options;
    IBridgeInput* Bridge;
    TLeafPath Leaf;
    TEchoReference* EchoRef = nullptr;

    std::unique_ptr<TWav2Speex> Encoder;
    std::unique_ptr<TEchoCanceller> EchoCanceller;
    std::unique_ptr<TDeNoise> Denoiser;
    std::unique_ptr<TVoiceCipher> SendCipher;

    std::array<uint8_t, MicFrameBytes> Frame{};
    std::array<uint8_t, MicFrameBytes> ZeroFrame{};
    std::array<int16_t, MicBlockBytes / 2> EchoPlay{};
    std::array<uint8_t, MicFrameBytes> Speex{};
    int FrameFill = 0;
    std::atomic<bool> Voice{false};  // read by the call window
    bool PrevVoice = false, TwoAgoVoice = false;
    bool Above = false, WasAbove = false;
    uint32_t QuietSince = 0;
    uint16_t SendSeq = 0;
    std::atomic<uint8_t> WantQuality{5};
    uint8_t AppliedQuality = 5;
    std::atomic<bool> Muted{false};
    std::atomic<bool> Terminated{false};
    bool Failed = false;
    bool Opened = false;

    // Record of a called side.
    std::mutex RecordLock;
    std::unique_ptr<TCallRecordWriter> Record;
    std::atomic<bool> RecordingOn{false};
    std::atomic<bool> StopRecordRequested{false};
    TCallRecordPacer RecordPace;  // the played audio waits for the captured frames
};

// Fades of a talk spurt's edges, clamped to the 16-bit range; m = count samples.
void FadeIn(int16_t* samples, int count);
void FadeOut(int16_t* samples, int count);
// 16-bit saturating addition of b into a over n samples (floor -32,768).
void MixSaturating(int16_t* a, const int16_t* b, int n);
