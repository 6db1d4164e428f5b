#include "transfer/udp_transfer_engine.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "crypto/block_chain.h"
#include "media/desktop_punch.h"
#include "media/relay_port.h"
#include "media/rendezvous.h"
#include "media/udp_raw.h"

namespace {
constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
constexpr size_t MaxReceivedDatagram = 562;
constexpr int ReceiverLoopMs = 20;
}  // namespace

// ---------------------------------------------------------------- common

TUdpTransferEngine::TUdpTransferEngine(const TTransferParams& p, ITransferFile& file, TSend send,
                                       TEvents& ev)
    : P(p), File(file), SendFn(std::move(send)), Ev(ev) {
    Cipher = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, P.Key.data(),
                                              P.Key.size());
    Window = P.WindowBlocks > 0 ? P.WindowBlocks : DefaultWindowBlocks;
    Scratch.reserve(MaxReceivedDatagram);
}

TUdpTransferEngine::~TUdpTransferEngine() {
    if (Cipher)
        Cipher->Burn();
}

void TUdpTransferEngine::SendPlainTo(const TUdpPeer& to, TTransferBytes d) {
    EncipherTransfer(*Cipher, P.IV, d);
    if (SendFn)
        SendFn(to, d.data(), d.size());
}

void TUdpTransferEngine::SendPlain(TTransferBytes d) {
    SendPlainTo(P.Peer, std::move(d));
}

void TUdpTransferEngine::End(TTransferState s, uint64_t now) {
    if (Ended_)
        return;
    StateValue = s;
    Ended_ = true;
    EndedAt = now;
}

void TUdpTransferEngine::BeginAtOffset(uint64_t now, int64_t& pos) {
    StateValue = TTransferState::Establishing;
    LastHeard = now;
    if (P.ResumeOffset < 0 || P.ResumeOffset > P.FileSize) {
        Ev.CancelToPeer();
        End(TTransferState::Cancelled, now);
        return;
    }
    pos = DoneBytes = P.ResumeOffset;
    if (pos == P.FileSize) {  // nothing to move
        StartedAt = now;
        End(TTransferState::Finished, now);
        return;
    }
    PunchStartedAt = now;
    NextPunchAt = now;
    if (P.NeedsGateOpener) {
        GatePhase = true;
        NextPunchAt = now + uint64_t(P.RisingTtl ? GateFirstMs : GateWaitMs);
    }
}

uint8_t GateOpenerTtl(int step) {
    return uint8_t(step < 2 ? 2 : step + 1);
}

void TUdpTransferEngine::Stop(uint64_t now) {
    if (Ended_)
        return;
    End(StoppedState(), now);
}

TTransferState TUdpTransferEngine::StoppedState() const {
    return TTransferState::Finished;  // the line stays, shown as stopped unless complete
}

bool TUdpTransferEngine::PunchTick(uint64_t now) {
    if (GatePhase) {
        // Our own NAT opens towards the peer; the datagrams expire on the way.
        if (P.RisingTtl && GateStep < GateOpenerSteps) {
            if (SendTtlFn)
                SendTtlFn(P.Peer, reinterpret_cast<const uint8_t*>(GateOpenerPayload.data()),
                          GateOpenerPayload.size(), GateOpenerTtl(GateStep));
            ++GateStep;
            NextPunchAt = now + GateStepMs;
            return true;
        }
        GatePhase = false;
        PunchStartedAt = now;
    }
    if (PunchRound >= PunchRounds) {
        End(TTransferState::DirectFailed, now);
        return false;
    }
    // The peer's endpoint, then the ports its NAT may have moved it to, its own port and a
    // few low ports, by the round; none around the server's relay port.
    const bool predict = !(P.Peer.Address == P.ServerAddress && P.Peer.Port == RelayServerPort);
    const TTransferBytes hello = BuildHelloDatagram(P.Id, false);
    const TUdpPeer peer = P.Peer;
    for (const uint16_t port : sd::PunchPorts(PunchRound, peer.Port, P.PeerLocalPort, predict)) {
        if (port != sd::PunchPause)
            SendPlainTo({peer.Address, port}, hello);
    }
    ++PunchRound;
    NextPunchAt = now + PunchRoundMs;
    return true;
}

