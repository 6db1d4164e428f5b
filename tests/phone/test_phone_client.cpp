// Whole clients' voice calls in one process: each TPhoneClient has its own main-thread queue,
// its tone on the test audio backend and its own loopback address; a small router passes the
// session frames between them the way the server does. The callee's call rings until its
// accept button, each side then hears the other's tone and not its own, and either side's
// hang-up ends both. Time runs faster through the one media clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <QFileInfo>
#include <QTemporaryDir>

#include "media/phone_client.h"
#include "session/wire/message_codes.h"
#include "tests/support/phone_parties.h"

namespace {

using namespace std::chrono_literals;

using namespace phoneparties;
using tone::Ratio;

constexpr uint8_t SessionReport = 0xFA;  // [FA][own][report][id1][id2][peer]

// A client on its own loopback address; adjust changes its configuration.
struct TParty : TPhoneParty {
    TParty(TPartyRouter& router, uint8_t id, const char* login, const char* address, double toneHz,
           IMediaClock& clock, const std::function<void(TPhoneConfig&)>& adjust = {})
        : TPhoneParty(router, id, login, toneHz, clock, Config(address, adjust)) {}
    static TPhoneConfig Config(const char* address, const std::function<void(TPhoneConfig&)>& adjust) {
        TPhoneConfig c;
        c.BindAddress = address;
        c.OwnAddresses = {address};
        c.ServerHost = "127.0.0.139";  // no rendezvous answers: the local probes find the path
        c.CallPort = 40600;
        if (adjust)
            adjust(c);
        return c;
    }
};
using TRouter = TPartyRouter;

// Alice (613 Hz) and Bob (1009 Hz) on their own addresses, on one clock sped up speed times.
struct TTwoParties {
    explicit TTwoParties(int speed = 2) : clock(speed) {}
    TFastClock clock;
    TRouter router;
    TParty alice{router, 1, "alice", "127.0.0.133", 613, clock};
    TParty bob{router, 2, "bob", "127.0.0.134", 1009, clock};
    const std::vector<TParty*> both{&alice, &bob};
};

// The two and Carol (1433 Hz) on her own address.
struct TThreeParties {
    TFastClock clock{2};
    TRouter router;
    TParty alice{router, 1, "alice", "127.0.0.133", 613, clock};
    TParty bob{router, 2, "bob", "127.0.0.134", 1009, clock};
    TParty carol{router, 3, "carol", "127.0.0.138", 1433, clock};
    const std::vector<TParty*> all{&alice, &bob, &carol};
};

size_t CountCode(const TParty& p, uint8_t code) {
    size_t n = 0;
    for (const auto& f : p.Sent)
        n += !f.empty() && f[0] == code;
    return n;
}

// The same two clients call twice: the second call must ring and be accepted afresh.
TEST(PhoneClient, AnAcceptedCallCarriesBothTonesAndEitherSideEndsIt) {
    TTwoParties parties;
    auto& [clock, router, alice, bob, both] = parties;
    for (const bool callerHangsUp : {true, false}) {
        SCOPED_TRACE(callerHangsUp ? "the caller hangs up" : "the callee hangs up");
        const int rings = bob.Rings, hangupAlerts[] = {alice.HangupAlerts, bob.HangupAlerts};
        alice.Sent.clear();
        bob.Sent.clear();
        alice.Played.clear();
        bob.Played.clear();
        bob.MicsOpened = 0;

        ASSERT_TRUE(alice.Phone->Place(2));
        // Calling a participant again adds nobody and keeps the call.
        EXPECT_FALSE(alice.Phone->Place(2));
        EXPECT_EQ(alice.Phone->CallState(), csVoiceHost);
        ASSERT_TRUE(RunUntil(both, [&] { return bob.Rings > rings; }, 10s));
        EXPECT_EQ(bob.Phone->CallState(), csVoiceOffered);
        // Ringing opens no microphone and no path: that waits for the accept button.
        const uint32_t r0 = clock.Now();
        RunUntil(both, [&] { return clock.Now() - r0 > 1500; }, 5s);
        EXPECT_EQ(bob.MicsOpened, 0);
        EXPECT_TRUE(bob.Played.empty());

        bob.Phone->Accept();
        ASSERT_TRUE(RunUntil(both, [&] { return bob.Phone->Leaf() == TLeafKind::Direct; }, 10s));
        EXPECT_TRUE(bob.Direct);
        const uint32_t t0 = clock.Now();
        RunUntil(both, [&] { return clock.Now() - t0 > 4000; }, 10s);

        TParty& ender = callerHangsUp ? alice : bob;
        TParty& other = callerHangsUp ? bob : alice;
        ender.Phone->HangUp();
        ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 10s));
        EXPECT_EQ(CountCode(ender, mcCallHangup), 1u);
        EXPECT_EQ(other.HangupAlerts, hangupAlerts[callerHangsUp ? 1 : 0] + 1);
        EXPECT_FALSE(alice.Window);
        EXPECT_FALSE(bob.Window);
        EXPECT_EQ(bob.Missed, 0);
        EXPECT_GT(Ratio(alice.Played, 1009, 613), 20);
        EXPECT_GT(Ratio(bob.Played, 613, 1009), 20);
    }
}

