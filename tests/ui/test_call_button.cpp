// The main window's call button and the contact menu's call item on the real main window:
// several selected rows or one group header (after the question, answered here) become the
// participants of one bridge, in order; the refusals come in the button's order; a running
// bridge takes more members; the sound test of the options window gives the devices up.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "media/mic_lines.h"
#include "media/phone_client.h"
#include "media/wave_io.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_socket.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/call_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

namespace {

// Offline people are given id 0, and group -1 puts a person outside the groups. The alias is what
// the call's member list shows when there is one: anna appears as "Annie".
Tklient Person(const char* login, int id, uint8_t status, int group, bool voice = true,
               const char* alias = "") {
    Tklient c;
    c.Login = login;
    c.Id = id;
    c.Status = status;
    c.GroupIndex = group;
    c.CanVoice = voice;
    c.Alias = QString::fromUtf8(alias);
    return c;
}

class CallButton : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets cannot be made before the application object exists, so this comes first.
        EnsureTestApp();
        CreateMessageWindows();
        ApplyEnglishTexts();
        // Some cases select offline contacts, which need rows of their own, so hiding them is
        // switched off and the user's setting is put back afterwards.
        SavedHideOffline = ofHideOffline;
        ofHideOffline = false;
        OwnSessionId = 4;
        OwnLogin = QStringLiteral("alice");
        ServerIP = QStringLiteral("127.0.0.1");
        // These three globals can refuse a call: no microphone, an unfinished NAT test, a proxy.
        // They start out permitting one, and the cases below break them one at a time.
        VoiceAvailable = true;
        NatProbeDone = true;
        ProxyInUse.clear();
        // Fake devices in place of the sound card, built on the clock the phone client hands over.
        SetCallAudioDevices(
            [](IMediaClock& clock) -> std::unique_ptr<IWaveIn> {
                return std::make_unique<TTestWaveIn>(clock);
            },
            [](IMediaClock& clock) -> std::unique_ptr<IWaveOut> {
                return std::make_unique<TTestWaveOut>(clock);
            });
        Form = new TForm1();
        // The socket is only marked as connected; the session state below completes the picture of
        // a signed-in client.
        Form->tcpclient = std::make_shared<TSessionSocket>(QStringLiteral("127.0.0.1"), 1);
        Form->tcpclient->MarkConnected();
        SessionState = 2;
        // Needs the form to exist, because it ends by rebuilding the form's list box.
        InstallWorld();
        Form->SetContactButtons(true);
    }
    // Puts back the same contacts and groups whenever it is called, so a test can undo its
    // changes. Group 0 holds anna, bob and cyril, of whom cyril is offline; group 1 holds only
    // dora, who has no voice. zed's id 4 equals OwnSessionId, and for that row no bridge comes up.
    void InstallWorld() {
        GroupList = {TGroupItem{"friends", true, QString(), 0},
                     TGroupItem{"quiet", true, QString(), 1}};
        InstallContactList(
            {Tklient{}, Person("eva", 8, psPresent, -1), Person("fred", 9, psPresent, -1),
             Person("gus", 0, psOffline, -1), Person("anna", 5, psPresent, 0, true, "Annie"),
             Person("bob", 6, psPresent, 0, false), Person("cyril", 0, psOffline, 0),
             Person("dora", 7, psPresent, 1, false), Person("zed", 4, psPresent, -1)},
            GroupList);
        Form->ListBox1->RebuildContactList();
    }
    void TearDown() override {
        // The call is ended while the socket and the form still exist. The phone may be missing,
        // hence the null check.
        if (TPhoneClient* p = CallPhone(); p && p->InCall())
            p->HangUp();
        Form->tcpclient.reset();
        delete Form;
        SessionState = 0;
        ClearContactList(true);
        GroupList.clear();
        ListRows.clear();
        ofHideOffline = SavedHideOffline;
        // The factories are removed only after the call was hung up and the form deleted.
        SetCallAudioDevices(nullptr, nullptr);
        OwnSessionId = 0;
        OwnLogin.clear();
        ApplyCzechTexts();
    }

    // "#N" is the header of group N, anything else a contact's login.
    int Row(const std::string& what) const {
        // "#0" looks for the header with index 0, while "eva" looks for the contact row whose
        // entry has that login. Rows move when the list is rebuilt, so a result holds only until
        // the next rebuild.
        for (size_t r = 0; r < ListRows.size(); ++r) {
            const TListRow& row = ListRows[r];
            if (what[0] == '#'
                    ? row.Kind == rkGroup && row.Index == std::stoi(what.substr(1))
                    : row.Kind == rkContact && ContactList[size_t(row.Index)].Login == what)
                return int(r);
        }
        return -1;
    }
    // Selects the rows; the last one has the focus.
    void Select(const std::vector<std::string>& rows) {
        Form->ListBox1->ClearSelection();
        for (const std::string& r : rows) {
            // A failed assertion leaves this helper but not the calling test; the name in the
            // message tells which row was missing.
            ASSERT_GE(Row(r), 0) << r;
            Form->ListBox1->SetSelected(Row(r), true);
            Form->ListBox1->SetItemIndex(Row(r));
        }
    }
    // Presses the button (or the menu item) and answers the group question; how often it
    // was asked.
    int Press(bool yes, bool menu = false, const std::function<void()>& whileAsked = {}) {
        // click() and trigger() do not return while the question is open, so the answer has to
        // come from inside the dialog's own event loop. The timer looks every 5 ms for the modal
        // dialog, counts it and presses Yes or No.
        int asked = 0;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TDlgYesNo*>(QApplication::activeModalWidget())) {
                // Counted before whileAsked runs. That hook works while the dialog is still open,
                // so its changes fall between the question and the call.
                ++asked;
                EXPECT_TRUE(d->Lines[0]->text().startsWith(sCallGroupQuery.left(10)));
                if (whileAsked)
                    whileAsked();
                (yes ? d->sBitBtn1 : d->sBitBtn2)->click();
            }
        });
        answer.start();
        if (menu) {
            // What a right click on the focused row sets before the menu opens.
            const int focused = Form->ListBox1->ItemIndex();
            // No focused row gives -1, which counts as "not a group" and must not be used as an
            // index.
            const bool group = focused >= 0 && ListRows[size_t(focused)].Kind == rkGroup;
            Form->MenuOnContact = !group;
            Form->MenuOnGroup = group;
            // The popup handler decides whether the item is enabled, so it runs before the item is
            // triggered, as it would for a user.
            EXPECT_TRUE(Form->PopupMenu2Popup());
            EXPECT_TRUE(Form->Volat1->isEnabled());
            Form->Volat1->trigger();
        } else
            Form->sbutton3->click();
        answer.stop();
        return asked;
    }
    // Needs a phone client to exist, so call it after a press.
    std::vector<std::string> Members() { return CallPhone()->Members(); }

    TForm1* Form = nullptr;
    bool SavedHideOffline = false;
};

