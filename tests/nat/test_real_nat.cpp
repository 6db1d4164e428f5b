// Two clients behind two real NATs (network namespaces made here, nftables masquerade) and
// the local server on the "internet" side, one router between them:
//
//   ca 192.0.2.2 -- na (NAT) 198.51.100.2 --+
//                                           rt 203.0.113.1 -- srv 203.0.113.10
//   cb 192.0.2.18 -- nb (NAT) 198.51.100.18 -+
//
// Every address lies in the documentation ranges and no namespace has a route out. Each
// client signs in, runs the NAT test (its class comes back over the session), and both open
// one direct path through the server's rendezvous. Sockets are made inside the namespaces by
// switching the creating thread there (setns); what they do later needs no switch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/nat_prober.h"
#include "media/udp_endpoint.h"
#include "media/udp_path.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "tests/localserver/signed_in_client.h"
#include "session/nat_info.h"
#include "tests/nat/nat_lab.h"

namespace {

using namespace signed_in;

// The probe socket, bound inside the client's namespace.
class TNsProbeSocket final : public INatProbeSocket {
public:
    explicit TNsProbeSocket(std::string ns) : Ns(std::move(ns)), Inner(MakeUdpProbeSocket()) {}
    bool Bind(uint16_t port) override {
        return InNs(Ns, [&] { return Inner->Bind(port); });
    }
    uint16_t LocalPort() const override { return Inner->LocalPort(); }
    void Listen(std::function<void(const uint8_t*, size_t)> f) override {
        Inner->Listen(std::move(f));
    }
    void SendTo(const std::string& h, uint16_t p, const TDatagram& d) override {
        Inner->SendTo(h, p, d);
    }
    void Close() override { Inner->Close(); }

private:
    std::string Ns;
    std::unique_ptr<INatProbeSocket> Inner;
};

const std::string ServerIp = "203.0.113.10";

struct TSide {
    std::string Ns, Login, LocalAddress;
    TClient Session;
    uint8_t NatClass = 0;
    bool ProbeBlocked = true;
    std::unique_ptr<TUdpPathOpener> Path;  // after the socket's thread has stopped
    TUdpEndpoint Socket;
};

// Sign-in, the NAT test and the class the server tells; the client's own reading of it.
void SignInAndProbe(TSide& s, uint16_t serverPort) {
    ASSERT_TRUE(InNs(s.Ns, [&] { return s.Session.SignIn(ServerIp, serverPort, s.Login); }))
        << s.Login;
    TNATprober prober(ServerIp, s.Session.Id, std::make_unique<TNsProbeSocket>(s.Ns),
                      SystemProbeClock(), {});
    prober.Execute();
    EXPECT_TRUE(prober.NatProbeDone());
    s.ProbeBlocked = prober.UdpBlocked();
    TBytes frame;
    ASSERT_TRUE(s.Session.ReadUntil(
        [](const TBytes& p) { return p.size() == 3 && p[0] == mcNatInfo && p[1] == niNatClass; },
        &frame, 5000))
        << s.Login;
    NatType = 0;
    ASSERT_TRUE(ApplyNatInfo(frame, true, 1, nullptr).Applied);
    s.NatClass = NatType;
}

// The server pairs a path only between the two sides of a transfer it relayed: a offers b a
// file under the path's id and b accepts.
void OfferAndAccept(TSide& a, TSide& b, uint8_t hi, uint8_t lo) {
    TBytes offer{mcFileOffer, a.Session.Id, b.Session.Id, hi, lo};
    offer.resize(58, 0);
    offer.push_back('f');
    ASSERT_TRUE(a.Session.Raw.Send(offer));
    ASSERT_TRUE(b.Session.ReadCode(mcFileOffer));
    TBytes accept{mcFileAccept, b.Session.Id, a.Session.Id, hi, lo};
    accept.resize(13, 0);
    accept.insert(accept.end(), {0x00, 0x9C, 0x40, 63});
    ASSERT_TRUE(b.Session.Raw.Send(accept));
    ASSERT_TRUE(a.Session.ReadCode(mcFileAccept));
}

void OpenPath(TSide& a, TSide& b, int punchLimit) {
    for (TSide* s : {&a, &b})
        ASSERT_TRUE(InNs(s->Ns, [&] { return s->Socket.Bind("", 0); }));
    TUdpPathConfig c;
    c.Id = {0x4A, 0x17};
    OfferAndAccept(a, b, 0x4A, 0x17);
    for (size_t i = 0; i < c.Key.size(); ++i)
        c.Key[i] = static_cast<uint8_t>(i * 13 + 5);
    for (size_t i = 0; i < c.IV.size(); ++i)
        c.IV[i] = static_cast<uint8_t>(i + 100);
    c.Server = {ServerIp, DefaultServerPort};
    c.PunchLimit = punchLimit;
    auto make = [&](TSide& self, TSide& peer) {
        TUdpPathConfig own = c;
        own.OwnSessionId = self.Session.Id;
        own.NatType = self.NatClass;
        own.PeerLocalAddresses = {peer.LocalAddress};
        own.PeerLocalPort = peer.Socket.LocalPort();
        self.Path = std::make_unique<TUdpPathOpener>(own, self.Socket);
        self.Path->StartReceiving();
    };
    make(a, b);
    make(b, a);
    auto settled = [](TSide& s) {
        const TPathState st = s.Path->State();
        return st == TPathState::Failed || (st == TPathState::Open && s.Path->HellosReceived());
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && !(settled(a) && settled(b))) {
        a.Path->Tick(GetTickCount());
        b.Path->Tick(GetTickCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Let the last answers land before the sockets close.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (TSide* s : {&a, &b})
        s->Socket.Close();
}

class RealNat : public ::testing::Test {
protected:
    void Start(bool symmetric) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make network namespaces";
        }
        if (Shell("command -v nft").empty() || Shell("command -v ip").empty()) {
            GTEST_SKIP() << "needs ip (iproute2) and nft (nftables)";
        }
        Lab = std::make_unique<TNatLab>(symmetric);
        if (!Lab->Ready) {
            GTEST_SKIP() << Lab->Why;
        }
        MakeAccounts(Dir.Path, {"alice", "bruno"}, {});
        LocalServerOptions o = Options(ServerIp, Dir.Path);
        o.Port = DefaultServerPort;
        o.Udp = true;
        o.NatReport = TNatReport::Observed;
        o.UdpConfig.Mode = 3;  // gate openers of rising TTL before punching
        Server = InNs(Lab->N("srv"), [&] { return signed_in::Start(o); });
        A.Ns = Lab->N("ca");
        A.Login = "alice";
        A.LocalAddress = "192.0.2.2";
        B.Ns = Lab->N("cb");
        B.Login = "bruno";
        B.LocalAddress = "192.0.2.18";
    }
    void TearDown() override {
        Server.reset();
        Lab.reset();
    }

    TDataDir Dir;
    std::unique_ptr<TNatLab> Lab;
    // The lab started and both sides signed in and probed; false when the test skipped or
    // failed on the way.
    bool StartAndProbeBoth(bool symmetric) {
        Start(symmetric);
        if (IsSkipped())
            return false;
        SignInAndProbe(A, Server->port());
        SignInAndProbe(B, Server->port());
        return !HasFatalFailure();
    }

    std::unique_ptr<LocalServer> Server;
    TSide A, B;
};

}  // namespace

