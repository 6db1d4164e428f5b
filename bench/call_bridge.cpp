// The conference bridge.
//   four_party_tick: one 60-ms tick of a four-party conference (three remote participants
//     talking at once and the local user): three datagrams deciphered and decoded, four
//     mixes, the local playback and three encodings. Counter "core_share": the tick's CPU
//     time as a share of the 60 ms it stands for on one core.
//   mouth_to_ear/vad:0 and vad:1: a real call on loopback, caller's bridge and callee's leaf
//     with their sockets and threads, each microphone sounding its own tone now and then,
//     without and with voice activation (then every onset opens a talk spurt). Prints
//     "mouth_to_ear <direction> vad=<on|off>: median <ms> ms, pipeline <ms> ms" for both
//     directions beside the straight pipeline's median. Counters (means): "ms" is the
//     time from the callee's tone onset at its capture to the onset at the caller's ear
//     ("vs_floor" divides by 70 ms, what 60-ms frames allow at best), split into the frame
//     (gathering 60 ms at the mouth, encoding, and the onset's place in the played frame),
//     the wait for the bridge's next mix of the local ear (socket and decoding included), its
//     input slots and what was already queued in the player. "leaf_ms" is the other way,
//     the caller's tone at the callee's ear: frame (the bridge's tick and mix included),
//     socket, mailbox and decoding, player queue. The reference ("ref_ms", "vs_ref" and
//     "leaf_vs_ref" divide by it) runs the same capture, codec, cipher and loopback socket
//     in the same process with nothing between them. The codec and the denoisers hold a
//     tone's first 20 ms back: one that starts in a frame's last block is first heard in
//     the next frame, and that frame's wait is counted in the stage it waits in (the
//     reference shows it as its decoding time).
//   jitter_concealment: the same call (voice activation off) with every datagram of both
//     directions held back by a random 0 to 30 ms; prints "jitter 30 ms: concealed <P> % of
//     frames" (the worse side, then each direction): the 20-ms blocks each player concealed,
//     in 60-ms frames, against the frames it received.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_leaf.h"
#include "media/udp_endpoint.h"
#include "tests/support/engine_views.h"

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
    TBridgeViewLog view;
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

// ---- mouth to ear ----

double NowMs() {
    static const auto epoch = Clock::now();
    return std::chrono::duration<double, std::milli>(Clock::now() - epoch).count();
}

double BlockPower(const int16_t* s, int n, double hz) {
    const double w = 2 * 3.14159265358979 * hz / 16000.0, coeff = 2 * std::cos(w);
    double q1 = 0, q2 = 0;
    for (int i = 0; i < n; ++i) {
        const double q0 = coeff * q1 - q2 + s[i];
        q2 = q1;
        q1 = q0;
    }
    return n ? (q1 * q1 + q2 * q2 - coeff * q1 * q2) / n : 0;
}

// Goertzel power of a 20-ms block from which the tone counts as heard (a full block of the
// tone gives about 3e9).
constexpr double OnsetPower = 1e6;

// A microphone that is silent or sounds a tone; notes when each tone starts.
struct TToneMouth {
    explicit TToneMouth(double hz) : Hz(hz) {}
    // The wave input's source: hands a block over as it ends, so its first sample was 20 ms
    // earlier.
    void Fill(int16_t* out, int samples) {
        if (!On) {
            std::fill(out, out + samples, 0);
            Was = false;
            return;
        }
        if (!Was) {
            std::lock_guard g(Lock);
            Onsets.push_back(NowMs() - 20);
        }
        Was = true;
        const auto t = Tone(Hz, size_t(samples), N);
        std::copy(t.begin(), t.end(), out);
        N += size_t(samples);
    }
    double Hz;
    std::atomic<bool> On{false};
    bool Was = false;
    size_t N = 0;
    std::mutex Lock;
    std::vector<double> Onsets;
};

