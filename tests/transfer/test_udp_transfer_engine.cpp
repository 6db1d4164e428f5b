// The two ends of the UDP transfer engine on a simulated network with a manual clock: loss,
// duplication, reordering, lost base, last and acknowledgement blocks; resume after a cut;
// the path rules and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crypto/block_chain.h"
#include "transfer/udp_transfer_engine.h"
#include "tests/support/transfer_events.h"

namespace {

using TBytes = std::vector<uint8_t>;

class TMemoryFile : public ITransferFile {
public:
    TBytes Bytes;
    bool FailWrites = false, FailReads = false;
    long Read(int64_t pos, uint8_t* buf, size_t len) override {
        if (FailReads || pos < 0 || pos > int64_t(Bytes.size()))
            return -1;
        const size_t n = std::min(len, Bytes.size() - size_t(pos));
        std::copy_n(Bytes.begin() + pos, n, buf);
        return long(n);
    }
    bool Write(int64_t pos, const uint8_t* buf, size_t len) override {
        if (FailWrites || pos < 0 || pos > int64_t(Bytes.size()))
            return false;
        if (size_t(pos) + len > Bytes.size())
            Bytes.resize(size_t(pos) + len);
        std::copy_n(buf, len, Bytes.begin() + pos);
        return true;
    }
    int64_t Size() override { return int64_t(Bytes.size()); }
};

TBytes Pattern(size_t n, uint32_t seed) {
    TBytes b(n);
    std::mt19937 g(seed);
    for (auto& x : b)
        x = uint8_t(g());
    return b;
}

// What the network does to one datagram; the datagram is seen in the clear (deciphered with
// the test's own cipher) so that rules can aim at blocks and acknowledgements.
struct TImpairment {
    double Loss = 0;       // random loss, both ways
    double Duplicate = 0;  // chance of a second copy
    int ReorderMs = 0;     // random extra delay up to this (reorders beyond 32 blocks)
    int DelayMs = 1;
    bool LoseFirstBase = false;    // the first copy of block 1
    bool LoseFirstLast = false;    // the first two copies of the last block
    double AckLoss = 0;            // receiver to sender acknowledgements and done notices
    int CutAfterBlocks = -1;       // from this block on, nothing passes (a cut)
    uint32_t LoseFrom = 0, LoseCount = 0;  // the first copies of these blocks (a burst)
};

class TSimulatedPair {
public:
    const TUdpPeer SenderAt{"10.0.0.1", 4000}, ReceiverAt{"10.0.0.2", 5000};
    TTransferParams Params;
    TMemoryFile Source, Target;
    TImpairment Net;
    uint64_t Now = 1000;
    TTransferEventLog Events;  // both sides' events

    explicit TSimulatedPair(size_t size, int window = 2048, int64_t resume = 0,
                            TBytes present = {}) {
        Params.Id = {0x21, 0x43};
        for (int i = 0; i < 32; ++i)
            Params.Key[i] = uint8_t(i * 5 + 3);
        for (int i = 0; i < 16; ++i)
            Params.IV[i] = uint8_t(0x77 ^ i);
        Params.FileSize = int64_t(size);
        Params.ResumeOffset = resume;
        Params.WindowBlocks = window;
        Source.Bytes = Pattern(size, uint32_t(size) + 11);
        Target.Bytes = std::move(present);
        Peek = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, Params.Key.data(),
                                                Params.Key.size());
        auto sp = Params;
        sp.Peer = ReceiverAt;
        auto rp = Params;
        rp.Peer = SenderAt;
        Sender = std::make_unique<TUdpFileSender>(
            sp, Source,
            [this](const TUdpPeer& to, const uint8_t* d, size_t n) { Send(SenderAt, to, d, n); },
            Events);
        Receiver = std::make_unique<TUdpFileReceiver>(
            rp, Target,
            [this](const TUdpPeer& to, const uint8_t* d, size_t n) { Send(ReceiverAt, to, d, n); },
            Events);
    }

