/*
 * Runs one IPv4 UDP socket with a receive thread that hands each datagram to a handler. Bind or
 * BindRange opens the socket, Start launches the thread, and Close stops it before the descriptor
 * goes. Handler, delivery mode and poster are shared between threads under Lock and can be
 * exchanged while receiving. Datagrams reach the handler directly on the receive thread or through
 * the poster, in a closure that first checks the shared Alive flag. The end of the code supplies
 * the list of local addresses, which can be replaced by an injected source.
 */
#include "media/udp_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/udp_raw.h"
#include "platform/net_interfaces.h"

TUdpEndpoint::TUdpEndpoint(size_t readBufferSize)
    : BufferSize(readBufferSize ? readBufferSize : 8192),
      Alive(std::make_shared<std::atomic<bool>>(true)) {}

TUdpEndpoint::~TUdpEndpoint() {
    Close();
}

bool TUdpEndpoint::Bind(const std::string& address, uint16_t port, std::string* error) {
    // An endpoint holds one socket at a time; Close must come before another Bind.
    if (Fd >= 0) {
        if (error)
            *error = "socket already bound";
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (address.empty() || address == "0.0.0.0") {
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The text is built before the descriptor is closed, because close may overwrite errno.
        if (error)
            *error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // BufferSize serves twice: as the kernel's receive buffer request here and as the longest
    // datagram ReceiveLoop can take, the rest being cut off.
    const int size = static_cast<int>(BufferSize);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    Fd = fd;
    return true;
}

bool TUdpEndpoint::BindRange(const std::string& address, uint16_t first, uint16_t last,
                             std::string* error) {
    if (first > last) {
        if (error)
            *error = "empty port range";
        return false;
    }
    std::string why;
    // The counter is wider than a port: with last 65535 it reaches 65536 and the loop ends, where
    // 16 bits would return to 0. why keeps the reason of the latest failure for the message.
    for (uint32_t p = first; p <= last; ++p) {  // one sweep, never wrapping
        if (Bind(address, static_cast<uint16_t>(p), &why))
            return true;
    }
    if (error)
        *error = "no free UDP port from " + std::to_string(first) + " to " +
                 std::to_string(last) + " (last: " + why + ")";
    return false;
}

uint16_t TUdpEndpoint::LocalPort() const {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    // Asking the socket gives the real number even after a Bind to port 0, where the system picks
    // one.
    if (Fd < 0 || ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &l) != 0)
        return 0;
    return ntohs(a.sin_port);
}

std::string TUdpEndpoint::LocalAddress() const {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    if (Fd < 0 || ::getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &l) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

bool TUdpEndpoint::SendTo(const std::string& address, uint16_t port, const uint8_t* data,
                          size_t len) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address must be in dotted form, as no name lookup takes place.
    if (Fd < 0 || port == 0 || inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        return false;
    return ::sendto(Fd, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(len);
}

bool TUdpEndpoint::SendWithTtl(const std::string& address, uint16_t port, const uint8_t* data,
                               size_t len, uint8_t ttl) {
    return SendRawUDP(Fd, address, port, data, len, ttl);
}

void TUdpEndpoint::Start(THandler handler, TDelivery delivery, TPoster poster) {
    {
        std::lock_guard<std::mutex> g(Lock);
        Handler = std::move(handler);
        Delivery = delivery;
        Poster = std::move(poster);
    }
    // The settings above are stored in either case. A second Start therefore exchanges the handler
    // but keeps the running thread, and without a socket no thread is started and Running stays
    // false.
    if (Fd < 0 || Running.exchange(true))
        return;
    Receiver = std::thread([this] { ReceiveLoop(); });
}

void TUdpEndpoint::SetHandler(THandler handler) {
    // Applies from the next datagram whose settings are read; a call in progress or already posted
    // keeps the handler it was given.
    std::lock_guard<std::mutex> g(Lock);
    Handler = std::move(handler);
}

void TUdpEndpoint::SetDelivery(TDelivery delivery, TPoster poster) {
    std::lock_guard<std::mutex> g(Lock);
    Delivery = delivery;
    Poster = std::move(poster);
}

void TUdpEndpoint::Close() {
    // The order matters: first posted closures are turned off, then the loop is told to stop,
    // woken and joined, and only then is the descriptor closed, so the thread does not poll a
    // number that the system has given to something else. Not to be called from a handler on the
    // receive thread, which cannot join itself. A repeated call finds nothing left to do.
    Alive->store(false);
    Running = false;
    if (Receiver.joinable()) {
        if (Fd >= 0)
            ::shutdown(Fd, SHUT_RDWR);  // wakes the receive thread's poll at once
        Receiver.join();
    }
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

void TUdpEndpoint::ReceiveLoop() {
    std::vector<uint8_t> buf(BufferSize);
    while (Running.load()) {
        pollfd p{Fd, POLLIN, 0};
        // The 50 ms limit bounds the wait for a change of Running should no wake-up arrive.
        const int r = ::poll(&p, 1, 50);
        if (!Running.load())
            break;
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        // poll may announce a datagram that the kernel then discards; MSG_DONTWAIT keeps the
        // thread from blocking in that case. An empty datagram gives n = 0 and is delivered with
        // length 0.
        const ssize_t n = ::recvfrom(Fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0)
            continue;  // ICMP errors of earlier sends and the like
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        const std::string addr = text;
        const uint16_t port = ntohs(from.sin_port);
        // Copied under the lock but called outside it, so a handler may call SetHandler or
        // SetDelivery without a deadlock.
        THandler h;
        TDelivery mode;
        TPoster poster;
        {
            std::lock_guard<std::mutex> g(Lock);
            h = Handler;
            mode = Delivery;
            poster = Poster;
        }
        if (!h)
            continue;
        if (mode == TDelivery::Posted && poster) {
            // The closure owns copies of all it needs, since buf is overwritten by the next
            // datagram. It holds Alive by shared pointer, so the flag can still be read after the
            // endpoint has been destroyed.
            poster([alive = Alive, h, data = std::vector<uint8_t>(buf.begin(), buf.begin() + n),
                    addr, port] {
                if (alive->load())
                    h(data.data(), data.size(), addr, port);
            });
        } else {
            // Also taken for posted delivery without a poster. The data pointer is valid only
            // during the call.
            h(buf.data(), static_cast<size_t>(n), addr, port);
        }
    }
}

namespace {

std::mutex InterfaceSourceLock;
TLocalInterfaceSource InterfaceSource;

}  // namespace

void SetSystemInterfaceSource(TLocalInterfaceSource source) {
    std::lock_guard<std::mutex> guard(InterfaceSourceLock);
    // An empty source brings back the system list. Sources already handed out are copies and do
    // not change.
    InterfaceSource = std::move(source);
}

TLocalInterfaceSource SystemInterfaces() {
    {
        std::lock_guard<std::mutex> guard(InterfaceSourceLock);
        if (InterfaceSource)
            return InterfaceSource;
    }
    // The interfaces are listed at each call of the returned function, so later changes show up. A
    // failed listing gives an empty list, the same as no usable interface.
    return [] {
        std::vector<PlatformIPv4Interface> list;
        std::vector<std::string> out;
        if (!ListIPv4Interfaces(list))
            return out;
        for (const PlatformIPv4Interface& i : list) {
            if (i.Up && !i.Loopback)
                out.push_back(i.Address);
        }
        return out;
    };
}