// Playback in real time that notes, for every tone onset, when the frame holding it was
// handed over, when that frame's first sample and when the onset reaches the ear. The blocks
// of one frame come within a few ms of each other; a new frame starts after a pause.
class TToneEar : public IWaveOut {
public:
    explicit TToneEar(double hz) : Hz(hz) {}
    struct TOnset {
        double Handed = 0, FrameEar = 0, Ear = 0;
    };
    bool Open(const TWaveFormat&) override { return Opened = true; }
    bool Play(const void* data, int size) override {
        if (!Opened || size <= 0)
            return false;
        std::lock_guard g(Lock);
        const double now = NowMs();
        PlayEnd = std::max(PlayEnd, now);
        if (now - LastPlay > 5) {
            Handed = now;
            FrameEar = PlayEnd;
            Frames.push_back(now);
        }
        LastPlay = now;
        // The frame that brings the first trace of the tone is the one the stages count;
        // the codec and the denoisers may hold the tone's full level back for a block.
        const double p = BlockPower(static_cast<const int16_t*>(data), size / 2, Hz);
        if (!InTone && !Traced && p > OnsetPower / 1000) {
            Traced = true;
            TraceHanded = Handed;
            TraceFrameEar = FrameEar;
        }
        if (!InTone && p > OnsetPower) {
            InTone = true;
            Onsets.push_back({TraceHanded, TraceFrameEar, PlayEnd});
        } else if (InTone && p < OnsetPower / 100) {
            InTone = false;
            Traced = false;
        }
        PlayEnd += size / 32.0;
        Queue.push_back({PlayEnd, size});
        return true;
    }
    void Reset() override {
        std::vector<int> sizes;
        {
            std::lock_guard g(Lock);
            for (auto& q : Queue)
                sizes.push_back(q.second);
            Queue.clear();
        }
        Return(sizes);
    }
    void Close() override { Opened = false; }
    bool IsOpen() const override { return Opened; }
    void Pump() override {
        std::vector<int> sizes;
        {
            std::lock_guard g(Lock);
            const double now = NowMs();
            while (!Queue.empty() && now >= Queue.front().first) {
                sizes.push_back(Queue.front().second);
                Queue.pop_front();
            }
        }
        Return(sizes);
    }
    size_t OnsetCount() {
        std::lock_guard g(Lock);
        return Onsets.size();
    }
    std::vector<TOnset> TakeOnsets() {
        std::lock_guard g(Lock);
        return Onsets;
    }
    std::vector<double> FrameTimes() {
        std::lock_guard g(Lock);
        return Frames;
    }

private:
    void Return(const std::vector<int>& sizes) {
        for (int size : sizes)
            if (OnBufferPlayed) {
                std::vector<uint8_t> zero(static_cast<size_t>(size));
                OnBufferPlayed(zero.data(), size);
            }
    }
    double Hz;
    bool Opened = false;
    std::mutex Lock;
    double PlayEnd = 0, LastPlay = -100, Handed = 0, FrameEar = 0;
    double TraceHanded = 0, TraceFrameEar = 0;
    bool InTone = false, Traced = false;
    std::deque<std::pair<double, int>> Queue;
    std::vector<double> Frames;
    std::vector<TOnset> Onsets;
};

// Times at which voice datagrams (longer than a keep-alive) passed a point.
struct TStamps {
    void Note(size_t len) {
        if (len < 20)
            return;
        std::lock_guard g(Lock);
        At.push_back(NowMs());
    }
    double FirstFrom(double t) {
        std::lock_guard g(Lock);
        for (double a : At)
            if (a >= t)
                return a;
        return -1;
    }
    std::mutex Lock;
    std::vector<double> At;
};

double FirstAfter(const std::vector<double>& v, double t) {
    for (double a : v)
        if (a > t)
            return a;
    return -1;
}

