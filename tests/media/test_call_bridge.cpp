// The conference bridge on fake sockets, a fake relay and the test player, driven tick by
// tick on a manual clock.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <deque>
#include <map>
#include <string_view>

#include "media/call_bridge.h"
#include "media/rendezvous.h"
#include "session/wire/message_codes.h"
#include "tests/media/record_pcm.h"
#include "tests/media/tone.h"

namespace {

constexpr const char* kServer = "192.0.2.1";
constexpr const char* kPeerHost = "198.51.100.7";

struct TFakeNet : TBridgeNet {
    struct TSent {
        int Index;
        std::string Host;
        uint16_t Port;
        TBytes Data;
    };
    std::vector<TSent> Sent;
    std::vector<TBytes> Frames;
    std::vector<int> Relays, Closed, Stopped;
    std::map<int, std::vector<TBytes>> RelayWrites;
    bool RelayWriteOk = true;

    uint16_t OpenSocket(int, uint16_t first) override { return first; }
    void CloseSocket(int i) override { Closed.push_back(i); }
    void SendTo(int i, const std::string& h, uint16_t p, const TBytes& d) override { Sent.push_back({i, h, p, d}); }
    void SendGateOpener(int, const std::string&, uint16_t, int) override {}
    void SendSessionFrame(const TBytes& f) override { Frames.push_back(f); }
    void StartRelay(int i) override { Relays.push_back(i); }
    void StopRelay(int i) override { Stopped.push_back(i); }
    bool WriteRelay(int i, const TBytes& f) override {
        RelayWrites[i].push_back(f);
        return RelayWriteOk;
    }
    size_t CountTo(const std::string& host, uint16_t port) const {
        size_t n = 0;
        for (const TSent& s : Sent)
            n += s.Host == host && s.Port == port;
        return n;
    }
    size_t FramesWithCode(uint8_t code) const {
        size_t n = 0;
        for (const TBytes& f : Frames)
            n += !f.empty() && f[0] == code;
        return n;
    }
};

struct TFakeView : TBridgeView {
    std::vector<TMemberLine> Last;
    int Sounds = 0;
    std::vector<std::string> Lost;
    void MembersChanged(const std::vector<TMemberLine>& m) override { Last = m; }
    void PlayHangupSound() override { ++Sounds; }
    void ParticipantLost(const std::string& n) override { Lost.push_back(n); }
    void Ringback(bool on) override { Ringbacks.push_back(on); }
    std::vector<bool> Ringbacks;
};

// The far end of one participant: the key and ids of its invitation, its encoder and decoder.
struct TPeer {
    TCallInvite Invite;
    TWav2Speex Encoder;
    TSpeex2Wav Decoder;
    uint16_t Seq = 0;
    std::vector<int16_t> Heard;

    explicit TPeer(const TCallInvite& inv) : Invite(inv) {
        Encoder.Init(SpeexWideBand, 5, 1920);
        Decoder.Init(SpeexWideBand, false, 1920, false, 0);
    }
    TBytes Seal(TBytes plain) {
        TVoiceCipher c(Invite.Key.data(), Invite.IV.data());
        c.Encrypt(plain.data(), plain.size());
        return plain;
    }
    TBytes Voice(const std::vector<int16_t>& pcm) {
        uint8_t speex[2048];
        const int m = Encoder.EncodeTo(pcm.data(), speex, int(pcm.size() * 2));
        return Seal(BuildVoice(++Seq, false, Invite.Ids, {speex, size_t(m)}));
    }
    // Decodes a datagram the bridge sent to this peer; false when it is not voice for it.
    bool Hear(const TBytes& sealed) {
        TBytes plain = sealed;
        TVoiceCipher c(Invite.Key.data(), Invite.IV.data());
        c.Decrypt(plain.data(), plain.size());
        TVoiceDatagram v;
        if (ParseVoiceDatagram(plain, Invite.Ids, v) != TDatagramError::None || v.Type != vpVoice)
            return false;
        const int bytes = Decoder.DecodeFrom(v.Speex.data(), int(v.Speex.size()));
        const auto* s = reinterpret_cast<const int16_t*>(Decoder.OutBuf());
        Heard.insert(Heard.end(), s, s + bytes / 2);
        return true;
    }
};

class CallBridge : public ::testing::Test {
protected:
    TManualClock Clock;
    TTestWaveOut Player{Clock};
    TFakeNet Net;
    TFakeView View;
    std::unique_ptr<TVoipMix> Mix;