// Each row selects, presses and then compares the number of questions, the message and the
// members. "fred", "eva" comes out as eva, fred because the order of the rows counts, not that of
// the selection. Group 0 gives Annie and bob: cyril is offline, and bob is taken although he has
// no voice, while group 1 with only dora is refused.
TEST_F(CallButton, SelectionsGroupsAndRefusals) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Rows;
        bool Yes = true;
        bool Menu = false;
        std::function<void()> Before;
        bool Asked;
        std::optional<QString> Message;    // the information shown, if any
        std::vector<std::string> Members;  // none: no call
    };
    // Each of these breaks one condition for a call. With the microphone or the proxy in the way
    // the refusal comes before the group question, so those rows expect no question.
    const auto noMic = [] { VoiceAvailable = false; };
    const auto proxy = [] { ProxyInUse = QStringLiteral("proxy"); };
    const auto natPending = [] { NatProbeDone = false; };
    // clang-format off
    const TCase cases[] = {
        {"nothing selected", {}, true, false, {}, false, std::nullopt, {}},
        {"several rows in row order", {"fred", "eva"}, true, false, {}, false, std::nullopt,
         {"eva", "fred"}},
        {"rows from the menu item, one without voice", {"bob", "eva"}, true, true, {}, false,
         std::nullopt, {"eva", "bob"}},
        {"a group, Yes: its online members in list order", {"#0"}, true, false, {}, true,
         std::nullopt, {"Annie", "bob"}},
        {"a group from the menu item", {"#0"}, true, true, {}, true, std::nullopt,
         {"Annie", "bob"}},
        {"a group, No", {"#0"}, false, false, {}, true, std::nullopt, {}},
        {"a group whose online member has no voice", {"#1"}, true, false, {}, true, sPeerNoVoip,
         {}},
        {"offline rows", {"gus", "cyril"}, true, false, {}, false, sCallOnlineNativeOnly, {}},
        {"no microphone before the question", {"#0"}, true, false, noMic, false,
         QStringLiteral("Recording device for microphone not found.\rCall service cannot be used."),
         {}},
        {"proxy", {"#0"}, true, false, proxy, false,
         QStringLiteral("Connection is established through proxy and in this case its delay is "
                        "fluctuating,\r\nso you can not make a new call. It should be possible to "
                        "answer incoming call.\r\nSuch kind of call will be probably of low "
                        "quality."),
         {}},
        {"NAT test pending", {"eva"}, true, false, natPending, false, sNatTestPending, {}},
        {"nobody the bridge can add", {"zed"}, true, false, {}, false, std::nullopt, {}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A row's Before leaves its condition broken, so the three are repaired ahead of the next
        // row.
        VoiceAvailable = true;
        NatProbeDone = true;
        ProxyInUse.clear();
        if (c.Before)
            c.Before();
        Select(c.Rows);
        // Shown() keeps growing over the whole run, so only the difference counts: one message
        // more when a refusal is expected, otherwise none.
        const int shown = int(DlgWin.Shown().size());
        EXPECT_EQ(Press(c.Yes, c.Menu), c.Asked ? 1 : 0);
        const QStringList after = DlgWin.Shown();
        if (c.Message) {
            ASSERT_EQ(after.size(), shown + 1);
            EXPECT_EQ(after.back(), *c.Message);
        } else {
            EXPECT_EQ(after.size(), shown);
        }
        // The phone client must exist even when no call came of the press.
        TPhoneClient* phone = CallPhone();
        ASSERT_NE(phone, nullptr);
        // Nothing may be left half started: no state, no bridge and no visible window.
        if (c.Members.empty()) {
            EXPECT_EQ(phone->CallState(), 0);
            EXPECT_FALSE(phone->BridgeExists());
            EXPECT_FALSE(CallWindow()->isVisible());
            continue;
        }
        EXPECT_EQ(phone->CallState(), 3);
        EXPECT_EQ(Members(), c.Members);
        EXPECT_TRUE(CallWindow()->isVisible());
        // Ends the bridge through the window's own button. A bridge left running would take the
        // next row's people as further members instead of starting anew.
        CallWindow()->sBitBtn1->click();  // hang up
        EXPECT_EQ(phone->CallState(), 0);
        EXPECT_FALSE(phone->BridgeExists());
        EXPECT_FALSE(CallWindow()->isVisible());
    }
    VoiceAvailable = true;
    NatProbeDone = true;
    ProxyInUse.clear();
}