// One direction of the path, in-process: each datagram is held back by a random 0 to MaxMs
// (none with 0).
class TJitterLine {
public:
    TJitterLine(int maxMs, unsigned seed) : MaxMs(maxMs), Rng(seed) {
        if (MaxMs > 0)
            Worker = std::thread([this] { Loop(); });
    }
    ~TJitterLine() {
        {
            std::lock_guard g(Lock);
            Stop = true;
        }
        Cv.notify_all();
        if (Worker.joinable())
            Worker.join();
    }
    void Send(std::function<void()> f) {
        if (MaxMs <= 0)
            return f();
        std::lock_guard g(Lock);
        Queue.push_back({NowMs() + std::uniform_real_distribution<double>(0, MaxMs)(Rng), std::move(f)});
        Cv.notify_all();
    }

private:
    struct TItem {
        double Due;
        std::function<void()> F;
    };
    void Loop() {
        std::unique_lock g(Lock);
        while (!Stop) {
            if (Queue.empty()) {
                Cv.wait_for(g, std::chrono::milliseconds(1));
                continue;
            }
            auto it = std::min_element(Queue.begin(), Queue.end(),
                                       [](const TItem& a, const TItem& b) { return a.Due < b.Due; });
            const double wait = it->Due - NowMs();
            if (wait > 0) {
                Cv.wait_for(g, std::chrono::microseconds(int64_t(wait * 1000) + 1));
                continue;
            }
            std::function<void()> f = std::move(it->F);
            Queue.erase(it);
            g.unlock();
            f();
            g.lock();
        }
    }
    const int MaxMs;
    std::mt19937 Rng;
    std::mutex Lock;
    std::condition_variable Cv;
    std::deque<TItem> Queue;
    bool Stop = false;
    std::thread Worker;
};

// The caller's bridge sockets with the time of every datagram sent.
class TStampedSockets : public TBridgeSockets {
public:
    TStampedSockets(TBridgeNetConfig c, TStamps& s, TJitterLine& line)
        : TBridgeSockets(std::move(c)), Sent(s), Line(line) {}
    void SendTo(int index, const std::string& host, uint16_t port, const TBytes& data) override {
        Sent.Note(data.size());
        Line.Send([this, index, host, port, data] { TBridgeSockets::SendTo(index, host, port, data); });
    }
    TStamps& Sent;
    TJitterLine& Line;
};

// Shares of 60-ms frames concealed by each side's player.
struct TConcealed {
    double AtCaller = 0, AtCallee = 0;
};

double ConcealedPercent(const TVoicePlayout& p) {
    return p.Frames() ? 100.0 * p.ConcealedBlocks() / 3.0 / p.Frames() : 0;
}

// Sums of one direction's stages over every onset heard.
struct TStages {
    double Total = 0, Capture = 0, Wait = 0, Slots = 0, Net = 0, Decode = 0, Player = 0, InFrame = 0;
    int Count = 0;
    std::vector<double> Totals;
    double Mean(double v) const { return Count ? v / Count : 0; }
    double Median() const {
        if (Totals.empty())
            return 0;
        std::vector<double> t = Totals;
        std::sort(t.begin(), t.end());
        return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    }
    // One onset heard through a path whose datagram was sent at sent and arrived at arrived.
    void AddNetOnset(double onset, const TToneEar::TOnset& h, double sent, double arrived) {
        ++Count;
        Total += h.Ear - onset;
        Totals.push_back(h.Ear - onset);
        Capture += sent - onset;
        Net += arrived - sent;
        Decode += h.Handed - arrived;
        Player += h.FrameEar - h.Handed;
        InFrame += h.Ear - h.FrameEar;
    }
};

// Sounds the tones of the mouths together, each onset once every ear heard it (or 1.5 s),
// then silence for gapMs to gapMs + 60 ms; count onsets.
void SoundTones(std::vector<TToneMouth*> mouths, std::vector<TToneEar*> ears, int count, int gapMs = 400) {
    for (int k = 0; k < count; ++k) {
        std::vector<size_t> before;
        for (TToneEar* e : ears)
            before.push_back(e->OnsetCount());
        for (TToneMouth* m : mouths)
            m->On = true;
        const auto limit = Clock::now() + std::chrono::milliseconds(1500);
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < ears.size(); ++i)
                all = all && ears[i]->OnsetCount() > before[i];
            if (all || Clock::now() > limit)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (TToneMouth* m : mouths)
            m->On = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs + 7 * k % 61));
    }
}

// Pairs each onset at the mouth with the first onset heard after it.
template <typename F>
void Pair(TToneMouth& mouth, TToneEar& ear, F each) {
    std::vector<double> onsets;
    {
        std::lock_guard g(mouth.Lock);
        onsets = mouth.Onsets;
    }
    const auto heard = ear.TakeOnsets();
    size_t h = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double next = i + 1 < onsets.size() ? onsets[i + 1] : 1e300;
        while (h < heard.size() && heard[h].Ear < onsets[i])
            ++h;
        if (h < heard.size() && heard[h].Handed < next)
            each(onsets[i], heard[h++]);
    }
}

