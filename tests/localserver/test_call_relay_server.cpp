// Two signed-in clients set up a call through the local server and fall back to its voice
// relay: the invitation and the answer pass the session, the relay checks each hello against
// the session's key seed and the routed call.
#include <numeric>

#include "crypto/block_chain.h"
#include "localserver/voice_relay_hub.h"
#include "session/wire/call_frames.h"
#include "signed_in_client.h"

using namespace signed_in;

namespace {

// The relay proof is the SHA-256 of the session's key seed.
TBytes RelayHello(const TClient& c, uint8_t peer, callframes::TCallId call, bool spoil = false) {
    TBytes h{c.Id, peer, call.Id1, call.Id2};
    TBytes digest = Sha256(c.Raw.KeySeed.data(), c.Raw.KeySeed.size());
    if (spoil)
        digest[0] ^= 1;
    h.insert(h.end(), digest.begin(), digest.end());
    return h;
}

}  // namespace

TEST(CallRelayServer, InvitationAnswerAndRelayThroughTheServer) {
    TDataDir dir;
    MakeAccounts(dir.Path, {"anna", "bert"}, {{0, 1}});
    LocalServerOptions o = Options("127.0.0.190", dir.Path);
    o.VoiceRelay = true;
    o.VoiceRelayPort = 0;
    o.AltPort = 0;
    auto server = Start(o);
    ASSERT_NE(server->voiceRelayPort(), 0);
    TClient a, b;
    ASSERT_TRUE(a.SignIn("127.0.0.190", server->port(), "anna"));
    ASSERT_TRUE(b.SignIn("127.0.0.190", server->port(), "bert"));

    const callframes::TCallId call{0x5A, 0xA5};
    callframes::TOffer offer;
    offer.CallerId = a.Id;
    offer.CalleeId = b.Id;
    offer.Call = call;
    std::iota(offer.Key.begin(), offer.Key.end(), uint8_t(7));
    std::iota(offer.IV.begin(), offer.IV.end(), uint8_t(90));
    offer.HasIV = true;
    offer.Local = {{"10.0.0.1"}, 38964};
    const TBytes invite = callframes::BuildOffer(offer);

    // Before the call exists, the relay takes no hello for it.
    TTcpSocket early;
    ASSERT_EQ(early.Connect("127.0.0.190", server->voiceRelayPort(), 2000), TIoResult::Ok);
    const TBytes earlyHello = RelayHello(a, b.Id, call);
    ASSERT_TRUE(early.WriteAll(earlyHello.data(), earlyHello.size()));
    uint8_t byte = 0;
    EXPECT_EQ(early.ReadExact(&byte, 1, 3000), TIoResult::Closed);

    ASSERT_TRUE(a.Raw.Send(invite));
    TBytes got;
    ASSERT_TRUE(b.ReadCode(mcCallInvite, &got));
    EXPECT_EQ(got, invite);
    const TBytes answer = callframes::BuildAnswer({false, b.Id, a.Id, call, {{"10.0.0.2"}, 38964}});
    ASSERT_TRUE(b.Raw.Send(answer));
    ASSERT_TRUE(a.ReadCode(mcCallAnswer, &got));
    EXPECT_EQ(got, answer);

    // A hello with another session's proof is refused.
    TTcpSocket forged;
    ASSERT_EQ(forged.Connect("127.0.0.190", server->voiceRelayPort(), 2000), TIoResult::Ok);
    const TBytes bad = RelayHello(a, b.Id, call, true);
    ASSERT_TRUE(forged.WriteAll(bad.data(), bad.size()));
    EXPECT_EQ(forged.ReadExact(&byte, 1, 3000), TIoResult::Closed);

    // One half on the relay's own port, the other on the tunnel port, told apart by its tag.
    TTcpSocket ra, rb;
    for (auto [sock, client, peer] : {std::tuple{&ra, &a, b.Id}, std::tuple{&rb, &b, a.Id}}) {
        const bool tagged = sock == &rb;
        ASSERT_EQ(sock->Connect("127.0.0.190", tagged ? server->altPort() : server->voiceRelayPort(), 2000),
                  TIoResult::Ok);
        TBytes h = RelayHello(*client, peer, call);
        if (tagged)
            h.insert(h.begin(), {0xEF, 0x01, 0x25, 0x69});
        ASSERT_TRUE(sock->WriteAll(h.data(), h.size()));
        uint8_t reply[5] = {};
        ASSERT_EQ(sock->ReadExact(reply, 5, 3000), TIoResult::Ok);
        EXPECT_EQ(TBytes(reply, reply + 5), (TBytes{client->Id, peer, call.Id1, call.Id2, 10}));
    }
    // The caller's member list and the callee's acceptance pass verbatim; then each half is
    // told the server's voice quality under the call's key.
    const TBytes members{3, 0, 10, call.Id1, call.Id2}, acceptance{3, 0, 15, call.Id1, call.Id2};
    for (auto [from, to, frame] : {std::tuple{&ra, &rb, &members}, std::tuple{&rb, &ra, &acceptance}}) {
        ASSERT_TRUE(from->WriteAll(frame->data(), frame->size()));
        uint8_t relayed[5] = {};
        ASSERT_EQ(to->ReadExact(relayed, 5, 3000), TIoResult::Ok);
        EXPECT_EQ(TBytes(relayed, relayed + 5), *frame);
    }
    TCallEntry entry;
    entry.Call = call;
    entry.Key = offer.Key;
    entry.IV = offer.IV;
    const TBytes quality = TVoiceRelayHub::QualityFrame(entry, o.Ready.VoiceQuality);
    for (TTcpSocket* sock : {&ra, &rb}) {
        uint8_t q[9] = {};
        ASSERT_EQ(sock->ReadExact(q, 9, 3000), TIoResult::Ok);
        EXPECT_EQ(TBytes(q, q + 9), quality);
    }

    // The hang-up passes and ends the call at the server.
    const TBytes hangup{mcCallHangup, a.Id, b.Id, call.Id1, call.Id2};
    ASSERT_TRUE(a.Raw.Send(hangup));
    ASSERT_TRUE(b.ReadCode(mcCallHangup, &got));
    EXPECT_EQ(got, hangup);
}
