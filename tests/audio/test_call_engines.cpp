// Two call sides on loopback, each with its own tone on the test audio backend: the bridge
// of the caller with its real sockets and the leaf of the callee, over a direct UDP path and,
// with the rendezvous made to fail, through the server's TCP voice relay. Each side's output
// must carry the other's tone and not its own. Time runs faster through the one media clock.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "crypto/block_chain.h"
#include "localserver/call_relay.h"
#include "localserver/voice_relay_server.h"
#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_leaf.h"
#include "media/udp_endpoint.h"
#include "session/wire/message_codes.h"
#include "tests/media/tone.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCaller = "127.0.0.129";
constexpr const char* kCallee = "127.0.0.130";
constexpr double kCallerTone = 613, kCalleeTone = 1009;

// The media clock k times faster than real time.
class TFastClock : public IMediaClock {
public:
    explicit TFastClock(int k) : K(k), Start(std::chrono::steady_clock::now()) {}
    uint32_t Now() override {
        return uint32_t(1000 + std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - Start)
                                       .count() *
                                   K / 1000);
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / K)); }

private:
    int K;
    std::chrono::steady_clock::time_point Start;
};

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<uint8_t> SeedOf(uint8_t id) { return std::vector<uint8_t>(24, uint8_t(id * 7 + 1)); }

TVoiceRelayHub::TDigest ProofOf(uint8_t id) {
    const std::vector<uint8_t> seed = SeedOf(id);
    const std::vector<uint8_t> h = Sha256(seed.data(), seed.size());
    TVoiceRelayHub::TDigest d{};
    std::copy(h.begin(), h.end(), d.begin());
    return d;
}

struct TFrames {
    std::mutex Lock;
    std::deque<TBytes> List;
    void Push(const TBytes& f) {
        std::lock_guard g(Lock);
        List.push_back(f);
    }
    std::optional<TBytes> FirstWithCode(uint8_t code) {
        std::lock_guard g(Lock);
        for (const TBytes& f : List)
            if (!f.empty() && f[0] == code)
                return f;
        return std::nullopt;
    }
};

double Ratio(const std::vector<int16_t>& s, double want, double unwanted) {
    if (s.size() < 16000)
        return 0;
    const size_t from = s.size() / 4;  // past the codecs' start
    return tone::Goertzel(s.data() + from, s.size() - from, want) /
           (tone::Goertzel(s.data() + from, s.size() - from, unwanted) + 1);
}