TEST_F(RealNat, PortPreservingNatsOpenADirectPath) {
    if (!StartAndProbeBoth(false))
        return;
    EXPECT_FALSE(A.ProbeBlocked);
    EXPECT_FALSE(B.ProbeBlocked);
    EXPECT_EQ(A.NatClass, 1);
    EXPECT_EQ(B.NatClass, 1);

    OpenPath(A, B, 20);
    for (TSide* s : {&A, &B}) {
        EXPECT_EQ(s->Path->State(), TPathState::Open) << s->Login;
        EXPECT_GE(s->Path->HellosReceived(), 1) << s->Login;
        EXPECT_GE(s->Path->AnswersReceived(), 1) << s->Login;
        EXPECT_EQ(s->Path->GateTtlsSent().size(), 2u + SessionGateSchedule().size()) << s->Login;
    }
    // Each side found the other at its NAT's public address.
    EXPECT_EQ(A.Path->PeerAddress(), "198.51.100.18");
    EXPECT_EQ(B.Path->PeerAddress(), "198.51.100.2");
    // The TTL-2 gate openers (two on the peer's address, two in the schedule, per side) left
    // their NAT and expired at the router, short of the server and the peer.
    EXPECT_GE(Lab->RouterCounter("gate"), 8u);
    EXPECT_GE(Lab->RouterCounter("expired"), 1u);
}

TEST_F(RealNat, SymmetricNatsReportThePathNotOpened) {
    if (!StartAndProbeBoth(true))
        return;
    // A new public port per destination: not class 1.
    EXPECT_GE(A.NatClass, 2);
    EXPECT_GE(B.NatClass, 2);

    OpenPath(A, B, 10);
    for (TSide* s : {&A, &B}) {
        EXPECT_TRUE(s->Path->ServerAnswered()) << s->Login;
        EXPECT_EQ(s->Path->State(), TPathState::Failed) << s->Login;
        EXPECT_EQ(s->Path->AnswersReceived(), 0) << s->Login;
    }
}
