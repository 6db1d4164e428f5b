// The video call's engine: one engine thread (the own header, capture every 80 ms, sending,
// sound playout, the time limits), a Theora encoder thread and a decoder thread, around the
// protocol engine of video_link.h. Datagrams come in from the socket's reader thread through
// Received; everything the engine tells its owner arrives through callbacks on the engine or
// reader thread, which the owner posts to its own thread.
//
// Stopping never blocks: RequestStop sets a flag; the threads are joined by Join (or the
// destructor), which a teardown thread runs (TVideofreer), never the main thread while a
// worker might wait for it. Workers wait on nothing but each other and the flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/video_link.h"
#include "media/voice_playback.h"
#include "media/wave_io.h"
#include "platform/camera.h"

// The peer's picture as the window shows it: 24-bit pixels (bytes R, G, B), top row first,
// written by the decoder thread and read by the window, under its lock. Sized once the
// peer's header was accepted; no picture is decoded before.
class TPeerPicture {
public:
    bool Resize(int width, int height);  // false above 4096 x 4096 (the picture stays empty)
    bool Ready() const;
    // Runs write(bits, width, height) under the lock when the picture is sized.
    bool Write(const std::function<void(uint8_t*, int, int)>& write);
    // A copy of the picture; false while none was sized.
    bool Read(std::vector<uint8_t>& out, int& width, int& height, uint64_t* serial = nullptr) const;

private:
    mutable std::mutex Lock;
    std::vector<uint8_t> Bits;
    int W = 0, H = 0;
    uint64_t Serial = 0;
};

struct TVideoOuterConfig {
    uint8_t Key[32] = {};
    uint8_t IV[16] = {};
    TCallIds Ids;
    TPeerEndpoint Peer;
    int EncWidth = 320, EncHeight = 240;
    int CaptureFormat = CameraYUY2;
    bool NoOwnVideo = false;
    int Kbps = 16;  // kB/s
    bool EchoCancel = false;  // the options' echo cancellation
    bool OutputGain = false;  // the peer's sound through the output gain table
    bool InputGain = false;   // the microphone through the input gain table
};

// The window side of the engine; called on the engine's threads.
class TVideoOuterHost {
public:
    virtual ~TVideoOuterHost() = default;
    // The call's socket: sends one datagram; errors are ignored.
    virtual void SendDatagram(const TPeerEndpoint& to, const uint8_t* data, size_t len) = 0;
    // The sound devices, created on the engine thread.
    virtual std::unique_ptr<IWaveIn> MakeWaveIn() = 0;
    virtual std::unique_ptr<IWaveOut> MakeWaveOut() = 0;
    // The peer's header was accepted (reader thread): size and flags for the window.
    virtual void PeerHeader(int width, int height, uint8_t format, bool noVideo) = 0;
    // The engine ended by itself or was stopped (engine thread), once.
    virtual void Ended(TVideoLinkEnd why) = 0;
};

struct TVideoOuterDeps {
    std::shared_ptr<TVideoOuterHost> Host;  // required; lives as long as the engine
    IMediaClock* Clock = nullptr;  // nullptr: the program's clock
    std::shared_ptr<TFrameSlot> Camera;        // the own picture; may stay empty
    std::shared_ptr<TPeerPicture> PeerPicture;
};

struct TVideoCounters {
    int AudioPackets = 0, FramesReceived = 0, FramesNotSent = 0, FramesDropped = 0;
};

class TVideoOuter {
public:
    TVideoOuter(const TVideoOuterConfig& config, TVideoOuterDeps deps);
    ~TVideoOuter();  // RequestStop and Join
    TVideoOuter(const TVideoOuter&) = delete;
    TVideoOuter& operator=(const TVideoOuter&) = delete;

    void Start();
    // A datagram from the socket (reader thread).
    void Received(const uint8_t* data, size_t len, const std::string& host, uint16_t port);
    void RequestStop() { StopFlag = true; }
    void Join();
    bool Finished() const { return FinishedFlag; }
    bool Ready() const { return ReadyFlag; }  // the own header is built

    void SetBitrate(int kbps) { Kbps = kbps; }
    void SetMuted(bool muted) { Muted = muted; }
    TVideoCounters TakeCounters();  // read and cleared once a second by the window
    // The peer sends the paused form (muted) and no sound since.
    bool PeerPaused() const { return PeerPausedFlag; }
    TVideoLinkState LinkState() const;

private:
    struct TWorker {
        std::mutex Lock;
        std::condition_variable Cv;
        bool Start = false, Done = true;
        std::vector<uint8_t> Buf;
        int Len = 0;
    };
    void Run();
    void EncodeLoop();
    void DecodeLoop();
    void AudioCaptured(const uint8_t* data, int size);
    void PlaySound(const std::vector<uint8_t>& speex);
    void ConcealIfDry();
    void SendPacket();
    uint32_t Now();

    TVideoOuterConfig Config;
    TVideoOuterDeps Deps;
    std::unique_ptr<TVideoLink> Link;
    std::thread Engine, EncThread, DecThread;
    std::atomic<bool> StopFlag{false}, FinishedFlag{false}, ReadyFlag{false}, Muted{false};
    std::atomic<int> Kbps;
    std::atomic<int> AudioPackets{0}, FramesReceived{0}, FramesNotSent{0}, FramesDropped{0};

    // Engine thread only.
    TTheoraEncoder Encoder;
    TWav2Speex SpeexEnc;
    TSpeex2Wav SpeexDec;
    TDeNoise Denoiser;
    TEchoCanceller EchoCanceller;
    std::vector<uint8_t> EchoRef = std::vector<uint8_t>(640);
    uint32_t LastPlayTick = 0;
    bool Played = false;
    // The peer's sound plays as a voice call's does; a gap conceals at most one 80-ms packet.
    TVoicePlayout Playout{4};
    int SpurtPackets = 0;  // packets since the peer's pause
    std::unique_ptr<IWaveOut> Player;
    std::vector<uint8_t> Acc = std::vector<uint8_t>(2560);
    std::vector<int16_t> Pcm = std::vector<int16_t>(1280);  // a decoded packet
    int AccLen = 0;
    std::vector<uint8_t> SpeexBuf = std::vector<uint8_t>(2560);
    std::vector<uint8_t> Staging;

    // Speex packets from the reader thread, played on the engine thread.
    std::mutex SoundLock;
    std::vector<std::vector<uint8_t>> SoundQueue;
    bool PausedSeen = false;
    std::atomic<bool> PeerPausedFlag{false};

    TWorker Enc, Dec;
    int EncBps = 0;
    std::mutex JoinLock;
};

// Ends an engine off the caller's thread: stop, join and free on a thread of its own, then
// done() on that thread (the owner posts it back). Never blocks the caller.
class TVideofreer {
public:
    static void Release(std::unique_ptr<TVideoOuter> engine, std::function<void()> done = {});
    // Waits until every release started so far has finished (tests, program end).
    static void WaitAll();
};
