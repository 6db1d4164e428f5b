// Runs one UDP transfer engine on its own thread over a bound endpoint: the endpoint's
// receive thread feeds datagrams, the worker thread runs the timers; both under the
// transfer's lock. Stop() only sets a flag; the worker's waits are short, so the join in
// Join() and the destructor is bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/udp_endpoint.h"
#include "transfer/udp_transfer_engine.h"

// The transfer's UDP socket: the first port from firstPort upward that binds, at most
// TransferPortTries of them. Without wrap the search ends at 65535; with it, a port above
// TransferPortTop is followed by TransferPortWrap. Null when none binds.
constexpr int TransferPortTries = 64;
constexpr uint16_t TransferPortTop = 65500;
constexpr uint16_t TransferPortWrap = 1024;
std::unique_ptr<TUdpEndpoint> OpenTransferSocket(uint16_t firstPort, std::string* error = nullptr,
                                                 const std::string& address = "",
                                                 bool wrap = false);

class TUdpTransferer {
public:
    enum class TSide { Sender, Receiver };
    using TClock = std::function<uint64_t()>;  // milliseconds
    // Called once on the worker thread when the engine ended; the owner posts what follows
    // (relay hand-over, window refresh) to the main thread.
    using TEnded = std::function<void(TTransferState)>;

    TUdpTransferer(TSide side, const TTransferParams& params,
                   std::unique_ptr<TUdpEndpoint> socket, std::unique_ptr<ITransferFile> file,
                   std::unique_ptr<TTransferEngineEvents> events, TEnded ended = {},
                   TClock clock = {});
    ~TUdpTransferer();
    TUdpTransferer(const TUdpTransferer&) = delete;
    TUdpTransferer& operator=(const TUdpTransferer&) = delete;

    void Start();
    void Stop();  // the user's stop or the peer's cancel
    void Join();
    bool Running() const { return !Exited.load(); }

    struct TProgress {
        TTransferState State = TTransferState::Establishing;
        int64_t Done = 0;
        uint64_t StartTick = 0, EndTick = 0;
        bool Ended = false;
        bool WantsRelay = false;
        bool Direct = false;  // data moved over the direct path
    };
    TProgress Progress() const;

    // A finished receiver keeps answering repeats of the last block this long.
    static constexpr int ReceiverLingerMs = 3000;

private:
    void Loop();

    TSide Side;
    TClock Clock;
    TEnded OnEnded;
    std::unique_ptr<TUdpEndpoint> Socket;
    std::unique_ptr<ITransferFile> File;
    std::unique_ptr<TTransferEngineEvents> Events;  // required; outlives the engine
    std::unique_ptr<TUdpTransferEngine> Engine;
    mutable std::mutex Lock;  // the engine and everything it touches
    std::condition_variable Wake;
    std::atomic<bool> StopFlag{false};
    std::atomic<bool> Exited{false};
    std::thread Worker;
};