std::optional<TTransferDatagram> TUdpTransferEngine::Receive(const uint8_t* data, size_t len,
                                                             const TUdpPeer& from,
                                                             uint64_t now) {
    if (!data || len < 8 || len > MaxReceivedDatagram)
        return std::nullopt;
    // Once the path is open only the peer's endpoint counts.
    if (PathOpen && !(from == P.Peer))
        return std::nullopt;
    Scratch.assign(data, data + len);
    DecipherTransfer(*Cipher, P.IV, Scratch.data(), Scratch.size());
    if (len == 8) {
        // A peer still in its gate-opener phase probes in the rendezvous layout.
        const auto probe = ParsePeerDatagram(Scratch.data(), Scratch.size());
        if (probe && probe->Kind == TPeerKind::Probe && probe->Id.Hi == P.Id.Hi &&
            probe->Id.Lo == P.Id.Lo) {
            LastHeard = now;
            P.Peer = from;
            auto answer = BuildRvProbe(true, P.OwnSessionId, {P.Id.Hi, P.Id.Lo});
            SendPlainTo(from, TTransferBytes(answer.begin(), answer.end()));
            return std::nullopt;
        }
    }
    auto g = ParseTransferDatagram(Scratch.data(), Scratch.size(), P.Id);
    if (!g)
        return std::nullopt;
    if (g->Type == ftHello || g->Type == ftHelloAnswer) {
        LastHeard = now;
        if (HellosSeen < HelloAnswerLimit) {
            ++HellosSeen;
            P.Peer = from;
            if (g->Type == ftHello)
                SendPlainTo(from, BuildHelloDatagram(P.Id, true));
        }
        if (!PathOpen && from == P.Peer) {
            PathOpen = true;
            OnPathOpen(now);
        }
        if (g->Type == ftHelloAnswer && Punching && PathOpen) {
            Punching = false;
            OnHelloAnswer(now);
        }
        return std::nullopt;
    }
    if (!PathOpen)
        return std::nullopt;
    LastHeard = now;
    return g;
}

// ---------------------------------------------------------------- sender

TUdpFileSender::TUdpFileSender(const TTransferParams& p, ITransferFile& file, TSend send,
                               TEvents& ev)
    : TUdpTransferEngine(p, file, std::move(send), ev), Block(TransferBlockSize) {
    Slots.resize(size_t(Window));
    Ssthresh = MaxCwnd();
    Cwnd = std::min<double>(SendSlots, MaxCwnd());
}

double TUdpFileSender::MaxCwnd() const {
    return std::max(1, std::min(Window - 3, ReceiveBufferBlocks));
}

void TUdpFileSender::Start(uint64_t now) {
    BeginAtOffset(now, ReadPos);
}

TTransferState TUdpFileSender::StoppedState() const {
    // Stopped while blocks were still being read: not active. Stopped while punching or in
    // the end phase: as the stop left it.
    return Sending && ReadPos < P.FileSize ? TTransferState::Stopped : TTransferState::Finished;
}

void TUdpFileSender::OnHelloAnswer(uint64_t now) {
    const uint64_t took = now - PunchStartedAt;
    RtoMs = static_cast<int>(std::clamp<uint64_t>(8 * took, MinRtoMs, MaxRtoMs));
    SendFrom = now + SenderStartDelayMs;
}

void TUdpFileSender::OnDatagram(const uint8_t* data, size_t len, const TUdpPeer& from,
                                uint64_t now) {
    if (Ended_)
        return;
    auto g = Receive(data, len, from, now);
    if (!g || !Sending)
        return;
    if (g->Type == ftAck) {
        OnAck(g->Seq, g->N, now);
        // What the acknowledgement freed goes out at once, without waiting for the loop.
        if (!Ended_)
            FillWindow(now);
    } else if (g->Type == ftDone) {
        // Only the end phase, and only for the last block: the receiver wrote everything.
        if (ReadPos >= P.FileSize && LastBlockSeq != 0 && g->Seq == LastBlockSeq) {
            for (auto& slot : Slots)
                slot.Busy = false;
            InFlight = 0;
            SendOrder.clear();
            AdvanceBase();
            End(TTransferState::Finished, now);
        }
    }
    if (!Ended_ && AllAcknowledged())
        End(TTransferState::Finished, now);
}

