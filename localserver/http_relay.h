// The HTTP relay for transfers without a direct path: a store of chunks paired by token and
// a small HTTP/1.1 server on one address that hands each POST body to it. Requests wait
// (long polling) for a change instead of answering "not yet" at once. A posted chunk is never
// dropped: at most RelayQueueChunks wait per transfer, a put beyond that gets an empty reply
// (the sender gives up); chunks are deleted once fetched; idle transfers expire.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/http_relay_protocol.h"

class TRelayStore {
public:
    static constexpr size_t RelayQueueChunks = 2;
    static constexpr size_t MaxTransfers = 256;

    // The reply body; empty for a request that is not one of the relay's.
    std::vector<uint8_t> Handle(const uint8_t* body, size_t len,
                                std::chrono::milliseconds longPoll);
    void WakeAll();  // at shutdown
    size_t Transfers() const;
    size_t StoredBytes() const;

    std::chrono::seconds IdleExpiry{600};

private:
    struct TChunk {
        uint8_t Flag = 0;
        std::vector<uint8_t> Data;
    };
    struct TEntry {
        std::deque<TChunk> Queue;
        std::chrono::steady_clock::time_point Touched;
    };
    TEntry* Find(const TRelayToken& t, bool create);
    void Expire();

    mutable std::mutex Lock;
    std::condition_variable Changed;
    std::map<TRelayToken, TEntry> Entries;
    bool Quit = false;
};

class THttpRelayServer {
public:
    explicit THttpRelayServer(TRelayStore& store) : Store(store) {}
    ~THttpRelayServer();  // Stop()
    // port 0: any free port. The URL is then RelayUrl().
    bool Start(const std::string& address, uint16_t port, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return BoundPort; }
    std::string RelayUrl() const;

    std::chrono::milliseconds LongPoll{20000};
    // A request's header must be complete this long after the server began to wait for it.
    std::chrono::milliseconds HeaderDeadline{10000};
    // Connections in all and from one address: no address fills the relay alone.
    static constexpr size_t MaxConnections = 64;
    static constexpr size_t MaxPerAddress = 8;
    static constexpr size_t MaxBody = 18 + RelayChunkSize;

private:
    void AcceptLoop();
    void Serve(int fd);

    TRelayStore& Store;
    std::string Address;
    uint16_t BoundPort = 0;
    int ListenFd = -1;
    std::atomic<bool> Running{false};
    std::thread Acceptor;
    std::mutex ConnLock;
    std::condition_variable ConnDone;
    size_t Connections = 0;
    std::map<uint32_t, size_t> PerAddress;  // IPv4 address in network order
};