    void SetUp() override {
        TVoipMixConfig c;
        c.OwnSessionId = 1;
        c.OwnLogin = "alice";
        c.RendezvousHost = kServer;
        c.OwnAddresses = {"10.1.1.1"};
        Mix = std::make_unique<TVoipMix>(c, Net, View, Player, Clock);
        Mix->AddSelf(1, "alice");
        ASSERT_TRUE(Mix->Begin());
    }
    void TearDown() override { Mix->End(); }

    // One tick with a microphone frame (silence when empty).
    void Pass(const std::vector<int16_t>& mic = std::vector<int16_t>(960)) {
        Mix->Deliver(mic.data(), int(mic.size()));
        Mix->Pass();
        Clock.Advance(60);
    }
    // Adds a participant, sends its invitation and answers it without local addresses.
    TCallInvite Invited(uint8_t peerId, const std::string& name) {
        const int index = Mix->AddParticipant(peerId, name, name);
        EXPECT_GT(index, 0);
        const size_t before = Net.FramesWithCode(mcCallInvite);
        Pass();
        EXPECT_EQ(Net.FramesWithCode(mcCallInvite), before + 1);
        auto inv = ParseCallInvite(Net.Frames.back());
        EXPECT_TRUE(inv);
        EXPECT_EQ(Mix->SlotState(index), slWaiting);
        callframes::TAnswer a;
        a.AnsweringId = peerId;
        a.PeerId = 1;
        a.Call = {inv->Ids.Id1, inv->Ids.Id2};
        EXPECT_TRUE(Mix->PeerAnswered(a));
        EXPECT_EQ(Mix->SlotState(index), slServer);
        return *inv;
    }
    void PeerAddress(int index, const TCallInvite& inv, const std::string& host, uint16_t port) {
        const TDatagram d = BuildRvPeerAddress(TPathId{inv.Ids.Id1, inv.Ids.Id2}, host, port, 0);
        Mix->OnDatagram(index, kServer, 38963, d.data(), d.size());
    }
};

TEST_F(CallBridge, AParticipantWithoutAPathGoesToTheRelay) {
    struct TCase {
        const char* Name;
        bool PeerAddressArrives;
        int MinPasses, MaxPasses;  // from the answer to the relay
    };
    // 41 registrations at ticks 8 and 17; 40 punching cycles of 17 ticks.
    const TCase cases[] = {
        {"no rendezvous answer", false, 20 * 17, 21 * 17 + 1},
        {"punching never answered", true, 39 * 17, 41 * 17 + 1},
    };
    uint8_t peer = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCallInvite inv = Invited(peer, "bob" + std::to_string(peer));
        const int index = int(peer - 1);
        ++peer;
        if (c.PeerAddressArrives) {
            PeerAddress(index, inv, kPeerHost, 5000);
            ASSERT_EQ(Mix->SlotState(index), slPunching);
        }
        Net.Relays.clear();
        int passes = 0;
        while (Net.Relays.empty() && passes < 50 * 17) {
            Pass();
            ++passes;
        }
        ASSERT_EQ(Net.Relays, std::vector<int>{index});
        EXPECT_GE(passes, c.MinPasses);
        EXPECT_LE(passes, c.MaxPasses);
        EXPECT_NE(std::find(Net.Closed.begin(), Net.Closed.end(), index), Net.Closed.end());
        if (!c.PeerAddressArrives) {
            EXPECT_EQ(Net.CountTo(kServer, 38963), 41u);
        }

        // The relay set-up rings the callee, then its acceptance makes it active.
        Mix->RelayOpened(index);
        EXPECT_EQ(Mix->SlotState(index), slRinging);
        Mix->RelayAccepted(index);
        EXPECT_EQ(Mix->SlotState(index), slActive);
        ASSERT_TRUE(Mix->GetParticipantInfo(index));
        EXPECT_EQ(Mix->GetParticipantInfo(index)->Kind, 2);
        Mix->RemoveByIndex(index);
    }
}

