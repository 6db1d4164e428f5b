/*
 * Binds a UDP endpoint for a participant index, hands its datagrams to the attached TVoipMix and
 * sends what the bridge asks for. A relayed participant goes through RunSetup on its own thread
 * until Accepted is set; from then on ReadLoop reads its frames and passes them to the mix. Lock
 * guards the two maps and the two parked lists, while connecting, relay traffic and joining happen
 * without it. Attach must come before StartRelay, because RunSetup gives up at once without a mix.
 */
#include "media/call_bridge_net.h"

#include <chrono>

namespace {

constexpr const char* GateOpenerText = "GateOpener";

}  // namespace

TBridgeSockets::TBridgeSockets(TBridgeNetConfig config) : Config(std::move(config)) {}

TBridgeSockets::~TBridgeSockets() {
    StopAll();
    Reap();
}

void TBridgeSockets::Attach(TVoipMix* mix) { Mix = mix; }

// With firstPort 38964 the search covers 38964 to 65000, then 1024 to 38963. When nothing binds,
// the result is 0 and an endpoint already held under this index stays in place.
uint16_t TBridgeSockets::OpenSocket(int index, uint16_t firstPort) {
    auto ep = std::make_unique<TUdpEndpoint>(8192);
    // The first port that binds, wrapping from 65,000 to 1,024.
    const bool bound = ep->BindRange(Config.BindAddress, firstPort, 65000) ||
                       (firstPort > 1024 && ep->BindRange(Config.BindAddress, 1024, uint16_t(firstPort - 1)));
    if (!bound)
        return 0;
    const uint16_t port = ep->LocalPort();
    ep->Start([this, index](const uint8_t* data, size_t len, const std::string& from, uint16_t fromPort) {
        if (TVoipMix* m = Mix.load())
            m->OnDatagram(index, from, fromPort, data, len);
    });
    std::lock_guard g(Lock);
    if (auto it = Sockets.find(index); it != Sockets.end()) {
        // The old endpoint loses its handler before it is parked, so that it no longer feeds the
        // mix under an index that now belongs to the new one.
        it->second->SetHandler({});
        ParkedSockets.push_back(std::move(it->second));
    }
    Sockets[index] = std::move(ep);
    return port;
}

void TBridgeSockets::CloseSocket(int index) {
    std::lock_guard g(Lock);
    auto it = Sockets.find(index);
    if (it == Sockets.end())
        return;
    it->second->SetHandler({});
    ParkedSockets.push_back(std::move(it->second));
    Sockets.erase(it);
}

void TBridgeSockets::SendTo(int index, const std::string& host, uint16_t port, const TBytes& data) {
    std::lock_guard g(Lock);
    auto it = Sockets.find(index);
    if (it != Sockets.end() && port != 0)
        it->second->SendTo(host, port, data);
}

void TBridgeSockets::SendGateOpener(int index, const std::string& host, uint16_t port, int ttl) {
    std::lock_guard g(Lock);
    auto it = Sockets.find(index);
    // The 10 is the length of the text without its terminating zero. The TTL is held within 2 to
    // 255 before the cast: 1 becomes 2, and 300 becomes 255 instead of wrapping to 44.
    if (it != Sockets.end() && port != 0)
        it->second->SendWithTtl(host, port, reinterpret_cast<const uint8_t*>(GateOpenerText), 10,
                                uint8_t(ttl < 2 ? 2 : ttl > 255 ? 255 : ttl));
}

void TBridgeSockets::SendSessionFrame(const TBytes& frame) {
    if (Config.SendSessionFrame)
        Config.SendSessionFrame(frame);
}

void TBridgeSockets::StartRelay(int index) {
    auto r = std::make_shared<TRelay>();
    std::lock_guard g(Lock);
    if (auto it = Relays.find(index); it != Relays.end()) {
        it->second->Stop = true;
        it->second->Link.Shutdown();
        ParkedRelays.push_back(it->second);
    }
    Relays[index] = r;
    // The thread holds its own reference, so the relay outlives its removal from Relays for as
    // long as the set-up runs.
    r->Setup = std::thread([this, index, r] { RunSetup(index, r); });
    if (!Reader.joinable())
        Reader = std::thread([this] { ReadLoop(); });
}