// Calls that never connect: what the caller is told and what the callee keeps.
TEST(PhoneClient, CallsThatDoNotConnect) {
    TThreeParties parties;
    auto& [clock, router, alice, bob, carol, all] = parties;

    // Busy: bob's offered call is running when carol calls him.
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(RunUntil(all, [&] { return bob.Rings > 0; }, 10s));
    ASSERT_TRUE(carol.Phone->Place(2));
    ASSERT_TRUE(RunUntil(all, [&] { return !carol.Warnings.empty(); }, 10s));
    EXPECT_EQ(carol.Warnings[0], TCallWarning::Busy);
    EXPECT_EQ(bob.Phone->CallState(), csVoiceOffered);
    carol.Phone->HangUp();

    // The caller hangs up while it rings: a missed call, and nothing was opened.
    alice.Phone->HangUp();
    ASSERT_TRUE(RunUntil(all, [&] { return !bob.Phone->InCall(); }, 10s));
    EXPECT_EQ(bob.Missed, 1);
    EXPECT_FALSE(bob.Window);
    EXPECT_EQ(bob.MicsOpened, 0);

    // A caller the callee does not know is refused as not in contacts.
    bob.Unknown.insert(1);
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(RunUntil(all, [&] { return !alice.Warnings.empty(); }, 10s));
    EXPECT_EQ(alice.Warnings.back(), TCallWarning::NotInContacts);
    EXPECT_FALSE(bob.Phone->InCall());
    alice.Phone->HangUp();
    EXPECT_FALSE(alice.Phone->InCall());

}

// Where the relay connections of calls go.
TEST(PhoneClient, RelayTarget) {
    struct TCase {
        const char* Name;
        TRelayRoute Route;
        bool Leaf;
        uint16_t Port;
        bool Tag;
        bool Proxy;
    } cases[] = {
        {"standard port", {"srv", 38963, 0, false, "", 0}, false, 38962, false, false},
        {"server asks, session on the standard port", {"srv", 38963, 5000, true, "", 0}, false, 38962, false, false},
        {"alternative port without the request", {"srv", 5000, 5000, false, "", 0}, false, 38962, false, false},
        {"alternative port requested", {"srv", 5000, 5000, true, "", 0}, false, 5000, true, false},
        {"requested, no alternative port set", {"srv", 5000, 0, true, "", 0}, true, 38962, false, false},
        {"bridge through the proxy", {"srv", 38963, 0, false, "proxy", 8080}, false, 38962, false, true},
        {"leaf through the proxy", {"srv", 38963, 0, false, "proxy", 8080}, true, 38962, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRelayTarget t = CallRelayTarget(c.Route, c.Leaf);
        EXPECT_EQ(t.Host, "srv");
        EXPECT_EQ(t.Port, c.Port);
        EXPECT_EQ(t.TunnelPrefix, c.Tag);
        EXPECT_EQ(!t.ProxyHost.empty(), c.Proxy);
    }
}

// A video call: the callee's prompt rings, no path is handed to the video window before its
// accept, and then both sides get the direct path to each other with the same call and key.
TEST(PhoneClient, AVideoCallHandsTheDirectPathToBothWindowsAfterTheAccept) {
    TTwoParties parties;
    auto& [clock, router, alice, bob, both] = parties;
    ASSERT_TRUE(alice.Phone->PlaceVideo(2));
    EXPECT_EQ(alice.Phone->CallState(), csVideoPlaced);
    ASSERT_FALSE(alice.Sent.empty());
    EXPECT_EQ(alice.Sent[0][0], mcVideoInvite);
    EXPECT_FALSE(alice.Phone->Place(2));  // one call at a time
    ASSERT_TRUE(RunUntil(both, [&] {
        return std::count(bob.Notices.begin(), bob.Notices.end(), TPhoneEvent::VideoRinging) > 0;
    }, 10s));
    const uint32_t r0 = clock.Now();
    RunUntil(both, [&] { return clock.Now() - r0 > 2000; }, 5s);
    EXPECT_FALSE(bob.VideoSocket);
    EXPECT_FALSE(alice.VideoSocket);

    bob.Phone->Accept();
    ASSERT_TRUE(RunUntil(both, [&] { return alice.VideoSocket && bob.VideoSocket; }, 10s));
    EXPECT_EQ(alice.VideoIds, bob.VideoIds);
    EXPECT_EQ(alice.VideoKey, bob.VideoKey);
    EXPECT_EQ(alice.VideoPeer.first, "127.0.0.134");
    EXPECT_EQ(alice.VideoPeer.second, bob.VideoSocket->LocalPort());
    EXPECT_EQ(bob.VideoPeer.second, alice.VideoSocket->LocalPort());

    // The video window's hang-up reaches the other side.
    bob.Phone->HangUp();
    ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall(); }, 5s));
    EXPECT_GE(alice.VideoClosed, 1);
    EXPECT_FALSE(bob.Phone->InCall());
}

