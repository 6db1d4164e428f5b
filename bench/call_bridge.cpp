// The conference bridge.
//   four_party_tick: one 60-ms tick of a four-party conference (three remote participants
//     talking at once and the local user): three datagrams deciphered and decoded, four
//     mixes, the local playback and three encodings. Counter "core_share": the tick's CPU
//     time as a share of the 60 ms it stands for on one core.
//   mouth_to_ear: a real call on loopback, caller's bridge and callee's leaf with their
//     sockets and threads; the time from the callee's tone onset at its capture to the onset
//     handed to the caller's playback (counter "ms"; "vs_floor" divides by 70 ms, what 60-ms
//     frames allow at best).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_leaf.h"
#include "media/udp_endpoint.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> Tone(double hz, size_t n, size_t start, double amp = 6000) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(amp * std::sin(2 * 3.14159265358979 * hz * double(i + start) / 16000.0));
    return s;
}

struct TNullNet : TBridgeNet {
    uint16_t OpenSocket(int, uint16_t first) override { return first; }
    void CloseSocket(int) override {}
    void SendTo(int, const std::string&, uint16_t, const TBytes&) override {}
    void SendGateOpener(int, const std::string&, uint16_t, int) override {}
    void SendSessionFrame(const TBytes& f) override { Frames.push_back(f); }
    void StartRelay(int) override {}
    void StopRelay(int) override {}
    bool WriteRelay(int, const TBytes&) override { return true; }
    std::vector<TBytes> Frames;
};

void four_party_tick(benchmark::State& state) {
    TManualClock clock;
    TTestWaveOut out(clock);
    TNullNet net;
    TBridgeView view;
    TVoipMixConfig c;
    c.OwnSessionId = 1;
    c.OwnLogin = "host";
    c.RendezvousHost = "192.0.2.1";
    TVoipMix mix(c, net, view, out, clock);
    mix.AddSelf(1, "host");
    mix.Begin();
    struct TPeer {
        TCallInvite Inv;
        TWav2Speex Enc;
        uint16_t Seq = 0;
    };
    std::vector<std::unique_ptr<TPeer>> peers;
    for (uint8_t id = 2; id <= 4; ++id) {
        mix.AddParticipant(id, "p" + std::to_string(id), "");
        mix.Deliver(nullptr, 0);
        mix.Pass();
        auto p = std::make_unique<TPeer>();
        p->Inv = *ParseCallInvite(net.Frames.back());
        p->Enc.Init(SpeexWideBand, 5, 1920);
        callframes::TAnswer a;
        a.AnsweringId = id;
        a.Call = {p->Inv.Ids.Id1, p->Inv.Ids.Id2};
        mix.PeerAnswered(a);
        peers.push_back(std::move(p));
    }
    // Pre-encoded datagrams of each peer, one per tick.
    constexpr int Frames = 64;
    std::vector<std::vector<TBytes>> grams(peers.size());
    for (size_t k = 0; k < peers.size(); ++k)
        for (int f = 0; f < Frames; ++f) {
            const auto pcm = Tone(400 + 300 * double(k), 960, size_t(f) * 960);
            uint8_t speex[2048];
            const int m = peers[k]->Enc.EncodeTo(pcm.data(), speex, 1920);
            TBytes d = BuildVoice(++peers[k]->Seq, false, peers[k]->Inv.Ids, {speex, size_t(m)});
            TVoiceCipher cipher(peers[k]->Inv.Key.data(), peers[k]->Inv.IV.data());
            cipher.Encrypt(d.data(), d.size());
            grams[k].push_back(d);
        }
    const auto mic = Tone(250, 960, 0);
    double total = 0;
    int f = 0;
    for (auto _ : state) {
        if (f == Frames) {
            // Sequence numbers start again: new datagrams with fresh numbers are not needed,
            // the rule takes a wrap backwards of more than 500 as new.
            f = 0;
        }
        const auto t0 = Clock::now();
        for (size_t k = 0; k < peers.size(); ++k)
            mix.OnDatagram(int(k + 1), "198.51.100.1", uint16_t(5000 + k), grams[k][size_t(f)].data(),
                           grams[k][size_t(f)].size());
        mix.Deliver(mic.data(), int(mic.size()));
        mix.Pass();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        clock.Advance(60);
        ++f;
    }
    state.counters["core_share"] = total / double(state.iterations()) / 0.060;
    mix.End();
}
BENCHMARK(four_party_tick);

// Playback that notes when the callee's tone is first handed over, and plays in real time.
class TOnsetOut : public IWaveOut {
public:
    explicit TOnsetOut(IMediaClock& c, double hz) : Clock(c), Hz(hz) {}
    bool Open(const TWaveFormat&) override { return Opened = true; }
    bool Play(const void* data, int size) override {
        if (!Opened || size <= 0)
            return false;
        const uint32_t now = Clock.Now();
        if (int32_t(PlayEnd - now) < 0)
            PlayEnd = now;
        const auto* s = static_cast<const int16_t*>(data);
        const int n = size / 2;
        if (Onset == 0) {
            double power = 0;  // Goertzel over the block
            const double w = 2 * 3.14159265358979 * Hz / 16000.0, coeff = 2 * std::cos(w);
            double q1 = 0, q2 = 0;
            for (int i = 0; i < n; ++i) {
                const double q0 = coeff * q1 - q2 + s[i];
                q2 = q1;
                q1 = q0;
            }
            power = (q1 * q1 + q2 * q2 - coeff * q1 * q2) / n;
            if (power > 1e7)
                Onset = PlayEnd;  // when its first sample reaches the ear
        }
        PlayEnd += uint32_t(n / 16);
        Queue.push_back({PlayEnd, size});
        return true;
    }
    void Reset() override {
        for (auto& q : Queue)
            if (OnBufferPlayed) {
                std::vector<uint8_t> zero(static_cast<size_t>(q.second));
                OnBufferPlayed(zero.data(), q.second);
            }
        Queue.clear();
    }
    void Close() override { Opened = false; }
    bool IsOpen() const override { return Opened; }
    void Pump() override {
        const uint32_t now = Clock.Now();
        while (!Queue.empty() && int32_t(now - Queue.front().first) >= 0) {
            const int size = Queue.front().second;
            Queue.erase(Queue.begin());
            if (OnBufferPlayed) {
                std::vector<uint8_t> zero(static_cast<size_t>(size));
                OnBufferPlayed(zero.data(), size);
            }
        }
    }
    std::atomic<uint32_t> Onset{0};

private:
    IMediaClock& Clock;
    double Hz;
    bool Opened = false;
    uint32_t PlayEnd = 0;
    std::vector<std::pair<uint32_t, int>> Queue;
};

