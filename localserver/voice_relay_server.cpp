/*
 * Runs the sockets of the voice relay on one thread and leaves protocol decisions to Hub. Each
 * pass of Loop polls, takes in new connections, flushes and reads the ready ones, ticks the hub
 * and finally finishes those due to close. Bytes go from Read into Hub.Received, and the resulting
 * actions go through Apply into the Out buffers. Lock guards the shared maps and the hub but is
 * released during poll, so Adopt and Connections can run meanwhile. Closing is always two steps:
 * CloseBy marks a connection, and the end of a pass removes it through Finish.
 */
#include "localserver/voice_relay_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bounds the poll so that ticks and close deadlines are looked at even when no socket stirs.
constexpr int PollMs = 100;
constexpr int64_t TickMs = 500;

}  // namespace

// Hub is given a copy of Clock, which works because Clock is declared before Hub and so is
// initialised first.
TVoiceRelayServer::TVoiceRelayServer(const TCallTable& calls, TVoiceRelayHub::TProofLookup proof,
                                     std::function<void(const std::string&)> log,
                                     uint8_t voiceQuality, TVoiceRelayHub::TClock clock)
    : Log(std::move(log)),
      Clock(clock ? std::move(clock) : TVoiceRelayHub::TClock(SteadyMs)),
      Hub(calls, std::move(proof), Clock, voiceQuality) {}

TVoiceRelayServer::~TVoiceRelayServer() { Stop(); }

int64_t TVoiceRelayServer::Now() const { return Clock(); }

bool TVoiceRelayServer::Start(const std::string& address, uint16_t port, std::string* error) {
    if (Running)
        return true;
    if (!Listener.Listen(address, port, 32, error))
        return false;
    WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0) {
        if (error)
            *error = "voice relay: no eventfd";
        Listener.Close();
        return false;
    }
    // Set before the thread starts, since Loop returns as soon as it sees false.
    Running = true;
    LoopThread = std::thread([this] { Loop(); });
    return true;
}

void TVoiceRelayServer::Stop() {
    // The exchange lets only one call do the teardown; repeated calls, including the destructor's,
    // return here.
    if (!Running.exchange(false))
        return;
    const uint64_t one = 1;
    (void)!::write(WakeFd, &one, sizeof one);
    // Joined before Lock is taken, as the loop needs Lock to finish its pass and would otherwise
    // deadlock with this call. The sockets are closed only afterwards, so the loop never polls a
    // closed descriptor.
    if (LoopThread.joinable())
        LoopThread.join();
    Listener.Close();
    std::lock_guard<std::mutex> lock(Lock);
    for (auto& [id, c] : Conns) {
        c.Socket.Shutdown();
        c.Socket.Close();
    }
    Conns.clear();
    Adopted.clear();
    PerAddress.clear();
    ::close(WakeFd);
    WakeFd = -1;
}

size_t TVoiceRelayServer::Connections() const {
    std::lock_guard<std::mutex> lock(Lock);
    return Conns.size();
}

void TVoiceRelayServer::Adopt(TTcpSocket socket, bool tagFirst) {
    if (!Running)
        return;
    {
        std::lock_guard<std::mutex> lock(Lock);
        Adopted.emplace_back(std::move(socket), tagFirst);
    }
    // The socket is queued first, so the woken loop finds it; without the write it could wait for
    // the poll to time out.
    const uint64_t one = 1;
    (void)!::write(WakeFd, &one, sizeof one);
}

void TVoiceRelayServer::Add(TTcpSocket socket, bool tagFirst) {
    std::string address = socket.PeerAddress();
    // The lookup creates a zero count for a new address, which is why a refusal below removes it
    // again.
    size_t& fromThere = PerAddress[address];
    if (Conns.size() >= MaxConnections || fromThere >= MaxPerAddress) {
        if (fromThere == 0)
            PerAddress.erase(address);
        socket.Close();  // refused: full, or its address holds its share
        return;
    }
    ++fromThere;
    socket.SetNoDelay(true);
    // Ids start at 1 because the hub uses partner 0 for unpaired.
    const uint64_t id = ++NextId;
    TConnection& c = Conns[id];
    c.Socket = std::move(socket);
    c.Address = std::move(address);
    Hub.Opened(id, tagFirst);
}

// Marks and writes but never erases from Conns, so references held by callers such as Read stay
// valid.
void TVoiceRelayServer::Apply(const TVoiceRelayHub::TActions& actions) {
    for (const auto& a : actions) {
        auto it = Conns.find(a.Conn);
        if (it == Conns.end())
            continue;
        TConnection& c = it->second;
        // A connection already marked to close takes no new bytes; only what is in Out may still
        // leave.
        if (!a.Write.empty() && !c.CloseBy) {
            c.Out.insert(c.Out.end(), a.Write.begin(), a.Write.end());
            if (c.Out.size() > MaxPendingBytes)
                c.CloseBy = Now() + CloseWaitMs;  // dropped: it does not keep up
            else
                Flush(a.Conn, c);
        }
        // An earlier deadline is kept, so repeated closes do not extend the wait.
        if (a.Close && !c.CloseBy)
            c.CloseBy = Now() + CloseWaitMs;
    }
}

