/*
 * Moves chunks from one HTTP connection to another: a put's thread fills a shared buffer while a
 * get's thread sends on the bytes already filled. The acceptor starts a thread per connection;
 * Serve parses the requests and streams puts and gets itself, handing the others to the store. The
 * store's Lock is released during a wait, so entries are looked up again afterwards. A chunk has a
 * mutex of its own, so its bytes flow without the store's lock. A chunk got from BeginPut must be
 * ended with EndPut, or the get that took it goes on waiting.
 */
#include "localserver/http_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
using Clock = std::chrono::steady_clock;
}

// ---------------------------------------------------------------- chunk

void TRelayChunk::Grow(size_t filled) {
    {
        // The put writes its bytes into Data before it calls this. Taking M here and in WaitBeyond
        // makes those bytes visible to the get before it learns the new count. The cap keeps a
        // reader from being sent past the buffer's end.
        std::lock_guard<std::mutex> g(M);
        Filled = std::min(filled, Data.size());
    }
    Grew.notify_all();
}

void TRelayChunk::Break() {
    {
        // Broken is never cleared, so a get that comes back later for more bytes learns of the
        // break as surely as one waiting now.
        std::lock_guard<std::mutex> g(M);
        Broken = true;
    }
    Grew.notify_all();
}

std::optional<size_t> TRelayChunk::WaitBeyond(size_t have, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(M);
    // On timeout the result may equal `have`: with have = 100 and Filled still 100 after the wait,
    // 100 is returned. Callers therefore loop, and StreamGet looks at Running between the waits.
    Grew.wait_for(g, wait, [&] { return Broken || Filled > have; });
    // Tested before the count, so a broken chunk gives nullopt even when more bytes had come in
    // before the break.
    if (Broken)
        return std::nullopt;
    return Filled;
}

// ---------------------------------------------------------------- store