TUdpFileSender::TSlot* TUdpFileSender::Outstanding(uint32_t seq) {
    if (seq < Base || seq > LastSeq)
        return nullptr;
    auto& slot = Slots[seq % Slots.size()];
    return slot.Busy && slot.Seq == seq ? &slot : nullptr;
}

void TUdpFileSender::RttSample(uint64_t ms) {
    // Smoothed round trip and its variation; the time-out is their sum with four variations.
    const int64_t r = int64_t(std::min<uint64_t>(ms, MaxRtoMs)) * 1000;
    if (SrttUs < 0) {
        SrttUs = r;
        RttVarUs = r / 2;
    } else {
        RttVarUs = (3 * RttVarUs + std::abs(SrttUs - r)) / 4;
        SrttUs = (7 * SrttUs + r) / 8;
    }
    const int64_t rto = (SrttUs + std::max<int64_t>(1000, 4 * RttVarUs)) / 1000;
    RtoMs = static_cast<int>(std::clamp<int64_t>(rto, MinRtoMs, MaxRtoMs));
}

void TUdpFileSender::Acknowledge(TSlot& slot) {
    slot.Busy = false;
    --InFlight;
    Cwnd += Cwnd < Ssthresh ? 1.0 : 1.0 / Cwnd;
    Cwnd = std::min(Cwnd, MaxCwnd());
}

void TUdpFileSender::OnAck(uint32_t s, uint8_t n, uint64_t now) {
    if (s < Base || s > LastSeq)
        return;
    if (const TSlot* slot = Outstanding(s)) {
        if (slot->Retries == 0)
            RttSample(now - slot->SendTick);
        // An acknowledgement that names a gap below it: while a gap is open the receiver
        // acknowledges every block it gets, so what was sent before s and is still
        // unacknowledged is missing. (One that covers everything below says nothing of what
        // was sent after it: in-order blocks are acknowledged only now and then.)
        if (n != AckAllBelow)
            AckedOrder = std::max(AckedOrder, slot->Order);
    }
    if (n > 0 && Base < s) {
        // n blocks right below s are also held; 255: everything below.
        uint32_t lowest = n == AckAllBelow || n >= s ? 1 : s - n;
        lowest = std::max(lowest, Base);
        for (uint32_t q = lowest; q < s; ++q)
            if (TSlot* o = Outstanding(q))
                Acknowledge(*o);
    }
    if (TSlot* o = Outstanding(s))
        Acknowledge(*o);
    AdvanceBase();
    RecoverLosses(now);
}

void TUdpFileSender::AdvanceBase() {
    while (Base <= LastSeq && !Outstanding(Base))
        ++Base;
}

TUdpFileSender::TSlot* TUdpFileSender::OldestSent() {
    while (!SendOrder.empty()) {
        const TSent& e = SendOrder.front();
        TSlot* slot = Outstanding(e.Seq);
        if (slot && slot->Order == e.Order)
            return slot;
        SendOrder.pop_front();  // acknowledged or sent again since
    }
    return nullptr;
}

uint64_t TUdpFileSender::ReorderWaitMs() const {
    return uint64_t(std::max<int64_t>(SrttUs, 0) * 5 / 4 / 1000) + 1;
}

bool TUdpFileSender::LostByOrder(const TSlot& slot, uint64_t now) const {
    // A block sent after it arrived: lost once a few such arrived, or a round trip passed.
    if (slot.Order + ReorderBlocks <= AckedOrder)
        return true;
    return slot.Order < AckedOrder && now >= slot.SendTick + ReorderWaitMs();
}

