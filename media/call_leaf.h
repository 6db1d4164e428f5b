// TRepOut: the called side of a voice call once its path is open (direct UDP or the server's
// voice relay). Receives, deciphers and decodes the caller's audio through a one-payload
// mailbox, plays it through a jitter queue sized from the measured jitter with a fade-in
// after the player ran dry and concealment of what is missing inside a talk spurt, keeps the path alive with the quality it wants, shows the conference's
// members and ends the call when the peer falls silent.
//
// Sockets, the relay connection, the session and the view come in as functions and an
// interface; the capture thread (TMicCap in leaf mode) is the owner's and is attached here so
// that the peer's wanted quality reaches it. Pass() is one turn of the leaf thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/call_relay_link.h"
#include "media/mic_capture.h"
#include "media/speex_codec.h"
#include "media/voice_packets.h"
#include "media/voice_playback.h"
#include "media/wave_io.h"

// What the leaf is doing, for the main window's hidden diagnostics: the bytes queued for
// playback, the listener's step with a voice datagram (0 idle, 1 checking, 2 waiting for the
// mailbox, 3 filling it) and the length of the payload being decoded.
extern std::atomic<int> DiagInBuffer;
extern std::atomic<int> DiagUdpThreadStep;
extern std::atomic<int> DiagDataLenPrepared;

class TLeafView {
public:
    virtual ~TLeafView() = default;
    virtual void MembersChanged(const std::vector<std::string>& names) = 0;
    virtual void PlayHangupSound() = 0;
    // The caller fell silent: the call is over (the hang-up has been sent).
    virtual void PeerLost() = 0;
};

struct TCallLeafConfig {
    uint8_t OwnSessionId = 0;
    uint8_t PeerId = 0;
    TCallIds Ids;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    bool OverRelay = false;
    uint8_t ServerVoiceQuality = 5;
    // Lower-cased login -> the alias shown instead.
    std::vector<std::pair<std::string, std::string>> NameMap;
    bool OutputGain = false;  // decoded frames go through the output gain table
};

struct TCallLeafIo {
    std::function<void(const std::string& host, uint16_t port, const TBytes&)> SendDatagram;
    std::function<bool(const TBytes& frame)> WriteRelay;  // one whole frame; false = failed
    std::function<void(const TBytes& frame)> SendSessionFrame;
};

class TCallLeaf {
public:
    TCallLeaf(TCallLeafConfig config, TCallLeafIo io, TLeafView& view, IWaveOut& player, IMediaClock& clock);
    ~TCallLeaf();
    TCallLeaf(const TCallLeaf&) = delete;
    TCallLeaf& operator=(const TCallLeaf&) = delete;

    void SetPeer(const std::string& host, uint16_t port);
    std::pair<std::string, uint16_t> Peer() const;

    // The path for the capture thread: its voice goes where the leaf's keep-alives go.
    TLeafPath CapturePath();
    // The capture thread of this call (or none); takes over the quality already asked for.
    void AttachCapture(TMicCap* cap);

    // ---- listener thread / relay reader ----
    void OnDatagram(const std::string& fromHost, uint16_t fromPort, const uint8_t* data, size_t len);
    // A relay body (still encrypted).
    void RelayBody(const uint8_t* body, size_t len);

    // The relay path's opening on the leaf thread: hello, the caller's member list within
    // firstFrameReads seconds, then the acceptance once accepted() says so (polled every
    // 100 ms). False on any failure or when stop is set first (the hang-up has been sent on
    // a failure).
    bool OpenRelay(TRelayLink& link, const TRelayTarget& target, const std::vector<uint8_t>& keySeed,
                   const std::function<bool()>& accepted, const std::atomic<bool>& stop,
                   int firstFrameReads = 120);
    // One turn of the relay path's reading (a frame within 2 ms); false when the link broke.
    bool ReadRelay(TRelayLink& link);

    // ---- the leaf thread ----
    bool Begin();  // opens the player; false when it cannot open (the hang-up has been sent)
    void Pass();
    void End();
    // Stops waiting in the mailbox (the call ends).
    void Stop();

    bool Lost() const { return PeerSilent; }
    bool RecordingPeer() const { return PeerRecording; }
    uint8_t WantQuality() const { return Want; }
    uint8_t CaptureQuality() const { return CaptureWant; }
    int LossPercent() const { return Loss; }
    int Queued() const { return Playout.QueuedBytes(); }
    const TVoicePlayout& PlayoutState() const { return Playout; }
    uint32_t CallSeconds() const { return Seconds; }
    std::vector<std::string> Members() const;
    TEchoReference& EchoReference() { return Echo; }

    // What is played, frame by frame (n bytes of decoded samples); public for the tests.
    void PlayFrame(int16_t* pcm, int n);

private:
    void Queue(const uint8_t* speex, size_t n);
    void DrainMailbox();  // decodes and plays the pending payload
    void KeepAlive();
    void SetMembers(std::vector<std::string> names);
    void SetCaptureQuality(uint8_t q);
    void OnPlayed(const uint8_t* data, int size);
    void ConcealIfDry();
    void Record(const int16_t* pcm, int bytes);
    void HangUp();

    TCallLeafConfig Config;
    TCallLeafIo Io;
    TLeafView& View;
    IWaveOut& Player;
    IMediaClock& Clock;

    mutable std::mutex PeerLock;
    std::string PeerHost;
    uint16_t PeerPort = 0;

    std::mutex CipherLock;
    std::unique_ptr<TVoiceCipher> RecvCipher, SendCipher;

    std::mutex LeafLock;  // the decoder
    TSpeex2Wav Decoder;

    // The one-payload mailbox between the listener and the leaf thread.
    std::mutex MailLock;
    std::condition_variable MailFree;
    std::vector<uint8_t> Pending;
    bool Stopping = false;

    std::mutex StateLock;  // sequence, counts, members, capture
    TSeqTracker Seq;
    TQualityRule Quality;
    std::vector<std::string> MemberNames;
    TMicCap* Capture = nullptr;
    std::atomic<uint8_t> CaptureWant{5};

    TVoicePlayout Playout;  // the leaf thread's
    TEchoReference Echo;
    std::atomic<int> SpurtPackets{0};
    std::atomic<int> Silent{0};
    std::atomic<bool> PeerSilent{false};
    std::atomic<bool> PeerRecording{false};
    std::atomic<uint8_t> Want{5};
    std::atomic<int> Loss{0};
    std::atomic<uint32_t> Seconds{0};
    uint32_t StartTick = 0, LastKeepAlive = 0;
    std::atomic<bool> PlayerOpen{false};
    bool Ended = false;
};