constexpr double CalleeHz = 1009, CallerHz = 1511;
constexpr int OnsetsPerRun = 6;

// A call on loopback: the caller's bridge and the callee's leaf with their sockets and
// threads, each side's microphone a tone. Both directions are measured.
void RunCall(TStages& toCaller, TStages& toCallee, int phaseMs, bool vad, int jitterMs = 0,
             TConcealed* concealed = nullptr) {
    IMediaClock& clock = SystemMediaClock();
    auto toCalleeLine = std::make_unique<TJitterLine>(jitterMs, 17u + unsigned(phaseMs));
    auto toCallerLine = std::make_unique<TJitterLine>(jitterMs, 29u + unsigned(phaseMs));
    std::vector<TBytes> frames;
    std::mutex framesLock;
    TStamps bridgeSent, leafSent, leafArrived;
    TBridgeNetConfig nc;
    nc.BindAddress = "127.0.0.237";
    nc.OwnSessionId = 1;
    nc.SendSessionFrame = [&](const TBytes& f) {
        std::lock_guard g(framesLock);
        frames.push_back(f);
    };
    TStampedSockets net(nc, bridgeSent, *toCalleeLine);
    TVoipMixConfig mc;
    mc.OwnSessionId = 1;
    mc.OwnLogin = "alice";
    mc.RendezvousHost = "127.0.0.237";
    mc.CallPort = 40310;
    TBridgeViewLog view;
    TToneEar earA(CalleeHz);
    TToneMouth mouthA(CallerHz);
    TTestWaveIn micA(clock, [&](int16_t* out, int n) { mouthA.Fill(out, n); });
    TVoipMix mix(mc, net, view, earA, clock);
    net.Attach(&mix);
    mix.AddSelf(1, "alice");
    mix.AddParticipant(2, "bob", "");
    TMicCapOptions mo;
    mo.VoiceActivation = vad;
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
    ep.Bind("127.0.0.238", 0);
    callframes::TAnswer a;
    a.AnsweringId = 2;
    a.Call = {inv->Ids.Id1, inv->Ids.Id2};
    a.Local = {{"127.0.0.238"}, ep.LocalPort()};
    TCallLeafConfig lc;
    lc.OwnSessionId = 2;
    lc.PeerId = 1;
    lc.Ids = inv->Ids;
    lc.Key = inv->Key;
    lc.IV = inv->IV;
    TLeafViewCount lv;
    TToneEar earB(CallerHz);
    TCallLeafIo io;
    io.SendDatagram = [&](const std::string& h, uint16_t p, const TBytes& d) {
        leafSent.Note(d.size());
        toCallerLine->Send([&ep, h, p, d] { ep.SendTo(h, p, d); });
    };
    TCallLeaf leaf(lc, io, lv, earB, clock);
    std::atomic<bool> hello{false};
    ep.Start([&](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
        if (hello) {
            leafArrived.Note(len);
            return leaf.OnDatagram(from, port, data, len);
        }
        TBytes ans = BuildHelloAnswer(inv->Ids);
        TVoiceCipher c(inv->Key.data(), inv->IV.data());
        c.Encrypt(ans.data(), ans.size());
        ep.SendTo(from, port, ans);
        // The start signal, as the call socket sends it on the hand-over: with voice
        // activation nothing else would make the participant active before the first spurt.
        TBytes start{0, 0, vpVoice, inv->Ids.Id1, inv->Ids.Id2};
        c.Encrypt(start.data(), start.size());
        ep.SendTo(from, port, start);
        leaf.SetPeer(from, port);
        hello = true;
    });
    mix.PeerAnswered(a);
    TToneMouth mouthB(CalleeHz);
    TTestWaveIn micB(clock, [&](int16_t* out, int n) { mouthB.Fill(out, n); });
    TMicCap capB(TMicCap::TMode::Leaf, micB, clock, mo, nullptr, leaf.CapturePath());
    leaf.AttachCapture(&capB);
    std::atomic<bool> stopB{false};
    while (!hello)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The hello went out on one of the bridge's ticks: the callee's microphone starts
    // phaseMs after it, so that runs sample where its frames fall between the ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(phaseMs));
    // The leaf thread as the phone client runs it.
    std::thread leafT([&] {
        leaf.Begin();
        std::thread c([&] { capB.Execute(stopB); });
        while (!stopB) {
            leaf.Pass();
            clock.Sleep(1);
        }
        c.join();
    });
    while (mix.SlotState(1) != slActive)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // With voice activation every onset opens a spurt: the pause outlasts the hang-over.
    SoundTones({&mouthA, &mouthB}, {&earA, &earB}, OnsetsPerRun, vad ? 1500 : 400);

    const std::vector<double> ticks = earA.FrameTimes();
    Pair(mouthB, earA, [&](double onset, const TToneEar::TOnset& h) {
        const double sent = leafSent.FirstFrom(onset + 20);
        const double tick = FirstAfter(ticks, sent);
        if (sent < 0 || tick < 0)
            return;
        ++toCaller.Count;
        toCaller.Total += h.Ear - onset;
        toCaller.Totals.push_back(h.Ear - onset);
        toCaller.Capture += sent - onset;
        toCaller.Wait += tick - sent;
        toCaller.Slots += h.Handed - tick;
        toCaller.Player += h.FrameEar - h.Handed;
        toCaller.InFrame += h.Ear - h.FrameEar;
    });
    Pair(mouthA, earB, [&](double onset, const TToneEar::TOnset& h) {
        const double sent = bridgeSent.FirstFrom(onset + 20);
        const double arrived = leafArrived.FirstFrom(sent);
        if (sent < 0 || arrived < 0)
            return;
        toCallee.AddNetOnset(onset, h, sent, arrived);
    });

    stopB = true;
    leaf.Stop();
    leafT.join();
    stop = true;
    capT.join();
    bridge.join();
    if (concealed) {
        concealed->AtCaller = ConcealedPercent(mix.PlayoutState());
        concealed->AtCallee = ConcealedPercent(leaf.PlayoutState());
    }
    toCalleeLine.reset();
    toCallerLine.reset();
    net.StopAll();
    net.Reap();
    ep.Close();
    leaf.End();
}