TEST_F(CallBridge, ALatePeerAddressDoesNotMoveAnActivePath) {
    const TCallInvite inv = Invited(2, "bob");
    TPeer bob(inv);
    const TBytes v = bob.Voice(tone::Tone(500, 960, 8000));
    Mix->OnDatagram(1, kPeerHost, 5000, v.data(), v.size());
    ASSERT_EQ(Mix->SlotState(1), slActive);

    PeerAddress(1, inv, "203.0.113.9", 7000);
    EXPECT_EQ(Mix->SlotState(1), slActive);
    Net.Sent.clear();
    Pass(tone::Tone(800, 960, 8000));
    EXPECT_GT(Net.CountTo(kPeerHost, 5000), 0u);
    EXPECT_EQ(Net.CountTo("203.0.113.9", 7000), 0u);
}

TEST_F(CallBridge, DatagramsWithWrongIdsOrKeyAreDropped) {
    const TCallInvite inv = Invited(2, "bob");
    TCallInvite wrongIds = inv;
    wrongIds.Ids.Id1 ^= 1;
    TCallInvite wrongKey = inv;
    wrongKey.Key[0] ^= 1;
    for (const TCallInvite* bad : {&wrongIds, &wrongKey}) {
        TPeer p(*bad);
        const TBytes v = p.Voice(tone::Tone(500, 960, 8000));
        Mix->OnDatagram(1, kPeerHost, 5000, v.data(), v.size());
        EXPECT_EQ(Mix->SlotState(1), slServer);
    }
    const uint8_t tiny[4] = {1, 2, 3, 4};
    Mix->OnDatagram(1, kPeerHost, 5000, tiny, sizeof tiny);
    EXPECT_EQ(Mix->SlotState(1), slServer);
}

TEST_F(CallBridge, EveryPartyHearsTheOthersAndNotItself) {
    const TCallInvite invB = Invited(2, "bob");
    const TCallInvite invC = Invited(3, "carol");
    TPeer bob(invB), carol(invC);
    // Frequencies with no common period the codec could model as one voice.
    constexpr double kOwn = 613, kBob = 1009, kCarol = 1433;
    std::vector<int16_t> played;
    for (int t = 0; t < 40; ++t) {
        const TBytes b = bob.Voice(tone::Tone(kBob, 960, 6000, size_t(t) * 960));
        const TBytes c = carol.Voice(tone::Tone(kCarol, 960, 6000, size_t(t) * 960));
        Mix->OnDatagram(1, kPeerHost, 5000, b.data(), b.size());
        Mix->OnDatagram(2, kPeerHost, 5002, c.data(), c.size());
        Net.Sent.clear();
        Pass(tone::Tone(kOwn, 960, 6000, size_t(t) * 960));
        for (const auto& s : Net.Sent) {
            if (s.Port == 5000)
                bob.Hear(s.Data);
            if (s.Port == 5002)
                carol.Hear(s.Data);
        }
    }
    ASSERT_EQ(Mix->SlotState(1), slActive);
    ASSERT_EQ(Mix->SlotState(2), slActive);
    // Skip the codecs' start; compare the tones' powers.
    auto power = [](const std::vector<int16_t>& s, double hz) {
        EXPECT_GT(s.size(), 20000u);
        return tone::Goertzel(s.data() + 4800, s.size() - 4800, hz);
    };
    struct TCase {
        const char* Who;
        const std::vector<int16_t>* Audio;
        double Hears1, Hears2, NotItself;
    } cases[] = {
        {"local user", &Player.Played, kBob, kCarol, kOwn},
        {"bob", &bob.Heard, kOwn, kCarol, kBob},
        {"carol", &carol.Heard, kOwn, kBob, kCarol},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Who);
        const double own = power(*c.Audio, c.NotItself);
        EXPECT_GT(power(*c.Audio, c.Hears1), 20 * own);
        EXPECT_GT(power(*c.Audio, c.Hears2), 20 * own);
    }
}

