// The parties of the call tests: the callee's side (call socket, leaf and capture on the test
// audio backend), the server's relay proof and small waiting helpers.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crypto/block_chain.h"
#include "localserver/voice_relay_hub.h"
#include "media/call_leaf.h"
#include "media/call_path_search.h"
#include "media/udp_endpoint.h"
#include "tests/media/tone.h"

namespace callparties {

using namespace std::chrono_literals;

// Polls done on the calling thread about every 5 ms and returns false once the limit has passed.
// The limit is real time, so a media clock that runs faster does not shorten it. done is called
// before the time is looked at, so it runs at least once, and a condition met during the last
// sleep still counts.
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

// The seed is one byte repeated 24 times: id 2 gives 2 * 7 + 1 = 15. The byte wraps from id 37 on
// (260 becomes 4).
inline std::vector<uint8_t> SeedOf(uint8_t id) { return std::vector<uint8_t>(24, uint8_t(id * 7 + 1)); }

// The digest the relay server looks up for an id is the SHA-256 of the same seed that the callee
// passes to OpenRelay, so both sides must go through SeedOf.
inline TVoiceRelayHub::TDigest ProofOf(uint8_t id) {
    const std::vector<uint8_t> seed = SeedOf(id);
    const std::vector<uint8_t> h = Sha256(seed.data(), seed.size());
    TVoiceRelayHub::TDigest d{};
    std::copy(h.begin(), h.end(), d.begin());
    return d;
}

// Session frames of both call sides in the order they were pushed. Senders run on several threads,
// so whoever walks List directly must hold Lock while they are running.
struct TFrames {
    std::mutex Lock;
    std::deque<TBytes> List;
    void Push(const TBytes& f) {
        std::lock_guard g(Lock);
        List.push_back(f);
    }
    // Returns a copy, which stays valid after the lock is released. Empty frames are skipped
    // because they have no code byte.
    std::optional<TBytes> FirstWithCode(uint8_t code) {
        std::lock_guard g(Lock);
        for (const TBytes& f : List)
            if (!f.empty() && f[0] == code)
                return f;
        return std::nullopt;
    }
};

// The leaf's member lists, as the call window would show them.
struct TMembersSeen : TLeafView {
    std::mutex Lock;
    std::vector<std::vector<std::string>> Lists;
    void MembersChanged(const std::vector<std::string>& names) override {
        std::lock_guard g(Lock);
        Lists.push_back(names);
    }
    void PlayHangupSound() override {}  // the lists show the shrinking
    void PeerLost() override {
        std::lock_guard g(Lock);
        ++Lost;
    }
    int Lost = 0;
    // The lists are copied under the lock, so a test can go through them while the leaf still adds
    // more.
    std::vector<std::vector<std::string>> Seen() {
        std::lock_guard g(Lock);
        return Lists;
    }
};

// One called side: its call socket answers the bridge's first hello and then hands over to
// the leaf; over the relay the leaf opens its half itself.
class TCallee {
public:
    // The order of the steps matters: the leaf must exist before the socket starts, since the
    // receive handler uses it, and before the capture, which is given the leaf's capture path. The
    // callbacks keep this object's address and a reference to frames, so frames must outlive the
    // callee.
    TCallee(IMediaClock& clock, TFrames& frames, const TCallInvite& inv, uint8_t ownId, const char* address,
            double toneHz, bool relay, const TRelayTarget& target)
        : Clock(clock), Inv(inv), OwnId(ownId), Relay(relay), Target(target), Out(clock),
          Mic(clock, tone::Source(toneHz)) {
        // Port 0 lets the system choose a free port, which Answer then reports.
        EXPECT_TRUE(Ep.Bind(address, 0));
        TCallLeafConfig lc;
        lc.OwnSessionId = ownId;
        lc.PeerId = 1;
        lc.Ids = inv.Ids;
        lc.Key = inv.Key;
        lc.IV = inv.IV;
        lc.OverRelay = relay;
        TCallLeafIo io;
        io.SendDatagram = [this](const std::string& h, uint16_t p, const TBytes& d) { Ep.SendTo(h, p, d); };
        io.WriteRelay = [this](const TBytes& f) { return Link.Write(f); };
        io.SendSessionFrame = [&frames](const TBytes& f) { frames.Push(f); };
        Leaf = std::make_unique<TCallLeaf>(lc, io, View, Out, clock);
        Ep.Start([this](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
            // A datagram goes to one of three places: to the leaf after the hand-over, to the path
            // search while one is set, or else to the small hello answerer below.
            if (HelloSeen) {
                Leaf->OnDatagram(from, port, data, len);
                return;
            }
            if (TPathSearchHook hook = Search.load()) {
                std::lock_guard g(SearchLock);
                hook->OnDatagram(from, port, data, len);
                return;
            }
            // Decryption works in place, so it is done on a copy of the received bytes.
            TBytes plain(data, data + len);
            TVoiceCipher cipher(Inv.Key.data(), Inv.IV.data());
            cipher.Decrypt(plain.data(), plain.size());
            TVoiceDatagram v;
            if (ParseVoiceDatagram(plain, Inv.Ids, v) != TDatagramError::None || v.Type != vpHello)
                return;
            TBytes ans = BuildHelloAnswer(Inv.Ids);
            cipher.Encrypt(ans.data(), ans.size());
            Ep.SendTo(from, port, ans);
            Leaf->SetPeer(from, port);
            // Set last, after the answer is sent and the leaf knows its peer, because from here on
            // the handler gives datagrams to the leaf and a waiting test may call Start.
            HelloSeen = true;
        });
        TMicCapOptions mo;
        mo.VoiceActivation = false;
        Cap = std::make_unique<TMicCap>(TMicCap::TMode::Leaf, Mic, clock, mo, nullptr, Leaf->CapturePath());
        Leaf->AttachCapture(Cap.get());
    }
    ~TCallee() { Stop(); }

