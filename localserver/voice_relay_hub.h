// The pairing core of the server's TCP voice relay, without sockets: each connection opens
// with a hello [own id][peer id][id1][id2][SHA-256 of the session's key seed], checked
// against the signed-in session and the call table, answered [own][peer][id1][id2][10]. The
// two halves of one call (A to B and B to A, same ids) are paired and their frames
// ([body length LE16][body]) copied both ways verbatim; frames of a half that waits for its
// partner are queued (bounded) for up to 120 s. When one half ends, both are closed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "localserver/call_relay.h"

class TVoiceRelayHub {
public:
    using TDigest = std::array<uint8_t, 32>;
    // SHA-256 of the key seed of the signed-in session with that id, if there is one.
    using TProofLookup = std::function<std::optional<TDigest>(uint8_t sessionId)>;
    using TClock = std::function<int64_t()>;  // milliseconds

    struct TAction {
        uint64_t Conn = 0;
        std::vector<uint8_t> Write;  // bytes to write to Conn
        bool Close = false;          // then close Conn
        bool operator==(const TAction&) const = default;
    };
    using TActions = std::vector<TAction>;

    // voiceQuality (1 to 5): told to both halves, encrypted with the call's key and IV, when
    // they are paired; 0 tells nothing.
    TVoiceRelayHub(const TCallTable& calls, TProofLookup proof, TClock clock,
                   uint8_t voiceQuality = 0)
        : Calls(calls), Proof(std::move(proof)), Clock(std::move(clock)), Quality(voiceQuality) {}

    // The vrQuality frame: [7][0][33][id1][id2][0][0][0][quality], the body encrypted.
    static std::vector<uint8_t> QualityFrame(const TCallEntry& call, uint8_t quality);

    // tagFirst: the connection came on a port it shares with the session, where the relay's
    // stream starts with the tunnel tag.
    void Opened(uint64_t conn, bool tagFirst);
    TActions Received(uint64_t conn, std::span<const uint8_t> bytes);
    // The connection ended from its side; its partner is closed too.
    TActions Closed(uint64_t conn);
    // Closes halves that waited too long: for their hello, or for their partner.
    TActions Tick();

    size_t Connections() const { return Conns.size(); }
    bool Paired(uint64_t conn) const;
    // The session ids of a connection's hello, own then peer (0, 0 before it).
    std::pair<uint8_t, uint8_t> Ends(uint64_t conn) const;

    static constexpr uint32_t TunnelTag = 0xEF012569;
    static constexpr size_t HelloSize = 36;
    static constexpr uint8_t HelloAccepted = 10;
    static constexpr size_t MaxBody = 1024;           // longer bodies are consumed and dropped
    static constexpr size_t MaxQueuedBytes = 64 * 1024;  // of a half that waits
    static constexpr int64_t PartnerWaitMs = 120'000;
    static constexpr int64_t HelloWaitMs = 5'000;  // the client writes it at once

private:
    struct TConn {
        bool TagPending = false;
        bool Ready = false;  // hello accepted
        uint8_t Own = 0, Peer = 0;
        callframes::TCallId Call;
        std::vector<uint8_t> Buffer;       // bytes not yet framed
        std::deque<std::vector<uint8_t>> Queue;  // whole frames for the partner
        size_t QueuedBytes = 0;
        uint64_t Partner = 0;  // 0 while unpaired
        bool Passed = false;   // a frame of this half went to its partner
        bool QualityTold = false;
        int64_t Since = 0;     // opened, or hello accepted
    };

    void CloseBoth(uint64_t conn, TActions& out);
    void OnHello(uint64_t id, TConn& c, TActions& out);
    void Pump(TConn& c, TActions& out);
    // Once both halves have passed a frame (the caller's member list, the callee's
    // acceptance), both are told the quality: neither side reads it before those.
    void TellQuality(TConn& c, TActions& out);

    const TCallTable& Calls;
    TProofLookup Proof;
    TClock Clock;
    uint8_t Quality = 0;
    std::map<uint64_t, TConn> Conns;
};