// The question runs the event loop: a contact list that arrives meanwhile is the one called,
// and the group is the one asked about even when the rebuilt rows moved it.
TEST_F(CallButton, TheListChangesDuringTheQuestion) {
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        std::vector<std::string> Members;
    };
    // Builds the list that "arrives" while the question is open, from the one now installed. The
    // groups come by value, so passing GroupList itself is fine although it is replaced at the
    // end.
    const auto install = [this](std::vector<TGroupItem> groups, bool bobOffline) {
        // A copy including the placeholder at 0, hence the + 1; the installed list is not changed
        // until the copy is complete.
        std::vector<Tklient> list(ContactList.begin(), ContactList.begin() + ContactCount + 1);
        for (Tklient& k : list)
            if (bobOffline && k.Login == "bob")
                k.Status = psOffline, k.Id = 0;
        // The contacts follow their groups' new places.
        for (Tklient& k : list) {
            if (k.GroupIndex < 0)
                continue;
            // The name is looked up in the old GroupList, so this has to happen before the new
            // groups are installed. When the groups swap, anna's index 0 means "friends", which is
            // found again at 1.
            const std::string name = GroupList[size_t(k.GroupIndex)].Name;
            // Stays -1 when no new group has the name. In the last case that takes everyone out of
            // "friends", and the call finds nobody.
            k.GroupIndex = -1;
            for (size_t g = 0; g < groups.size(); ++g)
                if (groups[g].Name == name)
                    k.GroupIndex = int(g);
        }
        InstallContactList(list, groups);
        Form->ListBox1->RebuildContactList();
    };
    const TCase cases[] = {
        {"unchanged", [] {}, {"Annie", "bob"}},
        {"a member went offline", [&] { install(GroupList, true); }, {"Annie"}},
        {"the groups swapped places",
         [&] {
             // "friends" moves from 0 to 1. Going by the old index would call dora's group; the
             // expected members are still Annie and bob.
             install({TGroupItem{"quiet", true, QString(), 0},
                      TGroupItem{"friends", true, QString(), 1}},
                     false);
         },
         {"Annie", "bob"}},
        {"the group is gone",
         [&] {
             install({TGroupItem{"quiet", true, QString(), 0}}, false);
         },
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row before may have removed a group or taken bob offline.
        InstallWorld();
        Select({"#0"});
        // One question, whatever changed underneath it: the new list is not asked about again.
        EXPECT_EQ(Press(true, false, c.Change), 1);
        EXPECT_EQ(Members(), c.Members);
        EXPECT_EQ(CallPhone()->CallState(), c.Members.empty() ? 0 : 3);
        // The next row needs an idle phone, or its members would join this bridge.
        if (CallPhone()->InCall())
            CallPhone()->HangUp();
    }
}

