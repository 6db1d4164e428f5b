// The call window: its refresh decided from a snapshot of the call (participant lines, quality
// colours and views, the recording sign, hot-key presses, the leaf's and the bridge's faces),
// and the window itself over a fake call: the labels it shows, mute and record, the
// participant popup, closing that only hides, the tray icon and the record file names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "media/call_bridge_slot.h"
#include "media/call_window_face.h"
#include "session/call_signalling.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/call_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/info_windows.h"
#include "ui/main/alerts.h"

namespace {

// A line is the name and the state in brackets. An empty name falls back to the login, as in "anna
// (connecting: direct)", and a free slot gets no bracket. A state outside the known ones, here 7,
// gives the Czech words in English too.
TEST(CallWindowFace, MemberLinesBySlotState) {
    ApplyEnglishTexts();
    struct TCase {
        TMemberLine Member;
        const char* Line;
    };
    const TCase cases[] = {
        {{"anna", "Anna", 1, slWaiting}, "Anna (waiting for response)"},
        {{"anna", "Anna", 1, slNew}, "Anna (waiting for response)"},
        {{"anna", "", 1, slLocalFirst}, "anna (connecting: direct)"},
        {{"anna", "Anna", 1, slServer}, "Anna (connecting: server)"},
        {{"anna", "Anna", 1, slPunching}, "Anna (connecting: client)"},
        {{"anna", "Anna", 1, slRinging}, "Anna (ringing)"},
        {{"anna", "Anna", 1, slActive}, "Anna (active)"},
        {{"anna", "Anna", 1, 7}, "Anna (neznámý stav)"},
        {{"anna", "Anna", 1, slFree}, "Anna"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CallMemberLine(c.Member), QString::fromUtf8(c.Line)) << c.Line;
    // The state words follow the language in force at the time of the call. This also leaves Czech
    // set for the tests after it.
    ApplyCzechTexts();
    EXPECT_EQ(CallMemberLine({"bert", "Bert", 2, slActive}), QString::fromUtf8("Bert (aktivní)"));
    EXPECT_EQ(CallMemberLine({"bert", "Bert", 2, 9}), QString::fromUtf8("Bert (neznámý stav)"));
}

// Covers two pure functions: the colour pair for a quality level, and what to show for one
// participant's path.
TEST(CallWindowFace, QualityColoursAndPathViews) {
    const TRgb green{0, 128, 0}, lime{0, 255, 0}, olive{128, 128, 0}, yellow{255, 255, 0}, maroon{128, 0, 0},
        red{255, 0, 0};
    struct TColours {
        uint8_t Level;
        TRgb From, To;
    };
    // Levels go in pairs: 1 and 2 are red, 3 and 4 yellow, 5 green. Level 6 lies above the others
    // and stays green.
    for (const TColours& c : std::initializer_list<TColours>{
             {5, green, lime}, {6, green, lime}, {4, olive, yellow}, {3, olive, yellow}, {2, maroon, red}, {1, maroon, red}}) {
        EXPECT_EQ(QualityColours(c.Level).first, c.From) << int(c.Level);
        EXPECT_EQ(QualityColours(c.Level).second, c.To) << int(c.Level);
    }

    struct TPath {
        const char* Name;
        std::optional<TParticipantInfo> Info;
        TConnText Conn;
        TQualityFace Quality;
    };
    // The first number of the info picks the path: 1 direct, 2 over the relay, 0 still connecting.
    // The bar shows 100 minus the loss, so a loss of 7 gives 93, and a loss of 250 stops at 0
    // instead of going negative. Level 0 on a direct path means nothing was measured yet and gives
    // a dash. A missing slot looks like one that is connecting.
    const TPath paths[] = {
        {"direct at level 5", TParticipantInfo{1, 7, 5}, TConnText::Direct, {TQualityView::Bar, 5, 93}},
        {"direct at level 1", TParticipantInfo{1, 40, 1}, TConnText::Direct, {TQualityView::Bar, 1, 60}},
        {"direct, loss above 100", TParticipantInfo{1, 250, 3}, TConnText::Direct, {TQualityView::Bar, 3, 0}},
        {"direct, not measured", TParticipantInfo{1, 0, 0}, TConnText::Direct, {TQualityView::Dash, 0, 100}},
        {"over the relay", TParticipantInfo{2, 30, 1}, TConnText::OverServer, {TQualityView::Server, 0, 100}},
        {"connecting", TParticipantInfo{0, 0, 5}, TConnText::Connecting, {TQualityView::Hidden, 0, 100}},
        {"no such slot", std::nullopt, TConnText::Connecting, {TQualityView::Hidden, 0, 100}},
    };
    for (const TPath& p : paths) {
        const TPathFace f = PathFace(p.Info);
        EXPECT_EQ(f.Conn, p.Conn) << p.Name;
        EXPECT_EQ(f.Quality, p.Quality) << p.Name;
    }
}

// The starting point for the leaf cases: a direct call in progress, with capture on and voice
// heard. A loss of 4 makes the bar 96. Tests copy it and change one or two fields, so a new
// default here moves many expectations.
TCallSnapshot LeafCall() {
    TCallSnapshot c;
    c.CallState = csVoiceOffered;
    c.Leaf = true;
    c.Capture = true;
    c.VoiceDetected = true;
    c.LeafQuality = 5;
    c.LeafLoss = 4;
    c.CallSeconds = 12;
    return c;
}

// The two members are on different paths on purpose: the first direct with a loss of 10, the
// second still connecting. Which one is selected can therefore be read off the result.
TCallSnapshot BridgeCall() {
    TCallSnapshot c;
    c.CallState = csVoiceHost;
    c.Bridge = c.BridgeRunning = true;
    c.Capture = true;
    c.VoiceDetected = true;
    c.CallSeconds = 65;
    c.Members = {{QStringLiteral("Anna (active)"), "anna", 1, TParticipantInfo{1, 10, 3}},
                 {QStringLiteral("Cara (connecting: server)"), "cara", 2, TParticipantInfo{0, 0, 0}}};
    return c;
}

// Each row is a single tick on a snapshot, with the selected line and the voice activation
// setting. For a bridge the path comes from the selected member, for a leaf from the call itself.
TEST(CallWindowFace, RefreshOfALeafAndABridge) {
    struct TCase {
        const char* Name;
        TCallSnapshot Call;
        int Selected;
        bool VoiceActivation;
        TConnText Conn;
        bool Needful;
        TQualityFace Quality;
        // Empty when the tick has nothing to say about the indicator, as for a stopping leaf or a
        // finished bridge; that is different from false.
        std::optional<bool> Talk;
        bool HidePanel, EndForm, SelectFirst;
    };
    TCallSnapshot relay = LeafCall();
    relay.LeafOverRelay = true;
    // Copied after the relay flag was set, so it differs from the relay case by the NAT type
    // alone, and that difference turns Needful on.
    TCallSnapshot relayNeedful = relay;
    relayNeedful.NatType = 5;
    // Used twice: silence switches the talk indicator off only while voice activation is on.
    TCallSnapshot silent = LeafCall();
    silent.VoiceDetected = false;
    // Mute overrides the rest: no talking is shown although voice is detected.
    TCallSnapshot muted = LeafCall();
    muted.Muted = true;
    TCallSnapshot ringing = LeafCall();  // over the relay, not yet accepted: no capture
    ringing.Capture = false;
    ringing.LeafOverRelay = true;
    // The one case that asks for the window to end. A finished bridge does not ask for it.
    TCallSnapshot stopping = LeafCall();
    stopping.LeafStopping = true;
    // At 0 seconds the call has not begun, so no talking is shown although the microphone picks up
    // voice.
    TCallSnapshot bridgeAtZero = BridgeCall();
    bridgeAtZero.CallSeconds = 0;
    TCallSnapshot finished = BridgeCall();
    finished.BridgeRunning = false;
    // With nothing selected in a bridge, the first member's path is shown in the same tick and
    // SelectFirstLine asks the window to catch up. While a relay leaf still rings, the connection
    // text is kept but the quality already says "server".
    const TCase cases[] = {
        {"direct leaf", LeafCall(), -1, true, TConnText::Direct, false, {TQualityView::Bar, 5, 96}, true, true, false, false},
        {"leaf over the relay", relay, -1, true, TConnText::OverServer, false, {TQualityView::Server, 0, 100}, true, true, false, false},
        {"relay as the only way", relayNeedful, -1, true, TConnText::OverServer, true, {TQualityView::Server, 0, 100}, true, true, false, false},
        {"no voice with voice activation", silent, -1, true, TConnText::Direct, false, {TQualityView::Bar, 5, 96}, false, true, false, false},
        {"no voice without voice activation", silent, -1, false, TConnText::Direct, false, {TQualityView::Bar, 5, 96}, true, true, false, false},
        {"muted leaf", muted, -1, false, TConnText::Direct, false, {TQualityView::Bar, 5, 96}, false, true, false, false},
        {"relay leaf still ringing", ringing, -1, true, TConnText::Keep, false, {TQualityView::Server, 0, 100}, false, false, false, false},
        {"stopping leaf", stopping, -1, true, TConnText::Keep, false, {}, std::nullopt, false, true, false},
        {"bridge, nothing selected", BridgeCall(), -1, true, TConnText::Direct, false, {TQualityView::Bar, 3, 90}, true, false, false, true},
        {"bridge, second line", BridgeCall(), 1, true, TConnText::Connecting, false, {TQualityView::Hidden, 0, 100}, true, false, false, false},
        {"bridge before the call began", bridgeAtZero, 0, false, TConnText::Direct, false, {TQualityView::Bar, 3, 90}, false, false, false, false},
        {"finished bridge", finished, 0, true, TConnText::Keep, false, {}, std::nullopt, false, false, false},
    };
    for (const TCase& c : cases) {
        // The object remembers things from one tick to the next, such as the recording sign, so
        // every row gets its own.
        TCallWindowRefresh r;
        int keys = 0;
        const TCallWindowFace f = r.Tick(c.Call, keys, c.Selected, c.VoiceActivation);
        EXPECT_EQ(f.Conn, c.Conn) << c.Name;
        EXPECT_EQ(f.Needful, c.Needful) << c.Name;
        EXPECT_EQ(f.Quality, c.Quality) << c.Name;
        EXPECT_EQ(f.Talk, c.Talk) << c.Name;
        EXPECT_EQ(f.HidePanel, c.HidePanel) << c.Name;
        EXPECT_EQ(f.EndForm, c.EndForm) << c.Name;
        EXPECT_EQ(f.SelectFirstLine, c.SelectFirst) << c.Name;
        // The record button depends on capture alone, whatever the path or the state of the
        // bridge.
        EXPECT_EQ(f.RecordEnabled, c.Call.Capture) << c.Name;
    }
}

// The sign stands while either side records, and the change is reported only when it appears or
// goes. Passing from own to both to the peer alone is no change, so the user is not alerted again;
// SignOwn still follows the own recording. After the sign was hidden, it can be reported as shown
// once more.
TEST(CallWindowFace, RecordingSignChangesOnce) {
    struct TStep {
        bool Own, Peer;
        bool Sign, SignOwn;
        TRecordSignChange Change;
    };
    const TStep steps[] = {
        {false, false, false, false, TRecordSignChange::None},
        {true, false, true, true, TRecordSignChange::Shown},
        {true, false, true, true, TRecordSignChange::None},
        {true, true, true, true, TRecordSignChange::None},
        {false, true, true, false, TRecordSignChange::None},
        {false, false, false, false, TRecordSignChange::Hidden},
        {false, false, false, false, TRecordSignChange::None},
        {false, true, true, false, TRecordSignChange::Shown},
    };
    // One object for all the steps: the change is worked out against the tick before.
    TCallWindowRefresh r;
    TCallSnapshot c = LeafCall();
    int keys = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        c.RecordingOwn = steps[i].Own;
        c.RecordingPeer = steps[i].Peer;
        const TCallWindowFace f = r.Tick(c, keys, -1, true);
        EXPECT_EQ(f.RecordSign, steps[i].Sign) << i;
        EXPECT_EQ(f.RecordSignOwn, steps[i].SignOwn) << i;
        EXPECT_EQ(f.SignChange, steps[i].Change) << i;
    }
}

TEST(CallWindowFace, HotKeyPressesAreTakenOnePerTick) {
    TCallWindowRefresh r;
    TCallSnapshot c = LeafCall();
    // Three presses that piled up before the first tick. Tick takes the counter by reference and
    // removes one at a time, so five ticks give 1, 1, 1, 0, 0.
    int keys = 3;
    int toggles = 0;
    const int expected[] = {1, 1, 1, 0, 0};
    for (int want : expected) {
        const TCallWindowFace f = r.Tick(c, keys, -1, false);
        EXPECT_EQ(f.MuteToggles, want);
        toggles += f.MuteToggles;
        // The toggle of this very tick already counts for the talk indicator.
        EXPECT_EQ(f.Talk, !(c.Muted != (f.MuteToggles == 1)));
        // Plays the window's part: the next snapshot has to carry the mute state the toggle led
        // to.
        if (f.MuteToggles)
            c.Muted = !c.Muted;
    }
    EXPECT_EQ(toggles, 3);
    // The counter stops at 0 and does not go below it in the two idle ticks.
    EXPECT_EQ(keys, 0);
}

// ---- the window over a fake call ----

class CallWindow : public ::testing::Test {
protected:
    // Connects the window to a made-up call. The window asks for a snapshot and gets a copy of
    // Call, and what it wants done is written down in the lists and counters below. Tests change
    // Call and then run the timer handler themselves.
    void SetUp() override {
        EnsureTestApp();
        ApplyCzechTexts();
        // Several tests read the alert text, so event alerts have to be on.
        ofEventAlerts = true;
        W = std::make_unique<TForm15>();
        W->Snapshot = [this] { return Call; };
        W->OnMute = [this](bool on) { Mutes.push_back(on); };
        W->OnSound = [this](TCallWindowSound s) { Sounds.push_back(s); };
        // The window leaves ending the call to this callback, so the fake has to end the form as
        // well; HangUps alone would leave it open.
        W->OnHangUp = [this] {
            ++HangUps;
            W->EndForm();
        };
        W->OnHangUpMember = [this](int row) { MemberHangUps.push_back(row); };
        // The return value tells the window whether the recording started; RecordOk lets a test
        // make it fail.
        W->OnStartRecording = [this](const QString& f) {
            Records.push_back(f);
            return RecordOk;
        };
        W->OnStopRecording = [this] { ++RecordStops; };
        // The window counts down the fixture's own variable, so the test sees each press being
        // used up.
        W->HotkeyCount = &Hotkeys;
    }
    void TearDown() override {
        // The callbacks use members declared after W, which C++ would destroy before it. Resetting
        // here makes sure the window goes while they still exist.
        W.reset();
        ApplyCzechTexts();
    }