TRelayStore::TEntry* TRelayStore::Find(const TRelayToken& t, bool create) {
    // The caller holds Lock. The pointer leads into the map and is good until the entry is erased,
    // which another thread can do during a wait. Finding an entry does not renew Touched; the
    // callers do that.
    auto it = Entries.find(t);
    if (it != Entries.end())
        return &it->second;
    if (!create)
        return nullptr;
    // Idle transfers are swept just here, when a new token needs a place. With 256 entries held,
    // one more token is refused unless at least one of them has been idle for longer than
    // IdleExpiry.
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

// Waits until the transfer has room for a chunk or is gone; whether it has room.
bool TRelayStore::Room(const TRelayToken& t, std::unique_lock<std::mutex>& g,
                       Clock::time_point until) {
    TEntry* e = nullptr;
    // The wait gives up Lock, so the predicate finds the entry anew at each wake-up. Its last run
    // happens with Lock held again, which keeps `e` valid for the test below.
    Changed.wait_until(g, until, [&] {
        e = Find(t, false);
        return Quit || !e || e->Queue.size() < RelayQueueChunks;
    });
    // A transfer that is gone counts as room: there is nothing left to wait for, and BeginPut
    // finds out by its own lookup. A full queue at shutdown or timeout gives false.
    return !e || e->Queue.size() < RelayQueueChunks;
}

TRelayChunkPtr TRelayStore::BeginPut(const TRelayToken& t, uint8_t flag, size_t len,
                                     std::chrono::milliseconds longPoll) {
    // A length of zero passes and makes a chunk that is complete from the start, which can still
    // carry its flag to the receiver.
    if (len > RelayChunkSize || (flag != hrFlagMore && flag != hrFlagLast))
        return nullptr;
    std::unique_lock<std::mutex> g(Lock);
    if (!Find(t, true) || !Room(t, g, Clock::now() + longPoll))
        return nullptr;
    // Room also returns true for a transfer closed during the wait, so the entry is looked up
    // again. Lock stays held from there to the push, so no other put can use up the room just
    // seen.
    auto* e = Find(t, false);
    if (!e || Quit)
        return nullptr;
    auto c = std::make_shared<TRelayChunk>(flag, len);
    e->Queue.push_back(c);
    e->Touched = Clock::now();
    Changed.notify_all();
    return c;
}

void TRelayStore::EndPut(const TRelayToken& t, const TRelayChunkPtr& c, bool whole) {
    if (whole) {
        // The chunk's own mutex is enough here: the queue does not change when a put ends whole.
        c->Grow(c->Data.size());
    } else {
        // Break comes first because a get may have taken the chunk already. In that case the
        // removal below finds nothing in the queue, and Broken is the one sign that reaches the
        // get.
        c->Break();
        std::lock_guard<std::mutex> g(Lock);
        if (auto* e = Find(t, false)) {
            auto& q = e->Queue;
            q.erase(std::remove(q.begin(), q.end(), c), q.end());
        }
        Changed.notify_all();
    }
}

uint8_t TRelayStore::AfterPut(const TRelayToken& t, std::chrono::milliseconds longPoll) {
    std::unique_lock<std::mutex> g(Lock);
    if (auto* e = Find(t, false))
        e->Touched = Clock::now();
    // The chunk just stored counts too. After a first put the queue holds 1 of 2 and the answer is
    // hrReady at once; after a second it holds 2, and the answer waits for a get or ends as
    // hrWait.
    return Room(t, g, Clock::now() + longPoll) ? hrReady : hrWait;
}

TRelayChunkPtr TRelayStore::Take(const TRelayToken& t, std::chrono::milliseconds longPoll) {
    std::unique_lock<std::mutex> g(Lock);
    // Creates the transfer, so a receiver may ask before the sender has posted anything.
    if (!Find(t, true))
        return nullptr;
    TEntry* e = nullptr;
    Changed.wait_until(g, Clock::now() + longPoll, [&] {
        e = Find(t, false);
        return Quit || !e || !e->Queue.empty();
    });
    if (!e || e->Queue.empty())
        return nullptr;
    // Once out of the queue, the chunk lives through the shared pointers of the get and of a put
    // still filling it. The notify below lets a sender waiting in Room go on.
    auto c = std::move(e->Queue.front());
    e->Queue.pop_front();
    e->Touched = Clock::now();
    Changed.notify_all();
    return c;
}

std::vector<uint8_t> TRelayStore::Handle(const uint8_t* body, size_t len,
                                         std::chrono::milliseconds longPoll) {
    auto req = ParseRelayRequest(body, len);
    if (!req)
        return {};
    // Expects the whole request in memory. Serve streams complete puts and plain gets on its own,
    // so over HTTP this mainly sees polls, closes and odd lengths.
    switch (req->Command) {
        case hrSenderPoll: {
            std::unique_lock<std::mutex> g(Lock);
            if (!Find(req->Token, true))
                return {hrWait};
            const bool room = Room(req->Token, g, Clock::now() + longPoll);
            if (auto* e = Find(req->Token, false))
                e->Touched = Clock::now();
            return {room ? hrReady : hrWait};
        }
        case hrPut: {
            auto c = BeginPut(req->Token, req->Flag, req->Data.size(), longPoll);
            if (!c)
                return {};  // not stored: the sender must not go on
            std::copy(req->Data.begin(), req->Data.end(), c->Data.begin());
            EndPut(req->Token, c, true);
            // Stored; the answer waits (long poll) until the sender may post again.
            return {AfterPut(req->Token, longPoll)};
        }
        case hrGet: {
            auto c = Take(req->Token, longPoll);
            if (!c)
                return {hrNoData};
            // A chunk still arriving through a connection of the server: wait for all of it.
            size_t have = 0;
            while (have < c->Data.size()) {
                const auto n = c->WaitBeyond(have, std::chrono::milliseconds(200));
                if (!n)
                    return {};
                // The loop has no time limit of its own; it ends when the put calls EndPut, whole
                // or not.
                have = *n;
            }
            std::vector<uint8_t> out;
            out.reserve(2 + c->Data.size());
            out.push_back(hrData);
            out.push_back(c->Flag);
            out.insert(out.end(), c->Data.begin(), c->Data.end());
            return out;
        }
        case hrClose: {
            std::lock_guard<std::mutex> g(Lock);
            // Chunks still queued go with the entry. The notify wakes waiting puts and gets, which
            // then find no transfer. Closing an unknown token gives hrReady too.
            Entries.erase(req->Token);
            Changed.notify_all();
            return {hrReady};
        }
        default:
            return {};
    }
}

void TRelayStore::WakeAll() {
    std::lock_guard<std::mutex> g(Lock);
    // Quit is not set back: from here on BeginPut gives null for the rest of the store's life,
    // though Take still hands out chunks already queued.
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
    // A chunk counts with its full length from the moment its put begins; one taken by a get no
    // longer counts, even while it is being sent.
    for (const auto& [t, e] : Entries)
        for (const auto& c : e.Queue)
            n += c->Data.size();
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
    // With port 0 the system picks the port at bind, so the real number is read back for Port and
    // RelayUrl.
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    BoundPort = ntohs(a.sin_port);
    Address = address;
    ListenFd = fd;
    // Set before the thread starts, since AcceptLoop ends as soon as it sees false. The listener
    // is stored earlier for the same reason.
    Running = true;
    Acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

std::string THttpRelayServer::RelayUrl() const {
    return "http://" + Address + ":" + std::to_string(BoundPort) + "/relay";
}

void THttpRelayServer::Stop() {
    // The exchange lets one call do the work, so the destructor may follow an explicit Stop.
    if (!Running.exchange(false))
        return;
    // The order matters. Long polls are woken first, then the acceptor is joined, and the listener
    // is closed only after that, so its number cannot be reused while AcceptLoop still polls it.
    // With the acceptor gone, no new connection can be counted.
    Store.WakeAll();
    ::shutdown(ListenFd, SHUT_RDWR);
    if (Acceptor.joinable())
        Acceptor.join();
    ::close(ListenFd);
    ListenFd = -1;
    std::unique_lock<std::mutex> g(ConnLock);
    // The connection threads are detached and use this object, so it must outlive them. A send
    // blocked on a stalled reader is not interrupted and can hold this up until its timeout.
    ConnDone.wait(g, [&] { return Connections == 0; });
}

void THttpRelayServer::AcceptLoop() {
    while (Running) {
        pollfd p{ListenFd, POLLIN, 0};
        // The short timeout lets the loop see a cleared Running within about 200 ms.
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
        // With 8 connections open from one address, a ninth is closed without a reply. Looking up
        // PerAddress creates a zero entry, which is erased again so that refused addresses do not
        // pile up in the map.
        if (Connections >= MaxConnections || PerAddress[from] >= MaxPerAddress) {
            if (PerAddress[from] == 0)
                PerAddress.erase(from);
            ::close(c);
            continue;
        }
        // Counted before the thread exists, so Stop cannot miss a connection that is just
        // starting.
        ++Connections;
        ++PerAddress[from];
        std::thread([this, c, from] {
            Serve(c);
            ::close(c);
            // Held through the notify: Stop cannot see the zero, return and let the members be
            // destroyed while this thread still has to use ConnDone.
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
// Reads straight into the buffer's tail, as much as the socket holds.
bool Fill(int fd, std::string& buf, size_t need, const std::atomic<bool>& running) {
    // Counts empty polls of 200 ms in a row; more than 150 make the 30 s. Received bytes set it
    // back to 0.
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
        const size_t have = buf.size();
        // Asks for more than needed to save calls: need 17 with an empty buffer gives 65536, need
        // 100000 with 20000 held gives 80000. The surplus may belong to the next request and stays
        // in the buffer, so callers erase just their own part.
        const size_t room = std::max<size_t>(need - have, 65536);
        buf.resize(have + room);
        const ssize_t n = ::recv(fd, buf.data() + have, room, 0);
        buf.resize(have + size_t(std::max<ssize_t>(n, 0)));
        if (n <= 0)
            return false;
        idle = 0;
    }
    return true;
}

// Reads until the buffer holds a whole header; false on close, error, stop, a header over
// 8 KiB or the deadline.
bool ReadHead(int fd, std::string& buf, size_t& headEnd, Clock::time_point deadline,
              const std::atomic<bool>& running) {
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        // The deadline covers the whole header, so bytes trickling in do not extend it. The size
        // is tested only while no blank line is found; body bytes that came along with a short
        // header do not count against it.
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

// The head and the body in one call, without joining them first.
bool SendAll(int fd, const std::string& head, const std::vector<uint8_t>& body) {
    size_t off = 0;
    const size_t total = head.size() + body.size();
    while (off < total) {
        // A call may send just part of it. With a head of 100 and a body of 50, a result of 130
        // leaves off = 130: the head is skipped, and the next call sends the 20 bytes from body
        // offset 30.
        iovec v[2];
        int count = 0;
        if (off < head.size())
            v[count++] = {const_cast<char*>(head.data()) + off, head.size() - off};
        const size_t bodyOff = off > head.size() ? off - head.size() : 0;
        if (bodyOff < body.size())
            v[count++] = {const_cast<uint8_t*>(body.data()) + bodyOff, body.size() - bodyOff};
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = size_t(count);
        // MSG_NOSIGNAL turns a closed peer into an error return; the default would be a SIGPIPE
        // that ends the process.
        const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += size_t(n);
    }
    return true;
}

bool SendAll(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string ReplyHead(const std::string& status, size_t length, bool close) {
    // The length goes into each reply, as on a connection that stays open it alone tells the
    // client where the body ends.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

}  // namespace

// The data of a put read straight into its chunk, where a get may already be sending it on.
// The reply; nullopt when the connection failed (the chunk is then dropped).
std::optional<std::vector<uint8_t>> THttpRelayServer::StreamPut(int fd, std::string& buf,
                                                                const TRelayToken& token,
                                                                uint8_t flag, size_t len) {
    auto c = Store.BeginPut(token, flag, len, LongPoll);
    if (!c) {
        // Not taken: the body is read and dropped, the empty reply stops the sender.
        if (!Fill(fd, buf, len, Running))
            return std::nullopt;
        buf.erase(0, len);
        return std::vector<uint8_t>{};
    }
    // Serve's read may have brought in the start of the data, or all of it and part of the next
    // request; min leaves the latter in the buffer.
    size_t filled = std::min(buf.size(), len);
    std::memcpy(c->Data.data(), buf.data(), filled);
    buf.erase(0, filled);
    c->Grow(filled);
    int idle = 0;
    while (filled < len) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (!Running || (r == 0 && ++idle > 150)) {
            // Each exit after BeginPut goes through EndPut. Without it the half-filled chunk would
            // stay queued and a get could wait on it without end.
            Store.EndPut(token, c, false);
            return std::nullopt;
        }
        if (r == 0)
            continue;
        // Written above Filled, where no get reads yet, so no lock is needed for the bytes.
        // Limited to this put's remainder, so the next request stays in the socket.
        const ssize_t n = ::recv(fd, c->Data.data() + filled, len - filled, 0);
        if (n <= 0) {
            Store.EndPut(token, c, false);
            return std::nullopt;
        }
        idle = 0;
        filled += size_t(n);
        c->Grow(filled);
    }
    Store.EndPut(token, c, true);
    return std::vector<uint8_t>{Store.AfterPut(token, LongPoll)};
}

// The reply to a get that took a chunk: its bytes sent as they arrive. False when the
// connection failed or the put broke off (the reply is then cut short).
bool THttpRelayServer::StreamGet(int fd, TRelayChunk& c, bool close) {
    // The full length is known before the bytes are there: a chunk of 1000 announces 1002, these
    // two included. If the put breaks off later, the promise cannot be kept and closing the
    // connection is the way to tell the client.
    const uint8_t lead[2] = {hrData, c.Flag};
    if (!SendAll(fd, ReplyHead("200 OK", 2 + c.Data.size(), close),
                 std::vector<uint8_t>(lead, lead + 2)))
        return false;
    size_t sent = 0;
    while (sent < c.Data.size()) {
        const auto have = c.WaitBeyond(sent, std::chrono::milliseconds(200));
        if (!have || !Running)
            return false;
        if (*have > sent && !SendAll(fd, c.Data.data() + sent, *have - sent))
            return false;
        sent = std::max(sent, *have);
    }
    return true;
}

void THttpRelayServer::Serve(int fd) {
    const int on = 1;  // a reply goes out whole at once; nothing to wait for
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A reader that takes nothing for this long is dropped with its reply.
    const timeval stall{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    // Lives across requests, since bytes of the next one may already be in it. Each branch below
    // must remove just its own body, or the next header search starts in the wrong place.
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
        // pos stands at the line break before the line to read. For "POST /relay HTTP/1.1" it is
        // 20, so the first header line starts at 22. The last line has no break after it; next is
        // then npos and the line runs to the end.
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
        // A negative length means none was usable. The body is left unread here, so the start of a
        // next request is unknown and the connection has to close.
        if (requestLine.rfind("POST ", 0) != 0 || length < 0 || size_t(length) > MaxBody) {
            status = "400 Bad Request";
            close = true;
        } else {
            // Such a client holds its body back until it is told to go on. When body bytes are
            // already here, it did not wait.
            if (expectContinue && buf.empty() && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", {}))
                return;
            const size_t len = size_t(length);
            // The token and command first: a put or a get streams, the rest is read whole.
            if (!Fill(fd, buf, std::min<size_t>(len, RelayPutHeaderSize), Running))
                return;
            const auto* b = reinterpret_cast<const uint8_t*>(buf.data());
            // The command sits at offset 16, behind the token, so a body under 17 bytes has none.
            const uint8_t command = len >= 17 ? b[16] : 0;
            if (command == hrPut && len >= RelayPutHeaderSize) {
                TRelayToken token;
                std::memcpy(token.data(), b, token.size());
                // Copied before the erase, which shifts the bytes b points at.
                const uint8_t flag = b[17];
                buf.erase(0, RelayPutHeaderSize);
                const auto put = StreamPut(fd, buf, token, flag, len - RelayPutHeaderSize);
                if (!put)
                    return;
                reply = *put;
            } else if (command == hrGet && len == 17) {
                TRelayToken token;
                std::memcpy(token.data(), b, token.size());
                buf.erase(0, len);
                if (auto c = Store.Take(token, LongPoll)) {
                    if (!StreamGet(fd, *c, close) || close)
                        return;
                    // StreamGet has sent head and body already; the common reply below must not
                    // follow.
                    continue;
                }
                reply = {hrNoData};
            } else {
                if (!Fill(fd, buf, len, Running))
                    return;
                // The pointer is taken from buf anew, since Fill may have moved the storage b
                // pointed into.
                reply = Store.Handle(reinterpret_cast<const uint8_t*>(buf.data()), len, LongPoll);
                buf.erase(0, len);
            }
        }
        if (!SendAll(fd, ReplyHead(status, reply.size(), close), reply) || close)
            return;
    }
}
