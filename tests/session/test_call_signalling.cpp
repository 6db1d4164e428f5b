/*
 * Feeds hand-built frames to the call signalling through HandleFrame and checks three results: the
 * frames sent back, the steps taken on the environment, and the call state afterwards. The
 * environment is a fake whose fields give the answers and whose Log lists the steps as short words
 * in order. Most tests are tables in which a row gets its own environment and signalling object,
 * with the state set by hand instead of reached through earlier frames. The last two tests cover
 * the warning texts and a state byte tied to an outside cell.
 */
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "session/call_signalling.h"
#include "session/wire/message_codes.h"

using namespace callframes;

namespace {

constexpr uint8_t Own = 4;
constexpr uint8_t Peer = 9;
// The log prints only the second half, in decimal, so this call appears there as 34.
constexpr TCallId Ids{0x21, 0x22};

// Records every step the rules take, in order, as short words.
class FakeEnv : public TCallSignalEnv {
public:
    uint8_t OwnId() const override { return Own; }
    void Send(const std::vector<uint8_t>& f) override { Sent.push_back(f); }
    std::optional<TCallContact> ContactById(uint8_t id) const override {
        auto it = Contacts.find(id);
        // An unknown id, such as the 77 used below, is reported as no contact at all.
        if (it == Contacts.end())
            return std::nullopt;
        return it->second;
    }
    bool VoiceAvailable() const override { return Voice; }
    bool ProxyInUse() const override { return Proxy; }
    bool SkipHamachi() const override { return true; }
    uint16_t CallPort() const override { return 38964; }
    // The second address starts with 5, so the tests can see that it is left out while SkipHamachi
    // is true.
    std::vector<std::string> LocalAddresses() override { return {"10.0.0.4", "5.6.7.8"}; }
    std::optional<uint16_t> OpenCallSocket(uint16_t first) override {
        // Logged before the outcome is known, so a failed attempt is seen too. With FreePort 38966
        // and a first port of 38964 the result is 38966; a free port below the first counts as
        // none.
        Log.push_back("socket");
        if (FreePort && *FreePort < first)
            return std::nullopt;
        return FreePort;
    }
    void OpenCallPath() override { Log.push_back("path"); }
    void CloseCallSocket() override { Log.push_back("close"); }
    void BurnCallCipher() override { Log.push_back("burn"); }
    void StopRinging() override { Log.push_back("ring-off"); }
    void Warn(TCallWarning kind, uint8_t detail) override {
        // The kind is written as its enum number, so reordering TCallWarning changes the expected
        // words: kind 3 without detail is "warn3:0".
        Log.push_back("warn" + std::to_string(int(kind)) + ":" + std::to_string(detail));
    }
    void BlockedAlert(const std::string& login) override { Log.push_back("blocked " + login); }
    void CallAttemptAlert(const QString& name) override {
        Log.push_back("attempt " + name.toStdString());
    }
    void HangupAlert(const QString& name) override { Log.push_back("hung " + name.toStdString()); }
    void MissedCall(bool video, const QString& name) override {
        Log.push_back(std::string(video ? "missed-video " : "missed ") + name.toStdString());
    }
    bool BridgeExists() const override { return Bridge; }
    void BridgePeerAnswered(std::span<const uint8_t> f, TCallId call, uint8_t sender,
                            uint16_t port) override {
        Log.push_back("bridge-answer " + std::to_string(f.size()) + " " + std::to_string(call.Id2) +
                      " " + std::to_string(sender) + " " + std::to_string(port));
    }
    bool BridgeRemove(TCallId call) override {
        // The removal is logged even when BridgeHas is false; the return value tells the caller
        // whether the bridge had this call.
        Log.push_back("bridge-remove " + std::to_string(call.Id2));
        return BridgeHas;
    }
    bool BridgeEmpty() const override { return BridgeIsEmpty; }
    void EndWholeCall() override { Log.push_back("end-all"); }
    bool CallWindowVisible() const override { return Window; }
    void EndCallWindow() override { Log.push_back("end-window"); }
    TLeafKind Leaf() const override { return LeafKind; }
    void StopLeaf() override { Log.push_back("stop-leaf"); }
    void VideoPromptProgress() override { Log.push_back("video-progress"); }
    bool VideoPromptVisible() const override { return Prompt; }
    bool VideoCallActive() const override { return false; }
    void CloseVideo() override { Log.push_back("close-video"); }