// The reference: the same capture, codec, cipher and loopback socket with nothing between
// them: each datagram is decoded on arrival and played at once.
void RunStraight(TStages& st, bool vad) {
    IMediaClock& clock = SystemMediaClock();
    TStamps sent, arrived;
    TToneEar ear(CalleeHz);
    ear.Open(VoiceWaveFormat);
    TToneMouth mouth(CalleeHz);
    TTestWaveIn mic(clock, [&](int16_t* out, int n) { mouth.Fill(out, n); });
    TUdpEndpoint tx, rx;
    tx.Bind("127.0.0.239", 0);
    rx.Bind("127.0.0.240", 0);
    TLeafPath path;
    path.Ids = {7, 9};
    for (size_t i = 0; i < path.Key.size(); ++i)
        path.Key[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < path.IV.size(); ++i)
        path.IV[i] = uint8_t(i * 5 + 3);
    const uint16_t rxPort = rx.LocalPort();
    path.SendDatagram = [&](const TBytes& d) {
        sent.Note(d.size());
        tx.SendTo("127.0.0.240", rxPort, d);
    };
    TVoiceCipher cipher(path.Key.data(), path.IV.data());
    TSpeex2Wav dec;
    dec.Init(SpeexWideBand, false, MicFrameBytes, false, 0);
    rx.Start([&](const uint8_t* data, size_t len, const std::string&, uint16_t) {
        arrived.Note(len);
        TBytes plain(data, data + len);
        cipher.Decrypt(plain.data(), plain.size());
        TVoiceDatagram v;
        if (ParseVoiceDatagram(plain, path.Ids, v) != TDatagramError::None || v.Speex.empty())
            return;
        const int bytes = dec.DecodeFrom(v.Speex.data(), int(v.Speex.size())) & ~1;
        for (int at = 0; at < bytes; at += 640)
            ear.Play(dec.OutBuf() + at, std::min(640, bytes - at));
    });
    TMicCapOptions mo;
    mo.VoiceActivation = vad;
    TMicCap cap(TMicCap::TMode::Leaf, mic, clock, mo, nullptr, path);
    std::atomic<bool> stop{false};
    std::thread capT([&] { cap.Execute(stop); });
    std::thread pump([&] {
        while (!stop) {
            ear.Pump();
            clock.Sleep(1);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SoundTones({&mouth}, {&ear}, OnsetsPerRun, vad ? 1500 : 400);
    Pair(mouth, ear, [&](double onset, const TToneEar::TOnset& h) {
        const double s = sent.FirstFrom(onset + 20);
        const double r = arrived.FirstFrom(s);
        if (s < 0 || r < 0)
            return;
        st.AddNetOnset(onset, h, s, r);
    });
    stop = true;
    capT.join();
    pump.join();
    rx.Close();
    tx.Close();
}

void mouth_to_ear(benchmark::State& state) {
    const bool vad = state.range(0) != 0;
    TStages toCaller, toCallee, ref;
    int run = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RunCall(toCaller, toCallee, 5 + 20 * (run++ % 3), vad);
        const auto t1 = Clock::now();
        RunStraight(ref, vad);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double refMs = ref.Mean(ref.Total);
    auto& c = state.counters;
    auto vsRef = [&](double ms) { return refMs > 0 ? ms / refMs : 0; };
    // The callee's voice at the caller's ear.
    const double ms = toCaller.Mean(toCaller.Total);
    c["ms"] = ms;
    c["vs_floor"] = ms / 70.0;
    c["vs_ref"] = vsRef(ms);
    c["frame_ms"] = toCaller.Mean(toCaller.Capture + toCaller.InFrame);
    c["tick_wait_ms"] = toCaller.Mean(toCaller.Wait);
    c["slots_ms"] = toCaller.Mean(toCaller.Slots);
    c["player_ms"] = toCaller.Mean(toCaller.Player);
    // The caller's voice at the callee's ear.
    const double leafMs = toCallee.Mean(toCallee.Total);
    c["leaf_ms"] = leafMs;
    c["leaf_vs_ref"] = vsRef(leafMs);
    c["leaf_frame_ms"] = toCallee.Mean(toCallee.Capture + toCallee.InFrame);
    c["leaf_net_ms"] = toCallee.Mean(toCallee.Net);
    c["leaf_decode_ms"] = toCallee.Mean(toCallee.Decode);
    c["leaf_player_ms"] = toCallee.Mean(toCallee.Player);
    // The straight pipeline.
    c["ref_ms"] = refMs;
    c["ref_frame_ms"] = ref.Mean(ref.Capture + ref.InFrame);
    c["ref_net_ms"] = ref.Mean(ref.Net);
    c["ref_decode_ms"] = ref.Mean(ref.Decode);
    c["heard"] = toCaller.Count + toCallee.Count;
    const char* v = vad ? "on" : "off";
    std::printf("mouth_to_ear callee_to_caller vad=%s: median %.1f ms, pipeline %.1f ms\n", v, toCaller.Median(),
                ref.Median());
    std::printf("mouth_to_ear caller_to_callee vad=%s: median %.1f ms, pipeline %.1f ms\n", v, toCallee.Median(),
                ref.Median());
    std::fflush(stdout);
}
BENCHMARK(mouth_to_ear)->ArgName("vad")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same call with 30 ms of random jitter on both directions of the path: the share of
// frames that each side's player had to conceal.
void jitter_concealment(benchmark::State& state) {
    constexpr int JitterMs = 30;
    TStages toCaller, toCallee;
    double atCaller = 0, atCallee = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TConcealed c;
        RunCall(toCaller, toCallee, 5 + 20 * (runs % 3), false, JitterMs, &c);
        atCaller += c.AtCaller;
        atCallee += c.AtCallee;
        ++runs;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    atCaller /= runs;
    atCallee /= runs;
    state.counters["concealed_at_caller_pct"] = atCaller;
    state.counters["concealed_at_callee_pct"] = atCallee;
    state.counters["ms"] = toCaller.Median();
    state.counters["leaf_ms"] = toCallee.Median();
    std::printf("jitter %d ms: concealed %.2f %% of frames (callee_to_caller %.2f %%, caller_to_callee %.2f %%)\n",
                JitterMs, std::max(atCaller, atCallee), atCaller, atCallee);
    std::fflush(stdout);
}
BENCHMARK(jitter_concealment)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