// What a third party hears of one participant's packets, mix by mix: each packet is a tone of
// its own pitch, and carol's datagram of every mix tells which one the mix carried.
TEST_F(CallBridge, EachPacketReachesTheFirstMixAfterIt) {
    struct TStep {
        std::vector<int> Arrive;  // bob's packets that arrive before this mix
        int Heard;                // the packet carol hears in it; -1: not looked at
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"one per mix, each just after the last mix", {{{1}, 1}, {{2}, 2}, {{3}, 3}, {{4}, 4}}},
        {"two for one mix keep their order", {{{1}, 1}, {{2, 3}, 2}, {{}, 3}, {{4}, 4}}},
        // After a stall four come at once, then one per mix again: within three mixes carol
        // hears each packet in the first mix after it, not one later.
        {"a late burst drains",
         {{{1}, 1}, {{}, -1}, {{}, -1}, {{2, 3, 4, 5}, -1}, {{6}, -1}, {{7}, -1}, {{8}, -1}, {{9}, 9}, {{10}, 10}}},
    };
    constexpr int kPitches = 8;
    auto pitch = [](int packet) { return 500.0 + 150.0 * (packet % kPitches); };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        Net = TFakeNet{};
        SetUp();
        const TCallInvite invB = Invited(2, "bob");
        const TCallInvite invC = Invited(3, "carol");
        TPeer bob(invB), carol(invC);
        const TBytes hi = carol.Voice(std::vector<int16_t>(960));
        Mix->OnDatagram(2, kPeerHost, 5002, hi.data(), hi.size());
        // A mix of silence first: the codecs' start is not looked at.
        const TBytes first = bob.Voice(std::vector<int16_t>(960));
        Mix->OnDatagram(1, kPeerHost, 5000, first.data(), first.size());
        Pass();
        for (size_t i = 0; i < c.Steps.size(); ++i) {
            for (int p : c.Steps[i].Arrive) {
                const TBytes v = bob.Voice(tone::Tone(pitch(p), 960, 8000));
                Mix->OnDatagram(1, kPeerHost, 5000, v.data(), v.size());
            }
            Net.Sent.clear();
            Pass();
            int heard = 0;
            for (const auto& sent : Net.Sent) {
                if (sent.Port != 5002 || !carol.Hear(sent.Data))
                    continue;
                // The pitch of the frame's last 40 ms.
                const int16_t* f = carol.Heard.data() + carol.Heard.size() - 640;
                double best = 1e9;
                for (int k = 0; k < kPitches; ++k) {
                    const double g = tone::Goertzel(f, 640, pitch(k));
                    if (g > best) {
                        best = g;
                        heard = k;
                    }
                }
            }
            if (c.Steps[i].Heard >= 0) {
                EXPECT_EQ(heard, c.Steps[i].Heard % kPitches) << "mix " << i;
            }
        }
    }
}

TEST_F(CallBridge, ASilentParticipantIsDroppedAfterTwentyOneCycles) {
    const TCallInvite inv = Invited(2, "bob");
    TPeer bob(inv);
    const TBytes v = bob.Voice(tone::Tone(500, 960, 8000));
    Mix->OnDatagram(1, kPeerHost, 5000, v.data(), v.size());
    ASSERT_EQ(Mix->SlotState(1), slActive);
    int passes = 0;
    while (Mix->SlotState(1) == slActive && passes < 30 * 17) {
        Pass();
        ++passes;
    }
    EXPECT_GE(passes, 20 * 17);
    EXPECT_LE(passes, 21 * 17 + 1);
    EXPECT_EQ(View.Lost, std::vector<std::string>{"bob"});
    EXPECT_EQ(Net.FramesWithCode(mcCallHangup), 1u);
    EXPECT_TRUE(Mix->NoParticipants());
}

TEST_F(CallBridge, RelayFramesAndTheirFailures) {
    const TCallInvite inv = Invited(2, "bob");
    // Force the relay: the rendezvous never answers.
    while (Net.Relays.empty())
        Pass();
    Mix->RelayOpened(1);
    Mix->RelayAccepted(1);
    ASSERT_EQ(Mix->SlotState(1), slActive);
    TVoiceCipher c(inv.Key.data(), inv.IV.data());

    // Quality frames of 6 and 7 bytes: the short one is ignored, never read past its end.
    for (size_t len : {size_t(6), size_t(7)}) {
        TBytes q(len, 0);
        q[0] = vrQuality;
        q[len - 1] = 1;
        c.Encrypt(q.data(), q.size());
        Mix->RelayFrame(1, q.data(), q.size());
    }
    // An oversized body is ignored, a voice frame still arrives afterwards.
    TBytes big(2000, 0);
    Mix->RelayFrame(1, big.data(), big.size());
    Net.RelayWrites.clear();
    Pass(tone::Tone(800, 960, 8000));
    ASSERT_EQ(Net.RelayWrites[1].size(), 1u);

    // A failed voice write frees the slot.
    Net.RelayWriteOk = false;
    Pass(tone::Tone(800, 960, 8000));
    EXPECT_EQ(Mix->SlotState(1), slFree);
    Pass();
    EXPECT_NE(std::find(Net.Stopped.begin(), Net.Stopped.end(), 1), Net.Stopped.end());
}

