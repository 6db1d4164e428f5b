// Two call sides on loopback, each with its own tone on the test audio backend: the bridge
// of the caller with its real sockets and the leaf of the callee, over a direct UDP path and,
// with the rendezvous made to fail, through the server's TCP voice relay. Each side's output
// must carry the other's tone and not its own. Time runs faster through the one media clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "crypto/block_chain.h"
#include "localserver/call_relay.h"
#include "localserver/udp_services.h"
#include "localserver/voice_relay_server.h"
#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_leaf.h"
#include "media/udp_endpoint.h"
#include "session/wire/message_codes.h"
#include "tests/audio/call_parties.h"
#include "tests/media/tone.h"
#include "tests/support/fast_clock.h"
#include "tests/support/engine_views.h"

namespace {

using namespace std::chrono_literals;
using namespace callparties;

constexpr const char* kCaller = "127.0.0.129";
constexpr const char* kCallee = "127.0.0.130";
constexpr double kCallerTone = 613, kCalleeTone = 1009;

using tone::Ratio;

struct TPartySpec {
    const char* Address;
    double Tone;
};

TEST(CallEngines, EveryPartyHearsTheOthers) {
    struct TCase {
        const char* Name;
        bool Relay;
        int Speed;
        std::vector<TPartySpec> Callees;
        bool MuteFirstCallee = false;  // for the last two seconds
    } cases[] = {
        {"two parties, direct", false, 2, {{"127.0.0.130", 1009}}},
        {"two parties through the relay", true, 4, {{"127.0.0.130", 1009}}},
        {"three parties, direct", false, 2, {{"127.0.0.130", 1009}, {"127.0.0.131", 1433}}},
        {"two parties, the callee muted", false, 2, {{"127.0.0.130", 1009}}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFastClock clock(c.Speed);
        TFrames frames;

        // The server's relay and its call table.
        TCallTable calls;
        TVoiceRelayServer relay(calls, [](uint8_t id) -> std::optional<TVoiceRelayHub::TDigest> {
            if (id < 1 || id > 3)
                return std::nullopt;
            return ProofOf(id);
        });
        ASSERT_TRUE(relay.Start(kCaller, 0));
        TRelayTarget target;
        target.Host = kCaller;
        target.Port = relay.Port();

        // Caller: bridge, sockets, capture.
        TBridgeNetConfig nc;
        nc.BindAddress = kCaller;
        nc.Relay = target;
        nc.OwnSessionId = 1;
        nc.KeySeed = SeedOf(1);
        nc.SendSessionFrame = [&](const TBytes& f) { frames.Push(f); };
        TBridgeSockets net(nc);
        TVoipMixConfig mc;
        mc.OwnSessionId = 1;
        mc.OwnLogin = "alice";
        mc.RendezvousHost = kCaller;  // nothing answers there
        mc.CallPort = 40110;
        TBridgeViewLog view;
        TTestWaveOut outA(clock);
        TTestWaveIn micA(clock, tone::Source(kCallerTone));
        TVoipMix mix(mc, net, view, outA, clock);
        net.Attach(&mix);
        mix.AddSelf(1, "alice");
        TMicCapOptions mo;
        mo.VoiceActivation = false;
        TMicCap capA(TMicCap::TMode::Bridge, micA, clock, mo, &mix);
        std::atomic<bool> stopA{false};
        std::thread bridgeThread([&] { mix.Run(stopA, [&] { net.Reap(); }); });
        std::thread capThreadA([&] { capA.Execute(stopA); });

        std::vector<std::unique_ptr<TCallee>> callees;
        for (size_t k = 0; k < c.Callees.size(); ++k) {
            const uint8_t id = uint8_t(2 + k);
            const int index = mix.AddParticipant(id, "user" + std::to_string(id), "");
            ASSERT_EQ(index, int(k + 1));
            // The invitation; the callee answers it (with its local address when direct).
            std::optional<TCallInvite> inv;
            ASSERT_TRUE(WaitFor([&] {
                std::lock_guard g(frames.Lock);
                for (const TBytes& f : frames.List)
                    if (auto i = ParseCallInvite(f); i && i->PeerId == id)
                        inv = i;
                return inv.has_value();
            }, 3s));
            TCallEntry entry;
            entry.Caller = 1;
            entry.Callee = id;
            entry.Call = {inv->Ids.Id1, inv->Ids.Id2};
            entry.State = TCallEntry::TState::Answered;
            calls.Add(entry);
            callees.push_back(std::make_unique<TCallee>(clock, frames, *inv, id, c.Callees[k].Address,
                                                        c.Callees[k].Tone, c.Relay, target));
            ASSERT_TRUE(mix.PeerAnswered(callees.back()->Answer()));
            if (!c.Relay) {
                ASSERT_TRUE(WaitFor([&] { return callees.back()->HelloSeen.load(); }, 5s));
            }
            callees.back()->Start();
            if (c.Relay) {
                // The callee's half waits at the relay, accepted, before the bridge gives up
                // its registrations and opens the other half.
                ASSERT_TRUE(WaitFor([&] { return relay.Connections() == k + 1; }, 5s));
                EXPECT_NE(mix.SlotState(index), slActive);
            }
            ASSERT_TRUE(WaitFor([&] { return mix.SlotState(index) == slActive; }, 20s));
            const auto info = mix.GetParticipantInfo(index);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->Kind, c.Relay ? 2 : 1);
        }
        // Everybody talks for four seconds of media time.
        const uint32_t t0 = clock.Now();
        WaitFor([&] { return clock.Now() - t0 > 4000; }, 10s);
        if (c.MuteFirstCallee) {
            callees[0]->Cap->SetMuted(true);
            const uint32_t t1 = clock.Now();
            WaitFor([&] { return clock.Now() - t1 > 2000; }, 10s);
        }

        const uint32_t talked = clock.Now() - t0;
        // The caller hangs up first: its bridge hangs up every participant.
        stopA = true;
        capThreadA.join();
        bridgeThread.join();
        net.StopAll();
        net.Reap();
        for (auto& callee : callees)
            callee->Stop();
        relay.Stop();

        // Each party hears every other tone and not its own.
        std::vector<std::pair<const std::vector<int16_t>*, double>> parties{{&outA.Played, kCallerTone}};
        for (size_t k = 0; k < callees.size(); ++k)
            parties.emplace_back(&callees[k]->Out.Played, c.Callees[k].Tone);
        for (size_t i = 0; i < parties.size(); ++i)
            for (size_t j = 0; j < parties.size(); ++j)
                if (i != j) {
                    SCOPED_TRACE(testing::Message() << "party " << i << " hearing party " << j);
                    EXPECT_GT(Ratio(*parties[i].first, parties[j].second, parties[i].second), 20);
                }
        // The caller's playback runs while the callee talks (nothing lost on the way) and
        // stops while the callee is muted: the bridge plays only what others said.
        const size_t playedMs = outA.Played.size() / 16;
        if (c.MuteFirstCallee) {
            EXPECT_LT(playedMs + 1500, talked);
        } else {
            EXPECT_GT(playedMs, talked * 70 / 100);
        }
        for (auto& callee : callees)
            EXPECT_TRUE(callee->Ready);
        // A relayed callee opened its half and accepted before the bridge fell back: its list,
        // first the caller's greeting, keeps the caller once the bridge has seen the accept.
        if (c.Relay)
            for (auto& callee : callees) {
                const auto lists = callee->View.Seen();
                ASSERT_FALSE(lists.empty());
                for (const auto& names : lists)
                    EXPECT_NE(std::find(names.begin(), names.end(), "alice"), names.end())
                        << "a member list without the caller";
            }
        size_t hangups = 0;
        for (const TBytes& f : frames.List)
            hangups += f[0] == mcCallHangup;
        EXPECT_EQ(hangups, callees.size());
    }
}

// The whole direct path through the server's rendezvous: the bridge registers and punches,
// the callee's path search registers, answers the hellos, rings, is accepted and hands its
// socket to the leaf.
TEST(CallEngines, TheRendezvousOpensTheDirectPath) {
    TFastClock clock(2);
    TFrames frames;
    TUdpServiceConfig uc;
    uc.Address = "127.0.0.137";
    uc.RendezvousPort = uc.AltPort = uc.ThirdPort = 0;
    TUdpServices udp(
        uc,
        [](uint8_t id) -> std::optional<std::string> {
            if (id == 1)
                return std::string(kCaller);
            if (id == 2)
                return std::string(kCallee);
            return std::nullopt;
        },
        [](uint8_t, const std::vector<uint8_t>&) {});
    udp.SetPathCheck([](uint16_t, uint8_t, uint8_t) { return true; });
    ASSERT_TRUE(udp.Start());

    TBridgeNetConfig nc;
    nc.BindAddress = kCaller;
    nc.OwnSessionId = 1;
    nc.SendSessionFrame = [&](const TBytes& f) { frames.Push(f); };
    TBridgeSockets net(nc);
    TVoipMixConfig mc;
    mc.OwnSessionId = 1;
    mc.OwnLogin = "alice";
    mc.RendezvousHost = "127.0.0.137";
    mc.RendezvousPort = udp.RendezvousPort();
    mc.CallPort = 40510;
    TBridgeViewLog view;
    TTestWaveOut outA(clock);
    TTestWaveIn micA(clock, tone::Source(kCallerTone));
    TVoipMix mix(mc, net, view, outA, clock);
    net.Attach(&mix);
    mix.AddSelf(1, "alice");
    ASSERT_EQ(mix.AddParticipant(2, "bob", ""), 1);
    TMicCapOptions mo;
    mo.VoiceActivation = false;
    TMicCap capA(TMicCap::TMode::Bridge, micA, clock, mo, &mix);
    std::atomic<bool> stopA{false};
    std::thread bridgeThread([&] { mix.Run(stopA, [&] { net.Reap(); }); });
    std::thread capThreadA([&] { capA.Execute(stopA); });

    std::optional<TCallInvite> inv;
    ASSERT_TRUE(WaitFor([&] {
        if (auto f = frames.FirstWithCode(mcCallInvite))
            inv = ParseCallInvite(*f);
        return inv.has_value();
    }, 3s));
    TRelayTarget none;
    TCallee bob(clock, frames, *inv, 2, kCallee, kCalleeTone, false, none);
    callframes::TAnswer answer = bob.Answer();
    answer.Local = {};  // no local addresses: only the rendezvous can pair them

    struct TSearchIo : TPathSearchIo {
        TCallee& Callee;
        TCallPathSearch* Search = nullptr;
        std::atomic<int> Rings{0};
        explicit TSearchIo(TCallee& c) : Callee(c) {}
        void SendTo(const std::string& h, uint16_t p, const TBytes& d) override { Callee.Ep.SendTo(h, p, d); }
        void SendGateOpener(const std::string&, uint16_t, int) override {}
        void SendSessionFrame(const TBytes&) override {}
        bool PeerOnline() override { return true; }
        void Incoming(const std::vector<std::string>&) override {
            ++Rings;
            Search->Accept();  // the user takes the call
        }
        void Progress(int) override {}
        void FirewallWarning() override {}
        void PeerAnswered() override {}
    } io(bob);
    TPathSearchConfig pc;
    pc.OwnSessionId = 2;
    pc.PeerId = 1;
    pc.Ids = inv->Ids;
    pc.Key = inv->Key;
    pc.IV = inv->IV;
    pc.OwnPort = bob.Ep.LocalPort();
    pc.ServerIp = "127.0.0.137";
    pc.RendezvousPort = udp.RendezvousPort();
    TCallPathSearch search(pc, io);
    io.Search = &search;
    bob.Search = &search;
    ASSERT_TRUE(mix.PeerAnswered(answer));

    // The 500-ms timer of the search, at the test's pace; the hand-over starts the leaf.
    const uint32_t limit = clock.Now() + 60000;
    for (;;) {
        {
            std::lock_guard g(bob.SearchLock);
            if (search.Outcome() != TPathOutcome::Searching || clock.Now() > limit)
                break;
            search.Tick();
        }
        clock.Sleep(500);
    }
    {
        std::lock_guard handOver(bob.SearchLock);
        ASSERT_EQ(search.Outcome(), TPathOutcome::Direct);
        EXPECT_EQ(io.Rings, 1);
        bob.Leaf->SetPeer(search.PeerHost(), search.PeerPort());
        bob.HelloSeen = true;
        bob.Search = nullptr;
    }
    bob.Start();
    EXPECT_TRUE(WaitFor([&] { return mix.SlotState(1) == slActive; }, 10s));
    const auto info = mix.GetParticipantInfo(1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Kind, 1);
    const uint32_t t0 = clock.Now();
    WaitFor([&] { return clock.Now() - t0 > 3000; }, 10s);
    stopA = true;
    capThreadA.join();
    bridgeThread.join();
    net.StopAll();
    net.Reap();
    bob.Stop();
    udp.Stop();
    EXPECT_GT(udp.PairsMade(), 0);
    EXPECT_GT(Ratio(outA.Played, kCalleeTone, kCallerTone), 20);
    EXPECT_GT(Ratio(bob.Out.Played, kCallerTone, kCalleeTone), 20);
}

}  // namespace
