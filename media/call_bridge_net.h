// The bridge's sockets: one UDP endpoint per participant, and for the participants without
// a direct path the relay set-up (one thread each: connect, hello, member list, the callee's
// acceptance) and one reader thread for every relayed participant.
//
// Nothing here waits for a thread that may be waiting for the bridge: sockets and relay
// threads that are let go are parked and joined by Reap(), which the bridge thread calls
// between ticks, and by the destructor.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/call_bridge.h"
#include "media/call_relay_link.h"
#include "media/udp_endpoint.h"

struct TBridgeNetConfig {
    std::string BindAddress;  // "" = every local address
    TRelayTarget Relay;
    uint8_t OwnSessionId = 0;
    std::vector<uint8_t> KeySeed;  // the session's; its digest proves the hello
    std::function<void(const TBytes&)> SendSessionFrame;
    int AcceptWaitReads = 240;     // of 500 ms each
    int ReplyTimeoutMs = 30000;
};

class TBridgeSockets : public TBridgeNet {
public:
    explicit TBridgeSockets(TBridgeNetConfig config);
    ~TBridgeSockets() override;

    void Attach(TVoipMix* mix);  // before the first tick; StopAll() before the bridge goes
    void Reap();                 // joins what was let go
    void StopAll();              // the call ends

    uint16_t OpenSocket(int index, uint16_t firstPort) override;
    void CloseSocket(int index) override;
    void SendTo(int index, const std::string& host, uint16_t port, const TBytes& data) override;
    void SendGateOpener(int index, const std::string& host, uint16_t port, int ttl) override;
    void SendSessionFrame(const TBytes& frame) override;
    void StartRelay(int index) override;
    void StopRelay(int index) override;
    bool WriteRelay(int index, const TBytes& frame) override;

private:
    struct TRelay {
        TRelayLink Link;
        std::atomic<bool> Stop{false};
        std::atomic<bool> Accepted{false};
        std::thread Setup;
    };
    void RunSetup(int index, std::shared_ptr<TRelay> r);
    void ReadLoop();

    TBridgeNetConfig Config;
    std::atomic<TVoipMix*> Mix{nullptr};
    std::mutex Lock;
    std::map<int, std::unique_ptr<TUdpEndpoint>> Sockets;
    std::map<int, std::shared_ptr<TRelay>> Relays;
    std::vector<std::unique_ptr<TUdpEndpoint>> ParkedSockets;
    std::vector<std::shared_ptr<TRelay>> ParkedRelays;
    std::thread Reader;
    std::atomic<bool> ReaderStop{false};
};
