#include "localserver/voice_relay_server.h"

#include <chrono>
#include <string>

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int ReadWaitMs = 5;
constexpr int WriteWaitMs = 5000;

}  // namespace

TVoiceRelayServer::TVoiceRelayServer(const TCallTable& calls, TVoiceRelayHub::TProofLookup proof,
                                     std::function<void(const std::string&)> log,
                                     uint8_t voiceQuality)
    : Log(std::move(log)), Hub(calls, std::move(proof), SteadyMs, voiceQuality) {}

TVoiceRelayServer::~TVoiceRelayServer() { Stop(); }

bool TVoiceRelayServer::Start(const std::string& address, uint16_t port, std::string* error) {
    if (Running)
        return true;
    if (!Listener.Listen(address, port, 32, error))
        return false;
    Running = true;
    AcceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void TVoiceRelayServer::Stop() {
    if (!Running.exchange(false))
        return;
    if (AcceptThread.joinable())
        AcceptThread.join();
    Listener.Close();
    std::map<uint64_t, std::shared_ptr<TConnection>> all;
    {
        std::lock_guard<std::mutex> lock(HubLock);
        all.swap(Conns);
    }
    for (auto& [id, c] : all) {
        c->Socket.Shutdown();
        if (c->Thread.joinable())
            c->Thread.join();
        c->Socket.Close();
    }
}

size_t TVoiceRelayServer::Connections() const {
    std::lock_guard<std::mutex> lock(HubLock);
    return Conns.size();
}

void TVoiceRelayServer::AcceptLoop() {
    int64_t lastTick = SteadyMs();
    while (Running) {
        TTcpSocket s;
        if (Listener.Accept(s, 200) == TIoResult::Ok)
            Adopt(std::move(s), false);
        if (SteadyMs() - lastTick >= 500) {
            lastTick = SteadyMs();
            std::lock_guard<std::mutex> lock(HubLock);
            Apply(Hub.Tick());
        }
        ReapFinished();
    }
}

void TVoiceRelayServer::ReapFinished() {
    std::vector<std::shared_ptr<TConnection>> done;
    {
        std::lock_guard<std::mutex> lock(HubLock);
        for (auto it = Conns.begin(); it != Conns.end();) {
            if (it->second->Finished) {
                done.push_back(it->second);
                it = Conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        if (c->Thread.joinable())
            c->Thread.join();
        c->Socket.Close();
    }
}

void TVoiceRelayServer::Adopt(TTcpSocket socket, bool tagFirst) {
    if (!Running)
        return;
    auto c = std::make_shared<TConnection>();
    c->Socket = std::move(socket);
    c->Socket.SetNoDelay(true);
    {
        std::lock_guard<std::mutex> lock(HubLock);
        c->Id = ++NextId;
        Hub.Opened(c->Id, tagFirst);
        Conns[c->Id] = c;
    }
    c->Thread = std::thread([this, c] { Serve(c); });
}

void TVoiceRelayServer::Apply(const TVoiceRelayHub::TActions& actions) {
    for (const auto& a : actions) {
        auto it = Conns.find(a.Conn);
        if (it == Conns.end())
            continue;
        TConnection& c = *it->second;
        std::lock_guard<std::mutex> out(c.OutLock);
        if (!a.Write.empty()) {
            c.OutBytes += a.Write.size();
            c.Out.push_back(a.Write);
            if (c.OutBytes > MaxPendingBytes)
                c.CloseAfterOut = true;  // dropped: it does not keep up
        }
        if (a.Close)
            c.CloseAfterOut = true;
    }
}

void TVoiceRelayServer::Serve(const std::shared_ptr<TConnection>& c) {
    std::vector<uint8_t> buf(4096);
    bool broken = false;
    while (Running && !broken) {
        std::deque<std::vector<uint8_t>> out;
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> lock(c->OutLock);
            out.swap(c->Out);
            c->OutBytes = 0;
            closeNow = c->CloseAfterOut;
        }
        for (const auto& f : out) {
            if (!c->Socket.WriteAll(f.data(), f.size(), WriteWaitMs)) {
                broken = true;
                break;
            }
        }
        if (closeNow || broken)
            break;
        size_t got = 0;
        const TIoResult r = c->Socket.ReadSome(buf.data(), buf.size(), got, ReadWaitMs);
        if (r == TIoResult::Timeout)
            continue;
        std::lock_guard<std::mutex> lock(HubLock);
        if (r != TIoResult::Ok) {
            Apply(Hub.Closed(c->Id));
            c->Finished = true;
            return;
        }
        const bool wasPaired = Hub.Paired(c->Id);
        Apply(Hub.Received(c->Id, std::span<const uint8_t>(buf.data(), got)));
        if (!wasPaired && Hub.Paired(c->Id) && Log) {
            const auto [own, peer] = Hub.Ends(c->Id);
            Log("voice relay paired " + std::to_string(peer) + " and " + std::to_string(own));
        }
    }
    {
        std::lock_guard<std::mutex> lock(HubLock);
        Apply(Hub.Closed(c->Id));
    }
    c->Socket.ShutdownWrite();
    c->Finished = true;
}