    // Runs until both ended (and the receiver's done notices went out) or the time limit.
    void Run(uint64_t limitMs = 3'000'000) {
        Sender->Start(Now);
        Receiver->Start(Now);
        const uint64_t end = Now + limitMs;
        while (Now < end) {
            const uint64_t a = Sender->Poll(Now), b = Receiver->Poll(Now);
            if (Sender->Ended() && Receiver->Ended() && b == UINT64_MAX)
                break;
            uint64_t next = std::min(a, b);
            if (!InFlight.empty())
                next = std::min(next, InFlight.begin()->first);
            if (next == UINT64_MAX)
                break;
            Now = std::max(next, Now);
            while (!InFlight.empty() && InFlight.begin()->first <= Now) {
                auto node = InFlight.extract(InFlight.begin());
                auto& m = node.mapped();
                auto* to = m.To == SenderAt ? static_cast<TUdpTransferEngine*>(Sender.get())
                                            : Receiver.get();
                to->OnDatagram(m.Data.data(), m.Data.size(), m.From, Now);
            }
        }
    }

    std::unique_ptr<TUdpFileSender> Sender;
    std::unique_ptr<TUdpFileReceiver> Receiver;
    int DataSent = 0;
    std::map<uint32_t, std::vector<uint64_t>> SentAt;  // each copy of each block
    TUdpPeer Spoofer{"10.0.0.9", 6000};

private:
    struct TMsg {
        TUdpPeer From, To;
        TBytes Data;
    };
    void Send(const TUdpPeer& from, const TUdpPeer& to, const uint8_t* d, size_t n) {
        TBytes clear(d, d + n);
        Peek->SetIV(Params.IV.data());
        Peek->Decrypt(clear.data(), clear.size());
        const uint8_t type = n >= 4 ? clear[3] : 0;
        const uint32_t seq = n >= 12 ? uint32_t(clear[8]) | uint32_t(clear[9]) << 8 |
                                           uint32_t(clear[10]) << 16 | uint32_t(clear[11]) << 24
                                     : 0;
        const bool data = type == ftData || type == ftLastData;
        if (data && from == SenderAt) {
            ++DataSent;
            auto& copies = Copies[seq];
            ++copies;
            if (Net.CutAfterBlocks >= 0 && int(seq) >= Net.CutAfterBlocks)
                Cut = true;
            if (Net.LoseFirstBase && seq == 1 && copies == 1)
                return;
            SentAt[seq].push_back(Now);
            if (Net.LoseFirstLast && type == ftLastData && copies <= 2)
                return;
            if (copies == 1 && seq >= Net.LoseFrom && seq - Net.LoseFrom < Net.LoseCount)
                return;
        }
        if (Cut)
            return;
        if ((type == ftAck || type == ftDone) && Chance(Net.AckLoss))
            return;
        if (Chance(Net.Loss))
            return;
        const int copies = Chance(Net.Duplicate) ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            const uint64_t at =
                Now + uint64_t(Net.DelayMs) + (Net.ReorderMs ? Rng() % uint32_t(Net.ReorderMs) : 0);
            InFlight.emplace(at, TMsg{from, to, TBytes(d, d + n)});
        }
    }
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<>(0, 1)(Rng) < p; }

    std::unique_ptr<TChainedCipher> Peek;
    std::multimap<uint64_t, TMsg> InFlight;
    std::map<uint32_t, int> Copies;
    std::mt19937 Rng{12345};
    bool Cut = false;
};

struct TRunCase {
    const char* Name;
    size_t Size;
    TImpairment Net;
    int Window = 2048;
};

TEST(UdpTransferEngine, FilesArriveByteIdentical) {
    TImpairment clean;
    TImpairment lossy;
    lossy.Loss = 0.05;
    lossy.Duplicate = 0.05;
    TImpairment reorder;
    reorder.ReorderMs = 60;  // at 32 blocks per round trip and more, well beyond 32
    reorder.Duplicate = 0.1;
    TImpairment edges;
    edges.LoseFirstBase = true;
    edges.LoseFirstLast = true;
    edges.AckLoss = 0.3;
    TImpairment heavy;
    heavy.Loss = 0.15;
    heavy.ReorderMs = 30;
    heavy.Duplicate = 0.05;
    heavy.AckLoss = 0.1;
    const TRunCase cases[] = {
        {"one byte", 1, clean},       {"511", 511, lossy},          {"512", 512, edges},
        {"513", 513, edges},          {"16 KiB", 16384, reorder},   {"16 KiB heavy", 16384, heavy},
        {"200 KiB lossy", 200 * 1024, lossy},                       {"window 256", 40000, lossy, 0},
        {"window 32", 40000, lossy, 32},
        {"edges long", 100 * 1024 + 17, edges},                     {"reorder long", 300 * 1024, reorder},
    };
    for (const auto& c : cases) {
        TSimulatedPair pair(c.Size, c.Window);
        pair.Net = c.Net;
        pair.Run();
        EXPECT_EQ(pair.Sender->State(), TTransferState::Finished) << c.Name;
        EXPECT_EQ(pair.Receiver->State(), TTransferState::Finished) << c.Name;
        EXPECT_TRUE(pair.Sender->AllAcknowledged()) << c.Name;
        EXPECT_TRUE(pair.Target.Bytes == pair.Source.Bytes) << c.Name;
        EXPECT_EQ(pair.Events.Reports, 2) << c.Name;
        if ((c.Net.Loss > 0 && c.Size > 16000) || c.Net.LoseFirstBase) {  // it really hit
            EXPECT_GT(pair.Sender->Retransmissions(), 0u) << c.Name;
        }
        EXPECT_GE(pair.Sender->Rto(), MinRtoMs);
        EXPECT_LE(pair.Sender->Rto(), MaxRtoMs);
    }
}

