// The video call's protocol engine without threads: the header exchange, the receive rules for
// header chunks, acknowledgements and media packets, the sending of media packets, the sound
// playout with jitter control and concealment, and the time limits. The threads around it
// (capture, coding, the socket's reader) feed it; time comes in as millisecond ticks.
//
// Every datagram is encrypted whole with the call key, the chaining value reset to the call IV
// before each one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "media/speex_codec.h"
#include "media/theora_codec.h"
#include "media/video_packets.h"

// The peer's address, set by the hole punching and taken again from its header chunks; read by
// every sending thread.
struct TPeerEndpoint {
    std::string Host;
    uint16_t Port = 0;
};
class TLockedEndpoint {
public:
    void Set(const TPeerEndpoint& e) {
        std::lock_guard<std::mutex> g(Lock);
        Value = e;
    }
    TPeerEndpoint Get() const {
        std::lock_guard<std::mutex> g(Lock);
        return Value;
    }

private:
    mutable std::mutex Lock;
    TPeerEndpoint Value;
};

// A playout of received media packets by fixed queue levels: three 20-ms blocks of a
// shortened packet, all of it otherwise; 80 ms of concealment whenever less than 80 ms remain
// queued once more than five packets were played. The engine (video_outer.h) no longer plays
// through it: with a sound device whose completions lag, it doubled sound and let the delay
// grow; the engine's sound plays as a voice call's (voice_playback.h).
class TVideoPlayout {
public:
    static constexpr int PacketBytes = 2560;
    static constexpr int BlockBytes = 640;

    using TPlay = std::function<void(const uint8_t*, int)>;
    using TConceal = std::function<int(uint8_t*, int)>;  // writes up to n bytes, returns bytes
    TVideoPlayout(TPlay play, TConceal conceal) : Play(std::move(play)), Conceal(std::move(conceal)) {}

    void PlayDecoded(const uint8_t* data, int len);
    void BlockPlayed(int size);  // from the player
    void PeerPaused() { PlayedPackets = 5; }
    int Queued() const { return QueuedBytes; }
    int ConcealCount() const { return Concealed; }

private:
    TPlay Play;
    TConceal Conceal;
    int QueuedBytes = 0;
    int PlayedPackets = 0;
    int ShortenCount = 0;
    int Concealed = 0;
    std::vector<uint8_t> ConcealBuf = std::vector<uint8_t>(PacketBytes);
};

enum class TVideoLinkState { Setup, Running, Ended };
enum class TVideoLinkEnd { None, Stopped, SetupFailed, PeerTimeout, NotAVideoPeer };

struct TVideoLinkEvents {
    std::function<void(const uint8_t*, size_t, const TPeerEndpoint&)> Send;  // encrypted datagram
    // The peer's header was accepted: its picture size (112 shown as 120, 592 as 600), format.
    std::function<void(int width, int height, uint8_t format, bool noVideo)> PeerHeader;
    // A complete picture; the span is valid during the call.
    std::function<void(std::span<const uint8_t>)> Picture;
    // The Speex packet of an accepted media packet.
    std::function<void(const uint8_t*, int)> Sound;
    std::function<void()> PeerPaused;
};

class TVideoLink {
public:
    static constexpr uint32_t SetupLimitMs = 60000;
    static constexpr uint32_t SilenceLimitMs = 15000;

    TVideoLink(const uint8_t key[32], const uint8_t iv[16], TCallIds ids, TVideoLinkEvents events);

    TLockedEndpoint& Peer() { return PeerValue; }
    TVideoLinkState State() const { return StateValue; }
    TVideoLinkEnd Ended() const { return EndValue; }

    // Sends the own header (format, flags, Theora blob) in chunks; false when it cannot be cut.
    bool Start(std::span<const uint8_t> videoHeader, uint32_t now);
    // A datagram from the peer (still encrypted; decrypted in place).
    void Received(uint8_t* data, size_t len, const TPeerEndpoint& from, uint32_t now);
    // Resends, the set-up limit and the silence limit; returns the state afterwards.
    TVideoLinkState Tick(uint32_t now);
    // One media packet: Speex bytes and the Theora packet (empty: sound only). False when it
    // cannot be cut into fragments (the packet is then not sent).
    bool SendMedia(std::span<const uint8_t> speex, std::span<const uint8_t> picture);
    void SendPaused();
    void Stop() { End(TVideoLinkEnd::Stopped); }

    bool HaveDecoder() const { return Decoder.Ready(); }
    TTheoraDecoder& PeerDecoder() { return Decoder; }
    uint16_t SendSeq() const { return Seq; }

private:
    void SendPlain(const TBytes& d);
    void SendEncrypted(const uint8_t* d, size_t n);
    void OnChunk(const TVideoDatagram& d, const TPeerEndpoint& from);
    void OnMedia(const TVideoDatagram& d);
    void End(TVideoLinkEnd why);
    bool Elapsed(uint32_t& since, uint32_t now, uint32_t limit);

    TVoiceCipher SendCipher, RecvCipher;
    TCallIds Ids;
    TVideoLinkEvents Events;
    TLockedEndpoint PeerValue;
    std::mutex ReceiveLock;  // the reader thread against Tick and Stop
    TVideoLinkState StateValue = TVideoLinkState::Setup;
    TVideoLinkEnd EndValue = TVideoLinkEnd::None;
    THeaderSender Own;
    THeaderAssembly PeerHeader;
    TFrameAssembly Frames;
    TTheoraDecoder Decoder;
    uint16_t Seq = 0;
    uint32_t SetupSince = 0, LastRecv = 0;
    std::vector<uint8_t> SendBuf;
};