// A running bridge takes the newly selected members once each; the window comes back when the
// user had closed it away.
TEST_F(CallButton, MoreMembersForTheRunningBridge) {
    Select({"eva"});
    Press(true);
    ASSERT_EQ(CallPhone()->CallState(), 3);
    // Hiding the window leaves the call running, so the next press has to add to it and show the
    // window again.
    CallWindow()->hide();
    Select({"#0"});
    EXPECT_EQ(Press(true), 1);
    // New members go behind the existing ones, so eva stays first although her row is not selected
    // now.
    EXPECT_EQ(Members(), (std::vector<std::string>{"eva", "Annie", "bob"}));
    EXPECT_TRUE(CallWindow()->isVisible());
    // eva and bob are already in the bridge, so of these three only fred is added.
    Select({"fred", "eva", "bob"});
    Press(true);
    EXPECT_EQ(Members(), (std::vector<std::string>{"eva", "Annie", "bob", "fred"}));
    EXPECT_EQ(CallPhone()->CallState(), 3);
}

// A call offered to us or a video call of ours refuses, after the targets were found.
TEST_F(CallButton, BusyAndActiveCalls) {
    Select({"eva"});
    // The running call is to fred and the selected row is eva, so the refusal concerns the call in
    // progress and not the person.
    ASSERT_TRUE(CallPhone()->PlaceVideo(9));  // fred
    ASSERT_EQ(CallPhone()->CallState(), 4);
    const int shown = int(DlgWin.Shown().size());
    Press(true);
    ASSERT_EQ(DlgWin.Shown().size(), shown + 1);
    EXPECT_EQ(DlgWin.LastText(), sCallAlreadyActive);
    // gus is offline. His message comes instead of the one about the active call, which shows that
    // the targets are looked up first.
    Select({"gus"});  // nobody callable is told first
    Press(true);
    EXPECT_EQ(DlgWin.LastText(), sCallOnlineNativeOnly);
    // Neither refusal touched the video call.
    EXPECT_EQ(CallPhone()->CallState(), 4);
}

