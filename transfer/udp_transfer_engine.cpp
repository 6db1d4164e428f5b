#include "transfer/udp_transfer_engine.h"

#include <algorithm>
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
    : TUdpTransferEngine(p, file, std::move(send), ev), Block(TransferBlockSize) {}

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
    } else if (g->Type == ftDone) {
        // Only the end phase, and only for the last block: the receiver wrote everything.
        if (ReadPos >= P.FileSize && LastBlockSeq != 0 && g->Seq == LastBlockSeq) {
            Outstanding.clear();
            AdvanceBase();
            End(TTransferState::Finished, now);
        }
    }
    if (!Ended_ && AllAcknowledged())
        End(TTransferState::Finished, now);
}

void TUdpFileSender::OnAck(uint32_t s, uint8_t n, uint64_t now) {
    if (s < Base || s > LastSeq)
        return;
    const auto it = Outstanding.find(s);
    if (it != Outstanding.end() && LastSeq > 64) {
        const int64_t srtt = RtoMs / 4;
        int64_t d = static_cast<int64_t>(now - it->second.SendTick) - srtt;
        if (d < 0)
            d /= 32;
        RtoMs = static_cast<int>(std::clamp<int64_t>(4 * (srtt + d), MinRtoMs, MaxRtoMs));
    }
    if (n > 0 && Base < s) {
        // n blocks right below s are also held; 255: everything below.
        uint32_t lowest = n == AckAllBelow || n >= s ? 1 : s - n;
        lowest = std::max(lowest, Base);
        for (auto i = Outstanding.begin(); i != Outstanding.end();) {
            if (i->first >= lowest && i->first < s)
                i = Outstanding.erase(i);
            else
                ++i;
        }
    }
    Outstanding.erase(s);
    AdvanceBase();
}

void TUdpFileSender::AdvanceBase() {
    uint32_t lowest = LastSeq + 1;
    for (const auto& [seq, slot] : Outstanding)
        lowest = std::min(lowest, seq);
    Base = lowest;
}

void TUdpFileSender::Pacing() {
    // Every 32nd block: more than one retransmission in the period slows down by 5 ms per
    // fourth block; over ten clean periods speed up again.
    if (LastSeq % 32 != 0)
        return;
    if (RetransmitCount - RetransmitsAtMark > 1) {
        Pace = std::min(Pace + 5, 20);
        CleanPeriods = 0;
    } else if (++CleanPeriods > 10) {
        Pace = std::max(Pace - 5, 0);
        CleanPeriods = 0;
    }
    RetransmitsAtMark = RetransmitCount;
}

void TUdpFileSender::FillWindow(uint64_t now) {
    while (!Ended_ && ReadPos < P.FileSize && Outstanding.size() < size_t(SendSlots) &&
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
            Ev.Failed(TTransferFailure::Read, 0);
            End(TTransferState::Stopped, now);
            return;
        }
        ReadPos += got;
        DoneBytes = ReadPos;
        LastSeq = seq;
        Pacing();
        const bool last = ReadPos >= P.FileSize;
        if (last)
            LastBlockSeq = seq;
        auto d = BuildDataDatagram(P.Id, seq, Block.data(), size_t(got), last);
        EncipherTransfer(*Cipher, P.IV, d);
        if (SendFn)
            SendFn(P.Peer, d.data(), d.size());
        Outstanding[seq] = TSlot{std::move(d), now, 0};
    }
}

bool TUdpFileSender::Retransmit(uint64_t now) {
    for (auto& [seq, slot] : Outstanding) {
        if (slot.SendTick > now)
            slot.SendTick = now;
        if (now <= slot.SendTick + uint64_t(RtoMs))
            continue;
        if (slot.Retries >= MaxBlockRetries) {
            End(TTransferState::Terminated, now);
            return false;
        }
        slot.SendTick = now;
        ++slot.Retries;
        ++RetransmitCount;
        if (SendFn)
            SendFn(P.Peer, slot.Sent.data(), slot.Sent.size());
        RtoMs = std::min(RtoMs * 105 / 100, MaxRtoMs);
    }
    return true;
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
    FillWindow(now);
    if (Ended_ || !Retransmit(now))
        return Never;
    if (AllAcknowledged()) {
        End(TTransferState::Finished, now);
        return Never;
    }
    uint64_t next = LastHeard + uint64_t(SilenceLimitMs) + 1;
    for (const auto& [seq, slot] : Outstanding)
        next = std::min(next, slot.SendTick + uint64_t(RtoMs) + 1);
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
