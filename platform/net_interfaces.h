// The local IPv4 interface list of the system (getifaddrs).
#pragma once

#include <string>
#include <vector>

// One IPv4 address of a local interface, as the system reports it.
struct PlatformIPv4Interface {
    std::string Name;       // interface name, e.g. "eth0"
    std::string Address;    // dotted-decimal
    std::string Netmask;    // dotted-decimal, "0.0.0.0" when the system gives none
    std::string Broadcast;  // dotted-decimal, "0.0.0.0" when the interface has none
    bool Up = false;        // IFF_UP
    bool Loopback = false;  // IFF_LOOPBACK
};

// Appends every IPv4 address of every interface, in the system's order. Returns false when the
// list cannot be read (Out is then left as it was).
bool ListIPv4Interfaces(std::vector<PlatformIPv4Interface>& Out);