    // One contact for each outcome: the peer is online, 10 is offline, and 11 is online but
    // blocked.
    std::map<uint8_t, TCallContact> Contacts{
        {Peer, {"petr", "Péťa", true, false}},
        {10, {"olga", "", false, false}},
        {11, {"zdenek", "", true, true}},
    };
    bool Voice = true, Proxy = false, Bridge = false, BridgeHas = false, BridgeIsEmpty = false;
    bool Window = false, Prompt = false;
    TLeafKind LeafKind = TLeafKind::None;
    std::optional<uint16_t> FreePort = 38964;
    // Frames and steps are kept in separate lists, so the tests do not check whether a frame went
    // out before or after a given step.
    std::vector<TBytes> Sent;
    std::vector<std::string> Log;
};

// Builds a complete and valid offer to our own id. Tests for malformed input cut bytes off its
// end.
TBytes Invite(uint8_t from, bool video = false, TCallId call = Ids) {
    TOffer o;
    o.Video = video;
    o.CallerId = from;
    o.CalleeId = Own;
    o.Call = call;
    // Key and IV count up from different starts, so a shifted or swapped copy shows: Key[0] is 1
    // and IV[15] is 100 + 15 = 115.
    std::iota(o.Key.begin(), o.Key.end(), uint8_t(1));
    std::iota(o.IV.begin(), o.IV.end(), uint8_t(100));
    o.HasIV = true;
    o.Local = {{"192.168.1.9"}, 40000};
    return BuildOffer(o);
}

// The five-byte form shared by refusals, busy replies and hang-ups: code, sender, receiver and the
// two halves of the call id.
TBytes Short(uint8_t code, uint8_t from, TCallId call = Ids) { return {code, from, Own, call.Id1, call.Id2}; }

class CallSignallingTest : public ::testing::Test {
protected:
    // The order of these members matters. They are built from top to bottom, and Calls needs Env
    // just as S needs Calls.
    FakeEnv Env;
    TCallSignalling Calls{Env};
    TCallState& S = Calls.State();
};

}  // namespace

// Covers the whole path of an accepted invitation: the offer's fields go into the state, a port is
// opened, and one answer goes back.
TEST_F(CallSignallingTest, InvitationIsTakenAndAnsweredWithTheBoundPort) {
    Env.FreePort = 38966;  // the first ports are taken
    Calls.HandleFrame(Invite(Peer));
    EXPECT_EQ(S.State, csVoiceOffered);
    EXPECT_EQ(S.Id, Ids);
    EXPECT_EQ(S.PeerId, Peer);
    EXPECT_EQ(S.PeerName, QString("Péťa"));
    EXPECT_EQ(S.Key[0], 1);
    EXPECT_EQ(S.IV[15], 115);
    EXPECT_EQ(S.PeerAddrs, std::vector<std::string>{"192.168.1.9"});
    EXPECT_EQ(S.PeerLocalPort, 40000);
    // The state holds the port asked for, 38964, while the answer below carries 38966, the one
    // that was free.
    EXPECT_EQ(S.LocalPort, 38964);
    // The answer leaves out the 5.x address and carries the port really bound.
    const TBytes answer{0x11, Own, Peer, 0x21, 0x22, '1', '0', '.', '0', '.', '0', '.', '4',
                        0xFF, 0,   0x98, 0x36};
    EXPECT_EQ(Env.Sent, std::vector<TBytes>{answer});
    EXPECT_EQ(Env.Log, (std::vector<std::string>{"socket", "path"}));

    // A video invitation is taken in state 5 with the video answer.
    FakeEnv env2;
    // A second pair, because the first one is already in a call and would refuse the invitation as
    // busy.
    TCallSignalling video(env2);
    video.HandleFrame(Invite(Peer, true));
    EXPECT_EQ(video.State().State, csVideoOffered);
    ASSERT_EQ(env2.Sent.size(), 1u);
    EXPECT_EQ(env2.Sent[0][0], 0x1F);
}