// What the call window reads and does in a conference: the snapshot of each side, records
// from either side, the session reports of the callee's accept and hang-up, and the popup's
// hang-up of one participant, the call ending with the last.
TEST(PhoneClient, TheCallWindowsSideOfAConference) {
    TFastClock clock(2);
    TRouter router;
    TParty alice(router, 1, "alice", "127.0.0.228", 613, clock);
    TParty bob(router, 2, "bob", "127.0.0.229", 1009, clock);
    TParty carol(router, 3, "carol", "127.0.0.230", 1433, clock);
    const std::vector<TParty*> all{&alice, &bob, &carol};
    const auto reports = [](const TParty& p, uint8_t code) {
        size_t n = 0;
        for (const auto& f : p.Sent)
            n += f.size() == 6 && f[0] == 0xFA && f[1] == p.Id && f[2] == code && f[5] == 1;
        return n;
    };

    EXPECT_FALSE(alice.Phone->StartRecording(QStringLiteral("/nowhere/x.vcx"), {}));  // no call
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(alice.Phone->Place(3));
    ASSERT_TRUE(RunUntil(all, [&] { return bob.Rings > 0 && carol.Rings > 0; }, 10s));
    // Ringing: the callee has no capture yet, nothing to record.
    EXPECT_FALSE(bob.Phone->Snapshot().Capture);
    EXPECT_FALSE(bob.Phone->StartRecording(QStringLiteral("/tmp/never.vcx"), {}));
    bob.Phone->Accept();
    carol.Phone->Accept();
    EXPECT_EQ(reports(bob, 11), 1u);  // srCallAccepted
    ASSERT_TRUE(RunUntil(all, [&] {
        const TCallSnapshot a = alice.Phone->Snapshot();
        return bob.Phone->Snapshot().Capture && carol.Phone->Snapshot().Capture && a.Members.size() == 2 &&
               a.Members[0].Path && a.Members[0].Path->Kind == 1 && a.Members[1].Path && a.Members[1].Path->Kind == 1 &&
               a.CallSeconds > 0 && bob.Phone->Snapshot().CallSeconds > 0;
    }, 15s));
    const TCallSnapshot host = alice.Phone->Snapshot();
    EXPECT_TRUE(host.Bridge && host.BridgeRunning && host.Capture);
    EXPECT_EQ(host.CallState, csVoiceHost);
    EXPECT_EQ(host.Members[0].UserName, "bob");
    EXPECT_EQ(host.Members[1].UserName, "carol");
    const TCallSnapshot leaf = bob.Phone->Snapshot();
    EXPECT_TRUE(leaf.Leaf && !leaf.LeafStopping && !leaf.LeafOverRelay && !leaf.Bridge);
    EXPECT_EQ(leaf.CallState, csVoiceOffered);
    EXPECT_GE(leaf.LeafQuality, 1);

    // Records from the host and from a participant; the others see a record running.
    QTemporaryDir dir;
    ASSERT_TRUE(alice.Phone->StartRecording(dir.path() + "/host.vcx", {}));
    ASSERT_TRUE(bob.Phone->StartRecording(dir.path() + "/bob.vcx", {}));
    EXPECT_TRUE(alice.Phone->RecordingOwn());
    EXPECT_TRUE(bob.Phone->Snapshot().RecordingOwn);
    EXPECT_FALSE(carol.Phone->StartRecording(dir.path() + "/missing/carol.vcx", {}));
    EXPECT_TRUE(RunUntil(all, [&] {
        return alice.Phone->Snapshot().RecordingPeer && carol.Phone->Snapshot().RecordingPeer;
    }, 10s));
    const uint32_t r0 = clock.Now();
    RunUntil(all, [&] { return clock.Now() - r0 > 1000; }, 5s);
    alice.Phone->StopRecording();
    bob.Phone->StopRecording();
    EXPECT_TRUE(RunUntil(all, [&] { return !alice.Phone->RecordingOwn() && !bob.Phone->Snapshot().RecordingOwn; }, 5s));
    // Each record is closed by its own thread, its frames written behind the header.
    EXPECT_TRUE(RunUntil(all, [&] {
        return QFileInfo(dir.path() + "/host.vcx").size() > 151 && QFileInfo(dir.path() + "/bob.vcx").size() > 151;
    }, 5s));

    // The popup's hang-up of one participant: bob goes, the call goes on with carol.
    EXPECT_FALSE(alice.Phone->HangUpMember("nobody"));
    EXPECT_TRUE(alice.Phone->HangUpMember("BOB"));
    ASSERT_TRUE(RunUntil(all, [&] { return !bob.Phone->InCall(); }, 10s));
    EXPECT_TRUE(alice.Phone->InCall());
    EXPECT_TRUE(carol.Phone->InCall());
    EXPECT_EQ(alice.Phone->Snapshot().Members.size(), 1u);
    EXPECT_EQ(reports(bob, 12), 0u);  // bob did not hang up himself
    // The last one: the whole call ends.
    EXPECT_TRUE(alice.Phone->HangUpMember("carol"));
    EXPECT_FALSE(alice.Phone->InCall());
    EXPECT_FALSE(alice.Phone->Snapshot().Bridge);
    ASSERT_TRUE(RunUntil(all, [&] { return !carol.Phone->InCall(); }, 10s));

    // A callee's own hang-up is reported after the hang-up frame.
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(RunUntil(all, [&] { return bob.Rings > 1; }, 10s));
    bob.Phone->Accept();
    ASSERT_TRUE(RunUntil(all, [&] { return bob.Phone->Leaf() == TLeafKind::Direct; }, 10s));
    bob.Sent.clear();
    bob.Phone->HangUp();
    ASSERT_GE(bob.Sent.size(), 2u);
    EXPECT_EQ(bob.Sent[bob.Sent.size() - 2][0], mcCallHangup);
    EXPECT_EQ(reports(bob, 12), 1u);  // srCallEnded
    ASSERT_TRUE(RunUntil(all, [&] { return !alice.Phone->InCall(); }, 10s));
}

