/*
 * Keeps a global list of the machine's IPv4 interfaces and tests addresses against it. A rebuild
 * reads the raw list and filters it, and an address test starts with a rebuild.
 */
#include "app/utils/local_interfaces.h"

#include <algorithm>

std::vector<TnetIFs> NetInterfaces;

std::vector<TnetIFs> SelectLocalInterfaces(const std::vector<PlatformIPv4Interface>& Raw) {
    std::vector<TnetIFs> Kept;
    for (const auto& Entry : Raw) {
        if (Entry.Loopback || Entry.Address == "127.0.0.1") {
            continue;
        }
        // Interfaces that are down are kept too, with their state in the last field.
        Kept.push_back({Entry.Address, Entry.Netmask, Entry.Broadcast, Entry.Up});
    }
    return Kept;
}

void GetLocalInterfaces() {
    // Clearing first means a failed or throwing read leaves no stale entries.
    NetInterfaces.clear();
    try {
        std::vector<PlatformIPv4Interface> Raw;
        if (ListIPv4Interfaces(Raw)) {
            NetInterfaces = SelectLocalInterfaces(Raw);
        }
    } catch (...) {
        // No interface list: callers offer what is there.
    }
}

bool IsOwnAddress(std::string_view IP) {
    // IP may point into NetInterfaces, which the rebuild replaces.
    const std::string Wanted(IP);
    GetLocalInterfaces();
    return std::any_of(NetInterfaces.begin(), NetInterfaces.end(),
                       [&Wanted](const TnetIFs& Entry) { return Entry.Address == Wanted; });
}
