// The two ends of a direct UDP file transfer, as plain state machines: the driver feeds them
// datagrams and the time (milliseconds of one clock) and they send through a callback. No
// threads and no sockets here; TUdpTransferer runs one over a real endpoint.
//
// Sender: hole punching with hellos, then 512-byte blocks in flight up to what the receiver's
// window holds, behind a congestion window that halves only on sustained loss; a block is
// resent as soon as the acknowledgements show it missing (a block sent after it arrived), else
// at the retransmission time-out, which follows the measured round trip. Receiver: writes in
// order, keeps blocks ahead of the next one in slots indexed by sequence number, acknowledges.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/transfer_datagrams.h"
#include "transfer/transfer_file.h"

class TChainedCipher;

// Transfer states as the transfers window shows them.
enum class TTransferState : uint8_t {
    Stopped = 0,
    Waiting = 1,
    Requesting = 3,
    Establishing = 4,
    Direct = 5,
    Finished = 6,
    DirectFailed = 7,
    Terminated = 8,
    Rejected = 9,
    Relayed = 10,
    RelayConnecting = 11,
    Cancelled = 12,
};

struct TUdpPeer {
    std::string Address;
    uint16_t Port = 0;
    bool operator==(const TUdpPeer&) const = default;
};

struct TTransferParams {
    TTransferId Id;
    TTransferKey Key{};
    TTransferIV IV{};
    int64_t FileSize = 0;
    int64_t ResumeOffset = 0;
    int WindowBlocks = 0;  // 0: 256
    TUdpPeer Peer;         // the public endpoint the rendezvous gave
    uint8_t OwnSessionId = 0;  // carried by the probe answer
    uint16_t PeerLocalPort = 0;  // the peer's own socket port, tried late in punching
    // The rendezvous asked for a gate phase before punching; rising: with gate openers of
    // rising TTL, else a plain wait.
    bool NeedsGateOpener = false;
    bool RisingTtl = false;
    std::string ServerAddress;  // a peer endpoint at its relay port gets no predicted ports
};

// Timer values of the engine (milliseconds).
constexpr int PunchRoundMs = 1000;
constexpr int PunchRounds = 60;
constexpr int SilenceLimitMs = 60000;
constexpr int MaxBlockRetries = 1000;
constexpr int MinRtoMs = 50;
constexpr int MaxRtoMs = 5000;
constexpr int SendSlots = 32;  // the first congestion window, and its floor
constexpr int SenderStartDelayMs = 500;
constexpr int CumulativeAckMs = 100;
constexpr int HelloAnswerLimit = 30;
// The gate phase: the rising series starts after 1000 ms, TTL 2, 2, 3 ... 12, 900 ms after
// each; without rising TTL a plain wait.
constexpr int GateFirstMs = 1000;
constexpr int GateStepMs = 900;
constexpr int GateWaitMs = 10000;
uint8_t GateOpenerTtl(int step);  // step from 0: 2, 2, 3, ..., 12
constexpr int GateOpenerSteps = 12;

// Why an engine ended its transfer with a message to its user.
enum class TTransferFailure {
    Read,        // the sender's file could not be read
    Write,       // the receiver's file could not be written
    Size,        // the blocks do not add up to the offered size
    BufferFull,  // the sender ran past the receive window (detail: the window)
};

// What the engine asks of its owner: the session report once the direct path carries the
// transfer, the cancel notice to the peer, the failures its user is told of. Called on the
// engine's thread.
class TTransferEngineEvents {
public:
    virtual ~TTransferEngineEvents() = default;
    virtual void DirectPath() = 0;
    virtual void CancelToPeer() = 0;
    virtual void Failed(TTransferFailure what, int detail) = 0;
};

class TUdpTransferEngine {
public:
    using TSend = std::function<void(const TUdpPeer& to, const uint8_t* data, size_t len)>;
    // One datagram with this TTL for it alone, from the transfer's socket.
    using TSendTtl =
        std::function<void(const TUdpPeer& to, const uint8_t* data, size_t len, uint8_t ttl)>;
    using TEvents = TTransferEngineEvents;

    virtual ~TUdpTransferEngine();