TEST(UdpTransferEngine, FiftyMebibytesUnderLoss) {
    TSimulatedPair pair(50u << 20);
    pair.Net.Loss = 0.01;
    pair.Net.ReorderMs = 5;
    pair.Run(100'000'000);
    EXPECT_EQ(pair.Sender->State(), TTransferState::Finished);
    EXPECT_EQ(pair.Receiver->State(), TTransferState::Finished);
    EXPECT_TRUE(pair.Target.Bytes == pair.Source.Bytes);
}

// Recovery speed on a 20 ms round trip: a lost block goes again as soon as blocks sent after
// it are acknowledged, well before the 50 ms floor of the time-out.
TEST(UdpTransferEngine, ALostBlockIsResentWithinAboutOneRoundTrip) {
    TSimulatedPair pair(400 * 512);
    pair.Net.DelayMs = 10;
    pair.Net.LoseFrom = 150;
    pair.Net.LoseCount = 1;
    pair.Run();
    ASSERT_EQ(pair.Receiver->State(), TTransferState::Finished);
    EXPECT_TRUE(pair.Target.Bytes == pair.Source.Bytes);
    const auto& copies = pair.SentAt[150];
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_LE(copies[1] - copies[0], 25u);  // one round trip and a few ms
    EXPECT_EQ(pair.Sender->Retransmissions(), 1u);
}

// Random loss both ways does not slow the sender down as congestion would: the window stays
// open and the file, 8 MiB, completes in a time near that of the clean run.
TEST(UdpTransferEngine, RandomLossCompletesEightMebibytesAtSpeed) {
    TSimulatedPair clean(8u << 20);
    clean.Run(100'000'000);
    ASSERT_EQ(clean.Receiver->State(), TTransferState::Finished);
    TSimulatedPair lossy(8u << 20);
    lossy.Net.Loss = 0.05;
    lossy.Run(100'000'000);
    EXPECT_EQ(lossy.Sender->State(), TTransferState::Finished);
    EXPECT_EQ(lossy.Receiver->State(), TTransferState::Finished);
    EXPECT_TRUE(lossy.Target.Bytes == lossy.Source.Bytes);
    const auto dataPhase = [](const TSimulatedPair& p) {
        return p.Sender->EndTick() - p.Sender->StartTick();
    };
    EXPECT_LT(dataPhase(lossy), 3 * dataPhase(clean));
    EXPECT_EQ(lossy.Sender->Pacing(), 0);
    // Resends stay near the losses (5 % of blocks, and of acknowledgements that no later one
    // covers), not a multiple of them.
    EXPECT_LT(lossy.Sender->Retransmissions(), uint64_t(0.08 * (8 << 20) / 512));
}

// A burst of 200 lost blocks: each is sent again, the transfer goes on.
TEST(UdpTransferEngine, ABurstOfTwoHundredLostBlocksRecovers) {
    struct TCase {
        const char* Name;
        int Window;
        int DelayMs;
    };
    const TCase cases[] = {{"window 2048", 2048, 1}, {"window 2048, 20 ms", 2048, 10},
                           {"window 512", 512, 1}};
    for (const auto& c : cases) {
        TSimulatedPair pair(4000 * 512 + 99, c.Window);
        pair.Net.DelayMs = c.DelayMs;
        pair.Net.LoseFrom = 1500;
        pair.Net.LoseCount = 200;
        pair.Run();
        EXPECT_EQ(pair.Sender->State(), TTransferState::Finished) << c.Name;
        EXPECT_EQ(pair.Receiver->State(), TTransferState::Finished) << c.Name;
        EXPECT_TRUE(pair.Target.Bytes == pair.Source.Bytes) << c.Name;
        for (uint32_t s = 1500; s < 1700; ++s)
            EXPECT_GE(pair.SentAt[s].size(), 2u) << c.Name << " " << s;
        EXPECT_LT(pair.Sender->Retransmissions(), 260u) << c.Name;
        EXPECT_LT(pair.Now - 1000, 2000u + 100u * uint64_t(c.DelayMs)) << c.Name;
    }
}