void TUdpFileSender::Transmit(TSlot& slot, uint64_t now) {
    slot.SendTick = now;
    slot.Order = NextOrder++;
    SendOrder.push_back({slot.Order, slot.Seq});
    if (SendFn)
        SendFn(P.Peer, slot.Sent.data(), slot.Sent.size());
    ++SentInPeriod;
    LossPeriod();
}

bool TUdpFileSender::Resend(TSlot& slot, uint64_t now) {
    if (slot.Retries >= MaxBlockRetries) {
        End(TTransferState::Terminated, now);
        return false;
    }
    ++slot.Retries;
    ++RetransmitCount;
    ++LostInPeriod;
    LostRun = slot.Seq == LastLost + 1 ? LostRun + 1 : 1;
    LastLost = slot.Seq;
    if (LostRun >= BurstBlocks && AckedOrder > ShrunkAt) {
        // A run of lost blocks is a full queue, not chance: half the window, at most once a
        // round trip (until a block sent after the last halving is acknowledged).
        Shrink();
        ShrunkAt = NextOrder;
    }
    Transmit(slot, now);
    return true;
}

void TUdpFileSender::Shrink() {
    const double floor = std::min<double>(SendSlots, MaxCwnd());
    Ssthresh = std::max(floor, Cwnd / 2);
    Cwnd = Ssthresh;
}

bool TUdpFileSender::RecoverLosses(uint64_t now) {
    while (TSlot* slot = OldestSent()) {
        if (!LostByOrder(*slot, now))
            break;
        SendOrder.pop_front();
        if (!Resend(*slot, now))
            return false;
    }
    return true;
}

bool TUdpFileSender::Retransmit(uint64_t now) {
    // Oldest first; a block that timed out before waits twice as long each time (its own
    // back-off, so that one lost block does not slow the recovery of the others).
    for (size_t i = 0; i < SendOrder.size(); ++i) {
        const TSent e = SendOrder[i];
        TSlot* slot = Outstanding(e.Seq);
        if (!slot || slot->Order != e.Order)
            continue;  // acknowledged or sent again since
        if (now <= slot->SendTick + uint64_t(RtoMs))
            break;
        const uint64_t wait =
            std::min<uint64_t>(uint64_t(RtoMs) << std::min(slot->Timeouts, 7), MaxRtoMs);
        if (now <= slot->SendTick + wait)
            continue;
        ++slot->Timeouts;
        if (!Resend(*slot, now))
            return false;
    }
    return true;
}

void TUdpFileSender::LossPeriod() {
    // Once per period: a share of losses above SustainedLoss halves the congestion window;
    // at its floor the sender also sleeps Pace ms before every fourth block. Over ten clean
    // periods the pause falls again.
    if (SentInPeriod < std::max(LossPeriodBlocks, int(Cwnd)))
        return;
    const double share = double(LostInPeriod) / double(SentInPeriod);
    const double floor = std::min<double>(SendSlots, MaxCwnd());
    if (share > SustainedLoss) {
        if (Cwnd <= floor)
            Pace = std::min(Pace + 5, 20);
        Shrink();
        CleanPeriods = 0;
    } else if (++CleanPeriods > 10) {
        Pace = std::max(Pace - 5, 0);
        CleanPeriods = 0;
    }
    SentInPeriod = LostInPeriod = 0;
}

void TUdpFileSender::FillWindow(uint64_t now) {
    while (!Ended_ && ReadPos < P.FileSize && double(InFlight) + 1 <= Cwnd &&
           uint64_t(LastSeq) + 3 < uint64_t(Base) + uint64_t(Window)) {
        const uint32_t seq = LastSeq + 1;
        if (Pace > 0 && seq % 4 == 0) {
            if (PaceUntil == 0) {
                PaceUntil = now + uint64_t(Pace);
            }
            if (now < PaceUntil)
                return;
        }
        PaceUntil = 0;
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(TransferBlockSize, P.FileSize - ReadPos));
        const long got = File.Read(ReadPos, Block.data(), want);
        if (got <= 0) {
            // The receiver is told at once instead of waiting out a minute of silence.
            Ev.CancelToPeer();
            Ev.Failed(TTransferFailure::Read, 0);
            End(TTransferState::Stopped, now);
            return;
        }
        ReadPos += got;
        DoneBytes = ReadPos;
        LastSeq = seq;
        const bool last = ReadPos >= P.FileSize;
        if (last)
            LastBlockSeq = seq;
        // The slot of seq - Window is below Base: acknowledged, free.
        TSlot& slot = Slots[seq % Slots.size()];
        slot.Sent = BuildDataDatagram(P.Id, seq, Block.data(), size_t(got), last);
        EncipherTransfer(*Cipher, P.IV, slot.Sent);
        slot.Seq = seq;
        slot.Retries = 0;
        slot.Timeouts = 0;
        slot.Busy = true;
        ++InFlight;
        Transmit(slot, now);
    }
}

