/*
 * Runs a file transfer engine over a UDP socket, shared by two threads. The socket's callback
 * hands datagrams to the engine, while the worker in Loop() polls its timers and reports the end.
 * Each of them calls the engine only with Lock held, as do Stop() and Progress(). The expected
 * order is a socket from OpenTransferSocket, then construction, Start(), and finally Stop() and
 * Join(), which the destructor repeats.
 */
#include "transfer/udp_transferer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/clock.h"

std::unique_ptr<TUdpEndpoint> OpenTransferSocket(uint16_t firstPort, std::string* error,
                                                 const std::string& address, bool wrap) {
    if (firstPort == 0)
        return nullptr;
    auto socket = std::make_unique<TUdpEndpoint>(1 << 20);
    if (!wrap) {
        // From 50000 the range ends at 50063; from 65500 it is cut at 65535, so fewer ports are
        // tried.
        const int last = std::min(int(firstPort) + TransferPortTries - 1, 65535);
        if (!socket->BindRange(address, firstPort, uint16_t(last), error))
            return nullptr;
        return socket;
    }
    std::string why;
    int p = firstPort;
    for (int tries = 0; tries < TransferPortTries; ++tries) {
        if (socket->Bind(address, uint16_t(p), &why))
            return socket;
        // From 65490 this tries 65490 to 65500, then 1024 to 1076, 64 ports in all. A first port
        // above the top is itself tried once before the wrap.
        p = p + 1 > TransferPortTop ? TransferPortWrap : p + 1;
    }
    if (error)
        *error = "no free UDP port from " + std::to_string(firstPort) + " (last: " + why + ")";
    return nullptr;
}

TUdpTransferer::TUdpTransferer(TSide side, const TTransferParams& params,
                               std::unique_ptr<TUdpEndpoint> socket,
                               std::unique_ptr<ITransferFile> file,
                               std::unique_ptr<TTransferEngineEvents> events, TEnded ended, TClock clock)
    : Side(side),
      Clock(clock ? std::move(clock) : TClock([] { return GetTickCount64(); })),
      OnEnded(std::move(ended)),
      Socket(std::move(socket)),
      File(std::move(file)),
      Events(std::move(events)) {
    if (!Events)
        throw std::invalid_argument("a transfer engine needs its events");
    auto send = [this](const TUdpPeer& to, const uint8_t* d, size_t n) {
        Socket->SendTo(to.Address, to.Port, d, n);  // a lost datagram is retransmitted
    };
    if (side == TSide::Sender)
        Engine = std::make_unique<TUdpFileSender>(params, *File, send, *Events);
    else
        Engine = std::make_unique<TUdpFileReceiver>(params, *File, send, *Events);
    Engine->SetGateSender([this](const TUdpPeer& to, const uint8_t* d, size_t n, uint8_t ttl) {
        Socket->SendWithTtl(to.Address, to.Port, d, n, ttl);  // refusals are skipped
    });
}

// The worker is joined before the socket closes, and the engine and Lock still exist at that
// point, since the receive callback uses both.
TUdpTransferer::~TUdpTransferer() {
    Stop();
    Join();
    if (Socket)
        Socket->Close();
}

void TUdpTransferer::Start() {
    {
        std::lock_guard<std::mutex> g(Lock);
        // The engine starts before the socket's callback is installed, so no datagram reaches an
        // engine that has not started.
        Engine->Start(Clock());
    }
    Socket->Start([this](const uint8_t* d, size_t n, const std::string& from, uint16_t port) {
        bool wake = true;
        {
            std::lock_guard<std::mutex> g(Lock);
            Engine->OnDatagram(d, n, TUdpPeer{from, port}, Clock());
            // The engines answer and send from here; the loop has only their timers to run
            // (due within its short waits) until the transfer ends.
            wake = Engine->Ended();
        }
        if (wake)
            Wake.notify_one();
    });
    Worker = std::thread([this] { Loop(); });
}

void TUdpTransferer::Stop() {
    {
        std::lock_guard<std::mutex> g(Lock);
        if (Engine)
            Engine->Stop(Clock());
        // Set under the same lock as the engine's stop, so the loop sees both together. It also
        // cuts short a receiver's linger.
        StopFlag = true;
    }
    Wake.notify_one();
}

void TUdpTransferer::Join() {
    // False before Start() and after an earlier join, so repeated calls do nothing. OnEnded must
    // not call this: it runs on the worker, which cannot join itself.
    if (Worker.joinable())
        Worker.join();
}

TUdpTransferer::TProgress TUdpTransferer::Progress() const {
    std::lock_guard<std::mutex> g(Lock);
    TProgress p;
    p.State = Engine->State();
    p.Done = Engine->Done();
    p.StartTick = Engine->StartTick();
    p.EndTick = Engine->EndTick();
    p.Ended = Engine->Ended();
    p.WantsRelay = Engine->WantsRelay();
    p.Direct = Engine->WentDirect();
    return p;
}

void TUdpTransferer::Loop() {
    std::unique_lock<std::mutex> g(Lock);
    bool announced = false;
    uint64_t endedAt = 0;
    for (;;) {
        const uint64_t now = Clock();
        const uint64_t next = Engine->Poll(now);
        if (Engine->Ended()) {
            if (!announced) {
                announced = true;
                endedAt = now;
                const TTransferState s = Engine->State();
                File->Flush();  // the file is whole on disk once the end is told
                if (OnEnded) {
                    // Lock is not recursive; releasing it lets the callback call Progress() or
                    // Stop() without a deadlock.
                    g.unlock();
                    OnEnded(s);
                    g.lock();
                }
            }
            // A receiver that finished at 10000 stays until the first pass at 13000 or later. A
            // sender, or a transfer that did not finish, leaves at once.
            const bool linger = Side == TSide::Receiver &&
                                Engine->State() == TTransferState::Finished && !StopFlag &&
                                now - endedAt < uint64_t(ReceiverLingerMs);
            if (!linger)
                break;
        }
        if (StopFlag && Engine->Ended())
            break;
        // A timer due in 500 ms still waits only 20, one due in 5 waits 5, and an overdue one
        // waits 1 so that the loop does not spin.
        const uint64_t wait = next > now ? std::min<uint64_t>(next - now, 20) : 1;
        Wake.wait_for(g, std::chrono::milliseconds(wait));
    }
    // Running() turns false only here, so it stays true through the linger although Progress()
    // already reports Ended.
    Exited = true;
}
