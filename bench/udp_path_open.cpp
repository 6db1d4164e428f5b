// Opening a direct path on loopback: from the first registration at the rendezvous service to
// both sides holding an answered hello, beside one plain UDP round trip.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "localserver/udp_services.h"
#include "media/udp_endpoint.h"
#include "media/udp_path.h"
#include "platform/clock.h"
#include "run_beside.h"

namespace {

const std::string Host = "127.0.0.79";

// Waits up to one second for a datagram. A timeout, an error and an empty datagram all give false.
bool Await(TUdpEndpoint& e, uint8_t* buf, size_t size) {
    pollfd p{e.Handle(), POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1 && ::recv(e.Handle(), buf, size, 0) > 0;
}

void PathOpen(benchmark::State& state) {
    TUdpServiceConfig c;
    c.Address = Host;
    // Zero leaves the choice of ports to the system; the openers get the real one from
    // RendezvousPort() after Start.
    c.RendezvousPort = c.AltPort = c.ThirdPort = 0;
    c.Mode = 0;  // punching at once: no NAT to open on loopback
    // Sessions 1 and 2, both signed in from the loopback address.
    TUdpServices server(
        c, [](uint8_t id) { return id <= 2 ? std::optional<std::string>("127.0.0.1") : std::nullopt; },
        {});
    if (!server.Start()) {
        state.SkipWithError("cannot open the rendezvous ports");
        return;
    }
    TUdpEndpoint ping, echo;
    if (!ping.Bind("127.0.0.1", 0) || !echo.Bind("127.0.0.1", 0)) {
        state.SkipWithError("cannot open the reference sockets");
        return;
    }
    // Kept outside the lambda so that successive openings use different path ids.
    uint16_t pathNumber = 0;
    auto open = [&] {
        TUdpEndpoint sa, sb;
        sa.Bind("127.0.0.1", 0);
        sb.Bind("127.0.0.1", 0);
        TUdpPathConfig base;
        ++pathNumber;
        // High byte first: path 258 becomes {1, 2}. The 16-bit counter wraps to 0 after 65,535.
        base.Id = {static_cast<uint8_t>(pathNumber >> 8), static_cast<uint8_t>(pathNumber)};
        base.Server = {Host, server.RendezvousPort()};
        TUdpPathConfig ca = base, cb = base;
        // The two sides take ids 1 and 2, which the server's lookup above maps to the loopback
        // address.
        ca.OwnSessionId = 1;
        cb.OwnSessionId = 2;
        TUdpPathOpener a(ca, sa), b(cb, sb);
        a.StartReceiving();
        b.StartReceiving();
        // Both sides are ticked until both are open, even if one gets there first, since the other
        // may still need its answers. A failure on either side ends the wait.
        while (a.State() != TPathState::Open || b.State() != TPathState::Open) {
            if (a.State() == TPathState::Failed || b.State() == TPathState::Failed)
                break;
            a.Tick(GetTickCount());
            b.Tick(GetTickCount());
            // Yielding rather than sleeping keeps a timer's granularity out of the measured
            // opening time.
            std::this_thread::yield();
        }
        sa.Close();
        sb.Close();
    };
    auto roundTrip = [&] {
        uint8_t buf[16] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Eight bytes go to echo and come back on the same thread; a lost datagram costs at most a
        // second in Await.
        ping.SendTo("127.0.0.1", echo.LocalPort(), buf, 8);
        Await(echo, buf, sizeof buf);
        echo.SendTo("127.0.0.1", ping.LocalPort(), buf, 8);
        Await(ping, buf, sizeof buf);
    };
    RunBeside(state, open, roundTrip, "vs_round_trip");
}

}  // namespace

BENCHMARK(PathOpen)->UseManualTime()->Unit(benchmark::kMicrosecond);
