// The local server's UDP services on the lab's "internet" side, for the clients behind the
// two NATs: any free ports, gate openers of rising TTL before punching (as the NATs need).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "localserver/udp_services.h"
#include "tests/nat/nat_lab.h"

namespace {

// Made but not started: the test starts it inside the lab's "srv" namespace.
inline std::unique_ptr<TUdpServices> MakeLabRendezvous() {
    TUdpServiceConfig sc;
    sc.Address = "203.0.113.10";
    sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
    sc.Mode = 3;  // gate openers of rising TTL before punching, as the NATs need
    return std::make_unique<TUdpServices>(
        sc,
        [](uint8_t id) {
            // The sessions' TCP peers: the NATs' public addresses.
            if (id == 1)
                return std::optional<std::string>("198.51.100.2");
            if (id == 2)
                return std::optional<std::string>("198.51.100.18");
            return std::optional<std::string>();
        },
        TUdpServices::TDeliver{});
}

}  // namespace
