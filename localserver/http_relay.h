// The HTTP relay for transfers without a direct path: a store of chunks paired by token and
// a small HTTP/1.1 server on one address that hands each POST body to it. Requests wait
// (long polling) for a change instead of answering "not yet" at once. A posted chunk is never
// dropped: at most RelayQueueChunks wait per transfer, a put beyond that gets an empty reply
// (the sender gives up); chunks are deleted once fetched; idle transfers expire.
// A chunk is queued as soon as its put begins, and a get may take it while its bytes still
// arrive: the get's connection sends them on as the put's connection reads them. A put that
// breaks off leaves nothing queued, and a get already sending it is cut off.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transfer/http_relay_protocol.h"

// One chunk on its way: its buffer has the put's length from the start, the put fills it,
// the bytes below Filled never change again.
struct TRelayChunk {
    explicit TRelayChunk(uint8_t flag, size_t len) : Flag(flag), Data(len) {}
    const uint8_t Flag;
    std::vector<uint8_t> Data;

    void Grow(size_t filled);  // the put's bytes up to filled are in Data
    void Break();              // the put ended before Data was full
    // Waits until more than `have` bytes are filled, the chunk broke or `wait` passed; the
    // bytes filled, or nullopt when it broke.
    std::optional<size_t> WaitBeyond(size_t have, std::chrono::milliseconds wait);

private:
    std::mutex M;
    std::condition_variable Grew;
    size_t Filled = 0;
    bool Broken = false;
};
using TRelayChunkPtr = std::shared_ptr<TRelayChunk>;

class TRelayStore {
public:
    static constexpr size_t RelayQueueChunks = 2;
    static constexpr size_t MaxTransfers = 256;

    // The reply body; empty for a request that is not one of the relay's.
    std::vector<uint8_t> Handle(const uint8_t* body, size_t len,
                                std::chrono::milliseconds longPoll);
    // A put in steps: its chunk queued once there is room (null when none comes within the
    // long poll: the sender must not go on), its end, whole or broken off, and the reply
    // to a whole one (hrReady when the sender may post again within the long poll).
    TRelayChunkPtr BeginPut(const TRelayToken& t, uint8_t flag, size_t len,
                            std::chrono::milliseconds longPoll);
    void EndPut(const TRelayToken& t, const TRelayChunkPtr& c, bool whole);
    uint8_t AfterPut(const TRelayToken& t, std::chrono::milliseconds longPoll);
    // A get: the next chunk, perhaps still arriving; null when none comes within the long poll.
    TRelayChunkPtr Take(const TRelayToken& t, std::chrono::milliseconds longPoll);

    void WakeAll();  // at shutdown
    size_t Transfers() const;
    size_t StoredBytes() const;  // of the queued chunks, whole or arriving

    std::chrono::seconds IdleExpiry{600};

private:
    struct TEntry {
        std::deque<TRelayChunkPtr> Queue;
        std::chrono::steady_clock::time_point Touched;
    };
    TEntry* Find(const TRelayToken& t, bool create);
    bool Room(const TRelayToken& t, std::unique_lock<std::mutex>& g,
              std::chrono::steady_clock::time_point until);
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
    std::optional<std::vector<uint8_t>> StreamPut(int fd, std::string& buf,
                                                  const TRelayToken& token, uint8_t flag,
                                                  size_t len);
    bool StreamGet(int fd, TRelayChunk& c, bool close);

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
