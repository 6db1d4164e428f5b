/*
 * Turns the IPv4 entries of getifaddrs into records of dotted text and flags, gathered in a local
 * vector and appended to the caller's list only after the system's list is freed.
 */
#include "platform/net_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

std::string DottedText(const sockaddr* Addr) {
    if (Addr == nullptr || Addr->sa_family != AF_INET) {
        return "0.0.0.0";
    }
    const auto* In = reinterpret_cast<const sockaddr_in*>(Addr);
    char Text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &In->sin_addr, Text, sizeof Text) == nullptr) {
        return "0.0.0.0";
    }
    return Text;
}

}  // namespace

bool ListIPv4Interfaces(std::vector<PlatformIPv4Interface>& Out) {
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0) {
        return false;
    }
    std::vector<PlatformIPv4Interface> Found;
    for (const ifaddrs* It = List; It != nullptr; It = It->ifa_next) {
        if (It->ifa_addr == nullptr || It->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        PlatformIPv4Interface Entry;
        Entry.Name = It->ifa_name != nullptr ? It->ifa_name : "";
        Entry.Address = DottedText(It->ifa_addr);
        Entry.Netmask = DottedText(It->ifa_netmask);
        // ifa_broadaddr shares its storage with the peer address of a point-to-point link, so the
        // flag decides whether it is a broadcast address.
        Entry.Broadcast =
            (It->ifa_flags & IFF_BROADCAST) != 0 ? DottedText(It->ifa_broadaddr) : "0.0.0.0";
        Entry.Up = (It->ifa_flags & IFF_UP) != 0;
        Entry.Loopback = (It->ifa_flags & IFF_LOOPBACK) != 0;
        Found.push_back(std::move(Entry));
    }
    freeifaddrs(List);
    Out.insert(Out.end(), Found.begin(), Found.end());
    return true;
}