    std::unique_ptr<TForm15> W;
    TCallSnapshot Call;
    int Hotkeys = 0;
    std::vector<bool> Mutes;
    std::vector<TCallWindowSound> Sounds;
    int HangUps = 0;
    std::vector<int> MemberHangUps;
    std::vector<QString> Records;
    bool RecordOk = true;
    int RecordStops = 0;
};

TEST_F(CallWindow, ShowingSetsTheWindowUpForACall) {
    Call.CallState = csVoiceOffered;
    Hotkeys = 4;  // presses from before the call do not count
    // The second argument says that the call was received: the panel with its accept button
    // appears. A placed call has neither.
    W->ShowCall(QStringLiteral("anna"), true);
    EXPECT_TRUE(W->isVisible());
    EXPECT_TRUE(W->CallShown);
    EXPECT_TRUE(W->TrayIconPresent());
    EXPECT_EQ(Hotkeys, 0);
    EXPECT_TRUE(W->sPanel2->isVisible());
    EXPECT_TRUE(W->sBitBtn2->isEnabled());
    EXPECT_FALSE(W->sBitBtn3->isEnabled());
    EXPECT_FALSE(W->sBitBtn6->isEnabled());  // no capture yet
    // Nothing is known about the path before the first refresh, so the quality views are hidden
    // and the connection text is a dash.
    EXPECT_FALSE(W->barqua->isVisible());
    EXPECT_FALSE(W->laboverserver->isVisible());
    EXPECT_FALSE(W->Image2->isVisible());
    EXPECT_EQ(W->labconn->text(), QStringLiteral("-"));
    EXPECT_EQ(W->sBitBtn4->toolTip(), QString::fromUtf8("Ztlumit mikrofon (WIN+Z/WIN+Y)"));
    EXPECT_EQ(W->sBitBtn6->toolTip(), QString::fromUtf8("Nahrávat tento hovor"));
    EXPECT_EQ(W->TrayIcon->toolTip(), QStringLiteral("Vantok Telefon"));
    EXPECT_EQ(Mutes, std::vector<bool>{false});  // every call starts with the microphone on
    EXPECT_TRUE(GlobalHinter.LastAlert.contains(sAlertIncomingCall));
    EXPECT_FALSE(W->PopupOn);

    // A placed call: no accept, the participant popup.
    W->EndForm();
    // Starts from a blank snapshot, so nothing of the received call carries over.
    Call = TCallSnapshot{};
    Call.CallState = csVoiceHost;
    Call.Bridge = true;
    W->ShowCall(QStringLiteral("bert"), false);
    EXPECT_FALSE(W->sBitBtn2->isEnabled());
    EXPECT_FALSE(W->sPanel2->isVisible());
    EXPECT_TRUE(W->PopupOn);
    // The tips change on the window that is already open, without showing it again.
    ApplyEnglishTexts();
    EXPECT_EQ(W->TrayIcon->toolTip(), QStringLiteral("Vantok Phone"));
    EXPECT_EQ(W->sBitBtn4->toolTip(), QStringLiteral("Mute microphone (WIN+Z/WIN+Y)"));
}

TEST_F(CallWindow, RefreshShowsTheLeafsPath) {
    struct TCase {
        int Lang;
        bool Relay;
        uint8_t Nat;
        const char* Conn;
        bool Bar;
        const char* OverServer;
    };
    // NAT type 5 matters only together with the relay: the second row has it on a direct path and
    // still reads plain "Direct". Over the relay the bar gives way to a text.
    const TCase cases[] = {
        {0, false, 0, "Přímé", true, ""},
        {1, false, 5, "Direct", true, ""},
        {0, true, 0, "Přes server", false, "Definována serverem"},
        {0, true, 5, "Přes server (NUTNÉ)", false, "Definována serverem"},
        {1, true, 5, "Over server (NEEDFUL)", false, "Defined by server"},
    };
    for (const TCase& c : cases) {
        c.Lang == 0 ? ApplyCzechTexts() : ApplyEnglishTexts();
        Call = LeafCall();
        Call.LeafOverRelay = c.Relay;
        Call.NatType = c.Nat;
        // A loss of 20 sets the bar to 80, and level 3 is the olive one, which the style sheet
        // check looks for.
        Call.LeafLoss = 20;
        Call.LeafQuality = 3;
        W->ShowCall(QStringLiteral("anna"), true);
        // The handler is called directly instead of waiting for the timer, so one call is exactly
        // one refresh.
        W->timvoiprefTimer();
        EXPECT_EQ(W->labconn->text(), QString::fromUtf8(c.Conn)) << c.Conn;
        EXPECT_EQ(W->barqua->isVisible(), c.Bar) << c.Conn;
        EXPECT_EQ(W->laboverserver->isVisible(), !c.Bar) << c.Conn;
        if (c.Bar) {
            EXPECT_EQ(W->barqua->value(), 80) << c.Conn;
            EXPECT_TRUE(W->barqua->styleSheet().contains("rgb(128,128,0)")) << c.Conn;
        } else {
            EXPECT_EQ(W->laboverserver->text(), QString::fromUtf8(c.OverServer)) << c.Conn;
        }
        EXPECT_EQ(W->lablen->text(), QStringLiteral("0:00:12")) << c.Conn;
        // ShowCall had opened this panel for the received call; the first refresh with capture
        // running closes it.
        EXPECT_FALSE(W->sPanel2->isVisible()) << c.Conn;
        EXPECT_TRUE(W->sBitBtn3->isEnabled()) << c.Conn;
        EXPECT_TRUE(W->sBitBtn6->isEnabled()) << c.Conn;
        EXPECT_TRUE(W->TalkOn) << c.Conn;
        // Ends the call, so the next row sets the window up from the beginning in its own
        // language.
        W->EndForm();
    }
}

TEST_F(CallWindow, ThreeHotKeyPressesToggleMuteThreeTimesOverThreeTicks) {
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    // Showing the call already reported "not muted" once; only what the hot key does is to be
    // counted.
    Mutes.clear();
    Sounds.clear();
    // Set after ShowCall, which puts the counter back to 0.
    Hotkeys = 3;
    W->timvoiprefTimer();
    EXPECT_EQ(Mutes, std::vector<bool>{true});
    EXPECT_EQ(Hotkeys, 2);
    EXPECT_EQ(W->sBitBtn4->toolTip(), QString::fromUtf8("Povolit mikrofon (WIN+Z/WIN+Y)"));
    // Four ticks in all for three presses: the last one finds the counter empty and does nothing.
    W->timvoiprefTimer();
    W->timvoiprefTimer();
    W->timvoiprefTimer();
    EXPECT_EQ(Mutes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Sounds, (std::vector<TCallWindowSound>{TCallWindowSound::MicOff, TCallWindowSound::MicOn,
                                                     TCallWindowSound::MicOff}));
    EXPECT_TRUE(W->Muted());
    EXPECT_EQ(Hotkeys, 0);
}

TEST_F(CallWindow, RecordButtonAndSign) {
    QTemporaryDir dir;
    RecordDir = dir.path();
    // With the optional parts off the file name is always the plain "VantokCall.vcx", which the
    // checks rely on.
    rsOwnName = rsPeerName = rsDateTime = false;
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    W->timvoiprefTimer();

    // A file that cannot be written: the error names it, the button stays "record".
    RecordOk = false;
    W->sBitBtn6->click();
    EXPECT_EQ(DlgWin.LastText(), sRecordFileFailed + "\r" + QDir::toNativeSeparators(dir.path() + "/VantokCall.vcx"));
    EXPECT_FALSE(W->Recording);

    // A record folder that does not exist yet (a fresh profile's) is made first.
    RecordDir = dir.path() + "/Documents";
    RecordOk = true;
    W->sBitBtn6->click();
    // The refused attempt is in the list too, so the successful one is the second.
    ASSERT_EQ(Records.size(), 2u);
    EXPECT_EQ(Records.back(), dir.path() + "/Documents/VantokCall.vcx");
    EXPECT_TRUE(QFileInfo(dir.path() + "/Documents").isDir());
    EXPECT_TRUE(W->Recording);
    // The fake call does not notice the recording by itself, so the test reports it in the
    // snapshot.
    Call.RecordingOwn = true;
    Sounds.clear();
    // The sign, its sound and the alert come with this tick and not with the click.
    W->timvoiprefTimer();
    EXPECT_TRUE(W->Image2->isVisible());
    EXPECT_EQ(W->Image2->toolTip(), QString::fromUtf8("Nahráváte tento hovor"));
    EXPECT_EQ(Sounds, std::vector<TCallWindowSound>{TCallWindowSound::RecordStart});
    EXPECT_TRUE(GlobalHinter.LastAlert.contains(QString::fromUtf8("Tento hovor je nyní nahráván!")));

    W->sBitBtn6->click();
    EXPECT_EQ(RecordStops, 1);
    EXPECT_FALSE(W->Recording);
    Call.RecordingOwn = false;
    Call.RecordingPeer = true;  // the other side records now
    // The recording passes from our side to the other without a gap, so the sign stays and only
    // its tip changes.
    W->timvoiprefTimer();
    EXPECT_TRUE(W->Image2->isVisible());
    EXPECT_EQ(W->Image2->toolTip(), QString::fromUtf8("Tento hovor je nahráván vzdáleným účastníkem"));
    Call.RecordingPeer = false;
    W->timvoiprefTimer();
    EXPECT_FALSE(W->Image2->isVisible());
    // One start and one stop for the whole sequence: the change of side made no sound.
    EXPECT_EQ(Sounds, (std::vector<TCallWindowSound>{TCallWindowSound::RecordStart, TCallWindowSound::RecordStop}));
    EXPECT_TRUE(GlobalHinter.LastAlert.contains(QString::fromUtf8("Nahrávání hovoru ukončeno")));
    // These settings are global, so they are switched on again for other tests.
    rsOwnName = rsPeerName = rsDateTime = true;
}

// Checks how the name is put together from the enabled parts and how a taken name is avoided: with
// VantokCall.vcx and VantokCall_1.vcx present, the next is VantokCall_2.vcx.
TEST_F(CallWindow, RecordFileNames) {
    QTemporaryDir dir;
    OwnLogin = QStringLiteral("bert");
    struct TCase {
        const char* Name;
        bool Own, Peer, Date;
        const char* Line;
        std::vector<const char*> Existing;
        const char* File;
    };
    const TCase cases[] = {
        {"no parts", false, false, false, "Anna (anna)", {}, "VantokCall.vcx"},
        {"the next record", false, false, false, "Anna (anna)", {"VantokCall.vcx"}, "VantokCall_1.vcx"},
        {"two taken", false, false, false, "x", {"VantokCall.vcx", "VantokCall_1.vcx"}, "VantokCall_2.vcx"},
        {"own and peer, cut before the login", true, true, false, "Anna (anna)", {}, "VantokCall_bert_Anna.vcx"},
        {"a line without parenthesis, whole", false, true, false, "Anna Nova", {}, "VantokCall_AnnaNova.vcx"},
        {"a host's line with its state", false, true, false, "Cara (aktivní)", {}, "VantokCall_Cara.vcx"},
    };
    for (const TCase& c : cases) {
        QDir d(dir.path());
        // Each row starts with an empty folder; files left by an earlier row would add a number to
        // the expected name.
        d.removeRecursively();
        QDir().mkpath(dir.path());
        for (const char* f : c.Existing) {
            QFile file(dir.path() + "/" + f);
            // Opening for writing is enough to create the file; its contents play no part in the
            // search for a free name.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        RecordDir = dir.path() + "/";  // a trailing separator is dropped
        rsOwnName = c.Own;
        rsPeerName = c.Peer;
        rsDateTime = c.Date;
        // The peer's part comes from the member line: it is cut at the bracket and loses its
        // spaces. "Anna (anna)" becomes Anna, and "Anna Nova" becomes AnnaNova.
        W->SetMembers({c.Line});
        EXPECT_EQ(W->CallRecordFileName().toStdString(), (dir.path() + "/" + QString::fromUtf8(c.File)).toStdString())
            << c.Name;
    }
    rsDateTime = true;
    rsOwnName = rsPeerName = false;
    const QString dated = QFileInfo(W->CallRecordFileName()).fileName();
    // The time cannot be known in advance, so only the shape is checked: the date, a space and six
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^VantokCall_\\d{4}-\\d\\d-\\d\\d \\d{6}\\.vcx$")).match(dated).hasMatch())
        << dated.toStdString();
    rsOwnName = rsPeerName = rsDateTime = true;
}

TEST_F(CallWindow, HostedCallShowsTheSelectedMemberAndHangsUpOne) {
    ApplyEnglishTexts();
    Call = BridgeCall();
    W->ShowCall(QStringLiteral("Anna"), false);
    // The lines stand in the order of the snapshot's members, since the selected row picks the
    // member whose path is shown.
    W->SetMembers({"Anna (active)", "Cara (connecting: server)"});
    W->timvoiprefTimer();
    EXPECT_EQ(W->sListBox1->currentRow(), 0);  // the first line when none is selected
    EXPECT_EQ(W->labconn->text(), QStringLiteral("Direct"));
    EXPECT_TRUE(W->barqua->isVisible());
    // Anna's loss of 10 gives 90, and her 65 seconds of call read 0:01:05 in the next check.
    EXPECT_EQ(W->barqua->value(), 90);
    EXPECT_EQ(W->lablen->text(), QStringLiteral("0:01:05"));
    EXPECT_TRUE(W->TalkOn);
    // A click on the second line shows its path at once.
    W->sListBox1->setCurrentRow(1);
    EXPECT_EQ(W->labconn->text(), QStringLiteral("Connecting"));
    EXPECT_FALSE(W->barqua->isVisible());
    EXPECT_FALSE(W->laboverserver->isVisible());
    // A click below the rows selects the last one; a click on a row shows its path again.
    W->sListBox1->setCurrentRow(0);
    // Makes the list taller than its two rows, so there is empty space under them to click on.
    W->resize(360, 400);
    const QPoint below(10, W->sListBox1->viewport()->height() - 3);
    // The event goes to the viewport, because that is the widget that receives mouse events in an
    // item view.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(below), W->sListBox1->viewport()->mapToGlobal(QPointF(below)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W->sListBox1->viewport(), &press);
    EXPECT_EQ(W->sListBox1->currentRow(), 1);
    EXPECT_EQ(W->labconn->text(), QStringLiteral("Connecting"));
    // Emptied on purpose: the row clicked next is already the current one, so no change of
    // selection can fill the text again. Only the click itself can.
    W->labconn->clear();
    const QPoint onRow = W->sListBox1->visualItemRect(W->sListBox1->item(1)).center();
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(onRow), W->sListBox1->viewport()->mapToGlobal(QPointF(onRow)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W->sListBox1->viewport(), &again);
    EXPECT_EQ(W->labconn->text(), QStringLiteral("Connecting"));
    // The list keeps the selected line across a new member list.
    W->SetMembers({"Anna (active)", "Cara (active)"});
    EXPECT_EQ(W->sListBox1->currentRow(), 1);

    // In a hosted call the popup's item hangs up just the selected member, row 1; the call as a
    // whole is not ended.
    W->Zavsit1Click();
    EXPECT_EQ(MemberHangUps, std::vector<int>{1});
    EXPECT_EQ(HangUps, 0);

    // A received call: the popup's item hangs the call up.
    W->EndForm();
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    // The same item in a received call has no member to pick and goes through OnHangUp, which ends
    // the window here.
    W->Zavsit1Click();
    EXPECT_EQ(HangUps, 1);
    EXPECT_FALSE(W->isVisible());
}

TEST_F(CallWindow, ClosingHidesAndTheTrayBringsItBack) {
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    W->timvoiprefTimer();
    W->close();
    EXPECT_FALSE(W->isVisible());
    EXPECT_TRUE(W->HiddenByUser);
    EXPECT_TRUE(W->TrayIconPresent());
    EXPECT_EQ(HangUps, 0);  // the call goes on
    // The timer must keep running while the window is hidden, so the refreshes go on.
    EXPECT_TRUE(W->timvoipref->isActive());

    // Left click: shown again as it was (not set up anew).
    Mutes.clear();
    // Muted while the window is hidden. Setting the call up anew would report "not muted" again,
    // so a single true in Mutes proves that the window was only shown.
    W->sBitBtn4->click();
    W->TrayMessage(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(W->isVisible());
    // The flag serves just the moment of showing and is down again afterwards.
    EXPECT_FALSE(W->ReshownFromTray);
    EXPECT_EQ(Mutes, std::vector<bool>{true});
    EXPECT_TRUE(W->Muted());
    EXPECT_EQ(W->labconn->text(), sConnTypeDirect);

    // Right click hides a visible window; a right click on a hidden one does nothing.
    W->TrayMessage(QSystemTrayIcon::Context);
    EXPECT_FALSE(W->isVisible());
    EXPECT_TRUE(W->HiddenByUser);
    W->TrayMessage(QSystemTrayIcon::Context);
    EXPECT_FALSE(W->isVisible());

    // Unlike closing, this ends everything: the tray icon, the shown state and the timer.
    W->EndForm();
    EXPECT_FALSE(W->TrayIconPresent());
    EXPECT_FALSE(W->CallShown);
    EXPECT_FALSE(W->timvoipref->isActive());
}

TEST_F(CallWindow, HelpAndTheEncryptionSign) {
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    W->sBitBtn5->click();
    ASSERT_NE(Form14, nullptr);
    EXPECT_TRUE(Form14->isVisible());
    // The help window opens at the topic on calls, not at its start page.
    EXPECT_EQ(Form14->CurrentTopic, 2);
    Form14->hide();
    EXPECT_EQ(W->sBitBtn5->toolTip(), QString::fromUtf8("Zobrazit nápovědu na téma: Hovor"));

    // The sign reacts to the release of the left button, which is sent to the image directly.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(W->Image1, &release);
    EXPECT_EQ(DlgWin.LastText(), QString::fromUtf8("Hovor je šifrován TwoFish256"));
}

TEST_F(CallWindow, AStoppingLeafEndsTheWindow) {
    Call = LeafCall();
    W->ShowCall(QStringLiteral("anna"), true);
    // The window learns that the call is over from the snapshot, so nothing happens until the next
    // tick; that one takes the window, the tray icon and the timer away together.
    Call.LeafStopping = true;
    W->timvoiprefTimer();
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(W->TrayIconPresent());
    EXPECT_FALSE(W->timvoipref->isActive());
}

}  // namespace