// The call button stays usable for a selection of several rows; the others follow one row.
TEST_F(CallButton, EnabledForGroupsAndSelections) {
    EXPECT_TRUE(Form->sbutton3->isEnabled());
    Select({"eva", "fred"});
    // Selecting from code is no click, so the click handler is called here before the buttons are
    // checked.
    Form->ListBox1Click();
    EXPECT_TRUE(Form->sbutton3->isEnabled());
    EXPECT_FALSE(Form->sButton4->isEnabled());
    // The two flags are what a right click would set: first on a contact, further down on a group
    // header.
    Form->MenuOnContact = true;
    Form->MenuOnGroup = false;
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_TRUE(Form->Volat1->isEnabled());
    Select({"#0"});
    Form->MenuOnContact = false;
    Form->MenuOnGroup = true;
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_TRUE(Form->Volat1->isEnabled());
    // Switching the contact buttons off wins over the selection, and the call button goes with
    // them.
    Form->SetContactButtons(false);
    EXPECT_FALSE(Form->sbutton3->isEnabled());
}

// A running sound test gives up the devices before a new bridge opens them.
TEST_F(CallButton, SoundTestStopsBeforeTheBridge) {
    // Time stands still unless a test advances this clock, so the sound test cannot run to an end
    // by itself.
    TManualClock clock;
    TPhoneDevices& d = PhoneDevices();
    d.Clock = &clock;
    // One card with one microphone line, so that the options page finds something to record from.
    d.Mixer = [] {
        auto m = std::make_unique<TTestAudioMixer>();
        m->Devices = {
            {"Test Card", {{"Capture", MixerDstWaveIn, {{"Microphone", MixerSrcMicrophone}}}}}};
        return std::unique_ptr<IAudioMixer>(std::move(m));
    };
    d.OutputExists = [] { return true; };
    d.WaveOut = [&clock] {
        return std::unique_ptr<IWaveOut>(std::make_unique<TTestWaveOut>(clock));
    };
    d.WaveIn = [&clock] { return std::unique_ptr<IWaveIn>(std::make_unique<TTestWaveIn>(clock)); };
    const bool vad = vfVoiceActivation;
    vfVoiceActivation = true;
    Form5 = new TForm5();
    Form5->show();
    VoiceAvailable = true;
    // Clicking the panel starts the sound test, which holds the recording and playing devices.
    Form5->PhonePage->Panel4Click();
    ASSERT_TRUE(Form5->PhonePage->TestRunning());
    Select({"eva"});
    Press(true);
    // Starting a bridge had to stop the test; the grey panel shows that the page noticed and did
    // not merely lose its devices.
    EXPECT_FALSE(Form5->PhonePage->TestRunning());
    EXPECT_TRUE(Form5->PhonePage->Panel4->styleSheet().contains(QStringLiteral("#c0c0c0")));
    EXPECT_EQ(CallPhone()->CallState(), 3);
    // With the bridge running the test is left alone.
    Form5->PhonePage->Panel4Click();
    // Here the bridge exists already, so adding fred opens no devices and the test may go on.
    ASSERT_TRUE(Form5->PhonePage->TestRunning());
    Select({"fred"});
    Press(true);
    EXPECT_TRUE(Form5->PhonePage->TestRunning());
    // The form goes first, while the clock its fake devices were built on still exists.
    delete Form5;
    Form5 = nullptr;
    vfVoiceActivation = vad;
    // The global holds a pointer to the local clock and functions that captured it; both would
    // dangle once this test returns.
    PhoneDevices() = TPhoneDevices();
}

}  // namespace
