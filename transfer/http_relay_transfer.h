// The two ends of a relayed transfer: the sender posts the file in enciphered chunks of
// 256 KiB, the receiver fetches them; one Twofish-256 stream per run, started at the resume
// offset. Plain classes: the poster (HTTP), the file, the clock's sleep and the stop flag are
// given, and Run() works on the caller's thread until the transfer ends; the file and the
// cipher are worked on a second thread of Run()'s, ended before Run() returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/http_relay_protocol.h"
#include "transfer/transfer_file.h"
#include "transfer/udp_transfer_engine.h"  // TTransferState

// What a post passes through its stream as the bytes go: the body from BodyFrom on goes
// through Outgoing just before it leaves; a reply that begins with ReplyCode goes, from
// ReplyFrom on, through Incoming as it arrives. Every call but the last of a side covers whole
// granules (the blocks of a chained cipher), in order, so the result equals one call over all.
struct TRelayStream {
    using TPass = std::function<void(uint8_t* data, size_t len)>;
    size_t BodyFrom = 0;
    TPass Outgoing;
    uint8_t ReplyCode = 0;
    size_t ReplyFrom = 0;
    TPass Incoming;
    size_t Granule = 16;
};

// One POST; nullopt when the request failed (no connection, HTTP error, aborted). The
// streamed form works on the body in place.
class IRelayPoster {
public:
    virtual ~IRelayPoster() = default;
    virtual std::optional<std::vector<uint8_t>> Post(const std::vector<uint8_t>& body) = 0;
    virtual std::optional<std::vector<uint8_t>> Post(std::vector<uint8_t>& body,
                                                     const TRelayStream& stream) = 0;
};

// libcurl: HTTP/1.1, User-Agent "V", 90 s read time-out, the proxy when given; a raised stop
// flag aborts the request under way.
class TCurlRelayPoster : public IRelayPoster {
public:
    TCurlRelayPoster(std::string url, std::string proxyHost, int proxyPort,
                     const std::atomic<bool>& stop);
    ~TCurlRelayPoster() override;
    std::optional<std::vector<uint8_t>> Post(const std::vector<uint8_t>& body) override;
    std::optional<std::vector<uint8_t>> Post(std::vector<uint8_t>& body,
                                             const TRelayStream& stream) override;

private:
    void* Curl = nullptr;
    void* Headers = nullptr;
    std::string Url, Proxy;
    const std::atomic<bool>& StopFlag;
};

struct TRelayParams {
    TTransferId Id;
    TTransferKey Key{};
    TTransferIV IV{};
    std::string SenderLogin, ReceiverLogin;  // bare logins
    int64_t FileSize = 0;
    int64_t ResumeOffset = 0;
};

class THttpRelayTransfer {
public:
    using TSleep = std::function<void(int ms)>;
    THttpRelayTransfer(const TRelayParams& p, IRelayPoster& poster, ITransferFile& file,
                       const std::atomic<bool>& stop, TSleep sleep = {});
    virtual ~THttpRelayTransfer() = default;
    virtual void Run() = 0;

    TTransferState State() const { return StateValue.load(); }
    int64_t Done() const { return DoneBytes.load(); }
    std::function<void()> CancelToPeer;  // the mcTransferCancel of a failure

protected:
    void Sleep(int ms);
    TRelayParams P;
    IRelayPoster& Poster;
    ITransferFile& File;
    const std::atomic<bool>& StopFlag;
    TSleep SleepFn;
    TRelayToken Token{};
    std::atomic<TTransferState> StateValue{TTransferState::Establishing};
    std::atomic<int64_t> DoneBytes{0};
};

class THttpRelaySender : public THttpRelayTransfer {
public:
    using THttpRelayTransfer::THttpRelayTransfer;
    void Run() override;
    static constexpr int GoPolls = 60;
    static constexpr int WaitPolls = 720;
};

class THttpRelayReceiver : public THttpRelayTransfer {
public:
    using THttpRelayTransfer::THttpRelayTransfer;
    void Run() override;
    static constexpr int ChunkPolls = 720;
};
