// How a UDP transfer engine opens its path, on a manual clock: the hellos of each punching
// round (the peer's endpoint, the predicted ports, the peer's own port, the fixed low ports),
// the gate phase before them, and the state a stop leaves.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "crypto/block_chain.h"
#include "media/relay_port.h"
#include "tests/support/transfer_events.h"
#include "transfer/udp_transfer_engine.h"

namespace {

// Stands in for the disk: reads fill the whole buffer and writes succeed without keeping anything,
// so no file can fail while the path is being opened.
class TNoFile : public ITransferFile {
public:
    long Read(int64_t, uint8_t* buf, size_t len) override {
        std::fill_n(buf, len, uint8_t(7));
        return long(len);
    }
    bool Write(int64_t, const uint8_t*, size_t) override { return true; }
    int64_t Size() override { return 0; }
};

struct TSent {
    uint64_t At;
    TUdpPeer To;
    uint8_t Type;  // byte 3 in the clear; 0 for a gate opener
    int Ttl;       // 0: an ordinary datagram
};

// One engine whose peer never answers; every datagram it sends is recorded.
struct TLonePath {
    TTransferParams P;
    TNoFile File;
    TTransferEventLog Events;
    // Declared after File and Events, which it is given, so it is destroyed before them.
    std::unique_ptr<TUdpTransferEngine> Engine;
    std::vector<TSent> Sent;
    std::unique_ptr<TChainedCipher> Peek;
    // The clock starts above zero, so tests have to measure from the start time and not from 0.
    uint64_t Now = 5000;

    explicit TLonePath(bool sender, TTransferParams p) : P(std::move(p)) {
        P.Id = {3, 4};
        P.FileSize = 4096;
        for (int i = 0; i < 32; ++i)
            P.Key[i] = uint8_t(i + 1);
        // A second cipher with the engine's key, used only to read the type byte of what the
        // engine sends.
        Peek = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, P.Key.data(),
                                                P.Key.size());
        // The callbacks capture this, so the object must stay where it was constructed.
        auto send = [this](const TUdpPeer& to, const uint8_t* d, size_t n) {
            std::vector<uint8_t> clear(d, d + n);
            // Each datagram is decrypted on its own from the same IV. Without the reset the chain
            // would carry over from the previous datagram and garble the type byte.
            Peek->SetIV(P.IV.data());
            Peek->Decrypt(clear.data(), clear.size());
            Sent.push_back({Now, to, n >= 4 ? clear[3] : uint8_t(0), 0});
        };
        if (sender)
            Engine = std::make_unique<TUdpFileSender>(P, File, send, Events);
        else
            Engine = std::make_unique<TUdpFileReceiver>(P, File, send, Events);
        // Gate openers go out as plain text through their own callback, which also carries the
        // TTL. It is installed before Start so that the engine has it from its first step.
        Engine->SetGateSender([this](const TUdpPeer& to, const uint8_t* d, size_t n, uint8_t ttl) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), n), "GateOpener");
            Sent.push_back({Now, to, 0, ttl});
        });
        Engine->Start(Now);
    }
    void RunUntil(uint64_t end) {
        // Time jumps to the moment Poll asks for, but not past the end and by at least 1 ms, so a
        // due time that isn't in the future can't stall the loop. From 5000, an answer of 5000
        // leads to 5001. UINT64_MAX means nothing more is due.
        while (!Engine->Ended() && Now < end) {
            const uint64_t next = Engine->Poll(Now);
            if (next == UINT64_MAX)
                break;
            Now = std::max(Now + 1, std::min(next, end));
        }
    }
};

TTransferParams Peer(const std::string& host, uint16_t port, uint16_t localPort = 0) {
    TTransferParams p;
    p.Peer = {host, port};
    p.PeerLocalPort = localPort;
    // The server's address differs from the peer address most tests use. A test that passes this
    // same address as host makes the peer look like the server.
    p.ServerAddress = "192.0.2.1";
    return p;
}

// The hellos of each round, as ports in sending order (all go to the peer's address).
std::map<int, std::vector<uint16_t>> HelloRounds(TLonePath& path, uint64_t start) {
    std::map<int, std::vector<uint16_t>> rounds;
    for (const TSent& s : path.Sent) {
        if (s.Type != ftHello)
            continue;
        EXPECT_EQ(s.To.Address, path.P.Peer.Address);
        // Whole division gives the round: anything sent less than PunchRoundMs after the start
        // falls into round 0.
        rounds[int((s.At - start) / PunchRoundMs)].push_back(s.To.Port);
    }
    return rounds;
}