TEST(CallEngines, TwoSidesHearEachOther) {
    struct TCase {
        const char* Name;
        bool Relay;
    } cases[] = {{"direct", false}, {"through the relay", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFastClock clock(c.Relay ? 8 : 2);
        TFrames frames;

        // The server's relay and its call table.
        TCallTable calls;
        TVoiceRelayServer relay(calls, [](uint8_t id) -> std::optional<TVoiceRelayHub::TDigest> {
            if (id != 1 && id != 2)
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
        TBridgeView view;
        TTestWaveOut outA(clock);
        TTestWaveIn micA(clock, [n = size_t(0)](int16_t* out, int samples) mutable {
            const auto t = tone::Tone(kCallerTone, size_t(samples), 6000, n);
            std::copy(t.begin(), t.end(), out);
            n += size_t(samples);
        });
        TVoipMix mix(mc, net, view, outA, clock);
        net.Attach(&mix);
        mix.AddSelf(1, "alice");
        ASSERT_EQ(mix.AddParticipant(2, "bob", "Bob"), 1);
        TMicCapOptions mo;
        mo.VoiceActivation = false;
        TMicCap capA(TMicCap::TMode::Bridge, micA, clock, mo, &mix);
        std::atomic<bool> stopA{false};
        std::thread bridgeThread([&] { mix.Run(stopA, [&] { net.Reap(); }); });
        std::thread capThreadA([&] { capA.Execute(stopA); });

        // The invitation; the callee answers it with its local address.
        ASSERT_TRUE(WaitFor([&] { return frames.FirstWithCode(mcCallInvite).has_value(); }, 3s));
        const auto inv = ParseCallInvite(*frames.FirstWithCode(mcCallInvite));
        ASSERT_TRUE(inv);
        TCallEntry entry;
        entry.Caller = 1;
        entry.Callee = 2;
        entry.Call = {inv->Ids.Id1, inv->Ids.Id2};
        entry.State = TCallEntry::TState::Answered;
        calls.Add(entry);
        callframes::TAnswer answer;
        answer.AnsweringId = 2;
        answer.PeerId = 1;
        answer.Call = {inv->Ids.Id1, inv->Ids.Id2};
        TUdpEndpoint epB;
        ASSERT_TRUE(epB.Bind(kCallee, 0));
        if (!c.Relay)
            answer.Local = {{kCallee}, epB.LocalPort()};
        ASSERT_TRUE(mix.PeerAnswered(answer));

        // Callee: its call socket answers the first hello, then hands over to the leaf.
        TCallLeafConfig lc;
        lc.OwnSessionId = 2;
        lc.PeerId = 1;
        lc.Ids = inv->Ids;
        lc.Key = inv->Key;
        lc.IV = inv->IV;
        lc.OverRelay = c.Relay;
        TLeafView leafView;
        TTestWaveOut outB(clock);
        TRelayLink linkB;
        TCallLeafIo io;
        io.SendDatagram = [&](const std::string& h, uint16_t p, const TBytes& d) { epB.SendTo(h, p, d); };
        io.WriteRelay = [&](const TBytes& f) { return linkB.Write(f); };
        io.SendSessionFrame = [&](const TBytes& f) { frames.Push(f); };
        TCallLeaf leaf(lc, io, leafView, outB, clock);
        std::atomic<bool> helloSeen{false};
        epB.Start([&](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
            if (helloSeen) {
                leaf.OnDatagram(from, port, data, len);
                return;
            }
            TBytes plain(data, data + len);
            TVoiceCipher cipher(inv->Key.data(), inv->IV.data());
            cipher.Decrypt(plain.data(), plain.size());
            TVoiceDatagram v;
            if (ParseVoiceDatagram(plain, inv->Ids, v) != TDatagramError::None || v.Type != vpHello)
                return;
            TBytes ans = BuildHelloAnswer(inv->Ids);
            cipher.Encrypt(ans.data(), ans.size());
            epB.SendTo(from, port, ans);
            leaf.SetPeer(from, port);
            helloSeen = true;
        });
        if (!c.Relay) {
            ASSERT_TRUE(WaitFor([&] { return helloSeen.load(); }, 5s));
        }

        TTestWaveIn micB(clock, [n = size_t(0)](int16_t* out, int samples) mutable {
            const auto t = tone::Tone(kCalleeTone, size_t(samples), 6000, n);
            std::copy(t.begin(), t.end(), out);
            n += size_t(samples);
        });
        TMicCap capB(TMicCap::TMode::Leaf, micB, clock, mo, nullptr, leaf.CapturePath());
        leaf.AttachCapture(&capB);
        std::atomic<bool> stopB{false}, leafReady{false};
        std::thread capThreadB;
        std::thread leafThread([&] {
            if (!leaf.Begin())
                return;
            if (c.Relay && !leaf.OpenRelay(linkB, target, SeedOf(2), [] { return true; }, stopB))
                return;
            leafReady = true;
            capThreadB = std::thread([&] { capB.Execute(stopB); });
            while (!stopB) {
                if (c.Relay && !leaf.ReadRelay(linkB))
                    break;
                leaf.Pass();
                if (!c.Relay)
                    std::this_thread::sleep_for(1ms);
            }
        });

        // The call becomes active and both sides play for a while.
        const bool active = WaitFor([&] { return mix.SlotState(1) == slActive; }, 20s);
        EXPECT_TRUE(active);
        const auto info = mix.GetParticipantInfo(1);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Kind, c.Relay ? 2 : 1);
        const uint32_t t0 = clock.Now();
        WaitFor([&] { return clock.Now() - t0 > 4000; }, 10s);

        stopB = true;
        leaf.Stop();
        leafThread.join();
        if (capThreadB.joinable())
            capThreadB.join();
        stopA = true;
        capThreadA.join();
        bridgeThread.join();
        net.StopAll();
        net.Reap();
        epB.Close();
        leaf.End();
        relay.Stop();

        EXPECT_TRUE(leafReady);
        // Each side hears the other's tone and not its own.
        EXPECT_GT(Ratio(outA.Played, kCalleeTone, kCallerTone), 20);
        EXPECT_GT(Ratio(outB.Played, kCallerTone, kCalleeTone), 20);
        EXPECT_TRUE(frames.FirstWithCode(mcCallHangup).has_value());  // the bridge's end
    }
}

}  // namespace