    callframes::TAnswer Answer() const {
        callframes::TAnswer a;
        a.AnsweringId = OwnId;
        a.PeerId = 1;
        a.Call = {Inv.Ids.Id1, Inv.Ids.Id2};
        // Over the relay Local stays empty, so the caller learns no address for a direct path.
        if (!Relay)
            a.Local = {{Ep.LocalAddress()}, Ep.LocalPort()};
        return a;
    }
    // The user accepts: the leaf takes the path over.
    void Start() {
        Thread = std::thread([this] {
            // If the leaf cannot begin or its relay half does not open, the thread ends here:
            // Ready stays false and no capture thread is started.
            if (!Leaf->Begin())
                return;
            if (Relay && !Leaf->OpenRelay(Link, Target, SeedOf(OwnId), [] { return true; }, StopFlag))
                return;
            Ready = true;
            CapThread = std::thread([this] { Cap->Execute(StopFlag); });
            while (!StopFlag) {
                if (Relay && !Leaf->ReadRelay(Link))
                    break;
                Leaf->Pass();
                if (!Relay)
                    std::this_thread::sleep_for(1ms);
            }
        });
    }
    void Stop() {
        // The flag, the leaf and the link are all told to stop before the joins, so that the loops
        // can end. The destructor calls Stop again after a test has done so; the joinable checks
        // make the second joins harmless.
        StopFlag = true;
        Leaf->Stop();
        Link.Shutdown();
        // Thread is joined first because it is the one that assigns CapThread; after this join
        // CapThread can no longer change.
        if (Thread.joinable())
            Thread.join();
        if (CapThread.joinable())
            CapThread.join();
        // The leaf sends through this socket, so it closes only after both threads have ended.
        Ep.Close();
        Leaf->End();
    }

    IMediaClock& Clock;
    TCallInvite Inv;
    uint8_t OwnId;
    bool Relay;
    TRelayTarget Target;
    TUdpEndpoint Ep;
    TMembersSeen View;
    TTestWaveOut Out;
    TTestWaveIn Mic;
    TRelayLink Link;
    // Leaf and Cap are declared after the socket, view and wave devices they use, so they are
    // destroyed before them.
    std::unique_ptr<TCallLeaf> Leaf;
    std::unique_ptr<TMicCap> Cap;
    std::atomic<bool> HelloSeen{false}, StopFlag{false}, Ready{false};
    // When set, the call socket's datagrams go to the path search until the hand-over.
    using TPathSearchHook = TCallPathSearch*;
    std::atomic<TPathSearchHook> Search{nullptr};
    std::mutex SearchLock;  // the search is one thread's: the socket's and the timer's turns
    std::thread Thread, CapThread;
};

}  // namespace callparties
