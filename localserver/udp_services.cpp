/*
 * One thread polls three UDP sockets, introduces the two sessions of a path to each other and
 * works out a client's NAT class. Loop receives a datagram, OnDatagram checks its seal and passes
 * it to OnRegister or OnProbe, and these answer through Reply on the socket it came in on. Paths
 * and Nat have no lock: they belong to the loop thread, or to Feed while the service is stopped.
 * The callbacks run on that same thread.
 */
#include "localserver/udp_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/nat_prober.h"
#include "media/rendezvous.h"
#include "media/udp_msg.h"
#include "platform/clock.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t niNatClassWire = 1;

// Returns a descriptor the caller must close, or -1 with the reason in why.
int OpenUdp(const std::string& address, uint16_t port, std::string& why) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        why = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Makes the kernel report which local address each datagram was sent to; Loop keeps it so that
    // Reply can answer from there.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The message is built before the close, which could change errno.
        why = "UDP " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the socket itself, because a configured port of 0 lets the system choose one.
uint16_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) == 0 ? ntohs(a.sin_port) : 0;
}

// A 32-bit millisecond count wraps after about 49.7 days, so times are compared by unsigned
// subtraction only.
uint32_t NowMs() {
    return GetTickCount();
}

}  // namespace

uint8_t ClassifyNat(uint16_t mainPort, uint16_t altPort) {
    // The order of the ports does not matter. 40000 and 40003 differ by 3 and give class 2, a
    // difference of 50 gives 4 and one of 500 gives 5; 3 is never returned.
    const int delta = mainPort > altPort ? mainPort - altPort : altPort - mainPort;
    if (delta == 0)
        return 1;  // one mapping for every destination
    if (delta <= 10)
        return 2;  // a new mapping per destination, close to the last one
    if (delta <= 100)
        return 4;
    return 5;
}

TUdpServices::TUdpServices(TUdpServiceConfig config, TPeerOf peerOf, TDeliver deliver)
    : Config(std::move(config)), PeerOf(std::move(peerOf)), Deliver(std::move(deliver)) {}

TUdpServices::~TUdpServices() {
    Stop();
}

bool TUdpServices::Start(std::string* error) {
    if (Running)
        return true;
    const uint16_t wanted[3] = {Config.RendezvousPort, Config.AltPort, Config.ThirdPort};
    for (int i = 0; i < 3; ++i) {
        std::string why;
        Fds[i] = OpenUdp(Config.Address, wanted[i], why);
        if (Fds[i] < 0) {
            if (error)
                *error = "cannot open " + why;
            // Closes the sockets opened before the one that failed.
            Stop();
            return false;
        }
        Ports[i] = BoundPort(Fds[i]);
    }
    // Set before the thread starts, or Loop could see false and end at once.
    Running = true;
    Thread = std::thread([this] { Loop(); });
    return true;
}