void mouth_to_ear(benchmark::State& state) {
    IMediaClock& clock = SystemMediaClock();
    constexpr double Hz = 1009;
    double sum = 0;
    int runs = 0;
    for (auto _ : state) {
        std::vector<TBytes> frames;
        std::mutex framesLock;
        TBridgeNetConfig nc;
        nc.BindAddress = "127.0.0.133";
        nc.OwnSessionId = 1;
        nc.SendSessionFrame = [&](const TBytes& f) {
            std::lock_guard g(framesLock);
            frames.push_back(f);
        };
        TBridgeSockets net(nc);
        TVoipMixConfig mc;
        mc.OwnSessionId = 1;
        mc.OwnLogin = "alice";
        mc.RendezvousHost = "127.0.0.133";
        mc.CallPort = 40310;
        TBridgeView view;
        TOnsetOut outA(clock, Hz);
        TTestWaveIn micA(clock);
        TVoipMix mix(mc, net, view, outA, clock);
        net.Attach(&mix);
        mix.AddSelf(1, "alice");
        mix.AddParticipant(2, "bob", "");
        TMicCapOptions mo;
        mo.VoiceActivation = false;
        TMicCap capA(TMicCap::TMode::Bridge, micA, clock, mo, &mix);
        std::atomic<bool> stop{false};
        std::thread bridge([&] { mix.Run(stop, [&] { net.Reap(); }); });
        std::thread capT([&] { capA.Execute(stop); });
        std::optional<TCallInvite> inv;
        while (!inv) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard g(framesLock);
            for (const TBytes& f : frames)
                if (auto i = ParseCallInvite(f))
                    inv = i;
        }
        TUdpEndpoint ep;
        ep.Bind("127.0.0.134", 0);
        callframes::TAnswer a;
        a.AnsweringId = 2;
        a.Call = {inv->Ids.Id1, inv->Ids.Id2};
        a.Local = {{"127.0.0.134"}, ep.LocalPort()};
        TCallLeafConfig lc;
        lc.OwnSessionId = 2;
        lc.PeerId = 1;
        lc.Ids = inv->Ids;
        lc.Key = inv->Key;
        lc.IV = inv->IV;
        TLeafView lv;
        TTestWaveOut outB(clock);
        TCallLeafIo io;
        io.SendDatagram = [&](const std::string& h, uint16_t p, const TBytes& d) { ep.SendTo(h, p, d); };
        TCallLeaf leaf(lc, io, lv, outB, clock);
        std::atomic<bool> hello{false};
        ep.Start([&](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
            if (hello)
                return leaf.OnDatagram(from, port, data, len);
            TBytes ans = BuildHelloAnswer(inv->Ids);
            TVoiceCipher c(inv->Key.data(), inv->IV.data());
            c.Encrypt(ans.data(), ans.size());
            ep.SendTo(from, port, ans);
            leaf.SetPeer(from, port);
            hello = true;
        });
        mix.PeerAnswered(a);
        // The callee is silent, then its tone starts; the onset's capture time is noted.
        std::atomic<uint32_t> toneAt{0};
        std::atomic<bool> toneOn{false};
        TTestWaveIn micB(clock, [&, n = size_t(0)](int16_t* out, int samples) mutable {
            if (!toneOn) {
                std::fill(out, out + samples, 0);
                return;
            }
            if (toneAt == 0)
                toneAt = clock.Now();  // the block is handed over as it ends: its start is 20 ms earlier
            const auto t = Tone(Hz, size_t(samples), n);
            std::copy(t.begin(), t.end(), out);
            n += size_t(samples);
        });
        TMicCap capB(TMicCap::TMode::Leaf, micB, clock, mo, nullptr, leaf.CapturePath());
        leaf.AttachCapture(&capB);
        std::atomic<bool> stopB{false};
        while (!hello)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::thread leafT([&] {
            leaf.Begin();
            std::thread c([&] { capB.Execute(stopB); });
            while (!stopB) {
                leaf.Pass();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            c.join();
        });
        while (mix.SlotState(1) != slActive)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        toneOn = true;
        const auto limit = Clock::now() + std::chrono::seconds(3);
        while (outA.Onset == 0 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (outA.Onset != 0 && toneAt != 0) {
            sum += double(int32_t(outA.Onset - (toneAt - 20)));
            ++runs;
        }
        stopB = true;
        leaf.Stop();
        leafT.join();
        stop = true;
        capT.join();
        bridge.join();
        net.StopAll();
        net.Reap();
        ep.Close();
        leaf.End();
    }
    const double ms = runs ? sum / runs : 0;
    state.counters["ms"] = ms;
    state.counters["vs_floor"] = ms / 70.0;
}
BENCHMARK(mouth_to_ear)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
