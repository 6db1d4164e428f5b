#include "localserver/http_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
using Clock = std::chrono::steady_clock;
}

// ---------------------------------------------------------------- store

TRelayStore::TEntry* TRelayStore::Find(const TRelayToken& t, bool create) {
    auto it = Entries.find(t);
    if (it != Entries.end())
        return &it->second;
    if (!create)
        return nullptr;
    Expire();
    if (Entries.size() >= MaxTransfers)
        return nullptr;
    auto& e = Entries[t];
    e.Touched = Clock::now();
    return &e;
}

void TRelayStore::Expire() {
    const auto now = Clock::now();
    for (auto it = Entries.begin(); it != Entries.end();) {
        if (now - it->second.Touched > IdleExpiry)
            it = Entries.erase(it);
        else
            ++it;
    }
}

std::vector<uint8_t> TRelayStore::Handle(const uint8_t* body, size_t len,
                                         std::chrono::milliseconds longPoll) {
    auto req = ParseRelayRequest(body, len);
    if (!req)
        return {};
    std::unique_lock<std::mutex> g(Lock);
    const auto until = Clock::now() + longPoll;
    switch (req->Command) {
        case hrSenderPoll: {
            auto* e = Find(req->Token, true);
            if (!e)
                return {hrWait};
            Changed.wait_until(g, until, [&] {
                e = Find(req->Token, false);
                return Quit || !e || e->Queue.size() < RelayQueueChunks;
            });
            if (!e)
                return {hrWait};
            e->Touched = Clock::now();
            return {e->Queue.size() < RelayQueueChunks ? hrReady : hrWait};
        }
        case hrPut: {
            auto* e = Find(req->Token, true);
            if (!e)
                return {};
            Changed.wait_until(g, until, [&] {
                e = Find(req->Token, false);
                return Quit || !e || e->Queue.size() < RelayQueueChunks;
            });
            if (!e || e->Queue.size() >= RelayQueueChunks)
                return {};  // not stored: the sender must not go on
            e->Queue.push_back({req->Flag, std::move(req->Data)});
            e->Touched = Clock::now();
            Changed.notify_all();
            // Stored; the answer waits (long poll) until the sender may post again.
            Changed.wait_until(g, until, [&] {
                e = Find(req->Token, false);
                return Quit || !e || e->Queue.size() < RelayQueueChunks;
            });
            return {!e || e->Queue.size() < RelayQueueChunks ? hrReady : hrWait};
        }
        case hrGet: {
            auto* e = Find(req->Token, true);
            if (!e)
                return {hrNoData};
            Changed.wait_until(g, until, [&] {
                e = Find(req->Token, false);
                return Quit || !e || !e->Queue.empty();
            });
            if (!e || e->Queue.empty())
                return {hrNoData};
            TChunk c = std::move(e->Queue.front());
            e->Queue.pop_front();
            e->Touched = Clock::now();
            Changed.notify_all();
            std::vector<uint8_t> out;
            out.reserve(2 + c.Data.size());
            out.push_back(hrData);
            out.push_back(c.Flag);
            out.insert(out.end(), c.Data.begin(), c.Data.end());
            return out;
        }
        case hrClose:
            Entries.erase(req->Token);
            Changed.notify_all();
            return {hrReady};
        default:
            return {};
    }
}

void TRelayStore::WakeAll() {
    std::lock_guard<std::mutex> g(Lock);
    Quit = true;
    Changed.notify_all();
}

size_t TRelayStore::Transfers() const {
    std::lock_guard<std::mutex> g(Lock);
    return Entries.size();
}

size_t TRelayStore::StoredBytes() const {
    std::lock_guard<std::mutex> g(Lock);
    size_t n = 0;
    for (const auto& [t, e] : Entries)
        for (const auto& c : e.Queue)
            n += c.Data.size();
    return n;
}

// ---------------------------------------------------------------- HTTP server

THttpRelayServer::~THttpRelayServer() {
    Stop();
}

