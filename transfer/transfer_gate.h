// The transfer's gate opener as a plain state machine: every 500 ms tick probes the peer's
// local addresses, registers with the server's rendezvous, and decides what follows: the UDP
// transfer thread once the peer's endpoint is known, the HTTP relay after the last
// registration without an answer, or a stop. Datagrams of the server count only from the
// server's address; the peer's only when they decipher under the transfer's key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/rendezvous.h"
#include "transfer/transfer_messages.h"

class TChainedCipher;

constexpr int GateTickMs = 500;
constexpr int GateProbeRounds = 8;
constexpr int GateGiveUpRounds = 60;

struct TGateParams {
    TTransferId Id;
    TTransferKey Key{};
    TTransferIV IV{};
    uint8_t OwnSessionId = 0;
    std::vector<std::string> PeerAddrs;  // numeric, bounded (from the session message)
    uint16_t PeerLocalPort = 0;
    TServerEndpoint Server;
    bool SkipHamachi = false;
    uint8_t NatType = 0;
    bool RelayAvailable = false;  // RelayUrl not empty
    bool LocalFirst = true;       // probe the peer's local addresses before registering
};

class TTransferGate {
public:
    enum class TOutcome { Running, StartUdp, StartRelay, Stopped, NoServer };
    using TSend = std::function<void(const std::string& to, uint16_t port, const TDatagram& d)>;
    using TSendTtl =
        std::function<void(const std::string& to, uint16_t port, const TDatagram& d, uint8_t ttl)>;

    TTransferGate(const TGateParams& p, TSend send, TSendTtl sendTtl = {});
    ~TTransferGate();

    // One 500 ms tick; peerListed: the peer is still in the contact list.
    TOutcome Tick(bool peerListed);
    void OnDatagram(const uint8_t* data, size_t len, const std::string& from, uint16_t fromPort,
                    const std::string& localAddress, uint16_t localPort);

    bool Connected() const { return ConnectedFlag; }
    bool ServerAck() const { return ServerAckFlag; }
    const std::string& PeerHost() const { return Host; }
    uint16_t PeerPort() const { return Port; }
    bool NeedsGateOpener() const { return NeedsGate; }
    bool RisingTtl() const { return Rising; }
    uint16_t GateSrcPort() const { return SrcPort; }
    bool Punching() const { return PunchingFlag; }
    // Hold reads while the endpoints are exchanged; cleared when the gate opener starts.
    void SetHoldReads(bool on) { Hold = on; }

private:
    TDatagram Encrypted(TDatagram d);

    TGateParams P;
    TSend Send;
    TSendTtl SendTtl;
    std::unique_ptr<TChainedCipher> Cipher;
    bool Hold = false;
    bool PunchingFlag;
    bool ForceProbe = false, ConnectedFlag = false, ServerAckFlag = false;
    bool NeedsGate = false, Rising = false;
    int Rounds = 0, ServerProbes = 0;
    std::string Host;
    uint16_t Port = 0, SrcPort = 0;
};