TEST(UdpTransferEngine, ResumesAfterACutFromAnUnalignedOffset) {
    const size_t size = 64 * 1024 + 333;
    TSimulatedPair first(size);
    first.Net.CutAfterBlocks = 50;
    first.Run();
    // Both ends lose the peer and give up by silence; the receiver holds a correct prefix.
    EXPECT_EQ(first.Sender->State(), TTransferState::Terminated);
    EXPECT_EQ(first.Receiver->State(), TTransferState::Terminated);
    const size_t have = first.Target.Bytes.size();
    ASSERT_GT(have, 0u);
    ASSERT_LT(have, size);
    ASSERT_TRUE(std::equal(first.Target.Bytes.begin(), first.Target.Bytes.end(),
                           first.Source.Bytes.begin()));
    // Keep an unaligned prefix, as a receiver whose last write was partial would.
    TBytes prefix(first.Target.Bytes.begin(), first.Target.Bytes.begin() + (have - 100));
    ASSERT_NE(prefix.size() % TransferBlockSize, 0u);
    TSimulatedPair second(size, 2048, int64_t(prefix.size()), prefix);
    second.Net.Loss = 0.05;
    second.Run();
    EXPECT_EQ(second.Sender->State(), TTransferState::Finished);
    EXPECT_EQ(second.Receiver->State(), TTransferState::Finished);
    EXPECT_TRUE(second.Target.Bytes == second.Source.Bytes);
    EXPECT_LT(second.DataSent, int((size - prefix.size()) / 512 + 40));
}

