// The local IPv4 interfaces offered to peers as candidate endpoints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/net_interfaces.h"

struct TnetIFs {
    std::string Address;    // dotted-decimal
    std::string Netmask;    // dotted-decimal
    std::string Broadcast;  // dotted-decimal
    bool IsUp = false;
};

// Rebuilt by every GetLocalInterfaces; read and rebuilt by the main thread only.
extern std::vector<TnetIFs> NetInterfaces;

// Empties NetInterfaces and fills it with every IPv4 interface but the loopback ones and
// 127.0.0.1, in the system's order; stays empty when the list cannot be read.
void GetLocalInterfaces();

// Calls GetLocalInterfaces and tells whether IP is the address of one of the entries.
bool IsOwnAddress(std::string_view IP);

// The entries that GetLocalInterfaces keeps of a raw system list.
std::vector<TnetIFs> SelectLocalInterfaces(const std::vector<PlatformIPv4Interface>& Raw);
