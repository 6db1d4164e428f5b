// Byte layouts and rules of the voice carriers: the encrypted voice datagrams (vp*) of a
// direct UDP path, the voice relay frames (vr*) through the server, the relay opening, the
// session messages the voice engine writes, the sequence/loss rule, the quality rule and
// duplication by quality. Builders and readers work on bytes only; sending is the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/relay_port.h"

class TChainedCipher;

using TBytes = std::vector<uint8_t>;

// Datagram types (byte 2 of the plain header).
enum : uint8_t {
    vpHello = 10,
    vpHelloAnswer = 11,
    vpSpurtEnd = 14,
    vpVoice = 15,
    vpKeepAlive = 22,
};

// Relay body types (byte 0 of the plain body).
enum : uint8_t {
    vrMembers = 10,
    vrVoice = 15,
    vrKeepAlive = 22,
    vrQuality = 33,
};

inline constexpr size_t VoiceHeaderLen = 5;
inline constexpr uint8_t NameEnd = 0xFF;
inline constexpr size_t RelayMaxFrame = 1024;  // longer relay frames are read and dropped
inline constexpr uint32_t RelayTunnelTag = 0xEF012569;

struct TCallIds {
    uint8_t Id1 = 0, Id2 = 0;
    bool operator==(const TCallIds&) const = default;
};

// A Twofish-256 cipher keyed with the call key; the chaining value is set back to iv before
// every datagram and every relay body, sent or received.
struct TVoiceCipher {
    TVoiceCipher(const uint8_t key[32], const uint8_t iv[16]);
    ~TVoiceCipher();
    void Encrypt(uint8_t* data, size_t len);
    void Decrypt(uint8_t* data, size_t len);
    void Burn();

private:
    TChainedCipher* Cipher;
    std::array<uint8_t, 16> IV;
};

// ---- voice datagrams ----

// Plain datagrams (encrypt with TVoiceCipher before sending).
TBytes BuildVoice(uint16_t seq, bool spurtEnd, TCallIds ids, std::span<const uint8_t> speex);
TBytes BuildKeepAlive(uint8_t randomByte, uint8_t wantQuality, TCallIds ids, bool recording);
// Names are 8-bit texts; each is followed by 0xFF. The 16-bit checksum sits in bytes 0-1.
TBytes BuildHello(TCallIds ids, const std::vector<std::string>& names);
TBytes BuildHelloAnswer(TCallIds ids);

struct TVoiceDatagram {
    uint8_t Type = 0;
    TCallIds Ids;
    uint16_t Seq = 0;           // vpVoice, vpSpurtEnd
    uint8_t WantQuality = 0;    // vpKeepAlive byte 1
    bool Recording = false;     // vpKeepAlive byte 5 = 1
    std::span<const uint8_t> Speex;   // vpVoice, vpSpurtEnd
    std::vector<std::string> Names;   // vpHello
};

enum class TDatagramError { None, TooShort, WrongIds, BadChecksum, UnknownType };

// Reads a decrypted datagram. data is modified (the checksum field of a hello is zeroed while
// checked) and Speex points into it. Unknown types come back with UnknownType.
TDatagramError ParseVoiceDatagram(std::span<uint8_t> data, TCallIds expected, TVoiceDatagram& out);

// Splits a run of names, each ended by 0xFF (a last name without its end byte counts too).
std::vector<std::string> SplitNames(std::span<const uint8_t> bytes);

// ---- relay frames ----

// Plain bodies.
TBytes BuildRelayVoice(TCallIds ids, std::span<const uint8_t> speex);  // empty speex = acceptance
TBytes BuildRelayMembers(TCallIds ids, const std::vector<std::string>& names);
// From the leaf: [22][ids][0][0][3 random][rec]; from the bridge: [22][ids][5 random][rec].
TBytes BuildRelayKeepAlive(TCallIds ids, bool fromLeaf, const uint8_t random5[5], bool recording);

// A whole frame on the stream: [body length LE16][body encrypted].
TBytes WrapRelayFrame(TVoiceCipher& cipher, std::span<const uint8_t> plainBody);