bool THttpRelayServer::Start(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        if (error)
            *error = std::string("relay: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    BoundPort = ntohs(a.sin_port);
    Address = address;
    ListenFd = fd;
    Running = true;
    Acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

std::string THttpRelayServer::RelayUrl() const {
    return "http://" + Address + ":" + std::to_string(BoundPort) + "/relay";
}

void THttpRelayServer::Stop() {
    if (!Running.exchange(false))
        return;
    Store.WakeAll();
    ::shutdown(ListenFd, SHUT_RDWR);
    if (Acceptor.joinable())
        Acceptor.join();
    ::close(ListenFd);
    ListenFd = -1;
    std::unique_lock<std::mutex> g(ConnLock);
    ConnDone.wait(g, [&] { return Connections == 0; });
}

void THttpRelayServer::AcceptLoop() {
    while (Running) {
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const int c =
            ::accept4(ListenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        const uint32_t from = peer.sin_addr.s_addr;
        std::lock_guard<std::mutex> g(ConnLock);
        if (Connections >= MaxConnections || PerAddress[from] >= MaxPerAddress) {
            if (PerAddress[from] == 0)
                PerAddress.erase(from);
            ::close(c);
            continue;
        }
        ++Connections;
        ++PerAddress[from];
        std::thread([this, c, from] {
            Serve(c);
            ::close(c);
            std::lock_guard<std::mutex> g2(ConnLock);
            --Connections;
            if (--PerAddress[from] == 0)
                PerAddress.erase(from);
            ConnDone.notify_all();
        }).detach();
    }
}

namespace {

// Reads until the buffer holds `need` bytes; false on close, error, stop or 30 s of silence.
bool Fill(int fd, std::string& buf, size_t need, const std::atomic<bool>& running) {
    int idle = 0;
    while (buf.size() < need) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (!running)
            return false;
        if (r == 0) {
            if (++idle > 150)
                return false;
            continue;
        }
        char tmp[65536];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        idle = 0;
        buf.append(tmp, size_t(n));
    }
    return true;
}

// Reads until the buffer holds a whole header; false on close, error, stop, a header over
// 8 KiB or the deadline.
bool ReadHead(int fd, std::string& buf, size_t& headEnd, Clock::time_point deadline,
              const std::atomic<bool>& running) {
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (buf.size() > 8192 || left.count() <= 0 || !running)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<int64_t>(left.count(), 200))) <= 0)
            continue;
        char tmp[8192];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf.append(tmp, size_t(n));
    }
    return true;
}

bool SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += size_t(n);
    }
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

void THttpRelayServer::Serve(int fd) {
    std::string buf;
    while (Running) {
        size_t headEnd = 0;
        if (!ReadHead(fd, buf, headEnd, Clock::now() + HeaderDeadline, Running))
            return;
        const std::string head = buf.substr(0, headEnd);
        buf.erase(0, headEnd + 4);
        long length = -1;
        bool close = false;
        bool expectContinue = false;
        size_t pos = head.find("\r\n");
        const std::string requestLine = head.substr(0, pos);
        while (pos != std::string::npos && pos < head.size()) {
            const size_t next = head.find("\r\n", pos + 2);
            const std::string line = Lower(head.substr(pos + 2, next == std::string::npos
                                                                  ? std::string::npos
                                                                  : next - pos - 2));
            if (line.rfind("content-length:", 0) == 0) {
                char* end = nullptr;
                length = std::strtol(line.c_str() + 15, &end, 10);
            } else if (line.rfind("connection:", 0) == 0 &&
                       line.find("close") != std::string::npos) {
                close = true;
            } else if (line.rfind("transfer-encoding:", 0) == 0) {
                length = -2;  // the relay's clients send plain bodies
            } else if (line.rfind("expect:", 0) == 0 &&
                       line.find("100-continue") != std::string::npos) {
                expectContinue = true;
            }
            pos = next;
        }
        std::string status = "200 OK";
        std::vector<uint8_t> reply;
        if (requestLine.rfind("POST ", 0) != 0 || length < 0 || size_t(length) > MaxBody) {
            status = "400 Bad Request";
            close = true;
        } else {
            if (expectContinue && buf.empty() && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                return;
            if (!Fill(fd, buf, size_t(length), Running))
                return;
            const std::string body = buf.substr(0, size_t(length));
            buf.erase(0, size_t(length));
            reply = Store.Handle(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                 LongPoll);
        }
        std::string out = "HTTP/1.1 " + status +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(reply.size()) + "\r\n" +
                          (close ? "Connection: close\r\n" : "") + "\r\n";
        out.append(reinterpret_cast<const char*>(reply.data()), reply.size());
        if (!SendAll(fd, out) || close)
            return;
    }
}