TEST_F(CallBridge, TheRecordHoldsTheWholeMixedFrame) {
    const TCallInvite inv = Invited(2, "bob");
    TPeer bob(inv);
    QTemporaryDir dir;
    const QString path = dir.filePath("call.vcx");
    ASSERT_TRUE(Mix->StartRecording(path, {}));
    EXPECT_FALSE(Mix->StartRecording(path, {}));  // one record at a time
    constexpr int Frames = 30;
    for (int t = 0; t < Frames; ++t) {
        const TBytes b = bob.Voice(tone::Tone(1009, 960, 6000, size_t(t) * 960));
        Mix->OnDatagram(1, kPeerHost, 5000, b.data(), b.size());
        Pass(tone::Tone(613, 960, 6000, size_t(t) * 960));
    }
    Mix->StopRecording();
    EXPECT_FALSE(Mix->Recording());
    Pass();  // the next mix closes the file

    TCallRecordReader reader;
    ASSERT_EQ(reader.Open(path), TCallRecordReader::TOpen::Plain);
    EXPECT_GE(reader.BuildIndex(), Frames - 1);
    const std::vector<int16_t> pcm = RecordPcm(reader);
    ASSERT_GT(pcm.size(), 20000u);
    // Both the local user and the participant are in the record.
    const double own = tone::Goertzel(pcm.data() + 4800, pcm.size() - 4800, 613);
    const double peer = tone::Goertzel(pcm.data() + 4800, pcm.size() - 4800, 1009);
    const double off = tone::Goertzel(pcm.data() + 4800, pcm.size() - 4800, 1433);
    EXPECT_GT(own, 20 * off);
    EXPECT_GT(peer, 20 * off);
}

// The record follows the steps: one 60-ms frame per microphone frame, whatever the
// participants' packets do meanwhile.
TEST_F(CallBridge, TheRecordRunsAsLongAsTheSteps) {
    struct TCase {
        const char* Name;
        bool Mic;  // the local user talks (else voice activation hands the bridge nothing)
        // Per member: the packets it sends before each step, cycled.
        std::vector<const char*> Arrivals;
    };
    const TCase cases[] = {
        {"alone, talking", true, {}},
        {"alone, silent", false, {}},
        {"one member, steady", true, {"1"}},
        {"one member, late then two at once", true, {"1102"}},
        {"one member, bunched in threes", false, {"300"}},
        {"two members, bunched in pairs", true, {"20", "02"}},
        {"three members, late and bunched", false, {"10201", "1", "0030"}},
        {"three members, one a step behind", true, {"1", "1", "02"}},
    };
    constexpr int Steps = 60;
    const double pitches[] = {1009, 1433, 1811};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();  // a fresh bridge for every case
        SetUp();
        const int members = int(c.Arrivals.size());
        std::deque<TPeer> peers;
        for (int m = 0; m < members; ++m)
            peers.emplace_back(Invited(uint8_t(2 + m), "peer" + std::to_string(m)));
        std::vector<size_t> sent(size_t(members), 0);
        auto send = [&](int m) {
            const TBytes v = peers[size_t(m)].Voice(tone::Tone(pitches[m], 960, 4000, sent[size_t(m)]));
            sent[size_t(m)] += 960;
            Mix->OnDatagram(m + 1, kPeerHost, uint16_t(5000 + 2 * m), v.data(), v.size());
        };
        for (int m = 0; m < members; ++m) {
            send(m);
            Pass();
            ASSERT_EQ(Mix->SlotState(m + 1), slActive);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("call.vcx");
        ASSERT_TRUE(Mix->StartRecording(path, {}));
        const std::vector<int16_t> quiet;
        for (int t = 0; t < Steps; ++t) {
            for (int m = 0; m < members; ++m) {
                const std::string_view a = c.Arrivals[size_t(m)];
                for (int k = a[size_t(t) % a.size()] - '0'; k > 0; --k)
                    send(m);
            }
            Pass(c.Mic ? tone::Tone(613, 960, 4000, size_t(t) * 960) : quiet);
        }
        Mix->StopRecording();
        Pass();  // closes the file, writes nothing

        TCallRecordReader reader;
        ASSERT_EQ(reader.Open(path), TCallRecordReader::TOpen::Plain);
        EXPECT_EQ(reader.BuildIndex(), Steps);
        const std::vector<int16_t> pcm = RecordPcm(reader);
        ASSERT_EQ(pcm.size(), size_t(Steps) * 960);
        // Each sound that went in is heard (far above a frequency nobody sent); the local user's
        // silence stays far below the loudest.
        auto level = [&](double hz) { return tone::Goertzel(pcm.data(), pcm.size(), hz); };
        const double off = level(2377) + 1;
        double loudest = level(613);
        for (int m = 0; m < members; ++m) {
            EXPECT_GT(level(pitches[m]), 100 * off) << "member " << m;
            loudest = std::max(loudest, level(pitches[m]));
        }
        if (c.Mic) {
            EXPECT_GT(level(613), 100 * off);
        } else {
            EXPECT_LE(level(613), loudest / 100);
        }
        if (!c.Mic && members == 0) {
            EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 0);
        }
    }
}

