// The server's TCP voice relay: a listener (38962 by default) whose connections feed one
// TVoiceRelayHub. Each connection has one thread that reads with a short wait and writes what
// the hub queued for it, so that no connection waits on another's socket. Start and Stop on
// the owner's thread; Stop joins everything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "localserver/voice_relay_hub.h"
#include "platform/tcp_socket.h"

class TVoiceRelayServer {
public:
    TVoiceRelayServer(const TCallTable& calls, TVoiceRelayHub::TProofLookup proof,
                      std::function<void(const std::string&)> log = {}, uint8_t voiceQuality = 0);
    ~TVoiceRelayServer();  // Stop()
    TVoiceRelayServer(const TVoiceRelayServer&) = delete;
    TVoiceRelayServer& operator=(const TVoiceRelayServer&) = delete;

    // port 0: a free port.
    bool Start(const std::string& address, uint16_t port, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return Listener.Port(); }
    // Takes a connection accepted elsewhere (a shared port) whose first bytes are the tag.
    void Adopt(TTcpSocket socket, bool tagFirst);
    size_t Connections() const;

    // Bytes queued for one connection beyond which it is dropped (a reader that does not
    // keep up).
    static constexpr size_t MaxPendingBytes = 256 * 1024;

private:
    struct TConnection {
        uint64_t Id = 0;
        TTcpSocket Socket;
        std::thread Thread;
        std::mutex OutLock;
        std::deque<std::vector<uint8_t>> Out;
        size_t OutBytes = 0;
        bool CloseAfterOut = false;
        std::atomic<bool> Finished{false};
    };

    void AcceptLoop();
    void Serve(const std::shared_ptr<TConnection>& c);
    void Apply(const TVoiceRelayHub::TActions& actions);  // under HubLock
    void ReapFinished();

    std::function<void(const std::string&)> Log;
    TTcpListener Listener;
    std::thread AcceptThread;
    std::atomic<bool> Running{false};

    mutable std::mutex HubLock;  // Hub and Conns
    TVoiceRelayHub Hub;
    std::map<uint64_t, std::shared_ptr<TConnection>> Conns;
    uint64_t NextId = 0;
};