uint64_t TUdpFileSender::Poll(uint64_t now) {
    if (Ended_)
        return Never;
    if (Punching) {
        while (now >= NextPunchAt) {
            if (!PunchTick(now))
                return Never;
        }
        return NextPunchAt;
    }
    if (!Sending) {
        if (now < SendFrom)
            return SendFrom;
        Sending = true;
        StartedAt = now;
        StateValue = TTransferState::Direct;
        Ev.DirectPath();
    }
    if (now > LastHeard && now - LastHeard > uint64_t(SilenceLimitMs)) {
        End(TTransferState::Terminated, now);
        return Never;
    }
    AdvanceBase();
    if (!RecoverLosses(now))
        return Never;
    FillWindow(now);
    if (Ended_ || !Retransmit(now))
        return Never;
    if (AllAcknowledged()) {
        End(TTransferState::Finished, now);
        return Never;
    }
    uint64_t next = LastHeard + uint64_t(SilenceLimitMs) + 1;
    if (const TSlot* oldest = OldestSent()) {
        next = std::min(next, oldest->SendTick + uint64_t(RtoMs) + 1);
        if (oldest->Order < AckedOrder)
            next = std::min(next, oldest->SendTick + ReorderWaitMs());
    }
    if (PaceUntil > now)
        next = std::min(next, PaceUntil);
    return std::max(next, now + 1);
}

// ---------------------------------------------------------------- receiver

TUdpFileReceiver::TUdpFileReceiver(const TTransferParams& p, ITransferFile& file, TSend send,
                                   TEvents& ev)
    : TUdpTransferEngine(p, file, std::move(send), ev) {
    Thin = Window != DefaultWindowBlocks;
    Slots.resize(size_t(Window));
}

void TUdpFileReceiver::Start(uint64_t now) {
    BeginAtOffset(now, WritePos);
}

void TUdpFileReceiver::OnPathOpen(uint64_t) {}

void TUdpFileReceiver::OnHelloAnswer(uint64_t now) {
    StartedAt = now;
    EnterDirect();
}

void TUdpFileReceiver::EnterDirect() {
    StateValue = TTransferState::Direct;
    if (!Reported) {
        Reported = true;
        Ev.DirectPath();
    }
}

void TUdpFileReceiver::SendAck(uint32_t s, uint8_t n) {
    SendPlain(BuildAckDatagram(P.Id, s, n));
}

void TUdpFileReceiver::OnDatagram(const uint8_t* data, size_t len, const TUdpPeer& from,
                                  uint64_t now) {
    if (Ended_ && !Listening)
        return;
    auto g = Receive(data, len, from, now);
    if (!g)
        return;
    if (g->Type == ftData || g->Type == ftLastData)
        OnData(*g, now);
}