    // Starts punching (or ends at once when there is nothing to move, or the offset is wrong).
    virtual void Start(uint64_t now) = 0;
    // A datagram as received (enciphered).
    virtual void OnDatagram(const uint8_t* data, size_t len, const TUdpPeer& from,
                            uint64_t now) = 0;
    // Runs what is due; returns the time of the next thing due.
    virtual uint64_t Poll(uint64_t now) = 0;
    // Ends the transfer as stopped by the user or by the peer's cancel.
    void Stop(uint64_t now);
    // Where the gate openers go out; without one they are skipped, as when the system
    // refuses to send them.
    void SetGateSender(TSendTtl send) { SendTtlFn = std::move(send); }
    int GateOpenersSent() const { return GateStep; }

    TTransferState State() const { return StateValue; }
    bool Ended() const { return Ended_; }
    // Ended in state DirectFailed: the relay takes over.
    bool WantsRelay() const { return Ended_ && StateValue == TTransferState::DirectFailed; }
    int64_t Done() const { return DoneBytes; }  // file position reached
    uint64_t StartTick() const { return StartedAt; }
    // Data moved over the direct path (the peer answered and the transfer started).
    bool WentDirect() const { return PathOpen && StartedAt != 0; }
    uint64_t EndTick() const { return EndedAt; }
    const TUdpPeer& Peer() const { return P.Peer; }
    int Rto() const { return RtoMs; }
    uint64_t Retransmissions() const { return RetransmitCount; }
    uint64_t Duplicates() const { return DuplicateCount; }

protected:
    TUdpTransferEngine(const TTransferParams& p, ITransferFile& file, TSend send, TEvents& ev);
    void SendPlain(TTransferBytes d);
    void SendPlainTo(const TUdpPeer& to, TTransferBytes d);
    // Deciphers and reads a datagram; handles probes and hellos. Returns the parsed datagram
    // for the subclass when it is data, an ack or done from the peer.
    std::optional<TTransferDatagram> Receive(const uint8_t* data, size_t len,
                                             const TUdpPeer& from, uint64_t now);
    void End(TTransferState s, uint64_t now);
    // Common start: ends at once on a wrong offset or when nothing is left to move; else
    // sets `pos` and the position reached, and starts punching.
    void BeginAtOffset(uint64_t now, int64_t& pos);
    // One step of the gate phase or one punching round; sets the time of the next. False
    // once punching gave up.
    bool PunchTick(uint64_t now);
    virtual void OnHelloAnswer(uint64_t now) = 0;
    virtual void OnPathOpen(uint64_t) {}
    // The state a stop ends in.
    virtual TTransferState StoppedState() const;

    TTransferParams P;
    ITransferFile& File;
    TSend SendFn;
    TSendTtl SendTtlFn;
    TEvents& Ev;  // outlives the engine
    std::unique_ptr<TChainedCipher> Cipher;
    std::vector<uint8_t> Scratch;
    TTransferState StateValue = TTransferState::Establishing;
    bool Ended_ = false;
    bool Punching = true;
    bool PathOpen = false;  // an answer or hello from the peer fixed its endpoint
    int PunchRound = 0;
    bool GatePhase = false;
    int GateStep = 0;  // gate openers sent
    uint64_t PunchStartedAt = 0;
    uint64_t NextPunchAt = 0;
    int HellosSeen = 0;
    uint64_t LastHeard = 0;
    uint64_t StartedAt = 0, EndedAt = 0;
    int64_t DoneBytes = 0;
    int RtoMs = MaxRtoMs;
    uint64_t RetransmitCount = 0;
    uint64_t DuplicateCount = 0;
    int Window = 256;
};

class TUdpFileSender : public TUdpTransferEngine {
public:
    TUdpFileSender(const TTransferParams& p, ITransferFile& file, TSend send, TEvents& ev);
    void Start(uint64_t now) override;
    void OnDatagram(const uint8_t* data, size_t len, const TUdpPeer& from,
                    uint64_t now) override;
    uint64_t Poll(uint64_t now) override;
    bool AllAcknowledged() const { return InFlight == 0 && ReadPos >= P.FileSize; }
    int CongestionWindow() const { return int(Cwnd); }
    int Pacing() const { return Pace; }