struct TRelayBody {
    uint8_t Type = 0;
    TCallIds Ids;
    std::span<const uint8_t> Speex;  // vrVoice
    std::vector<std::string> Names;  // vrMembers
    bool Recording = false;          // vrKeepAlive
    uint8_t Quality = 0;             // vrQuality (byte 6)
};

enum class TRelayError { None, TooShort, WrongIds, UnknownType };

// Reads a decrypted body. vrQuality is written by the server and carries no call ids.
TRelayError ParseRelayBody(std::span<const uint8_t> body, TCallIds expected, TRelayBody& out);

// Cuts frames out of a TCP byte stream. Frames longer than maxBody are consumed and dropped.
class TRelayFrameReader {
public:
    explicit TRelayFrameReader(size_t maxBody = 65535) : MaxBody(maxBody) {}
    void Feed(std::span<const uint8_t> bytes);
    // The next whole frame body (still encrypted), if one is complete.
    std::optional<TBytes> Next();
    size_t Dropped() const { return DroppedCount; }

private:
    TBytes Buffer;
    size_t MaxBody;
    size_t DroppedCount = 0;
};

// Relay opening: [tag BE32 when tunnel][own id][peer id][ids][SHA-256 of the key seed].
TBytes BuildRelayHello(bool tunnelPrefix, uint8_t ownSessionId, uint8_t peerSessionId, TCallIds ids,
                       std::span<const uint8_t> keySeed);
bool CheckRelayHelloReply(std::span<const uint8_t> reply, uint8_t ownSessionId, uint8_t peerSessionId,
                          TCallIds ids);

// ---- session messages written by the voice engine ----

TBytes BuildCallInvite(uint8_t ownId, uint8_t peerId, TCallIds ids, const uint8_t key[32],
                       const uint8_t iv[16], const std::vector<std::string>& localAddresses,
                       bool skipHamachi, uint16_t udpPort);
TBytes BuildCallHangup(uint8_t ownId, uint8_t peerId, TCallIds ids);
TBytes BuildDirectCallReport(uint8_t ownId, TCallIds ids, uint8_t peerId);

struct TCallInvite {
    uint8_t OwnId = 0, PeerId = 0;
    TCallIds Ids;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    std::vector<std::string> Addresses;
    uint16_t Port = 0;
};
// Reads an invitation; nullopt when it is cut short or malformed.
std::optional<TCallInvite> ParseCallInvite(std::span<const uint8_t> frame);

// ---- rules ----

// Sequence and loss of received vpVoice/vpSpurtEnd.
class TSeqTracker {
public:
    // True when the datagram is accepted (newer, or the counter wrapped).
    bool Accept(uint16_t seq);
    uint16_t Last() const { return LastSeq; }
    uint32_t Lost() const { return LostCount; }
    uint32_t Received() const { return RecvCount; }
    // Loss in percent over the counts so far, which then restart; -1 when both were 0.
    int TakeLossPercent();

private:
    uint16_t LastSeq = 0;
    uint32_t LostCount = 0, RecvCount = 0;
};

// The wanted encoder quality from the loss, once a second.
class TQualityRule {
public:
    void Restart();  // Q 5, both hold counters 255
    // One second's loss; returns the new wanted quality.
    uint8_t Step(int lossPercent);
    uint8_t Quality() const { return Q; }
    uint8_t HoldQ3() const { return H3; }
    uint8_t HoldQ1() const { return H1; }

private:
    uint8_t Q = 5;
    uint8_t H3 = 255, H1 = 255;
};

// How many times a vpVoice goes out (1 or 2) for the quality encoded with.
enum class TVoiceSide { Bridge, Leaf };
int VoiceSendCount(TVoiceSide side, int quality, uint16_t seq);
// Keep-alives are sent twice when the measured loss exceeds 11 percent.
int KeepAliveSendCount(int lossPercent);
// A peer's wanted quality as applied to the own encoder.
inline uint8_t CapQuality(uint8_t q) { return q > 10 ? 10 : q; }