// A refusal is two frames: first the refusal code, 0x12 for voice or 0x20 for video, then a
// reason. An unknown or offline caller gets 0x18 for voice, and an unknown one 0x23 for video; the
// other causes share 0x16 and 0x24.
TEST_F(CallSignallingTest, InvitationsThatAreRefused) {
    struct Case {
        const char* What;
        TBytes Frame;
        bool Voice, Proxy;
        uint8_t State;
        // Empty means no port can be opened. The row for voice through the proxy uses this: its
        // log shows "socket", so the proxy did not stop the call and only the missing port did.
        std::optional<uint16_t> Port;
        uint8_t Refused, Reason;
        std::vector<std::string> Log;
    } cases[] = {
        {"video through the proxy", Invite(Peer, true), true, true, 0, 38964, 0x20, 0x24, {}},
        {"voice through the proxy is fine", Invite(Peer), true, true, 0, std::nullopt, 0x12, 0x16,
         {"socket"}},
        {"no capture device", Invite(Peer), false, false, 0, 38964, 0x12, 0x16, {}},
        {"offline contact", Invite(10), true, false, 0, 38964, 0x12, 0x18, {}},
        {"no contact", Invite(77), true, false, 0, 38964, 0x12, 0x18, {}},
        {"video from nobody", Invite(77, true), true, false, 0, 38964, 0x20, 0x23, {}},
        {"blocked contact", Invite(11), true, false, 0, 38964, 0x12, 0x16, {"blocked zdenek"}},
        {"busy with a call", Invite(Peer), true, false, 3, 38964, 0x12, 0x16, {"attempt Péťa"}},
        {"busy with a video call", Invite(Peer, true), true, false, 5, 38964, 0x20, 0x24,
         {"attempt Péťa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeEnv env;
        env.Voice = c.Voice;
        env.Proxy = c.Proxy;
        env.FreePort = c.Port;
        TCallSignalling calls(env);
        calls.State().State = c.State;
        // Different from the ids in the invitation, so the checks can tell the running call from
        // the new one.
        calls.State().Id = {7, 7};
        calls.HandleFrame(c.Frame);
        const uint8_t from = c.Frame[1];
        // The replies carry the ids of the refused invitation, 0x21 and 0x22, not the 7 and 7 of
        // the running call.
        EXPECT_EQ(env.Sent, (std::vector<TBytes>{{c.Refused, Own, from, 0x21, 0x22},
                                                 {c.Reason, Own, from, 0x21, 0x22}}));
        EXPECT_EQ(env.Log, c.Log);
        // The running call is untouched.
        EXPECT_EQ(calls.State().State, c.State);
        EXPECT_EQ(calls.State().Id, (TCallId{7, 7}));
    }
}

TEST_F(CallSignallingTest, MalformedInvitationGetsNoReply) {
    TBytes cut = Invite(Peer);
    // Ends inside the key, since an offer needs 53 bytes to reach the end of it.
    cut.resize(20);
    TBytes noPort = Invite(Peer);
    // Drops one byte of the two-byte port, so the address part is there but incomplete. Unlike an
    // address part that is missing altogether, this makes the offer invalid.
    noPort.pop_back();
    for (const TBytes& f : {cut, noPort}) {
        Calls.HandleFrame(f);
        EXPECT_TRUE(Env.Sent.empty());
        EXPECT_EQ(S.State, csIdle);
    }
    // Without IV and addresses the offer is still taken; the IV stays as it was.
    TBytes keyOnly = Invite(Peer);
    keyOnly.resize(53);
    // The builder's IV begins with 100, so 0xEE can survive only if nothing was copied over it.
    S.IV.fill(0xEE);
    Calls.HandleFrame(keyOnly);
    EXPECT_EQ(S.State, csVoiceOffered);
    EXPECT_EQ(S.IV[0], 0xEE);
    EXPECT_TRUE(S.PeerAddrs.empty());
}

// An answer matters in two states only: a voice host passes it to the bridge, and a placed video
// call takes the peer's addresses from it. In the other rows it is ignored without a reply.
TEST_F(CallSignallingTest, AnswersGoToTheBridgeOrThePlacedVideoCall) {
    const TBytes answer = BuildAnswer({false, Peer, Own, Ids, {{"10.9.9.9"}, 41000}});
    const TBytes videoAnswer = BuildAnswer({true, Peer, Own, Ids, {{"10.9.9.9"}, 41000}});
    // Same sender and addresses as the good video answer, so only the call id can be the cause of
    // its being ignored.
    const TBytes otherIds = BuildAnswer({true, Peer, Own, {1, 2}, {{"10.9.9.9"}, 41000}});
    struct Case {
        const char* What;
        uint8_t State;
        bool Bridge;
        TBytes Frame;
        std::vector<std::string> Log;
    } cases[] = {
        {"idle", csIdle, false, answer, {}},
        {"offered to us", csVoiceOffered, false, answer, {}},
        {"host", csVoiceHost, true, answer, {"bridge-answer 17 34 9 38964"}},
        {"host without a bridge", csVoiceHost, false, answer, {}},
        {"video placed", csVideoPlaced, false, videoAnswer, {"video-progress", "path"}},
        {"video placed, other call", csVideoPlaced, false, otherIds, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeEnv env;
        env.Bridge = c.Bridge;
        TCallSignalling calls(env);
        calls.State().State = c.State;
        calls.State().Id = Ids;
        calls.HandleFrame(c.Frame);
        // In the host row 17 is the frame's length: 5 header bytes, 8 characters of address, 2
        // bytes after it and 2 of port. Then come 34 for the call, 9 for the sender and our port
        // 38964.
        EXPECT_EQ(env.Log, c.Log);
        EXPECT_TRUE(env.Sent.empty());
        // The row with other ids has an empty log and is left out here, since it must not take any
        // addresses.
        if (c.State == csVideoPlaced && !c.Log.empty()) {
            EXPECT_EQ(calls.State().PeerAddrs, std::vector<std::string>{"10.9.9.9"});
            EXPECT_EQ(calls.State().PeerLocalPort, 41000);
        }
    }
}

TEST_F(CallSignallingTest, UnknownSenderIsToldToTheServer) {
    S.State = csVoiceHost;
    S.Id = Ids;
    Env.Bridge = true;
    // These are the frames an active host would normally act on. From id 77, which is no contact,
    // they bring only a 0x67 message naming that id.
    for (const TBytes& f : {BuildAnswer({false, 77, Own, Ids, {{}, 1}}), Short(mcCallRefused, 77),
                            Short(mcCallHangup, 77)}) {
        // Cleared for each frame, so one message is required per frame. The log is not cleared and
        // must be empty after all three.
        Env.Sent.clear();
        Calls.HandleFrame(f);
        EXPECT_EQ(Env.Sent, (std::vector<TBytes>{{0x67, Own, 77}}));
    }
    EXPECT_TRUE(Env.Log.empty());
    EXPECT_EQ(S.State, csVoiceHost);
}

// A refusal of the current call ends it, with one exception: a voice host only loses that
// participant, because the others are still talking. Refusals with foreign ids are ignored. Video
// busy with foreign ids still warns but keeps the call, while video not in contacts ends it
// whatever the ids are.
TEST_F(CallSignallingTest, RefusalsAndReasons) {
    struct Case {
        const char* What;
        uint8_t State;
        // Some rows add a sixth byte. In a video refusal 0xFF gives warning 3 and 0xFE warning 4,
        // and both also close the video; in the blocked messages it is passed on as the warning's
        // detail.
        TBytes Frame;
        uint8_t StateAfter;
        std::vector<std::string> Log;
    } cases[] = {
        {"our call refused", csIdle, Short(mcCallRefused, Peer), csIdle,
         {"ring-off", "close", "burn"}},
        {"host loses a participant", csVoiceHost, Short(mcCallRefused, Peer), csVoiceHost,
         {"bridge-remove 34"}},
        {"voice refusal while offered", csVoiceOffered, Short(mcCallRefused, Peer), csVoiceOffered,
         {}},
        {"video refusal, plain", csVideoPlaced, Short(mcVideoRefused, Peer), csIdle,
         {"ring-off", "close", "burn"}},
        {"video refusal, no device", csVideoPlaced,
         {mcVideoRefused, Peer, Own, 0x21, 0x22, 0xFF}, csIdle,
         {"ring-off", "close", "burn", "warn3:0", "close-video"}},
        {"video refusal, no path", csVideoPlaced, {mcVideoRefused, Peer, Own, 0x21, 0x22, 0xFE},
         csIdle, {"ring-off", "close", "burn", "warn4:0", "close-video"}},
        {"video refusal of an older call", csVideoPlaced, Short(mcVideoRefused, Peer, {1, 1}),
         csVideoPlaced, {}},
        {"video refusal in voice host", csVoiceHost, Short(mcVideoRefused, Peer), csVoiceHost, {}},
        {"busy", csVoiceHost, Short(mcCallBusy, 77), csVoiceHost, {"warn0:0"}},
        {"video busy of our call", csVideoPlaced, Short(mcVideoBusy, Peer), csIdle, {"warn0:0"}},
        {"video busy of another", csVideoPlaced, Short(mcVideoBusy, Peer, {1, 1}), csVideoPlaced,
         {"warn0:0"}},
        {"busy while offered", csVoiceOffered, Short(mcCallBusy, Peer), csVoiceOffered, {}},
        {"blocked", csIdle, {mcCallBlocked, 0, 0, 0x21, 0x22, 1}, csIdle, {"warn1:1"}},
        {"video blocked", csVideoPlaced, {mcVideoBlocked, 0, 0, 0x21, 0x22, 2}, csIdle,
         {"warn1:2"}},
        {"not in contacts", csVoiceHost, Short(mcCallNotInContacts, Peer), csVoiceHost,
         {"warn2:0"}},
        {"video not in contacts, any ids", csVideoPlaced,
         Short(mcVideoNotInContacts, Peer, {1, 1}), csIdle, {"warn2:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeEnv env;
        // A bridge exists in each row, so where no removal is logged the state decided it and not
        // a missing bridge.
        env.Bridge = true;
        TCallSignalling calls(env);
        calls.State().State = c.State;
        calls.State().Id = Ids;
        calls.HandleFrame(c.Frame);
        EXPECT_EQ(calls.State().State, c.StateAfter);
        EXPECT_EQ(env.Log, c.Log);
        // No reply even to the busy message from 77: unlike refusals and hang-ups, it is accepted
        // from someone who is no contact.
        EXPECT_TRUE(env.Sent.empty());
    }
}

// With a bridge, the hang-up is matched to a participant's own call id, so 5 and 5 count although
// the state holds other ids. Without one, the same ids are stale and ignored.
TEST_F(CallSignallingTest, HangUps) {
    struct Case {
        const char* What;
        uint8_t State;
        bool Bridge, BridgeHas, BridgeEmpty, Window, Prompt, Accepted;
        // Decides whether the call was missed. With no leaf it was still ringing, and with a relay
        // it is missed unless Accepted is set; a direct leaf means the call was already taken.
        TLeafKind Leaf;
        TBytes Frame;
        std::vector<std::string> Log;
    } cases[] = {
        {"participant leaves the bridge", csVoiceHost, true, true, false, true, false, false,
         TLeafKind::None, Short(mcCallHangup, Peer, {5, 5}), {"bridge-remove 5", "hung Péťa"}},
        {"last participant leaves", csVoiceHost, true, true, true, true, false, false,
         TLeafKind::None, Short(mcCallHangup, Peer, {5, 5}),
         {"bridge-remove 5", "hung Péťa", "end-all"}},
        {"stale ids", csVoiceOffered, false, false, false, true, false, false, TLeafKind::Direct,
         Short(mcCallHangup, Peer, {5, 5}), {}},
        {"caller gives up while ringing", csVoiceOffered, false, false, false, true, false, false,
         TLeafKind::None, Short(mcCallHangup, Peer),
         {"missed Péťa", "ring-off", "close", "hung Péťa", "end-window", "burn"}},
        {"relayed call not accepted", csVoiceOffered, false, false, false, true, false, false,
         TLeafKind::Relay, Short(mcCallHangup, Peer),
         {"missed Péťa", "ring-off", "close", "hung Péťa", "end-window", "stop-leaf", "burn"}},
        {"relayed call accepted", csVoiceOffered, false, false, false, true, false, true,
         TLeafKind::Relay, Short(mcCallHangup, Peer),
         {"ring-off", "close", "hung Péťa", "end-window", "stop-leaf", "burn"}},
        {"direct call", csVoiceOffered, false, false, false, true, false, false, TLeafKind::Direct,
         Short(mcCallHangup, Peer),
         {"ring-off", "close", "hung Péťa", "end-window", "stop-leaf", "burn"}},
        {"video offered and prompt shown", csVideoOffered, false, false, false, false, true, false,
         TLeafKind::None, Short(mcVideoHangup, Peer),
         {"missed-video Péťa", "ring-off", "close", "hung Péťa", "close-video", "burn"}},
        {"video hang-up code ends a voice call too", csVoiceOffered, false, false, false, false,
         false, false, TLeafKind::Direct, Short(mcVideoHangup, Peer),
         {"ring-off", "close", "hung Péťa", "end-window", "stop-leaf", "burn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeEnv env;
        env.Bridge = c.Bridge;
        env.BridgeHas = c.BridgeHas;
        // A fixed answer that does not follow the removal, so the row states what is found after
        // the participant has gone. True leads to the end of the whole call.
        env.BridgeIsEmpty = c.BridgeEmpty;
        env.Window = c.Window;
        env.Prompt = c.Prompt;
        env.LeafKind = c.Leaf;
        TCallSignalling calls(env);
        calls.State().State = c.State;
        calls.State().Id = Ids;
        // Set by hand, as no invitation was handled that would have filled it in.
        calls.State().PeerName = "Péťa";
        calls.State().Accepted = c.Accepted;
        calls.HandleFrame(c.Frame);
        EXPECT_EQ(env.Log, c.Log);
        // The cipher is burned as the last step of a teardown, so a log ending with it marks a
        // call that is over. The row ending with "end-all" is not counted: the fake only logs
        // EndWholeCall, and the state stays voice host.
        const bool ended = !c.Log.empty() && c.Log.back() == "burn";
        EXPECT_EQ(calls.State().State, ended ? csIdle : c.State);
        EXPECT_EQ(calls.State().VoiceStop, ended);
    }
}

// The second argument chooses Czech when true and English when false. The number after it picks
// the described problem.
TEST(CallWarnings, Texts) {
    EXPECT_EQ(CallWarningText(TCallWarning::Busy, false),
              "BUSY: Called user has active call with another user");
    EXPECT_EQ(CallWarningText(TCallWarning::Blocked, false, 1),
              "It is not possible to make call due technical reasons.\rPROBLEM: Connectivity of "
              "remote user blocks communication required for call.");
    // Detail 3 has no description of its own, so the text ends with "Unknown", which stays English
    // even in the Czech version.
    EXPECT_EQ(CallWarningText(TCallWarning::Blocked, true, 3),
              QString("Z technických důvodů nelze aktivovat hovor.\rPROBLÉM: Unknown"));
    EXPECT_TRUE(CallWarningText(TCallWarning::NotInContacts, false)
                    .contains("or you set \"Invisible for this user\" for him.\r"));
}

// The program's CallState is the call state once bound: every change of the state shows in
// the cell, copies keep their own value, and a state reset clears the cell too.
TEST(CallStateByte, ABoundStateIsTheCell) {
    // Declared before the state that will point to it, so it outlives the binding.
    uint8_t cell = 7;
    TCallState s;
    s.State = csVoiceOffered;
    // The value goes from the state into the cell; the 7 that was there is overwritten, not taken
    // over.
    s.State.Bind(&cell);
    EXPECT_EQ(cell, csVoiceOffered);  // the value moves along
    s.State = csVideoOffered;
    EXPECT_EQ(cell, csVideoOffered);
    // A copy takes the value but not the binding. If it shared the cell, the reset below would
    // change it as well.
    const TCallState copy = s;
    // Assigning an unbound state passes on only its value and leaves the binding of s in place;
    // otherwise the cell would still say csVideoOffered.
    s = TCallState{};
    EXPECT_EQ(cell, csIdle);
    EXPECT_EQ(copy.State, csVideoOffered);
    cell = csVoiceHost;  // read through the cell
    EXPECT_EQ(s.State, csVoiceHost);
    // Unbinding takes the cell's last value along, csVoiceHost, so the later write of csIdle to
    // the cell no longer reaches the state.
    s.State.Bind(nullptr);
    cell = csIdle;
    EXPECT_EQ(s.State, csVoiceHost);
}