    // Losses per period of sent blocks above this share are sustained (a link that cannot
    // take the rate); random losses below it leave the rate alone.
    static constexpr double SustainedLoss = 0.12;
    static constexpr int LossPeriodBlocks = 256;
    // A block counts as lost once this many blocks sent after it are acknowledged with a gap
    // below them.
    static constexpr int ReorderBlocks = 3;
    // Blocks in flight stay well within what the receiver's socket holds, so that a receiver
    // that stalls a moment loses nothing: it asks for a 1 MiB receive buffer, and the system
    // counts about 2 KiB for each datagram in it.
    static constexpr int ReceiveBufferBlocks = 512;
    // So many blocks in a row lost: a queue on the path overflowed.
    static constexpr int BurstBlocks = 8;

private:
    struct TSlot {
        TTransferBytes Sent;  // enciphered
        uint64_t SendTick = 0;
        uint64_t Order = 0;  // serial of its last transmission
        uint32_t Seq = 0;
        int Retries = 0;
        int Timeouts = 0;   // retransmissions by the time-out
        bool Busy = false;  // sent, not yet acknowledged
    };
    struct TSent {
        uint64_t Order;
        uint32_t Seq;
    };
    void OnHelloAnswer(uint64_t now) override;
    TTransferState StoppedState() const override;
    void FillWindow(uint64_t now);
    bool Resend(TSlot& slot, uint64_t now);
    bool RecoverLosses(uint64_t now);  // resends what the acknowledgements show missing
    bool Retransmit(uint64_t now);     // the time-out
    void OnAck(uint32_t s, uint8_t n, uint64_t now);
    void Acknowledge(TSlot& slot);
    void RttSample(uint64_t ms);
    void AdvanceBase();
    void LossPeriod();
    void Shrink();  // halves the congestion window
    TSlot* Outstanding(uint32_t seq);
    TSlot* OldestSent();  // the earliest transmission still outstanding
    bool LostByOrder(const TSlot& slot, uint64_t now) const;
    uint64_t ReorderWaitMs() const;
    double MaxCwnd() const;
    void Transmit(TSlot& slot, uint64_t now);

    bool Sending = false;
    uint64_t SendFrom = 0;  // the hello answer plus the start delay
    int64_t ReadPos = 0;
    uint32_t Base = 1, LastSeq = 0;
    uint32_t LastBlockSeq = 0;  // set once the last block was built
    std::vector<TSlot> Slots;   // ring: the slot of seq s is s % Window
    size_t InFlight = 0;
    std::deque<TSent> SendOrder;  // transmissions in order; stale entries are skipped
    uint64_t NextOrder = 1;
    uint64_t AckedOrder = 0;            // the latest transmission acknowledged with a gap below it
    int64_t SrttUs = -1, RttVarUs = 0;  // microseconds of the millisecond clock's samples
    double Cwnd = SendSlots, Ssthresh = 0;
    int SentInPeriod = 0, LostInPeriod = 0;
    uint32_t LastLost = 0;
    int LostRun = 0;
    uint64_t ShrunkAt = 0;  // the next transmission's serial when the window last shrank
    int Pace = 0, CleanPeriods = 0;
    uint64_t PaceUntil = 0;
    std::vector<uint8_t> Block;
};

class TUdpFileReceiver : public TUdpTransferEngine {
public:
    TUdpFileReceiver(const TTransferParams& p, ITransferFile& file, TSend send, TEvents& ev);
    void Start(uint64_t now) override;
    void OnDatagram(const uint8_t* data, size_t len, const TUdpPeer& from,
                    uint64_t now) override;
    uint64_t Poll(uint64_t now) override;

private:
    struct TSlot {
        bool Used = false;
        bool Last = false;
        uint32_t Seq = 0;
        std::vector<uint8_t> Data;
    };
    void OnHelloAnswer(uint64_t now) override;
    void OnPathOpen(uint64_t now) override;
    void OnData(const TTransferDatagram& g, uint64_t now);
    bool WriteBlock(const uint8_t* data, size_t len, bool last, uint32_t seq, uint64_t now);
    void Finish(uint32_t seq, uint64_t now);
    void SendAck(uint32_t s, uint8_t n);
    void EnterDirect();  // state 5 and, once, the direct-path report

    bool Thin = false;
    bool Reported = false;
    uint32_t Next = 1, Max = 0, LastAck = 0;
    uint64_t LastAckTick = 0;
    int64_t WritePos = 0;
    std::vector<TSlot> Slots;  // Window entries, slot of seq s is s % Window
    uint32_t DoneSeq = 0;
    uint64_t SecondDoneAt = 0;  // the second burst of done notices
    bool Listening = false;     // finished, still answering repeats of the last block
};
