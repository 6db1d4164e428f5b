// Arbitrary datagrams and relay bodies, deciphered as the call engines decipher them, to the
// caller's bridge, the callee's leaf and the answering side's path search: nothing reads past
// a datagram and no malformed input stops the engines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/call_bridge.h"
#include "media/call_leaf.h"
#include "media/call_path_search.h"
#include "tests/support/engine_views.h"

namespace {

// Sends nothing and reports each socket open and each relay write as done. The one thing kept is
// the latest session frame, because TWorld reads the invitation out of it.
struct TQuietNet : TBridgeNet {
    uint16_t OpenSocket(int, uint16_t first) override { return first; }
    void CloseSocket(int) override {}
    void SendTo(int, const std::string&, uint16_t, const TBytes&) override {}
    void SendGateOpener(int, const std::string&, uint16_t, int) override {}
    void SendSessionFrame(const TBytes& f) override { Last = f; }
    void StartRelay(int) override {}
    void StopRelay(int) override {}
    bool WriteRelay(int, const TBytes&) override { return true; }
    TBytes Last;
};

struct TQuietPathIo : TPathSearchIo {
    void SendTo(const std::string&, uint16_t, const TBytes&) override {}
    void SendGateOpener(const std::string&, uint16_t, int) override {}
    void SendSessionFrame(const TBytes&) override {}
    bool PeerOnline() override { return true; }
    void Incoming(const std::vector<std::string>&) override {}
    void Progress(int) override {}
    void FirewallWarning() override {}
    void PeerAnswered() override {}
};

// One call seen from three places: the bridge, a leaf and a path search, which share the ids, key
// and IV of a single invitation. The engines are declared after the clock, wave outputs, nets and
// views they are built on, so they are destroyed before them.
struct TWorld {
    TManualClock Clock;
    TTestWaveOut BridgeOut{Clock}, LeafOut{Clock};
    TQuietNet Net;
    TBridgeViewLog View;
    TLeafViewCount LeafView;
    TQuietPathIo PathIo;
    std::unique_ptr<TVoipMix> Mix;
    std::unique_ptr<TCallLeaf> Leaf;
    std::unique_ptr<TCallPathSearch> Path;
    TCallInvite Inv;

    TWorld() {
        TVoipMixConfig c;
        c.OwnSessionId = 1;
        c.OwnLogin = "a";
        c.RendezvousHost = "192.0.2.1";
        Mix = std::make_unique<TVoipMix>(c, Net, View, BridgeOut, Clock);
        Mix->AddSelf(1, "a");
        Mix->Begin();
        Mix->AddParticipant(2, "b", "");
        Mix->Deliver(nullptr, 0);
        Mix->Pass();
        // The last session frame sent up to here has to be the invitation to participant 2, as the
        // result is dereferenced unchecked. Setup steps that send another session frame must come
        // later.
        Inv = *ParseCallInvite(Net.Last);
        callframes::TAnswer a;
        a.AnsweringId = 2;
        a.Call = {Inv.Ids.Id1, Inv.Ids.Id2};
        Mix->PeerAnswered(a);

        TCallLeafConfig lc;
        lc.Ids = Inv.Ids;
        lc.Key = Inv.Key;
        lc.IV = Inv.IV;
        Leaf = std::make_unique<TCallLeaf>(lc, TCallLeafIo{}, LeafView, LeafOut, Clock);
        // Cases 2 and 5 of the fuzz entry send from this same address and port, so for the leaf
        // their input comes from its peer.
        Leaf->SetPeer("198.51.100.1", 5000);
        Leaf->Begin();

        TPathSearchConfig pc;
        pc.Ids = Inv.Ids;
        pc.Key = Inv.Key;
        pc.IV = Inv.IV;
        pc.ServerIp = "192.0.2.1";
        Path = std::make_unique<TCallPathSearch>(pc, PathIo);
    }
    // The input as plaintext with the call's ids at `at`, enciphered with the call key.
    TBytes Sealed(const uint8_t* data, size_t len, size_t at) {
        TBytes b(data, data + len);
        // Both id bytes must fit: with `at` 3 the input needs at least 5 bytes, and a shorter one
        // is enciphered without ids.
        if (b.size() > at + 1) {
            b[at] = Inv.Ids.Id1;
            b[at + 1] = Inv.Ids.Id2;
        }
        // A new cipher for each input starts from the call's key and IV, so the result does not
        // depend on what was enciphered before.
        TVoiceCipher c(Inv.Key.data(), Inv.IV.data());
        c.Encrypt(b.data(), b.size());
        return b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built at the first input and kept, so engine state and clock carry over and a result can
    // depend on earlier inputs.
    static TWorld w;
    if (size < 1)
        return 0;
    // The first byte only picks the target: 11 gives 5, the default case. A one-byte input
    // therefore delivers an empty body.
    const uint8_t which = data[0] % 6;
    ++data;
    --size;
    switch (which) {
        case 0: {
            const TBytes b = w.Sealed(data, size, 3);
            w.Mix->OnDatagram(1, "198.51.100.1", 5000, b.data(), b.size());
            break;
        }
        // Comes from the configured rendezvous host and is passed as it is, without the call
        // cipher.
        case 1:
            w.Mix->OnDatagram(1, "192.0.2.1", 38963, data, size);
            break;
        case 2: {
            const TBytes b = w.Sealed(data, size, 3);
            w.Leaf->OnDatagram("198.51.100.1", 5000, b.data(), b.size());
            break;
        }
        case 3: {
            // A relay body has its ids at offset 1, where the datagrams have them at 3.
            const TBytes b = w.Sealed(data, size, 1);
            w.Leaf->RelayBody(b.data(), b.size());
            break;
        }
        case 4:
            w.Path->OnDatagram("192.0.2.1", 38963, data, size);
            break;
        default: {
            const TBytes b = w.Sealed(data, size, 3);
            w.Path->OnDatagram("198.51.100.1", 5000, b.data(), b.size());
            break;
        }
    }
    // All three engines run after each input, whichever of them received it. The clock moves last,
    // so time-dependent work sees the new time at the next input.
    w.Mix->Deliver(nullptr, 0);
    w.Mix->Pass();
    w.Leaf->Pass();
    w.Path->Tick();
    w.Clock.Advance(60);
    return 0;
}
