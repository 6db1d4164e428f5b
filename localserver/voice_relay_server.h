// The server's TCP voice relay: a listener (38962 by default) whose connections feed one
// TVoiceRelayHub. One thread serves every connection with non-blocking reads and writes, so
// that no connection waits on another's socket and a waiting connection costs no thread.
// Connections are capped per address and in all; one without a valid hello is closed after
// a few seconds. Start and Stop on the owner's thread; Stop joins everything.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "localserver/voice_relay_hub.h"
#include "platform/tcp_socket.h"

class TVoiceRelayServer {
public:
    // clock: milliseconds for the hub's waits; empty: the steady clock.
    TVoiceRelayServer(const TCallTable& calls, TVoiceRelayHub::TProofLookup proof,
                      std::function<void(const std::string&)> log = {}, uint8_t voiceQuality = 0,
                      TVoiceRelayHub::TClock clock = {});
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
    // Connections in all and from one address (a bridge holds one per relayed participant).
    static constexpr size_t MaxConnections = 512;
    static constexpr size_t MaxPerAddress = 16;
    // A connection to be closed is given this long to take what was queued for it.
    static constexpr int64_t CloseWaitMs = 5000;

private:
    struct TConnection {
        TTcpSocket Socket;
        std::string Address;
        std::vector<uint8_t> Out;  // not yet written
        std::optional<int64_t> CloseBy;  // closing: at the latest then (none: open)
    };

    void Loop();
    void Add(TTcpSocket socket, bool tagFirst);  // under Lock
    void Apply(const TVoiceRelayHub::TActions& actions);  // under Lock
    void Flush(uint64_t id, TConnection& c);
    void Read(uint64_t id, TConnection& c);
    void Finish(uint64_t id);  // under Lock: the hub is told, the socket closed
    int64_t Now() const;

    std::function<void(const std::string&)> Log;
    TVoiceRelayHub::TClock Clock;
    TTcpListener Listener;
    std::thread LoopThread;
    std::atomic<bool> Running{false};
    int WakeFd = -1;  // an eventfd: Adopt and Stop wake the loop

    mutable std::mutex Lock;  // Hub, Conns, Adopted, PerAddress
    TVoiceRelayHub Hub;
    std::map<uint64_t, TConnection> Conns;
    std::vector<std::pair<TTcpSocket, bool>> Adopted;
    std::map<std::string, size_t> PerAddress;
    uint64_t NextId = 0;
};