TEST(TransferPunching, RoundsTryPredictedOwnAndFixedPorts) {
    struct TCase {
        const char* Name;
        bool Sender;
        uint16_t LocalPort;
    };
    // Both local ports lie outside the predicted range 50001 to 50043 and the low ports, so
    // finding one in a round can only mean the peer's own port was tried.
    for (const TCase& c : {TCase{"sender", true, 45001}, TCase{"receiver", false, 45002}}) {
        SCOPED_TRACE(c.Name);
        TLonePath path(c.Sender, Peer("203.0.113.7", 50000, c.LocalPort));
        const uint64_t start = path.Now;
        path.RunUntil(start + 70'000);
        EXPECT_EQ(path.Engine->State(), TTransferState::DirectFailed);
        auto rounds = HelloRounds(path, start);
        // Checked before the lookups below, because indexing a map with a missing round would
        // quietly add an empty one.
        ASSERT_EQ(rounds.size(), size_t(PunchRounds));
        const uint16_t P = 50000;
        EXPECT_EQ(rounds[0], std::vector<uint16_t>{P});
        EXPECT_EQ(rounds[11], std::vector<uint16_t>{P});
        // Predictions join in round 12 with the next two ports and reach +4 by round 15. The known
        // port stays first in each of these rounds.
        EXPECT_EQ(rounds[12], (std::vector<uint16_t>{P, P + 1, P + 2}));
        EXPECT_EQ(rounds[15], (std::vector<uint16_t>{P, P + 1, P + 2, P + 3, P + 4}));
        auto has = [&](int r, uint16_t port) {
            const auto& v = rounds[r];
            return std::find(v.begin(), v.end(), port) != v.end();
        };
        EXPECT_FALSE(has(44, c.LocalPort));
        // The peer's own port joins in round 45, and the low ports follow one round later in
        // groups of six: 1024 to 1029, then 1030 to 1035.
        EXPECT_TRUE(has(45, c.LocalPort));
        EXPECT_FALSE(has(45, 1024));
        EXPECT_TRUE(has(46, 1024) && has(46, 1029) && !has(46, 1030));
        EXPECT_TRUE(has(47, 1030) && has(47, 1035));
        EXPECT_FALSE(has(48, P + 43));
        // Offset +43 first appears in round 49, together with +35.
        EXPECT_TRUE(has(49, P + 43) && has(49, P + 35));
        // Every offset from +1 to +43 but +40 is tried by the last round.
        const std::set<uint16_t> last(rounds[59].begin(), rounds[59].end());
        for (int k = 1; k <= 43; ++k)
            EXPECT_EQ(last.count(uint16_t(P + k)), k == 40 ? 0u : 1u) << k;
    }
}

TEST(TransferPunching, NoPredictionAroundTheRelayAndNoUnusablePorts) {
    struct TCase {
        const char* Name;
        TTransferParams P;
        std::vector<uint16_t> Last;  // the hellos of round 59
    };
    // The peer has the server's address and relay port, so even the last round holds that port
    // alone: no predicted ports, no low ports, and the local port 45000 is left out too.
    const std::vector<TCase> cases = {
        {"the server's relay port", Peer("192.0.2.1", RelayServerPort, 45000), {RelayServerPort}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLonePath path(false, c.P);
        const uint64_t start = path.Now;
        path.RunUntil(start + 70'000);
        auto rounds = HelloRounds(path, start);
        EXPECT_EQ(rounds[59], c.Last);
    }
    // A peer port of 65,000 and more is never tried.
    TLonePath high(false, Peer("203.0.113.7", 50000, 65000));
    const uint64_t start = high.Now;
    high.RunUntil(start + 70'000);
    auto rounds = HelloRounds(high, start);
    EXPECT_EQ(std::count(rounds[59].begin(), rounds[59].end(), uint16_t(65000)), 0);
}

TEST(TransferPunching, GatePhaseComesFirst) {
    struct TCase {
        const char* Name;
        bool Gate, Rising;
        std::vector<int> Ttls;  // gate openers in order
        uint64_t FirstHelloMs;  // after the start
    };
    // A plain wait sends no openers and delays the hellos by 10 seconds. With rising TTL the first
    // of twelve openers leaves after 1000 ms and the others 900 ms apart. The last goes at 10900
    // and the first hello one step later, at 11800. TTL 2 is used twice.
    const std::vector<TCase> cases = {
        {"no gate phase", false, false, {}, 0},
        {"a plain wait", true, false, {}, 10000},
        {"rising TTL", true, true, {2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         1000 + 11 * 900 + 900},
    };
    for (const TCase& c : cases) {
        for (bool sender : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (sender ? " sender" : " receiver"));
            TTransferParams p = Peer("203.0.113.7", 50000);
            p.NeedsGateOpener = c.Gate;
            p.RisingTtl = c.Rising;
            TLonePath path(sender, p);
            const uint64_t start = path.Now;
            // Long enough for the slowest case, whose first hello comes at 11800 ms.
            path.RunUntil(start + 15'000);
            std::vector<int> ttls;
            std::vector<uint64_t> at;
            uint64_t firstHello = 0;
            for (const TSent& s : path.Sent) {
                if (s.Ttl != 0) {
                    EXPECT_EQ(s.To, p.Peer);
                    EXPECT_EQ(firstHello, 0u) << "gate opener after a hello";
                    ttls.push_back(s.Ttl);
                    at.push_back(s.At - start);
                } else if (s.Type == ftHello && firstHello == 0) {
                    // Stored one higher so that 0 can mean no hello yet, even when the first one
                    // leaves at the very start. The final check takes the one off again; if no
                    // hello came, the subtraction wraps to a huge value and the test fails.
                    firstHello = s.At - start + 1;
                }
            }
            EXPECT_EQ(ttls, c.Ttls);
            for (size_t i = 0; i < at.size(); ++i)
                EXPECT_EQ(at[i], 1000 + 900 * i);
            EXPECT_EQ(firstHello - 1, c.FirstHelloMs);
        }
    }
}

}  // namespace
