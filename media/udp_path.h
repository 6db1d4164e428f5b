// Opening one direct path with the desktop and transfer rules: registration at the server's
// rendezvous from the path's own socket, the gate phase of the mode byte, then phHello to the
// peer's public endpoint and local addresses until a phHelloAnswer comes. Driven by the
// owner's ticks (Tick with the current time, every 100 ms or so) and the socket's reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/rendezvous.h"

class TChainedCipher;
class TUdpEndpoint;

struct TUdpPathConfig {
    TPathId Id;
    uint8_t OwnSessionId = 0;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    TServerEndpoint Server;
    uint8_t NatType = 0;
    std::vector<std::string> PeerLocalAddresses;
    uint16_t PeerLocalPort = 0;
    bool SkipHamachi = false;
    int RegisterLimit = SessionRegisterLimit;
    int PunchLimit = 40;  // hello rounds (500 ms each) before the path is given up
    // Probe the peer's local addresses first (rvProbe, 7 rounds, on while the peer is heard,
    // at most 60), then register. An rvProbe heard while registering resumes the probing.
    bool LocalFirst = false;
    // Hellos also go to the ports the peer's NAT may have moved it to, by the round.
    bool PredictPorts = false;
};

enum class TPathState { LocalProbing, Registering, Gate, Punching, Open, Failed };

class TUdpPathOpener {
public:
    // socket must be bound and outlive the opener; its reads go to OnDatagram.
    TUdpPathOpener(TUdpPathConfig config, TUdpEndpoint& socket);
    ~TUdpPathOpener();

    void Tick(uint32_t nowMs);
    void OnDatagram(const uint8_t* data, size_t len, const std::string& from, uint16_t port);
    // Starts the socket's receive thread with its reads going to OnDatagram; the socket is
    // closed before the opener goes.
    void StartReceiving();

    TPathState State() const;
    std::string PeerAddress() const;
    uint16_t PeerPort() const;
    int HellosReceived() const;   // phHello and rvProbe, each answered
    int AnswersReceived() const;  // phHelloAnswer and rvProbeAnswer
    int RegistrationsSent() const;
    bool ServerAnswered() const;
    std::vector<uint8_t> GateTtlsSent() const;  // every gate opener, in order

private:
    void SendGateOpener(uint8_t ttl);
    void SendHellos();
    void SendProbes();

    const TUdpPathConfig Config;
    TUdpEndpoint& Socket;
    std::unique_ptr<TChainedCipher> Cipher;
    mutable std::mutex Lock;
    TPathState Phase = TPathState::Registering;
    bool Started = false;
    uint32_t NextRegisterMs = 0, GateStartMs = 0, NextHelloMs = 0;
    int Registrations = 0, HelloRounds = 0, Hellos = 0, Answers = 0;
    int LocalRounds = 0;
    bool LocalAnswered = false;
    bool Answered = false;
    TServerDatagram Peer;
    TGateMode Mode;
    size_t GateIndex = 0;
    std::vector<uint8_t> GateTtls;
};
