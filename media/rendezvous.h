// Datagrams of the rendezvous service and of hole punching, shared by every direct UDP path:
// layouts both ways, the mode byte, the gate-opener schedules and the rule that tells the
// server's datagrams from the peer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/relay_port.h"
#include "session/wire/tunnel.h"  // DefaultServerPort: rendezvous and the main NAT probe

class TChainedCipher;

using TDatagram = std::vector<uint8_t>;

constexpr uint16_t NatProbePort = 38960;       // the second NAT probe

// Byte 4 of the checksummed datagrams.
enum : uint8_t {
    rvRegister = 1,
    rvPeerAddress = 2,
    rvRegistered = 3,
    rvProbe = 10,
    rvProbeAnswer = 11,
};
// Byte 3 of the punch datagrams (checksum at the end).
enum : uint8_t { phHello = 10, phHelloAnswer = 11 };

struct TPathId {
    uint8_t Hi = 0, Lo = 0;
    bool operator==(const TPathId&) const = default;
};

// Checksum field: CalcCRC32 over the datagram with bytes pos..pos+3 zero, little-endian.
void SealDatagram(TDatagram& d, size_t pos = 0);
bool DatagramSealed(const uint8_t* data, size_t len, size_t pos = 0);

// Client to server: [crc][1][own id][id hi][id lo].
TDatagram BuildRvRegister(uint8_t ownSessionId, TPathId id);
// Server to client: [crc][2][id hi][id lo][address text][FF][port hi][port lo][mode].
// Empty when the address holds a byte 0xFF.
TDatagram BuildRvPeerAddress(TPathId id, const std::string& address, uint16_t port, uint8_t mode);
// Server to client: [crc][3][id hi][id lo].
TDatagram BuildRvRegistered(TPathId id);
// Peer to peer before enciphering: [crc][10 or 11][sender id][id hi][id lo].
TDatagram BuildRvProbe(bool answer, uint8_t ownSessionId, TPathId id);
// Peer to peer before enciphering: [id hi][id lo][0][10 or 11][crc].
TDatagram BuildPhHello(bool answer, TPathId id);

struct TRvRegister {
    uint8_t SessionId = 0;
    TPathId Id;
};
// An 8-byte rvRegister with a correct checksum.
std::optional<TRvRegister> ParseRvRegister(const uint8_t* data, size_t len);

// What the server sends, read after its checksum has been found correct.
struct TServerDatagram {
    uint8_t Type = 0;  // rvPeerAddress or rvRegistered
    TPathId Id;
    std::string Address;  // rvPeerAddress only
    uint16_t Port = 0;
    uint8_t Mode = 0;
};
// Checks the checksum and every field against the length: rvRegistered of 7 bytes or more;
// rvPeerAddress with an address text, 0xFF, two port bytes and the mode byte within len.
std::optional<TServerDatagram> ParseServerDatagram(const uint8_t* data, size_t len);

// What a peer sends, read from the deciphered bytes.
enum class TPeerKind { Probe, ProbeAnswer, Hello, HelloAnswer };
struct TPeerDatagram {
    TPeerKind Kind = TPeerKind::Probe;
    uint8_t SessionId = 0;  // rv forms only
    TPathId Id;
};
// An 8-byte datagram with the checksum in bytes 0..3 (rv form) or 4..7 (ph form).
std::optional<TPeerDatagram> ParsePeerDatagram(const uint8_t* data, size_t len);

// Enciphering with the path's key: the IV is set again before every datagram.
void EncipherDatagram(TChainedCipher& cipher, const uint8_t* iv, TDatagram& d);
void DecipherDatagram(TChainedCipher& cipher, const uint8_t* iv, TDatagram& d);

// The mode byte of rvPeerAddress.
struct TGateMode {
    bool GatePhase = false;  // mode 1 or 3
    bool RisingTtl = false;  // mode 3
};
TGateMode GateModeOf(uint8_t mode);
// Two TTL-2 gate openers at once on rvPeerAddress: NAT classes B and D (2, 4) or mode 3.
bool SendsGateOpenersOnPeerAddress(uint8_t natType, uint8_t mode);

// Call, video-call and bridge paths: gate phase of 19 ticks of 500 ms; punching in tick 19.
constexpr int CallGateTicks = 19;
// TTL of the gate opener of tick 1..19 with rising TTL (2, 2, 3, ..., 19); 0 outside.
uint8_t CallGateTtl(int tick);

// Desktop and transfer paths: mode 3 sends these, counted from the set-up of the path;
// mode 1 waits SessionGateWaitMs instead.
struct TTimedGateOpener {
    int AtMs = 0;
    uint8_t Ttl = 0;
};
std::vector<TTimedGateOpener> SessionGateSchedule();
constexpr int SessionGateWaitMs = 10000;

// Registration limits: datagrams sent before a path gives up.
constexpr int SessionRegisterLimit = 21;  // transfers, desktop sharing
constexpr int CallRegisterLimit = 41;     // calls, video calls, conference participants

// Telling the two apart. A datagram from the server's address and port whose checksum is
// correct is the server's; any other is deciphered with the path's key and taken when it
// passes then; else it is dropped. With skipHamachi a local or remote address beginning "5."
// drops the datagram.
enum class TDatagramSource { Dropped, Server, Peer };
struct TRecognised {
    TDatagramSource Source = TDatagramSource::Dropped;
    std::optional<TServerDatagram> Server;
    std::optional<TPeerDatagram> Peer;
};
struct TServerEndpoint {
    std::string Address;
    uint16_t Port = DefaultServerPort;
};
TRecognised RecogniseDatagram(const uint8_t* data, size_t len, const std::string& fromAddress,
                              uint16_t fromPort, const std::string& localAddress,
                              const TServerEndpoint& server, TChainedCipher* cipher,
                              const uint8_t* iv, bool skipHamachi);

// Where punch datagrams go besides the public endpoint: the peer's local addresses, without
// those of six characters or fewer and, with skipHamachi, those beginning "5.".
std::vector<std::string> PunchLocalAddresses(const std::vector<std::string>& peerLocal,
                                             bool skipHamachi);
// Whether predicted neighbouring ports are tried for this public endpoint.
bool PredictPorts(const std::string& peerAddress, uint16_t peerPort, const std::string& serverIp);