// A callee that refuses the only participant: the host's call and its window end within the
// watchdog's second, with no hang-up from the host's user.
TEST(PhoneClient, AConferenceLeftWithoutParticipantsEndsByItself) {
    TThreeParties parties;
    auto& [clock, router, alice, bob, carol, all] = parties;
    struct TCase {
        const char* Name;
        bool BobBusy;  // else alice is unknown to bob
        TCallWarning Told;
    } cases[] = {
        {"not in the callee's contacts", false, TCallWarning::NotInContacts},
        {"the callee is busy", true, TCallWarning::Busy},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bob.Unknown.clear();
        if (c.BobBusy) {
            ASSERT_TRUE(carol.Phone->Place(2));
            ASSERT_TRUE(RunUntil(all, [&] { return bob.Phone->CallState() == csVoiceOffered; }, 10s));
        } else {
            bob.Unknown.insert(1);
        }
        alice.Warnings.clear();
        alice.Notices.clear();
        ASSERT_TRUE(alice.Phone->Place(2));
        EXPECT_TRUE(alice.Window);
        ASSERT_TRUE(RunUntil(all, [&] { return !alice.Warnings.empty(); }, 10s));
        EXPECT_EQ(alice.Warnings[0], c.Told);
        const uint32_t told = clock.Now();
        ASSERT_TRUE(RunUntil(all, [&] { return !alice.Phone->InCall(); }, 5s));
        EXPECT_LE(clock.Now() - told, 1500u);
        EXPECT_FALSE(alice.Window);
        EXPECT_EQ(std::count(alice.Notices.begin(), alice.Notices.end(), TPhoneEvent::Ended), 1);
        // The phone is free for the next call.
        EXPECT_EQ(alice.Phone->CallState(), csIdle);
        if (c.BobBusy) {
            carol.Phone->HangUp();
            ASSERT_TRUE(RunUntil(all, [&] { return !bob.Phone->InCall(); }, 10s));
        }
    }
}