void TBridgeSockets::StopRelay(int index) {
    std::lock_guard g(Lock);
    auto it = Relays.find(index);
    if (it == Relays.end())
        return;
    it->second->Stop = true;
    it->second->Link.Shutdown();
    ParkedRelays.push_back(it->second);
    Relays.erase(it);
}

bool TBridgeSockets::WriteRelay(int index, const TBytes& frame) {
    // The reference is copied out and the write done without Lock, so a slow link does not hold up
    // the other participants.
    std::shared_ptr<TRelay> r;
    {
        std::lock_guard g(Lock);
        auto it = Relays.find(index);
        if (it == Relays.end())
            return false;
        r = it->second;
    }
    return r->Link.Write(frame);
}

void TBridgeSockets::RunSetup(int index, std::shared_ptr<TRelay> r) {
    TVoipMix* mix = Mix.load();
    if (!mix)
        return;
    auto fail = [&] {
        r->Link.Shutdown();
        // A relay that was told to stop is not reported as failed.
        if (!r->Stop)
            mix->RelayFailed(index);
    };
    const auto parts = mix->RelayHelloParts(index);
    if (!parts || !r->Link.Connect(Config.Relay, &r->Stop))
        return fail();
    const bool prefix = Config.Relay.TunnelPrefix || !Config.Relay.ProxyHost.empty();
    if (!r->Link.Hello(prefix, Config.OwnSessionId, parts->PeerId, parts->Ids, Config.KeySeed,
                       Config.ReplyTimeoutMs) ||
        r->Stop)
        return fail();
    const TBytes members = mix->RelayMembersFrame(index);
    mix->RelayOpened(index);
    if (members.empty() || !r->Link.Write(members))
        return fail();
    // With the defaults, 240 reads of 500 ms give the callee 120 seconds. A timeout only uses up
    // one read; a broken link or a frame that is no acceptance ends the relay.
    for (int n = 0; n < Config.AcceptWaitReads && !r->Stop; ++n) {
        TBytes body;
        const TIoResult res = r->Link.ReadFrame(body, 500);
        if (res == TIoResult::Timeout)
            continue;
        if (res != TIoResult::Ok || !mix->IsRelayAcceptance(index, body))
            return fail();
        // This hands the link over to ReadLoop, which skips relays that are not accepted; this
        // thread reads no more, so the two do not compete for frames.
        r->Accepted = true;
        mix->RelayAccepted(index);
        return;
    }
    fail();
}

void TBridgeSockets::ReadLoop() {
    while (!ReaderStop) {
        std::vector<std::pair<int, std::shared_ptr<TRelay>>> live;
        {
            // The snapshot leaves Lock free during the reads, and its shared pointers keep a relay
            // alive if StopRelay removes it meanwhile.
            std::lock_guard g(Lock);
            for (auto& [i, r] : Relays)
                if (r->Accepted && !r->Stop)
                    live.emplace_back(i, r);
        }
        TVoipMix* mix = Mix.load();
        for (auto& [i, r] : live) {
            TBytes body;
            while (mix && r->Link.ReadFrame(body, 1) == TIoResult::Ok)
                mix->RelayFrame(i, body.data(), body.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TBridgeSockets::StopAll() {
    {
        std::lock_guard g(Lock);
        for (auto& [i, r] : Relays) {
            r->Stop = true;
            r->Link.Shutdown();
            ParkedRelays.push_back(r);
        }
        Relays.clear();
        for (auto& [i, s] : Sockets) {
            s->SetHandler({});
            ParkedSockets.push_back(std::move(s));
        }
        Sockets.clear();
    }
    ReaderStop = true;
    // The join waits until Lock is released, because ReadLoop takes Lock on each pass. It is
    // skipped on the reader thread itself, since a thread cannot join itself.
    if (Reader.joinable() && Reader.get_id() != std::this_thread::get_id())
        Reader.join();
}

void TBridgeSockets::Reap() {
    std::vector<std::unique_ptr<TUdpEndpoint>> sockets;
    std::vector<std::shared_ptr<TRelay>> relays;
    {
        // Swapping the lists out lets Close and join run without Lock, so a thread that needs Lock
        // to finish can still get it.
        std::lock_guard g(Lock);
        sockets.swap(ParkedSockets);
        relays.swap(ParkedRelays);
    }
    for (auto& s : sockets)
        s->Close();
    for (auto& r : relays)
        if (r->Setup.joinable() && r->Setup.get_id() != std::this_thread::get_id())
            r->Setup.join();
}