TEST(UdpTransferEngine, NothingToSendEndsAtOnceAndBadOffsetsCancel) {
    struct TCase {
        size_t Size;
        int64_t Resume;
        TTransferState Both;
        int Cancels;
    };
    const TCase cases[] = {{0, 0, TTransferState::Finished, 0},
                           {1000, 1000, TTransferState::Finished, 0},
                           {1000, 1001, TTransferState::Cancelled, 2},
                           {1000, -1, TTransferState::Cancelled, 2}};
    for (const auto& c : cases) {
        TSimulatedPair pair(c.Size, 2048, c.Resume, Pattern(size_t(std::max<int64_t>(c.Resume, 0)), 0));
        pair.Run(10'000);
        EXPECT_EQ(pair.Sender->State(), c.Both) << c.Size << " " << c.Resume;
        EXPECT_EQ(pair.Receiver->State(), c.Both) << c.Size << " " << c.Resume;
        EXPECT_EQ(pair.Events.Cancels, c.Cancels);
        EXPECT_EQ(pair.DataSent, 0);
        EXPECT_LT(pair.Now, 2000u);  // no waiting for the silence limit
    }
}

// A file that cannot be read or written ends the transfer, and its user is told why.
TEST(UdpTransferEngine, FileFailuresAreReported) {
    struct TCase {
        const char* Name;
        bool FailReads, FailWrites;
        TTransferFailure Told;
    } cases[] = {
        {"the sender cannot read", true, false, TTransferFailure::Read},
        {"the receiver cannot write", false, true, TTransferFailure::Write},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimulatedPair pair(20000);
        pair.Source.FailReads = c.FailReads;
        pair.Target.FailWrites = c.FailWrites;
        pair.Run(100'000);
        EXPECT_NE(pair.Sender->State(), TTransferState::Finished);
        EXPECT_NE(pair.Receiver->State(), TTransferState::Finished);
        EXPECT_EQ(pair.Events.Seen(), std::vector<TTransferFailure>{c.Told});
        // The side whose file failed tells the other at once.
        EXPECT_EQ(pair.Events.Cancels.load(), 1);
    }
}

TEST(UdpTransferEngine, NoAnswerHandsOverToTheRelay) {
    TSimulatedPair pair(5000);
    pair.Net.Loss = 1.0;
    pair.Run();
    EXPECT_TRUE(pair.Sender->WantsRelay());
    EXPECT_TRUE(pair.Receiver->WantsRelay());
    EXPECT_EQ(pair.Events.Reports, 0);
    EXPECT_GE(pair.Now, 1000u + 60u * PunchRoundMs);
    EXPECT_LT(pair.Now, 1000u + 62u * PunchRoundMs);
}

// Datagrams checked against the path: once open, only the peer's endpoint counts, and only
// valid datagrams refresh the silence timer.
TEST(UdpTransferEngine, DatagramsFromElsewhereAreIgnored) {
    TTransferParams p;
    p.Id = {1, 2};
    p.FileSize = 4096;
    p.WindowBlocks = 2048;
    p.Peer = {"10.0.0.1", 4000};
    TChainedCipher c(BlockCipherKind::Twofish256, p.Key.data(), p.Key.size());
    TMemoryFile target;
    std::vector<std::pair<TUdpPeer, TBytes>> sent;
    TTransferEventLog events;
    TUdpFileReceiver r(p, target, [&](const TUdpPeer& to, const uint8_t* d, size_t n) {
        sent.emplace_back(to, TBytes(d, d + n));
    }, events);
    auto enc = [&](TBytes d) {
        EncipherTransfer(c, p.IV, d);
        return d;
    };
    r.Start(0);
    r.Poll(0);
    const auto answer = enc(BuildHelloDatagram(p.Id, true));
    r.OnDatagram(answer.data(), answer.size(), p.Peer, 10);
    EXPECT_EQ(r.State(), TTransferState::Direct);
    // Data from another endpoint, garbage from the peer: not written, silence not refreshed.
    TBytes block(512, 7);
    const auto data = enc(BuildDataDatagram(p.Id, 1, block.data(), block.size(), false));
    r.OnDatagram(data.data(), data.size(), {"10.0.0.1", 4001}, 20);
    r.OnDatagram(data.data(), data.size(), {"10.0.0.66", 4000}, 20);
    TBytes junk(40, 0xAB);
    r.OnDatagram(junk.data(), junk.size(), p.Peer, 30000);
    r.OnDatagram(junk.data(), 7, p.Peer, 30000);
    EXPECT_EQ(r.Done(), 0);
    r.Poll(60011);
    EXPECT_EQ(r.State(), TTransferState::Terminated);
}

TEST(UdpTransferEngine, DoneCountsOnlyForTheLastBlockInTheEndPhase) {
    TTransferParams p;
    p.Id = {1, 2};
    p.FileSize = 3000;  // six blocks
    p.WindowBlocks = 2048;
    p.Peer = {"10.0.0.2", 5000};
    TChainedCipher c(BlockCipherKind::Twofish256, p.Key.data(), p.Key.size());
    TMemoryFile source;
    source.Bytes = Pattern(3000, 1);
    TTransferEventLog events;
    TUdpFileSender s(p, source, [](const TUdpPeer&, const uint8_t*, size_t) {}, events);
    auto feed = [&](TBytes d, uint64_t now) {
        EncipherTransfer(c, p.IV, d);
        s.OnDatagram(d.data(), d.size(), p.Peer, now);
    };
    s.Start(0);
    s.Poll(0);
    feed(BuildHelloDatagram(p.Id, true), 5);
    EXPECT_EQ(s.Rto(), MinRtoMs);  // 8 x 5 ms, raised to the floor at once
    s.Poll(505);                   // all six blocks out: end phase
    ASSERT_EQ(s.State(), TTransferState::Direct);
    TBytes finished{1, 2, 0, ftFinished, 0, 0, 0, 0};
    feed(finished, 510);
    feed(BuildDoneDatagram(p.Id, 5), 510);
    feed(BuildDoneDatagram(p.Id, 7), 510);
    EXPECT_EQ(s.State(), TTransferState::Direct);
    EXPECT_FALSE(s.AllAcknowledged());
    feed(BuildDoneDatagram(p.Id, 6), 511);
    EXPECT_EQ(s.State(), TTransferState::Finished);
}

TEST(UdpTransferEngine, StopBeforeTheEndIsNotFinished) {
    // Stopped while punching: both end as the stop left them (finished, not complete), so
    // their lines stay.
    TSimulatedPair pair(100000);
    pair.Net.CutAfterBlocks = 10;
    pair.Sender->Start(pair.Now);
    pair.Receiver->Start(pair.Now);
    pair.Sender->Stop(pair.Now);
    pair.Receiver->Stop(pair.Now);
    EXPECT_EQ(pair.Sender->State(), TTransferState::Finished);
    EXPECT_EQ(pair.Receiver->State(), TTransferState::Finished);
    EXPECT_LT(pair.Receiver->Done(), 100000);
}

}  // namespace