void TVoiceRelayServer::Flush(uint64_t, TConnection& c) {
    size_t done = 0;
    while (done < c.Out.size()) {
        const ssize_t n = ::send(c.Socket.Handle(), c.Out.data() + done, c.Out.size() - done,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // The socket is full: the rest stays in Out, and Loop asks for POLLOUT until it is gone.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        c.Out.clear();  // broken: nothing more goes out
        c.CloseBy = Now();
        return;
    }
    c.Out.erase(c.Out.begin(), c.Out.begin() + long(done));
}

void TVoiceRelayServer::Read(uint64_t id, TConnection& c) {
    uint8_t buf[4096];
    // At most 16 reads of 4096 bytes, 64 KiB per pass, so a busy connection cannot hold up the
    // others; poll reports the remainder again.
    for (int round = 0; round < 16 && !c.CloseBy; ++round) {
        const ssize_t n = ::recv(c.Socket.Handle(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            const bool wasPaired = Hub.Paired(id);
            Apply(Hub.Received(id, std::span<const uint8_t>(buf, size_t(n))));
            // Only the hello that completes a pair changes this from false to true, so a pair is
            // logged once. Log runs with Lock held and must not call back into Connections, Adopt
            // or Stop.
            if (!wasPaired && Hub.Paired(id) && Log) {
                const auto [own, peer] = Hub.Ends(id);
                Log("voice relay paired " + std::to_string(peer) + " and " + std::to_string(own));
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        c.CloseBy = Now();  // the peer ended, or the socket failed
        return;
    }
}

void TVoiceRelayServer::Finish(uint64_t id) {
    auto it = Conns.find(id);
    if (it == Conns.end())
        return;
    // Taken out of the map before the hub is told, so the resulting actions cannot reach this
    // connection.
    TConnection c = std::move(it->second);
    Conns.erase(it);
    if (auto n = PerAddress.find(c.Address); n != PerAddress.end() && --n->second == 0)
        PerAddress.erase(n);
    c.Socket.ShutdownWrite();
    c.Socket.Close();
    // The partner is only marked here; it leaves in a later pass, once its Out is written or its
    // deadline has come.
    Apply(Hub.Closed(id));  // its partner is closed too
}

void TVoiceRelayServer::Loop() {
    int64_t lastTick = Now();
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (Running) {
        fds.clear();
        ids.clear();
        fds.push_back({WakeFd, POLLIN, 0});
        fds.push_back({Listener.Handle(), POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(Lock);
            for (auto& [id, c] : Conns) {
                // A closing connection is no longer read, but still polled for writing while Out
                // holds bytes.
                short events = c.CloseBy ? 0 : POLLIN;
                if (!c.Out.empty())
                    events |= POLLOUT;
                fds.push_back({c.Socket.Handle(), events, 0});
                ids.push_back(id);
            }
        }
        ::poll(fds.data(), nfds_t(fds.size()), PollMs);
        if (!Running)
            break;
        if (fds[0].revents & POLLIN) {
            // Reading resets the eventfd counter, without which every later poll would return at
            // once. Several wakes may merge into one, so the whole Adopted list is taken below.
            uint64_t n = 0;
            (void)!::read(WakeFd, &n, sizeof n);
        }
        std::lock_guard<std::mutex> lock(Lock);
        // Accepts at most 64 per pass, so a burst of connections cannot starve the existing ones.
        for (int i = 0; i < 64 && (fds[1].revents & POLLIN); ++i) {
            TTcpSocket incoming;
            if (Listener.Accept(incoming, 0) != TIoResult::Ok)
                break;
            Add(std::move(incoming), false);
        }
        for (auto& [socket, tagFirst] : Adopted)
            Add(std::move(socket), tagFirst);
        Adopted.clear();
        // fds[0] and fds[1] are the wake descriptor and the listener, so fds[i] belongs to ids[i -
        // 2]. Connections added above are polled from the next pass on.
        for (size_t i = 2; i < fds.size(); ++i) {
            auto it = Conns.find(ids[i - 2]);
            if (it == Conns.end() || fds[i].revents == 0)
                continue;
            if (fds[i].revents & POLLOUT)
                Flush(it->first, it->second);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                Read(it->first, it->second);
        }
        const int64_t now = Now();
        if (now - lastTick >= TickMs) {
            lastTick = now;
            Apply(Hub.Tick());
        }
        // An empty Out ends the wait early; CloseBy is only the latest moment. Ids are gathered
        // first because Finish erases from Conns.
        std::vector<uint64_t> done;
        for (auto& [id, c] : Conns)
            if (c.CloseBy && (c.Out.empty() || now >= *c.CloseBy))
                done.push_back(id);
        for (uint64_t id : done)
            Finish(id);
    }
}
