// A voice call between two clients' phones behind two real NATs: the caller's bridge and the
// callee's path search register at the local server's rendezvous in the "internet"
// namespace, open their NATs with gate openers and punch through, and the call runs on the
// direct path. Each side hears the other's tone and not its own, the server side gets the
// direct-call reports, and the caller's hang-up ends both. Each phone runs its main-thread
// turns inside its own namespace, so its sockets and threads live there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "localserver/session_reports.h"
#include "media/phone_client.h"
#include "media/session_report.h"
#include "tests/nat/lab_rendezvous.h"
#include "tests/nat/nat_lab.h"
#include "tests/support/phone_parties.h"

namespace {

using namespace std::chrono_literals;

using namespace phoneparties;
using tone::Ratio;

// The server's side of the session frames: the sender checked, session reports kept, call
// frames routed by byte 2.
struct TNatServer : TPartyRouter {
    TSessionReportLog Reports;
    void Route(uint8_t from, const std::vector<uint8_t>& frame) override {
        if (frame.size() < 3 || frame[1] != from)
            return;  // the server checks the sender
        if (TSessionReportLog::Handles(frame[0])) {
            Reports.HandleFrame(frame, from);
            return;
        }
        TPartyRouter::Route(from, frame);
    }
};

// A client behind its NAT: its main-thread turns and its phone's end run in its namespace.
struct TNatParty : TPhoneParty {
    TNatParty(TNatServer& server, uint8_t id, const char* login, std::string ns, const char* local,
              double toneHz, uint16_t rendezvousPort, IMediaClock& clock)
        : TPhoneParty(server, id, login, toneHz, clock, Config(local, rendezvousPort)), Ns(std::move(ns)) {}
    ~TNatParty() override {
        InNs(Ns, [&] {
            Phone.reset();
            return 0;
        });
    }
    static TPhoneConfig Config(const char* local, uint16_t rendezvousPort) {
        TPhoneConfig c;
        c.OwnAddresses = {local};  // not reachable from the other side: only the rendezvous helps
        c.ServerHost = "203.0.113.10";
        c.RendezvousPort = rendezvousPort;
        c.CallPort = 40600;
        return c;
    }
    void Within(const std::function<void()>& fn) override {
        InNs(Ns, [&] {
            fn();
            return 0;
        });
    }
    template <class F>
    auto Run(F f) {
        return InNs(Ns, f);
    }

    std::string Ns;
};

TEST(NatVoiceCall, DirectThroughTwoNats) {
    TNatLab lab(false);
    if (!lab.Ready) {
        GTEST_SKIP() << lab.Why;
    }
    const auto rendezvous = MakeLabRendezvous();
    TUdpServices& udp = *rendezvous;
    ASSERT_TRUE(InNs(lab.N("srv"), [&] { return udp.Start(); }));

    TFastClock clock(2);
    TNatServer server;
    TNatParty alice(server, 1, "alice", lab.N("ca"), "192.0.2.2", 613, udp.RendezvousPort(), clock);
    TNatParty bob(server, 2, "bob", lab.N("cb"), "192.0.2.18", 1009, udp.RendezvousPort(), clock);
    auto diagnostics = [&] {
        return "pairs " + std::to_string(udp.PairsMade()) + ", dropped " + std::to_string(udp.Dropped()) +
               ", bob's state " + std::to_string(bob.Phone->CallState()) + ", reports " +
               std::to_string(server.Reports.Entries().size());
    };

    ASSERT_TRUE(alice.Run([&] { return alice.Phone->Place(2); }));
    // Bob's phone rings once the bridge's hello came through both NATs.
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return bob.Rings > 0; }, 60s)) << diagnostics();
    bob.Run([&] {
        bob.Phone->Accept();
        return 0;
    });
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return bob.Phone->Leaf() != TLeafKind::None; }, 20s))
        << diagnostics();
    EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::Direct);
    EXPECT_TRUE(bob.Direct);
    const uint32_t t0 = clock.Now();
    RunUntil({&alice, &bob}, [&] { return clock.Now() - t0 > 5000; }, 10s);
    EXPECT_TRUE(bob.Phone->InCall());

    alice.Run([&] {
        alice.Phone->HangUp();
        return 0;
    });
    ASSERT_TRUE(RunUntil({&alice, &bob}, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 10s))
        << diagnostics();
    EXPECT_FALSE(alice.Window);
    EXPECT_FALSE(bob.Window);
    EXPECT_TRUE(bob.Warnings.empty());
    EXPECT_GT(Ratio(alice.Played, 1009, 613), 20);
    EXPECT_GT(Ratio(bob.Played, 613, 1009), 20);
    EXPECT_GE(udp.PairsMade(), 1);
    // Both sides told the server the call runs directly.
    bool fromCaller = false, fromCallee = false;
    for (const TSessionReportEntry& e : server.Reports.Entries()) {
        fromCaller |= e.Code == srDirectCall && e.Sender == 1;
        fromCallee |= e.Code == srDirectCall && e.Sender == 2;
    }
    EXPECT_TRUE(fromCaller) << diagnostics();
    EXPECT_TRUE(fromCallee) << diagnostics();
    udp.Stop();
}

}  // namespace
