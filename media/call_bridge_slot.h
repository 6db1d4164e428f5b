// One participant of the conference bridge without sockets: the path search (local addresses,
// rendezvous, hole punching with gate openers and port prediction, relay fallback), the
// answer datagrams and the silence watchdog, driven tick by tick. The bridge owns the clock
// (TickCount runs 1..17, about 60 ms a tick) and the sockets; it reaches them through
// TBridgeSlotIo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Participant states.
enum TSlotState : uint8_t {
    slFree = 0,
    slWaiting = 1,     // invited, no answer yet
    slServer = 2,      // registering at the rendezvous
    slPunching = 3,    // the peer's public endpoint is known
    slActive = 4,
    slRinging = 5,     // a path is open; the callee has not accepted yet
    slLocalFirst = 6,  // trying the peer's local addresses
    slNew = 10,
};

class TBridgeSlotIo {
public:
    virtual ~TBridgeSlotIo() = default;
    // Binds the participant's socket at firstPort or the next free port; the bound port or 0.
    virtual uint16_t OpenSocket(uint16_t firstPort) = 0;
    virtual void CloseSocket() = 0;
    virtual void SendInvite(uint16_t localPort) = 0;
    virtual void SendRegister() = 0;  // rvRegister to the rendezvous
    virtual void SendHello(const std::string& host, uint16_t port) = 0;  // the member hello
    virtual void SendGateOpener(const std::string& host, uint16_t port, int ttl) = 0;
    virtual void SendKeepAlive(bool twice) = 0;
    virtual void StartRelay() = 0;
    virtual void ReportDirect() = 0;  // srDirectCall to the server
    virtual void SendMembers() = 0;
    virtual void HangUp() = 0;        // mcCallHangup to the participant
    virtual void StateChanged() = 0;  // the call window's list
};

struct TBridgeSlotConfig {
    uint16_t CallPort = 38964;
    bool LocalFirst = true;   // try the peer's local addresses first
    bool SkipHamachi = false;
    std::string ServerIp;     // the relay itself is never predicted around
    uint8_t NatType = 0;
};

class TBridgeSlot {
public:
    TBridgeSlot(TBridgeSlotIo& io, TBridgeSlotConfig config) : Io(io), Config(std::move(config)) {}

    uint8_t State() const { return St; }
    void SetState(uint8_t s);

    // The answer's addresses and the first local port (mcCallAnswer).
    void PeerAccepted(const std::vector<std::string>& localAddrs, uint16_t localAddrPort);
    // One bridge tick; tickCount runs 1..17.
    void Tick(int tickCount);

    // rvPeerAddress for this participant: the peer's public endpoint and the mode byte.
    void OnPeerAddress(const std::string& host, uint16_t port, uint8_t mode);
    // Deciphered datagrams of the peer with the slot's ids.
    void OnVoice(const std::string& fromHost, uint16_t fromPort);
    void OnHelloAnswer(const std::string& fromHost, uint16_t fromPort);
    void OnKeepAlive(uint8_t wantQuality);

    bool OverRelay() const { return Relay; }
    int PunchRounds() const { return Rounds; }
    int RegisterCount() const { return Registers; }
    int SilentSeconds() const { return Silent; }
    uint8_t PeerWantQuality() const { return PeerQuality; }
    const std::string& PeerHost() const { return Host; }
    uint16_t PeerPort() const { return Port; }

    static constexpr int MaxRegisters = 40;
    static constexpr int MaxPunchRounds = 39;
    static constexpr int MaxDirectHellos = 6;
    static constexpr int SilenceDrop = 21;

private:
    void FallBackToRelay();
    void Punch(int tickCount);

    TBridgeSlotIo& Io;
    TBridgeSlotConfig Config;
    uint8_t St = slNew;
    bool HasSocket = false;
    bool Relay = false;
    std::vector<std::string> LocalAddrs;
    uint16_t LocalAddrPort = 38964;
    int DirectHellos = 0;
    int Registers = 0;
    int Rounds = 0;
    int Silent = 0;
    std::string Host;
    uint16_t Port = 0;
    bool NeedsGate = false;
    bool RisingTtl = false;
    int GateTtl = 0;
    bool HelloNow = false;
    uint8_t PeerQuality = 5;
};
