// The NAT test of a session: from one local UDP socket, checksummed probes to the server's
// ports 38963 and 38960 (first phase, up to 12 s) and then to the port the server names
// (second phase, up to 8 s). The server classifies the NAT and tells it over the session;
// the prober itself decides only "UDP blocked" and "some UDP ports blocked".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "media/rendezvous.h"

// npProbe* to the server, np*Reply back (byte 4).
enum : uint8_t {
    npProbeMain = 3,
    npMainReply = 4,
    npProbePort = 5,
    npPortReply = 6,
    npProbeAlt = 7,
    npAltReply = 8,
};
constexpr uint16_t NatProbeFirstLocalPort = 38953;
constexpr uint16_t NatProbeLastLocalPort = 38963;

// [crc][type][own id][local port hi][local port lo]; type npProbeMain, npProbeAlt or npProbePort.
TDatagram BuildNatProbe(uint8_t type, uint8_t ownSessionId, uint16_t localPort);
// The server's replies: [crc][4][id][port hi][port lo] (8 bytes), [crc][6][id], [crc][8][id].
TDatagram BuildNatReply(uint8_t type, uint8_t sessionId, uint16_t port = 0);

// The probe socket as the prober needs it; the production one wraps a TUdpEndpoint.
class INatProbeSocket {
public:
    virtual ~INatProbeSocket() = default;
    virtual bool Bind(uint16_t localPort) = 0;
    virtual uint16_t LocalPort() const = 0;
    // Starts delivering received datagrams to onRead (on any thread).
    virtual void Listen(std::function<void(const uint8_t*, size_t)> onRead) = 0;
    virtual void SendTo(const std::string& host, uint16_t port, const TDatagram& d) = 0;
    virtual void Close() = 0;
};
std::unique_ptr<INatProbeSocket> MakeUdpProbeSocket();

// The prober's sense of time: the production clock sleeps (scaled by the program's clock);
// a test clock advances its own time and plays what is due.
class IProbeClock {
public:
    virtual ~IProbeClock() = default;
    virtual void SleepMs(int ms) = 0;
};
IProbeClock& SystemProbeClock();

struct TNatProberHooks {
    // Run on the prober thread, after the result flags are set; they must not block
    // (post to the main thread).
    std::function<void()> ShowUdpBlocked;
    std::function<void()> ShowPortsBlocked;
    std::function<void(bool udpBlocked)> Done;  // at every end
};

class TNATprober {
public:
    TNATprober(std::string serverHost, uint8_t ownSessionId, std::unique_ptr<INatProbeSocket> s,
               IProbeClock& clock, TNatProberHooks hooks);
    ~TNATprober();  // Terminate() and WaitFor()
    TNATprober(const TNATprober&) = delete;
    TNATprober& operator=(const TNATprober&) = delete;

    void Resume();     // runs Execute on the prober's own thread
    void Terminate();  // asks the thread to end at its next step
    void WaitFor();    // joins the thread
    void Execute();    // the whole test, in the calling thread
    void UDPRead(const uint8_t* data, size_t len);

    bool NatProbeDone() const { return ProbeDone.load(); }
    bool UdpBlocked() const { return Blocked.load(); }
    bool Terminated() const { return Stop.load(); }
    bool MainReply() const { return GotMain.load(); }
    bool AltReply() const { return GotAlt.load(); }
    bool PortReply() const { return GotPort.load(); }
    uint16_t ReportedPort() const { return Reported.load(); }
    uint16_t LocalPort() const { return BoundPort; }

private:
    void Finish(bool blocked);

    const std::string ServerHost;
    const uint8_t OwnId;
    std::unique_ptr<INatProbeSocket> Socket;
    IProbeClock& Clock;
    TNatProberHooks Hooks;
    std::thread Thread;
    std::atomic<bool> Stop{false}, ProbeDone{false}, Blocked{false};
    std::atomic<bool> GotMain{false}, GotAlt{false}, GotPort{false};
    std::atomic<uint16_t> Reported{0};
    uint16_t BoundPort = 0;
};
