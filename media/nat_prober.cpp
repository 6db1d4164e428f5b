/*
 * Finds out whether UDP gets through to the server, and whether the server's probes of the local
 * port are answered. Execute runs on its own thread: it binds a local port, sends two kinds of
 * probe until replies come or time runs out, then sends a third kind to the port the main reply
 * named. UDPRead turns incoming replies into the GotMain, GotAlt and GotPort flags, which Execute
 * polls between sleeps. Each way out of Execute passes through Finish, which closes the socket
 * before it reports.
 */
#include "media/nat_prober.h"

#include "media/udp_endpoint.h"
#include "platform/clock.h"

// The type is at offset 4, the session id at 5 and the port at 6 and 7, high byte first: 5000 is
// sent as 0x13, 0x88. Sealing comes last, once the contents are complete.
TDatagram BuildNatProbe(uint8_t type, uint8_t ownSessionId, uint16_t localPort) {
    TDatagram d{0, 0, 0, 0, type, ownSessionId, static_cast<uint8_t>(localPort >> 8),
                static_cast<uint8_t>(localPort)};
    SealDatagram(d);
    return d;
}

TDatagram BuildNatReply(uint8_t type, uint8_t sessionId, uint16_t port) {
    TDatagram d{0, 0, 0, 0, type, sessionId};
    // Only the main reply carries a port, which makes it 8 bytes long, the exact length UDPRead
    // asks for.
    if (type == npMainReply) {
        d.push_back(static_cast<uint8_t>(port >> 8));
        d.push_back(static_cast<uint8_t>(port));
    }
    SealDatagram(d);
    return d;
}

namespace {

class TUdpProbeSocket final : public INatProbeSocket {
public:
    bool Bind(uint16_t localPort) override { return Endpoint.Bind("", localPort); }
    uint16_t LocalPort() const override { return Endpoint.LocalPort(); }
    void Listen(std::function<void(const uint8_t*, size_t)> onRead) override {
        Endpoint.Start([onRead](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            onRead(d, n);
        });
    }
    void SendTo(const std::string& host, uint16_t port, const TDatagram& d) override {
        Endpoint.SendTo(host, port, d);
    }
    void Close() override { Endpoint.Close(); }

private:
    TUdpEndpoint Endpoint{8192};
};

class TSystemProbeClock final : public IProbeClock {
public:
    // The leading colons pick the global function; without them the method would call itself.
    void SleepMs(int ms) override { ::SleepMs(ms); }
};

}  // namespace

std::unique_ptr<INatProbeSocket> MakeUdpProbeSocket() {
    return std::make_unique<TUdpProbeSocket>();
}

IProbeClock& SystemProbeClock() {
    static TSystemProbeClock clock;
    return clock;
}

TNATprober::TNATprober(std::string serverHost, uint8_t ownSessionId,
                       std::unique_ptr<INatProbeSocket> s, IProbeClock& clock,
                       TNatProberHooks hooks)
    : ServerHost(std::move(serverHost)),
      OwnId(ownSessionId),
      Socket(std::move(s)),
      Clock(clock),
      Hooks(std::move(hooks)) {}

// The thread is joined before the socket is closed and the members go, because Execute uses them
// up to its last line.
TNATprober::~TNATprober() {
    Terminate();
    WaitFor();
    if (Socket)
        Socket->Close();
}

void TNATprober::Resume() {
    // A finished thread stays joinable until WaitFor joins it, so another run needs that call
    // first.
    if (!Thread.joinable())
        Thread = std::thread([this] { Execute(); });
}

void TNATprober::Terminate() {
    Stop = true;
}

void TNATprober::WaitFor() {
    // A hook runs on the prober's own thread, and a thread that joined itself could not finish.
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id())
        Thread.join();
}

// Done runs after the socket is closed and the flags are set, so the hook finds the local port
// released and the result in place.
void TNATprober::Finish(bool blocked) {
    if (Socket)
        Socket->Close();
    // A prober stopped by a disconnect reports no failure.
    if (blocked)
        Blocked = true;
    ProbeDone = true;
    if (Hooks.Done)
        Hooks.Done(blocked);
}

void TNATprober::Execute() {
    ProbeDone = false;
    Blocked = false;
    GotMain = GotAlt = GotPort = false;
    Reported = 0;

    bool bound = false;
    // The counter is wider than a port, so it would not wrap even if the range ended at 65535.
    for (uint32_t p = NatProbeFirstLocalPort; p <= NatProbeLastLocalPort && !bound; ++p)
        bound = Socket && Socket->Bind(static_cast<uint16_t>(p));
    if (!bound) {
        // With no local port nothing was sent, so this is not reported as blocked UDP.
        Finish(false);
        return;
    }
    BoundPort = Socket->LocalPort();
    Socket->Listen([this](const uint8_t* d, size_t n) { UDPRead(d, n); });

    const TDatagram main = BuildNatProbe(npProbeMain, OwnId, BoundPort);
    const TDatagram alt = BuildNatProbe(npProbeAlt, OwnId, BoundPort);
    for (int step = 0;;) {
        if (Stop)
            break;
        // Both probes go out at steps 0, 20 and so on to 100: six rounds, about two seconds apart,
        // with a last wait of two seconds.
        if (step % 20 == 0 && step <= 100) {
            Socket->SendTo(ServerHost, NatProbePort, alt);
            Clock.SleepMs(1);
            Socket->SendTo(ServerHost, DefaultServerPort, main);
        }
        Clock.SleepMs(100);
        ++step;
        // Both replies end the wait at once. With the main reply alone it lasts until step 119,
        // about 12 seconds, to give the other its chance; the missing one does not count as
        // failure below.
        if ((GotMain && GotAlt) || step >= 120 || (step >= 119 && GotMain))
            break;
    }
    if (Stop || !GotMain) {
        const bool failed = !Stop;
        Finish(failed);
        if (failed && Hooks.ShowUdpBlocked)
            Hooks.ShowUdpBlocked();
        return;
    }

    const TDatagram port = BuildNatProbe(npProbePort, OwnId, BoundPort);
    for (int step = 0;;) {
        if (Stop || GotPort)
            break;
        // Sent at steps 0, 5 and so on to 75, 16 times in about 8 seconds, to the port taken from
        // the main reply.
        if (step % 5 == 0)
            Socket->SendTo(ServerHost, Reported, port);
        Clock.SleepMs(100);
        ++step;
        if (GotPort || step >= 80)
            break;
    }
    // A stop is not a failure, so a terminated prober raises no message.
    const bool failed = !Stop && !GotPort;
    Finish(failed);
    if (failed && Hooks.ShowPortsBlocked)
        Hooks.ShowPortsBlocked();
}

void TNATprober::UDPRead(const uint8_t* data, size_t len) {
    // The type is read from offset 4, so five bytes are the least that can be looked at; the cases
    // test for more before reading further.
    if (!data || len < 5 || !DatagramSealed(data, len))
        return;
    switch (data[4]) {
    case npMainReply:
        if (!GotMain && len == 8 && data[5] == OwnId) {
            // Stored before GotMain is set, because Execute reads Reported as soon as it sees that
            // flag. Later main replies are ignored, so the port cannot change during the second
            // stage.
            Reported = static_cast<uint16_t>(data[6] << 8 | data[7]);
            GotMain = true;
        }
        break;
    case npAltReply:
        if (!GotAlt && len >= 6 && data[5] == OwnId)
            GotAlt = true;
        break;
    case npPortReply:
        GotPort = true;
        break;
    default:
        break;
    }
}