// A running call leaf whose caller falls silent, or whose microphone does not open, is ended
// by the callee's own side: socket, leaf and window gone, state idle, the user warned.
TEST(PhoneClient, TheWatchdogEndsALeafThatLostItsPeerOrItsSoundDevices) {
    using W = TCallWarning;
    struct TCase {
        const char* Name;
        bool FailMic, FailSpeaker;
        std::vector<TCallWarning> Told;  // in order
    } cases[] = {
        {"the caller falls silent", false, false, {W::PeerTimeout}},
        // The capture thread's error at once, the watchdog's when it ends the call.
        {"the callee's microphone fails", true, false, {W::VoiceInputFailed, W::VoiceCaptureFailed}},
        {"the callee's sound output fails", false, true, {W::VoiceOutputFailed}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTwoParties parties{4};
        auto& [clock, router, alice, bob, both] = parties;
        bob.FailMic = c.FailMic;
        bob.FailSpeaker = c.FailSpeaker;
        ASSERT_TRUE(alice.Phone->Place(2));
        ASSERT_TRUE(RunUntil(both, [&] { return bob.Rings > 0; }, 10s));
        bob.Phone->Accept();
        ASSERT_TRUE(RunUntil(both, [&] { return bob.Phone->Leaf() == TLeafKind::Direct; }, 10s));
        const bool callerLost = !c.FailMic && !c.FailSpeaker;
        if (callerLost) {
            // The caller vanishes without a word reaching the callee.
            router.Cut = true;
            alice.Phone.reset();
        }
        const std::vector<TParty*> left = callerLost ? std::vector<TParty*>{&bob} : both;
        ASSERT_TRUE(RunUntil(left, [&] { return !bob.Phone->InCall() && bob.Warnings.size() >= c.Told.size(); },
                             20s));
        EXPECT_EQ(bob.Warnings, c.Told);
        EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::None);
        EXPECT_FALSE(bob.Window);
        EXPECT_EQ(bob.Tone_, TCallTone::Off);
        // The caller was told by the callee's hang-up (a lost caller gets it from the leaf).
        EXPECT_EQ(CountCode(bob, mcCallHangup), 1u);
        if (!callerLost) {
            ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall(); }, 5s));
            EXPECT_FALSE(alice.Window);
        }
        // A second watchdog turn finds nothing more to end.
        bob.Phone->Watchdog();
        EXPECT_EQ(bob.Warnings.size(), c.Told.size());
    }
}

// The host's microphone fails: the error is shown, the bridge hangs up every participant and
// the call window closes on both sides.
TEST(PhoneClient, AHostWhoseMicrophoneFailsEndsTheConference) {
    TTwoParties parties{4};
    auto& [clock, router, alice, bob, both] = parties;
    alice.FailMic = true;
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 20s));
    EXPECT_EQ(alice.Warnings, std::vector<TCallWarning>{TCallWarning::VoiceInputFailed});
    EXPECT_FALSE(alice.Window);
    EXPECT_FALSE(bob.Window);
    EXPECT_EQ(alice.Tone_, TCallTone::Off);
}

