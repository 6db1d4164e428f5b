// The direct-path search of a call's answering side (and of both video sides) on the call
// socket: probes of the peer's local addresses, then registration at the rendezvous, the gate
// phase, punching of the peer's public endpoint and predicted ports, the hand-over of the path
// once the call is accepted, and the relay fallback when nothing opens. Tick() is the 500-ms
// timer; OnDatagram the call socket's reader; everything outside goes through TPathSearchIo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/voice_packets.h"

enum class TPathRole {
    VoiceCallee,  // answers hellos; accepts only through its own accept button
    VideoCaller,  // sends hellos; the peer's start signal or keep-alive is its acceptance
    VideoCallee,
};

enum class TPathOutcome { Searching, Direct, Relay, Aborted };
// Which limit ended a search without a path.
enum class TPathGiveUp { None, PunchLimit, RegistrationLimit };

class TPathSearchIo {
public:
    virtual ~TPathSearchIo() = default;
    virtual void SendTo(const std::string& host, uint16_t port, const TBytes& data) = 0;
    virtual void SendGateOpener(const std::string& host, uint16_t port, int ttl) = 0;
    virtual void SendSessionFrame(const TBytes& frame) = 0;
    virtual bool PeerOnline() = 0;  // the peer is still in the contact list
    // The first hello of the caller: ring with these members (aliases applied).
    virtual void Incoming(const std::vector<std::string>& members) = 0;
    virtual void Progress(int position) = 0;  // the call window's bar
    virtual void FirewallWarning() = 0;
    virtual void PeerAnswered() = 0;  // a video caller's ringback starts
};

struct TPathSearchConfig {
    TPathRole Role = TPathRole::VoiceCallee;
    uint8_t OwnSessionId = 0;
    std::string OwnLogin;
    uint8_t PeerId = 0;
    TCallIds Ids;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    std::vector<std::string> PeerAddrs;
    uint16_t PeerLocalPort = 0;
    uint16_t OwnPort = 0;  // the call socket's port
    std::string ServerIp;
    uint16_t RendezvousPort = 38963;
    bool LocalFirst = true;
    bool SkipHamachi = false;
    uint8_t NatType = 0;
    std::vector<std::pair<std::string, std::string>> NameMap;  // lower-cased login, alias
};

class TCallPathSearch {
public:
    TCallPathSearch(TPathSearchConfig config, TPathSearchIo& io);

    void Tick();  // every 500 ms
    void OnDatagram(const std::string& fromHost, uint16_t fromPort, const uint8_t* data, size_t len);
    void Accept() { Accepted = true; }   // the accept button
    void HangUp() { HungUp = true; }
    void Abort() { Aborted = true; }

    TPathOutcome Outcome() const { return Result; }
    TPathGiveUp GaveUp() const { return GiveUp; }
    bool Probing() const { return LocalProbing; }
    bool PeerKnown() const { return Known; }
    bool CallAccepted() const { return Accepted; }
    int PunchRounds() const { return Rounds; }
    int Registrations() const { return Registers; }
    const std::string& PeerHost() const { return Host; }
    uint16_t PeerPort() const { return Port; }

    static constexpr int LocalProbeTicks = 8;
    static constexpr int MaxRegistrations = 40;
    static constexpr int MaxPunchRounds = 39;

private:
    void ProbeTick();
    void ResendTick();
    void Punch();
    void HandOver();
    void FallBack();
    TBytes RoleDatagram();
    TBytes Seal(TBytes plain) const;

    TPathSearchConfig Config;
    TPathSearchIo& Io;
    TPathOutcome Result = TPathOutcome::Searching;
    TPathGiveUp GiveUp = TPathGiveUp::None;
    bool LocalProbing = false;
    int LocalProbes = 0;
    bool Known = false;
    bool Accepted = false, HungUp = false, Aborted = false;
    bool ServerAnswered = false;
    bool GatePhase = false, GateRising = false;
    int GateRounds = 0;
    int Rounds = 0;
    int Registers = 0;
    bool IncomingShown = false;
    int Bar = 0;
    std::string Host;
    uint16_t Port = 0;
};

// Ports of the peer's host punched after the public endpoint in one tick: every row whose
// threshold the rounds exceed, in table order. p is the peer's port, l its local port.
std::vector<uint16_t> PathPredictedPorts(int punchRounds, uint16_t p, uint16_t l);
