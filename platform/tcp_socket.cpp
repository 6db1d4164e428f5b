/*
 * TCP client sockets and a listener over non-blocking descriptors, with time limits kept by poll.
 * Connect, ReadExact, ReadSome and WriteAll turn their time-out into one deadline, try the system
 * call first and wait only when it cannot finish at once; a negative time-out means no limit. A
 * TTcpSocket owns the descriptor in Fd, where -1 means none; a move hands it over and Close resets
 * it. TTcpListener keeps to the same -1 rule and passes each accepted descriptor into the caller's
 * socket.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline (-1 = no deadline).
int MsLeft(bool limited, Clock::time_point deadline) {
    if (!limited) {
        return -1;
    }
    // The cast cuts off fractions, so with 0.6 ms left the result is 0 and the callers treat the
    // time as used up.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void MakeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Waits for events; returns >0 ready, 0 time-out, <0 error (EINTR retried).
int WaitFor(int fd, short events, int timeoutMs, short* revents = nullptr) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (revents) {
            *revents = p.revents;
        }
        return r;
    }
}

std::string AddressText(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = {0};
    if (ss.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    } else if (ss.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    }
    return buf;
}

uint16_t PortOf(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
    }
    if (ss.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
    }
    return 0;
}

bool LocalName(int fd, sockaddr_storage& ss) {
    socklen_t len = sizeof ss;
    return fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
}

bool PeerName(int fd, sockaddr_storage& ss) {
    socklen_t len = sizeof ss;
    return fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0;
}

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

// After a recv that found nothing: Ok to try again (interrupted, or readable before the
// deadline), else the result the read ends with.
TIoResult WaitAfterRecv(int fd, bool limited, Clock::time_point deadline) {
    // errno must still be the one recv left, so no other call may come between the recv and this
    // test.
    if (errno == EINTR) {
        return TIoResult::Ok;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return errno == ECONNRESET ? TIoResult::Closed : TIoResult::Error;
    }
    // Data that has already arrived is taken even after the deadline, since time is checked only
    // once recv has come up empty.
    const int left = MsLeft(limited, deadline);
    if (limited && left == 0) {
        return TIoResult::Timeout;
    }
    const int w = WaitFor(fd, POLLIN, left);
    if (w < 0) {
        return TIoResult::Error;
    }
    // Ok promises only that another recv is worth trying; poll also wakes for a hang-up or a
    // socket error, which that recv then reports.
    return w == 0 ? TIoResult::Timeout : TIoResult::Ok;
}

}  // namespace

const char* IoResultText(TIoResult r) {
    switch (r) {
        case TIoResult::Ok:
            return "ok";
        case TIoResult::Timeout:
            return "time-out";
        case TIoResult::Closed:
            return "closed by peer";
        case TIoResult::Error:
            return "socket error";
    }
    return "?";
}

TTcpSocket::TTcpSocket(int fd) : Fd(fd) {
    if (Fd >= 0) {
        MakeNonBlocking(Fd);
    }
}

TTcpSocket::~TTcpSocket() {
    Close();
}

TTcpSocket::TTcpSocket(TTcpSocket&& o) noexcept : Fd(o.Fd) {
    // Without this both destructors would close the same number, which by then may belong to
    // another file.
    o.Fd = -1;
}

TTcpSocket& TTcpSocket::operator=(TTcpSocket&& o) noexcept {
    if (this != &o) {
        Close();
        Fd = o.Fd;
        o.Fd = -1;
    }
    return *this;
}

TIoResult TTcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs,
                              const std::atomic<bool>* cancel, std::string* error) {
    Close();
    const bool limited = timeoutMs >= 0;
    // The deadline starts before the name lookup and is shared by all addresses: with 5000 ms, a
    // lookup of 1000 and a first address failing after 3000 leave 1000 for the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int g = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (g != 0 || !list) {
        SetError(error, std::string("cannot resolve ") + host + ": " + gai_strerror(g));
        return TIoResult::Error;
    }
    TIoResult result = TIoResult::Error;
    std::string lastError = "no address";
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        MakeNonBlocking(fd);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // EINPROGRESS means the connection is still being set up, and the loop below waits for it;
        // a zero result skips that loop.
        if (r != 0 && errno != EINPROGRESS) {
            lastError = std::strerror(errno);
            ::close(fd);
            continue;
        }
        bool done = r == 0;
        bool timedOut = false;
        while (!done) {
            if (cancel && cancel->load()) {
                lastError = "cancelled";
                break;
            }
            int left = MsLeft(limited, deadline);
            if (limited && left == 0) {
                timedOut = true;
                break;
            }
            // Waits go in slices of at most 100 ms so that cancel is noticed soon: with 250 ms
            // left they are about 100, 100 and 50.
            int slice = (left < 0 || left > 100) ? 100 : left;
            int w = WaitFor(fd, POLLOUT, slice);
            if (w < 0) {
                lastError = std::strerror(errno);
                break;
            }
            if (w == 0) {
                continue;
            }
            // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
            int soErr = 0;
            socklen_t sl = sizeof soErr;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &sl) != 0) {
                soErr = errno;
            }
            if (soErr != 0) {
                lastError = std::strerror(soErr);
                break;
            }
            done = true;
        }
        if (done) {
            Fd = fd;
            result = TIoResult::Ok;
            break;
        }
        ::close(fd);
        // Time-out and cancel end the whole call, while other failures move on to the next
        // address. A cancel seen in the wait loop ends as Error with the text "cancelled".
        if (timedOut) {
            lastError = "connection timed out";
            result = TIoResult::Timeout;
            break;
        }
        if (cancel && cancel->load()) {
            break;
        }
    }
    freeaddrinfo(list);
    if (result != TIoResult::Ok) {
        SetError(error, lastError);
    }
    return result;
}

// Loops until n bytes are in, so data split over several segments comes back whole. got follows
// each piece, so after a time-out or close the caller knows how much of buf is filled: 6 of 10
// bytes and then silence give Timeout with got at 6. With n zero and an open socket it returns Ok
// without reading.
TIoResult TTcpSocket::ReadExact(void* buf, size_t n, int timeoutMs, size_t* got) {
    size_t have = 0;
    if (got) {
        *got = 0;
    }
    if (Fd < 0) {
        return TIoResult::Error;
    }
    const bool limited = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    auto* p = static_cast<uint8_t*>(buf);
    while (have < n) {
        ssize_t r = ::recv(Fd, p + have, n - have, MSG_DONTWAIT);
        if (r > 0) {
            have += static_cast<size_t>(r);
            if (got) {
                *got = have;
            }
            continue;
        }
        if (r == 0) {
            return TIoResult::Closed;
        }
        const TIoResult wait = WaitAfterRecv(Fd, limited, deadline);
        if (wait != TIoResult::Ok) {
            return wait;
        }
    }
    return TIoResult::Ok;
}

// Returns after the first recv that brings data, even one byte; got stays 0 in all other cases.
TIoResult TTcpSocket::ReadSome(void* buf, size_t max, size_t& got, int timeoutMs) {
    got = 0;
    if (Fd < 0) {
        return TIoResult::Error;
    }
    // A recv of zero bytes can return 0, which the loop would take for a closed connection.
    if (max == 0) {
        return TIoResult::Ok;
    }
    const bool limited = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        ssize_t r = ::recv(Fd, buf, max, MSG_DONTWAIT);
        if (r > 0) {
            got = static_cast<size_t>(r);
            return TIoResult::Ok;
        }
        if (r == 0) {
            return TIoResult::Closed;
        }
        const TIoResult wait = WaitAfterRecv(Fd, limited, deadline);
        if (wait != TIoResult::Ok) {
            return wait;
        }
    }
}

// False does not mean that nothing was sent: part of the data may already be on its way.
bool TTcpSocket::WriteAll(const void* buf, size_t n, int timeoutMs) {
    if (Fd < 0) {
        return false;
    }
    const bool limited = timeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    const auto* p = static_cast<const uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process. The kernel may take only part of the data,
        // hence p + done.
        ssize_t r = ::send(Fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        int left = MsLeft(limited, deadline);
        if (limited && left == 0) {
            return false;
        }
        short rev = 0;
        int w = WaitFor(Fd, POLLOUT, left, &rev);
        if (w <= 0 || (rev & (POLLERR | POLLNVAL))) {
            return false;
        }
    }
    return true;
}

void TTcpSocket::SetNoDelay(bool on) {
    int v = on ? 1 : 0;
    if (Fd >= 0) {
        setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    }
}

void TTcpSocket::SetBufferSizes(int sendBytes, int recvBytes) {
    if (Fd < 0) {
        return;
    }
    setsockopt(Fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
    setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &recvBytes, sizeof recvBytes);
}

void TTcpSocket::ShutdownWrite() {
    if (Fd >= 0) {
        ::shutdown(Fd, SHUT_WR);
    }
}

// Ends both directions but keeps Fd, so a thread waiting on the socket wakes up while the number
// stays reserved until Close.
void TTcpSocket::Shutdown() {
    if (Fd >= 0) {
        ::shutdown(Fd, SHUT_RDWR);
    }
}

void TTcpSocket::Close() {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

std::string TTcpSocket::LocalAddress() const {
    sockaddr_storage ss{};
    return LocalName(Fd, ss) ? AddressText(ss) : std::string();
}

uint16_t TTcpSocket::LocalPort() const {
    sockaddr_storage ss{};
    return LocalName(Fd, ss) ? PortOf(ss) : 0;
}

std::string TTcpSocket::PeerAddress() const {
    sockaddr_storage ss{};
    return PeerName(Fd, ss) ? AddressText(ss) : std::string();
}

uint16_t TTcpSocket::PeerPort() const {
    sockaddr_storage ss{};
    return PeerName(Fd, ss) ? PortOf(ss) : 0;
}

TTcpListener::~TTcpListener() {
    Close();
}

// Binds to a numeric IPv4 or IPv6 address without any name lookup. Fd is set only when socket,
// bind and listen have worked, so after a failure the listener is closed, even if it was listening
// before.
bool TTcpListener::Listen(const std::string& address, uint16_t port, int backlog,
                          std::string* error) {
    Close();
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
    } else {
        SetError(error, "not a numeric address: " + address);
        return false;
    }
    int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetError(error, std::strerror(errno));
        return false;
    }
    int one = 1;
    // Lets a restarted program bind while old connections on the same port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, backlog) != 0) {
        // The text is built before the close, which may change errno.
        SetError(error, address + ":" + std::to_string(port) + ": " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    MakeNonBlocking(fd);
    Fd = fd;
    return true;
}

// Asks the system, so after Listen with port 0 this gives the port it picked.
uint16_t TTcpListener::Port() const {
    sockaddr_storage ss{};
    return LocalName(Fd, ss) ? PortOf(ss) : 0;
}

std::string TTcpListener::Address() const {
    sockaddr_storage ss{};
    return LocalName(Fd, ss) ? AddressText(ss) : std::string();
}

TIoResult TTcpListener::Accept(TTcpSocket& out, int timeoutMs) {
    if (Fd < 0) {
        return TIoResult::Error;
    }
    int w = WaitFor(Fd, POLLIN, timeoutMs);
    if (w < 0) {
        return TIoResult::Error;
    }
    if (w == 0) {
        return TIoResult::Timeout;
    }
    int fd = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // The client can vanish, or another accept can take it, between poll and accept4. That
        // counts as Timeout, so a caller can simply try again, and it may come before timeoutMs is
        // over.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
            return TIoResult::Timeout;
        }
        return TIoResult::Error;
    }
    // The assignment closes whatever connection out held before.
    out = TTcpSocket(fd);
    return TIoResult::Ok;
}

void TTcpListener::Close() {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}