// What each side hears and is shown while a call is set up, voice and video: the ring, the
// ringback, the dialling alert, the members by their aliases, the reports to the server.
TEST(PhoneClient, RingingRingbackAndTheReportsOfTheSetUp) {
    using T = TCallTone;
    struct TCase {
        const char* Name;
        bool Video;
        std::vector<TCallTone> CallerTones, CalleeTones;  // until the call runs
        std::vector<uint8_t> CalleeReports;               // mcSessionReport codes, in order
        std::vector<uint8_t> CallerReports;
    } cases[] = {
        {"voice", false, {T::Ringback, T::Off}, {T::CallRing, T::Off}, {10, 11}, {10}},
        {"video", true, {T::Ringback, T::Off}, {T::VideoRing, T::Off}, {30, 31}, {30}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTwoParties parties;
        auto& [clock, router, alice, bob, both] = parties;
        bob.Aliases = {{"alice", "Alice A."}};
        ASSERT_TRUE(c.Video ? alice.Phone->PlaceVideo(2) : alice.Phone->Place(2));
        ASSERT_TRUE(RunUntil(both, [&] { return !bob.Tones.empty() && !alice.Tones.empty(); }, 10s));
        if (c.Video) {
            EXPECT_EQ(alice.Alerts, std::vector<std::string>{"dialing bob"});
            EXPECT_GT(std::count(alice.Notices.begin(), alice.Notices.end(), TPhoneEvent::VideoPeerRinging), 0);
        } else {
            EXPECT_EQ(bob.Shown, std::vector<std::string>{"Alice A."});
        }
        // Both ring until the accept.
        const uint32_t r0 = clock.Now();
        RunUntil(both, [&] { return clock.Now() - r0 > 1500; }, 5s);
        EXPECT_EQ(alice.Tone_, T::Ringback);
        EXPECT_EQ(bob.Tone_, c.Video ? T::VideoRing : T::CallRing);
        bob.Phone->Accept();
        ASSERT_TRUE(RunUntil(both, [&] {
            return c.Video ? alice.VideoSocket && bob.VideoSocket : bob.Phone->Leaf() == TLeafKind::Direct &&
                                                                        alice.Tone_ == T::Off;
        }, 10s));
        RunUntil(both, [&] { return alice.Tone_ == T::Off; }, 5s);
        // What was heard: repeated stops change nothing.
        const auto heard = [](std::vector<TCallTone> t) {
            t.erase(std::unique(t.begin(), t.end()), t.end());
            return t;
        };
        EXPECT_EQ(heard(alice.Tones), c.CallerTones);
        EXPECT_EQ(heard(bob.Tones), c.CalleeTones);
        const auto reports = [](const TParty& p) {
            std::vector<uint8_t> codes;
            for (const auto& f : p.Sent)
                if (f.size() == 6 && f[0] == SessionReport)
                    codes.push_back(f[2]);
            return codes;
        };
        EXPECT_EQ(reports(bob), c.CalleeReports);
        EXPECT_EQ(reports(alice), c.CallerReports);
        bob.Phone->HangUp();
        ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 10s));
    }
}

// The program's CallState is the phone's state: it follows a call from the ring to the end,
// and a phone that goes leaves it idle.
TEST(PhoneClient, TheProgramsCallStateIsThePhones) {
    TFastClock clock(2);
    TRouter router;
    uint8_t aliceCell = 9, bobCell = 9;
    TParty alice(router, 1, "alice", "127.0.0.133", 613, clock, [&](TPhoneConfig& c) { c.StateCell = &aliceCell; });
    TParty bob(router, 2, "bob", "127.0.0.134", 1009, clock, [&](TPhoneConfig& c) { c.StateCell = &bobCell; });
    EXPECT_EQ(aliceCell, csIdle);
    const std::vector<TParty*> both{&alice, &bob};
    ASSERT_TRUE(alice.Phone->Place(2));
    EXPECT_EQ(aliceCell, csVoiceHost);
    ASSERT_TRUE(RunUntil(both, [&] { return bob.Rings > 0; }, 10s));
    EXPECT_EQ(bobCell, csVoiceOffered);
    alice.Phone->HangUp();
    ASSERT_TRUE(RunUntil(both, [&] { return !bob.Phone->InCall(); }, 10s));
    EXPECT_EQ(aliceCell, csIdle);
    EXPECT_EQ(bobCell, csIdle);
    ASSERT_TRUE(alice.Phone->PlaceVideo(2));
    EXPECT_EQ(aliceCell, csVideoPlaced);
    alice.Phone.reset();
    EXPECT_EQ(aliceCell, csIdle);
}

