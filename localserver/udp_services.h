// The server's UDP side: the rendezvous service and the NAT test on the rendezvous port
// (told apart by byte 4), the second NAT-test port and a third port named in the main reply.
// Every datagram is length- and checksum-checked and must come from the address of a
// signed-in session carrying that session's id; answers leave from the address the client
// sent to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class TNatReport {
    Forced,    // the configured class, told at sign-in
    Observed,  // the class the NAT test observed, told when the test has shown it
    Silent,    // no class at all
};

struct TUdpServiceConfig {
    std::string Address = "127.0.0.1";
    uint16_t RendezvousPort = 38963;  // 0: a free port (tests)
    uint16_t AltPort = 38960;
    uint16_t ThirdPort = 38967;
    uint8_t Mode = 0;  // the mode byte of rvPeerAddress
    TNatReport Report = TNatReport::Observed;
    int PairLifetimeMs = 60000;  // a path registration forgotten after this much silence
    std::function<void(const std::string&)> Log;
};

// The NAT class from the public ports that one local port showed at the two test ports.
uint8_t ClassifyNat(uint16_t mainPort, uint16_t altPort);

class TUdpServices {
public:
    // TCP peer address (no port) of the signed-in session with that id, or none.
    using TPeerOf = std::function<std::optional<std::string>(uint8_t sessionId)>;
    using TDeliver = std::function<void(uint8_t sessionId, const std::vector<uint8_t>& payload)>;

    TUdpServices(TUdpServiceConfig config, TPeerOf peerOf, TDeliver deliver);
    ~TUdpServices();  // Stop()
    TUdpServices(const TUdpServices&) = delete;
    TUdpServices& operator=(const TUdpServices&) = delete;

    // Whether session a may hold path id path, paired with session b (0: alone so far).
    // Calls keep their paths to their two parties; set before Start.
    using TPathCheck = std::function<bool(uint16_t path, uint8_t a, uint8_t b)>;
    void SetPathCheck(TPathCheck check) { PathCheck = std::move(check); }

    bool Start(std::string* error = nullptr);
    void Stop();
    uint16_t RendezvousPort() const { return Ports[0]; }
    uint16_t AltPort() const { return Ports[1]; }
    uint16_t ThirdPort() const { return Ports[2]; }

    // What the loop does with one datagram that reached port which (0 to 2) from address and
    // port; for fuzzing, on a service that is not running.
    void Feed(int which, const uint8_t* d, size_t n, const std::string& address, uint16_t port);

    // Counters for tests and the log.
    int Dropped() const { return DroppedCount.load(); }
    int PairsMade() const { return PairCount.load(); }

private:
    struct TFrom {
        std::string Address;
        uint16_t Port = 0;
        uint32_t LocalAddress = 0;  // where it was sent to, network order
    };
    void Loop();
    void OnDatagram(int which, const uint8_t* d, size_t n, const TFrom& from);
    void OnRegister(const uint8_t* d, size_t n, const TFrom& from);
    void OnProbe(int which, const uint8_t* d, size_t n, const TFrom& from);
    void Reply(int which, const TFrom& to, const std::vector<uint8_t>& d);
    bool FromSession(uint8_t sessionId, const TFrom& from) const;
    void Drop(const std::string& why);

    struct TRegistrant {
        uint8_t SessionId = 0;
        TFrom From;
        uint32_t LastMs = 0;
    };
    struct TNatObservation {
        std::string Address;
        int MainPort = -1, AltPort = -1;
        uint32_t FirstMs = 0;
        bool Told = false;
    };

    TUdpServiceConfig Config;
    TPeerOf PeerOf;
    TPathCheck PathCheck;
    TDeliver Deliver;
    int Fds[3] = {-1, -1, -1};
    uint16_t Ports[3] = {0, 0, 0};
    std::atomic<bool> Running{false};
    std::thread Thread;
    std::map<uint16_t, std::vector<TRegistrant>> Paths;  // by path id (hi << 8 | lo)
    std::map<uint8_t, TNatObservation> Nat;              // by session id
    std::atomic<int> DroppedCount{0}, PairCount{0};
};