TEST_F(CallBridge, RemovalEntryPoints) {
    const TCallInvite inv = Invited(2, "Bob");
    EXPECT_EQ(Mix->AddParticipant(2, "Bob", "Bob"), -1);  // already a participant
    EXPECT_TRUE(Mix->HasParticipant(2));
    EXPECT_FALSE(Mix->RemoveByCallId(uint8_t(inv.Ids.Id1 ^ 1), inv.Ids.Id2));

    EXPECT_TRUE(Mix->HangUpByName("bob"));
    EXPECT_EQ(Net.FramesWithCode(mcCallHangup), 1u);
    EXPECT_EQ(View.Sounds, 1);  // state 2: the hang-up sound plays
    EXPECT_TRUE(Mix->NoParticipants());
    // Again for the freed slot: found, nothing more played.
    EXPECT_TRUE(Mix->RemoveByCallId(inv.Ids.Id1, inv.Ids.Id2));
    EXPECT_EQ(View.Sounds, 1);
    EXPECT_FALSE(Mix->HangUpByName("bob"));
    EXPECT_FALSE(Mix->RemoveByIndex(5));
    EXPECT_TRUE(View.Last.empty());
}

}  // namespace

namespace {

// The recording flag of the keep-alives the bridge sent to a peer (the last one seen).
std::optional<bool> RecordFlag(const TFakeNet& net, const TCallInvite& inv, uint16_t port) {
    std::optional<bool> flag;
    for (const auto& s : net.Sent) {
        if (s.Port != port)
            continue;
        TBytes plain = s.Data;
        TVoiceCipher c(inv.Key.data(), inv.IV.data());
        c.Decrypt(plain.data(), plain.size());
        TVoiceDatagram v;
        if (ParseVoiceDatagram(plain, inv.Ids, v) == TDatagramError::None && v.Type == vpKeepAlive)
            flag = v.Recording;
    }
    return flag;
}

}  // namespace

// A participant that records is announced to the others, not to itself.
TEST_F(CallBridge, EveryOtherParticipantIsToldThatOneRecords) {
    const TCallInvite invB = Invited(2, "bob");
    const TCallInvite invC = Invited(3, "carol");
    TPeer bob(invB), carol(invC);
    for (int t = 0; t < 3; ++t) {
        const TBytes b = bob.Voice(tone::Tone(1009, 960, 6000));
        const TBytes c = carol.Voice(tone::Tone(1433, 960, 6000));
        Mix->OnDatagram(1, kPeerHost, 5000, b.data(), b.size());
        Mix->OnDatagram(2, kPeerHost, 5002, c.data(), c.size());
        Pass();
    }
    ASSERT_EQ(Mix->SlotState(1), slActive);
    ASSERT_EQ(Mix->SlotState(2), slActive);
    const TBytes ka = bob.Seal(BuildKeepAlive(7, 5, invB.Ids, true));
    Mix->OnDatagram(1, kPeerHost, 5000, ka.data(), ka.size());
    Net.Sent.clear();
    for (int t = 0; t < 40; ++t)
        Pass();
    EXPECT_EQ(RecordFlag(Net, invC, 5002), std::optional<bool>(true));
    EXPECT_EQ(RecordFlag(Net, invB, 5000), std::optional<bool>(false));
}