// A video call offered and refused in the prompt: reported as ended, then hung up; a video
// call whose caller gives up while the prompt shows is a missed video call.
TEST(PhoneClient, ARefusedAndAMissedVideoCall) {
    TTwoParties parties;
    auto& [clock, router, alice, bob, both] = parties;
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "missed");
        bob.Sent.clear();
        ASSERT_TRUE(alice.Phone->PlaceVideo(2));
        ASSERT_TRUE(RunUntil(both, [&] { return bob.PromptVisible && bob.Tone_ == TCallTone::VideoRing; }, 10s));
        if (refused)
            bob.Phone->RefuseVideo();
        else
            alice.Phone->HangUp();
        ASSERT_TRUE(RunUntil(both, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall(); }, 10s));
        EXPECT_EQ(bob.MissedVideo, refused ? 0 : 1);
        if (refused) {
            // The report goes first, then the hang-up.
            ASSERT_GE(bob.Sent.size(), 2u);
            const auto& report = bob.Sent[bob.Sent.size() - 2];
            EXPECT_EQ(report[0], SessionReport);
            EXPECT_EQ(report[2], 32);
            EXPECT_EQ(bob.Sent.back()[0], mcVideoHangup);
        }
        EXPECT_EQ(bob.Tone_, TCallTone::Off);
        EXPECT_EQ(alice.Tone_, TCallTone::Off);
    }
}

// No direct path: the callee falls back to the relay and rings, but its relay connection is
// refused. It ends its own call and tells the caller, without waiting for the caller (whose
// relay connection is still waiting for the relay's reply).
TEST(PhoneClient, ALeafWhoseRelayCannotOpenEndsItsCall) {
    TTcpListener held, gone;
    ASSERT_TRUE(held.Listen("127.0.0.139", 0));  // takes connections, never answers
    ASSERT_TRUE(gone.Listen("127.0.0.139", 0));
    const uint16_t refused = gone.Port();
    gone.Close();
    auto noPath = [&](TPhoneConfig& c) {
        c.OwnAddresses = {"192.0.2.99"};  // nobody's
        c.Relay.Host = c.LeafRelay.Host = "127.0.0.139";
        c.Relay.Port = held.Port();
        c.LeafRelay.Port = refused;
    };
    TFastClock clock(4);
    TRouter router;
    TParty alice(router, 1, "alice", "127.0.0.133", 613, clock, noPath);
    TParty bob(router, 2, "bob", "127.0.0.134", 1009, clock, noPath);
    const std::vector<TParty*> both{&alice, &bob};
    ASSERT_TRUE(alice.Phone->Place(2));
    ASSERT_TRUE(RunUntil(both, [&] { return bob.Rings > 0; }, 20s));
    EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::Relay);
    ASSERT_TRUE(RunUntil(both, [&] { return !bob.Phone->InCall(); }, 4s));
    ASSERT_EQ(bob.Warnings.size(), 1u);
    EXPECT_EQ(bob.Warnings[0], TCallWarning::PeerTimeout);
    EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::None);
    EXPECT_FALSE(bob.Window);
    EXPECT_EQ(CountCode(bob, mcCallHangup), 1u);
    alice.Phone->HangUp();
}

