// The NAT lab of the real-NAT tests: two clients behind two NATs (network namespaces,
// nftables masquerade) and the server on the "internet" side, one router between them:
//
//   ca 192.0.2.2 -- na (NAT) 198.51.100.2 --+
//                                           rt 203.0.113.1 -- srv 203.0.113.10
//   cb 192.0.2.18 -- nb (NAT) 198.51.100.18 -+
//
// Sockets are made inside a namespace by switching the creating thread there (InNs).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs cmd through the shell and returns its output, with stderr merged in so that error texts can
// be reported. rc receives the raw status from pclose, not the exit code (exit 1 arrives as 256),
// so compare it with zero only; it is -1 if the pipe could not be opened.
inline std::string Shell(const std::string& cmd, int* rc = nullptr) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        const int r = ::pclose(p);
        if (rc)
            *rc = r;
    } else if (rc) {
        *rc = -1;
    }
    return out;
}

// Runs f with the calling thread inside network namespace ns.
template <class F>
auto InNs(const std::string& ns, F f) {
    // The thread's own entry is opened, not the process's, because setns moves just the calling
    // thread. A socket stays in the namespace it was made in, and a thread started by f inherits
    // the namespace, so both go on working there after InNs returns.
    const int self = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // Moves the thread back and closes both descriptors on every way out, including an exception
    // from f or the throw below. It must therefore exist before the check; descriptors that failed
    // to open are negative and skipped.
    struct TBack {
        int Self, Target;
        ~TBack() {
            if (Self >= 0) {
                ::setns(Self, CLONE_NEWNET);
                ::close(Self);
            }
            if (Target >= 0)
                ::close(Target);
        }
    } back{self, target};
    if (self < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter namespace " + ns);
    return f();
}

// The namespaces, links and NAT rules of one test, removed with the object.
class TNatLab {
public:
    // Builds the whole network or stops at the first failing command. Failure doesn't throw: Ready
    // stays false and Why holds the reason, so a test can skip itself. The object still counts as
    // constructed then, so the destructor removes whatever was made.
    explicit TNatLab(bool symmetric) {
        // The process id keeps labs of parallel test processes apart: pid 123456 gives "vt23456-",
        // and the router becomes "vt23456-rt".
        Prefix = "vt" + std::to_string(::getpid() % 100000) + "-";
        for (const char* n : {"srv", "rt", "na", "nb", "ca", "cb"})
            Names.push_back(Prefix + n);
        // Removes leftovers with the same names, since adding an existing namespace fails. Names
        // must be filled by now, as Clean walks that list.
        Clean();
        for (const std::string& n : Names) {
            if (!Ok("ip netns add " + n)) {
                Why = "cannot make network namespaces (" + Last + ")";
                return;
            }
            // A new namespace starts with its loopback interface down.
            Ok("ip -n " + n + " link set lo up");
        }
        // With random, masquerade picks randomised source ports for the mappings; without it, the
        // NAT keeps the client's port where it can.
        const std::string random = symmetric ? " random" : "";
        const std::vector<std::string> steps = {
            // Links.
            Ip("rt", "link add r0 type veth peer name s0 netns " + N("srv")),
            Ip("rt", "link add ra type veth peer name wan0 netns " + N("na")),
            Ip("rt", "link add rb type veth peer name wan0 netns " + N("nb")),
            Ip("na", "link add ni type veth peer name c0 netns " + N("ca")),
            Ip("nb", "link add ni type veth peer name c0 netns " + N("cb")),
            // The internet side.
            Ip("srv", "addr add 203.0.113.10/24 dev s0"), Ip("srv", "link set dev s0 up"),
            Ip("srv", "route add default via 203.0.113.1"),
            Ip("rt", "addr add 203.0.113.1/24 dev r0"), Ip("rt", "link set dev r0 up"),
            Ip("rt", "addr add 198.51.100.1/28 dev ra"), Ip("rt", "link set dev ra up"),
            Ip("rt", "addr add 198.51.100.17/28 dev rb"), Ip("rt", "link set dev rb up"),
            // The two NATs.
            Ip("na", "addr add 198.51.100.2/28 dev wan0"), Ip("na", "link set dev wan0 up"),
            Ip("na", "addr add 192.0.2.1/28 dev ni"), Ip("na", "link set dev ni up"),
            Ip("na", "route add default via 198.51.100.1"),
            Ip("nb", "addr add 198.51.100.18/28 dev wan0"), Ip("nb", "link set dev wan0 up"),
            Ip("nb", "addr add 192.0.2.17/28 dev ni"), Ip("nb", "link set dev ni up"),
            Ip("nb", "route add default via 198.51.100.17"),
            // The clients.
            Ip("ca", "addr add 192.0.2.2/28 dev c0"), Ip("ca", "link set dev c0 up"),
            Ip("ca", "route add default via 192.0.2.1"),
            Ip("cb", "addr add 192.0.2.18/28 dev c0"), Ip("cb", "link set dev c0 up"),
            Ip("cb", "route add default via 192.0.2.17"),
            Exec("rt", "sysctl -qw net.ipv4.ip_forward=1"),
            Exec("na", "sysctl -qw net.ipv4.ip_forward=1"),
            Exec("nb", "sysctl -qw net.ipv4.ip_forward=1"),
            Nft("na", "add table ip nat"),
            Nft("na", "add chain ip nat post '{ type nat hook postrouting priority 100; }'"),
            Nft("na", "add rule ip nat post oifname wan0 masquerade" + random),
            Nft("nb", "add table ip nat"),
            Nft("nb", "add chain ip nat post '{ type nat hook postrouting priority 100; }'"),
            Nft("nb", "add rule ip nat post oifname wan0 masquerade" + random),
            // The router counts gate openers that reach it with TTL 1 from the NATs' public
            // addresses (they expire there) and the time-exceeded answers it sends.
            Nft("rt", "add table ip lab"),
            Nft("rt", "add counter ip lab gate"),
            Nft("rt", "add counter ip lab expired"),
            Nft("rt", "add chain ip lab pre '{ type filter hook prerouting priority -300; }'"),
            Nft("rt", "add rule ip lab pre ip saddr '{ 198.51.100.2, 198.51.100.18 }' ip ttl 1 "
                      "udp length 18 counter name gate"),
            Nft("rt", "add chain ip lab out '{ type filter hook output priority 0; }'"),
            Nft("rt", "add rule ip lab out icmp type time-exceeded counter name expired"),
        };
        for (const std::string& s : steps) {
            if (!Ok(s)) {
                Why = "cannot set up the namespaces: " + s + ": " + Last;
                return;
            }
        }
        Ready = true;
    }
    ~TNatLab() { Clean(); }

    // Full name of a namespace from its short one, for use with InNs as well.
    std::string N(const char* n) const { return Prefix + n; }
    // Reads the packet count of one of the router's named counters, "gate" or "expired". A listing
    // with "packets 3 bytes 114" gives 3; if nothing matches, as when the command fails, the
    // result is 0.
    uint64_t RouterCounter(const char* name) {
        const std::string out =
            Shell("ip netns exec " + N("rt") + " nft list counter ip lab " + name);
        std::smatch m;
        return std::regex_search(out, m, std::regex("packets ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }

    bool Ready = false;
    std::string Why;

private:
    std::string Ip(const char* ns, const std::string& args) const {
        return "ip -n " + N(ns) + " " + args;
    }
    std::string Exec(const char* ns, const std::string& cmd) const {
        return "ip netns exec " + N(ns) + " " + cmd;
    }
    // The arguments pass through the shell, so chain bodies and address sets need their single
    // quotes; a bare semicolon would end the command.
    std::string Nft(const char* ns, const std::string& args) const {
        return Exec(ns, "nft " + args);
    }
    // Keeps the output in Last, which the constructor puts into Why; each call overwrites it.
    bool Ok(const std::string& cmd) {
        int rc = 0;
        Last = Shell(cmd, &rc);
        return rc == 0;
    }
    // Results are ignored because a name may not exist yet. Deleting a namespace takes its links
    // and rules along once nothing holds it open, so sockets and threads inside should be gone
    // before the lab is destroyed; the tests declare the lab first for that order.
    void Clean() {
        for (const std::string& n : Names)
            Shell("ip netns del " + n);
    }
    std::string Prefix, Last;
    std::vector<std::string> Names;
};

}  // namespace