void TUdpFileReceiver::OnData(const TTransferDatagram& g, uint64_t now) {
    const uint32_t s = g.Seq;
    const bool last = g.Type == ftLastData;
    if (s == 0)
        return;
    if (!Ended_) {
        EnterDirect();
        if (StartedAt == 0)
            StartedAt = now;
        Punching = false;
    }
    if (s > Next && s - Next >= uint32_t(Window)) {
        // The sender ran past the window it agreed to.
        Ev.CancelToPeer();
        Ev.Failed(TTransferFailure::BufferFull, Window);
        End(TTransferState::Cancelled, now);
        return;
    }
    if (s > LastAck + 5 || s > Next || s < Max || !Thin || last) {
        if (s > Next && LastAck + 1 < Next && Thin)
            SendAck(Next - 1, AckAllBelow);
        LastAck = Next - 1;
        LastAckTick = now;
        uint8_t n = AckAllBelow;
        if (s > Next) {
            int run = 0;
            uint32_t q = s - 1;
            while (q >= Next && run < AckAllBelow - 1) {
                const auto& slot = Slots[q % Slots.size()];
                if (!slot.Used || slot.Seq != q)
                    break;
                ++run;
                --q;
            }
            n = q < Next ? AckAllBelow : uint8_t(run);
        }
        SendAck(s, n);
        if (last && s == Max && s < Next)
            SendPlain(BuildDoneDatagram(P.Id, s));
    }
    if (s < Next || Ended_)
        return;
    auto& slot = Slots[s % Slots.size()];
    if (s > Next) {
        if (slot.Used && slot.Seq == s) {
            ++DuplicateCount;
            return;
        }
        Max = std::max(Max, s);
        slot.Used = true;
        slot.Last = last;
        slot.Seq = s;
        slot.Data.assign(g.Data, g.Data + g.DataLen);
        return;
    }
    Max = std::max(Max, s);
    if (!WriteBlock(g.Data, g.DataLen, last, s, now))
        return;
    while (!Ended_ && Next <= Max) {
        auto& ahead = Slots[Next % Slots.size()];
        if (!ahead.Used || ahead.Seq != Next)
            break;
        ahead.Used = false;
        if (!WriteBlock(ahead.Data.data(), ahead.Data.size(), ahead.Last, Next, now))
            return;
    }
}

bool TUdpFileReceiver::WriteBlock(const uint8_t* data, size_t len, bool last, uint32_t seq,
                                  uint64_t now) {
    // A block past the offered size, or a last block that does not end there, is a fault.
    const int64_t end = WritePos + int64_t(len);
    if (end > P.FileSize || (last && end != P.FileSize) || (!last && end == P.FileSize)) {
        Ev.CancelToPeer();
        Ev.Failed(TTransferFailure::Size, 0);
        End(TTransferState::Stopped, now);
        return false;
    }
    if (!File.Write(WritePos, data, len)) {
        // The sender is told at once instead of sending on into a minute of silence.
        Ev.CancelToPeer();
        Ev.Failed(TTransferFailure::Write, 0);
        End(TTransferState::Stopped, now);
        return false;
    }
    WritePos = end;
    DoneBytes = WritePos;
    ++Next;
    if (last)
        Finish(seq, now);
    return true;
}

void TUdpFileReceiver::Finish(uint32_t seq, uint64_t now) {
    DoneSeq = seq;
    for (int i = 0; i < 3; ++i)
        SendPlain(BuildDoneDatagram(P.Id, seq));
    SecondDoneAt = now + 100;
    Listening = true;
    End(TTransferState::Finished, now);
}

uint64_t TUdpFileReceiver::Poll(uint64_t now) {
    if (Ended_) {
        if (SecondDoneAt != 0 && now >= SecondDoneAt) {
            for (int i = 0; i < 3; ++i)
                SendPlain(BuildDoneDatagram(P.Id, DoneSeq));
            SecondDoneAt = 0;
        }
        return SecondDoneAt != 0 ? SecondDoneAt : Never;
    }
    if (Punching) {
        while (now >= NextPunchAt) {
            if (!PunchTick(now))
                return Never;
        }
        return NextPunchAt;
    }
    if (Thin && now - LastAckTick > uint64_t(CumulativeAckMs) && LastAck + 1 < Next &&
        Next > 1) {
        SendAck(Next - 1, AckAllBelow);
        LastAck = Next - 1;
        LastAckTick = now;
    }
    if (now > LastHeard && now - LastHeard > uint64_t(SilenceLimitMs)) {
        End(TTransferState::Terminated, now);
        return Never;
    }
    return now + ReceiverLoopMs;
}