// What ends a call from outside it: our session ending (EndAll: the peer is told at once) and
// a contact going offline (PeerLeft: a call with it ends without a word to it, a conference
// only loses it). Each row sets up a call, ends it one way and checks both sides.
TEST(PhoneClient, TheSessionOrAContactGoingEndsTheCall) {
    enum class TEnd { SessionOfCallee, SessionOfCaller, CallerOffline, ParticipantOffline, StrangerOffline };
    struct TCase {
        const char* Name;
        bool Accepted;    // bob accepted before the end
        bool Conference;  // carol is in alice's call too
        TEnd End;
        bool AliceEnds, BobEnds;
        bool PeerLeftTrue;
        uint8_t HangupFrom;  // who sent mcCallHangup at the end (0: nobody)
    } cases[] = {
        {"bob's session ends during the call", true, false, TEnd::SessionOfCallee, true, true, false, 2},
        {"bob's session ends while it rings", false, false, TEnd::SessionOfCallee, true, true, false, 2},
        {"alice's session ends during the call", true, false, TEnd::SessionOfCaller, true, true, false, 1},
        {"alice goes offline during the call", true, false, TEnd::CallerOffline, false, true, true, 0},
        {"alice goes offline while it rings", false, false, TEnd::CallerOffline, false, true, true, 0},
        {"bob leaves alice's conference", true, true, TEnd::ParticipantOffline, false, false, false, 0},
        {"a stranger goes offline", true, false, TEnd::StrangerOffline, false, false, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TThreeParties parties;
        auto& [clock, router, alice, bob, carol, all] = parties;
        ASSERT_TRUE(alice.Phone->Place(2));
        if (c.Conference) {
            ASSERT_TRUE(alice.Phone->Place(3));
        }
        ASSERT_TRUE(RunUntil(all, [&] { return bob.Rings > 0 && (!c.Conference || carol.Rings > 0); }, 10s));
        if (c.Accepted) {
            bob.Phone->Accept();
            if (c.Conference)
                carol.Phone->Accept();
            ASSERT_TRUE(RunUntil(all, [&] {
                return bob.Phone->Leaf() == TLeafKind::Direct && (!c.Conference || carol.Phone->Leaf() == TLeafKind::Direct);
            }, 10s));
        }
        alice.Sent.clear();
        bob.Sent.clear();
        bool left = false;
        switch (c.End) {
            case TEnd::SessionOfCallee: bob.Phone->EndAll(); break;
            case TEnd::SessionOfCaller: alice.Phone->EndAll(); break;
            case TEnd::CallerOffline: left = bob.Phone->PeerLeft(1); break;
            case TEnd::ParticipantOffline: left = alice.Phone->PeerLeft(2); break;
            case TEnd::StrangerOffline: left = bob.Phone->PeerLeft(3); break;
        }
        EXPECT_EQ(left, c.PeerLeftTrue);
        // The hang-up leaves at once, not on a later turn of the main thread.
        EXPECT_EQ(CountCode(alice, mcCallHangup), c.HangupFrom == 1 ? 1u : 0u);
        EXPECT_EQ(CountCode(bob, mcCallHangup), c.HangupFrom == 2 ? 1u : 0u);
        if (c.End == TEnd::SessionOfCallee || c.End == TEnd::CallerOffline) {
            EXPECT_FALSE(bob.Phone->InCall());
            EXPECT_FALSE(bob.Window);
            EXPECT_EQ(bob.Phone->Leaf(), TLeafKind::None);
        }
        if (c.End == TEnd::SessionOfCaller) {
            EXPECT_FALSE(alice.Phone->InCall());
            EXPECT_FALSE(alice.Phone->BridgeExists());
            EXPECT_FALSE(alice.Window);
        }
        // The other side follows within the watchdog's seconds; the rest goes on.
        const uint32_t t0 = clock.Now();
        RunUntil(all, [&] { return clock.Now() - t0 > 3000; }, 10s);
        EXPECT_EQ(!alice.Phone->InCall(), c.AliceEnds);
        EXPECT_EQ(!bob.Phone->InCall(), c.BobEnds);
        if (c.Conference) {
            EXPECT_TRUE(carol.Phone->InCall());
            EXPECT_EQ(alice.Phone->Snapshot().Members.size(), 1u);
        }
        // After the end the phones take the next call.
        if (alice.Phone->InCall())
            alice.Phone->HangUp();
        ASSERT_TRUE(RunUntil(all, [&] { return !alice.Phone->InCall() && !bob.Phone->InCall() && !carol.Phone->InCall(); }, 10s));
        const int rings = bob.Rings;
        ASSERT_TRUE(alice.Phone->Place(2));
        EXPECT_TRUE(RunUntil(all, [&] { return bob.Rings > rings; }, 10s));
        alice.Phone->HangUp();
    }
}

// A video call whose session or peer goes: the prompt closes; our own end tells the peer.
TEST(PhoneClient, TheSessionOrThePeerGoingEndsAVideoCall) {
    TTwoParties parties;
    auto& [clock, router, alice, bob, both] = parties;
    const auto ringing = [&] {
        return std::count(bob.Notices.begin(), bob.Notices.end(), TPhoneEvent::VideoRinging);
    };
    // The caller goes offline while the callee's prompt rings.
    ASSERT_TRUE(alice.Phone->PlaceVideo(2));
    ASSERT_TRUE(RunUntil(both, [&] { return ringing() == 1; }, 10s));
    bob.Sent.clear();
    EXPECT_TRUE(bob.Phone->PeerLeft(1));
    EXPECT_FALSE(bob.Phone->InCall());
    EXPECT_EQ(bob.VideoClosed, 1);
    EXPECT_TRUE(bob.Sent.empty());
    alice.Phone->HangUp();
    // The caller's session ends: the callee hears of it.
    ASSERT_TRUE(alice.Phone->PlaceVideo(2));
    ASSERT_TRUE(RunUntil(both, [&] { return ringing() == 2; }, 10s));
    alice.Sent.clear();
    alice.Phone->EndAll();
    EXPECT_EQ(CountCode(alice, mcVideoHangup), 1u);
    EXPECT_FALSE(alice.Phone->InCall());
    EXPECT_TRUE(RunUntil(both, [&] { return !bob.Phone->InCall(); }, 5s));
}

}  // namespace