// The thread is joined before the sockets are closed, so it never polls a closed or reused
// descriptor. Repeated calls do no harm, but a callback must not call this, as the loop thread
// cannot join itself.
void TUdpServices::Stop() {
    Running = false;
    if (Thread.joinable())
        Thread.join();
    for (int& fd : Fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TUdpServices::Drop(const std::string& why) {
    ++DroppedCount;
    (void)why;
}

void TUdpServices::Loop() {
    std::vector<uint8_t> buf(2048);
    while (Running) {
        pollfd p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = {Fds[i], POLLIN, 0};
        // The time-out of 100 ms is how often an idle loop looks at Running, and so bounds the
        // wait in Stop.
        if (::poll(p, 3, 100) <= 0)
            continue;
        for (int i = 0; i < 3; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            TUdpMsg<in_pktinfo> msg(buf.data(), buf.size());
            msg.RoomForControl();
            // A datagram that poll announced may be gone by now; MSG_DONTWAIT keeps the thread
            // from blocking on it.
            const ssize_t n = ::recvmsg(Fds[i], msg.Header(), MSG_DONTWAIT);
            if (n < 0)
                continue;
            if (msg.Header()->msg_flags & MSG_TRUNC) {
                Drop("datagram too long");
                continue;
            }
            TFrom from;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &msg.Peer.sin_addr, text, sizeof text);
            from.Address = text;
            from.Port = ntohs(msg.Peer.sin_port);
            if (const auto info = msg.Received(IP_PKTINFO))
                from.LocalAddress = info->ipi_addr.s_addr;
            OnDatagram(i, buf.data(), static_cast<size_t>(n), from);
        }
    }
}

// Sending on the socket that received keeps the source port the client expects. After Feed the
// descriptors are -1, so the send fails without effect.
void TUdpServices::Reply(int which, const TFrom& to, const std::vector<uint8_t>& d) {
    TUdpMsg<in_pktinfo> msg(d.data(), d.size());
    msg.Peer.sin_family = AF_INET;
    msg.Peer.sin_port = htons(to.Port);
    if (d.empty() || inet_pton(AF_INET, to.Address.c_str(), &msg.Peer.sin_addr) != 1)
        return;
    if (to.LocalAddress != 0) {
        // Leave from the address the client sent to: the one it takes for the server's.
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = to.LocalAddress;
        msg.Attach(IP_PKTINFO, info);
    }
    ::sendmsg(Fds[which], msg.Header(), MSG_NOSIGNAL);
}

// The id in a datagram is only a claim; it counts when the session's TCP address is the same text.
// Ports are left out, as UDP and TCP ports differ.
bool TUdpServices::FromSession(uint8_t sessionId, const TFrom& from) const {
    if (sessionId == 0 || !PeerOf)
        return false;
    const std::optional<std::string> peer = PeerOf(sessionId);
    return peer && *peer == from.Address;
}

void TUdpServices::Feed(int which, const uint8_t* d, size_t n, const std::string& address,
                        uint16_t port) {
    // Refused while running, since the loop thread uses the same maps without a lock.
    if (Running || which < 0 || which > 2) {
        return;
    }
    TFrom from;
    from.Address = address;
    from.Port = port;
    OnDatagram(which, d, n, from);
}

void TUdpServices::OnDatagram(int which, const uint8_t* d, size_t n, const TFrom& from) {
    if (n < 5 || !DatagramSealed(d, n)) {
        Drop("short or bad checksum");
        return;
    }
    // Only the first port serves both purposes; a registration on another port ends in OnProbe and
    // is dropped there.
    if (which == 0 && d[4] == rvRegister) {
        OnRegister(d, n, from);
        return;
    }
    OnProbe(which, d, n, from);
}

void TUdpServices::OnRegister(const uint8_t* d, size_t n, const TFrom& from) {
    const std::optional<TRvRegister> r = ParseRvRegister(d, n);
    if (!r || !FromSession(r->SessionId, from)) {
        Drop("registration not of a signed-in session");
        return;
    }
    const uint32_t now = NowMs();
    const uint16_t key = static_cast<uint16_t>(r->Id.Hi << 8 | r->Id.Lo);
    std::vector<TRegistrant>& list = Paths[key];
    // Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
    std::erase_if(list, [&](const TRegistrant& e) {
        return static_cast<int>(now - e.LastMs) > Config.PairLifetimeMs;
    });
    // Sweeps out empty paths but spares this one, because list refers to its entry.
    std::erase_if(Paths, [&](const auto& p) { return p.second.empty() && p.first != key; });
    TRegistrant* self = nullptr;
    for (TRegistrant& e : list) {
        if (e.SessionId == r->SessionId)
            self = &e;
    }
    if (!self) {
        if (list.size() >= 2) {
            Drop("path already paired");
            return;
        }
        // 0 tells the check that nobody else holds the path yet.
        const uint8_t first = list.empty() ? 0 : list[0].SessionId;
        if (PathCheck && !PathCheck(key, r->SessionId, first)) {
            Drop("path of a call the session is no party of");
            return;
        }
        list.push_back({r->SessionId, from, now});
        // Taken after the push, which may move the elements.
        self = &list.back();
    } else {
        // The newest address wins, as the public port may have changed since the last
        // registration.
        self->From = from;
        self->LastMs = now;
    }
    if (list.size() < 2) {
        Reply(0, from, BuildRvRegistered(r->Id));
        return;
    }
    // Both sides are told each time either registers while two are present, so PairCount also
    // grows with repeats.
    const TRegistrant& other = list[0].SessionId == r->SessionId ? list[1] : list[0];
    const std::vector<uint8_t> toSelf =
        BuildRvPeerAddress(r->Id, other.From.Address, other.From.Port, Config.Mode);
    const std::vector<uint8_t> toOther =
        BuildRvPeerAddress(r->Id, self->From.Address, self->From.Port, Config.Mode);
    Reply(0, self->From, toSelf);
    Reply(0, other.From, toOther);
    ++PairCount;
}

void TUdpServices::OnProbe(int which, const uint8_t* d, size_t n, const TFrom& from) {
    static constexpr uint8_t expected[3] = {npProbeMain, npProbeAlt, npProbePort};
    // The length is tested first, so bytes 4 and 5 can be read; each port accepts just its own
    // kind of probe.
    if (n != 8 || d[4] != expected[which] || !FromSession(d[5], from)) {
        Drop("probe not of a signed-in session");
        return;
    }
    const uint8_t sid = d[5];
    const uint32_t now = NowMs();
    TNatObservation& o = Nat[sid];
    // A new address, or more than 60 seconds since the first probe, starts a fresh observation, so
    // ports from different networks are not compared.
    if (o.Address != from.Address || static_cast<int>(now - o.FirstMs) > 60000) {
        o = TNatObservation{};
        o.Address = from.Address;
        o.FirstMs = now;
    }
    switch (d[4]) {
    case npProbeMain:
        o.MainPort = from.Port;
        // Names the port really bound, which differs from the configured one when that is 0.
        Reply(0, from, BuildNatReply(npMainReply, sid, Ports[2]));
        break;
    case npProbeAlt:
        o.AltPort = from.Port;
        Reply(1, from, BuildNatReply(npAltReply, sid));
        break;
    case npProbePort:
        Reply(2, from, BuildNatReply(npPortReply, sid));
        break;
    }
    // The two ports may arrive in either order. Told limits the report to one per observation; the
    // third port plays no part in the class.
    if (o.MainPort >= 0 && o.AltPort >= 0 && !o.Told && Config.Report == TNatReport::Observed) {
        o.Told = true;
        const uint8_t c =
            ClassifyNat(static_cast<uint16_t>(o.MainPort), static_cast<uint16_t>(o.AltPort));
        if (Config.Log)
            Config.Log("NAT class " + std::to_string(c) + " for session " + std::to_string(sid));
        if (Deliver)
            Deliver(sid, {mcNatInfo, niNatClassWire, c});
    }
}
