// The contact actions: their frames byte for byte, the questions, the chime's minute, group
// deletion and moves, invisibility and blocking, e-mail and the server's e-mail result.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "chat/chat_pool.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/smiley_picker.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "media/call_leaf.h"
#include "session/dispatcher.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/contact_frames.h"
#include "tests/support/test_app.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/contact_actions.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

namespace {

using contact_test::Bytes;
using contact_test::FrameOf;

// Builds a contact whose status follows from its id: Person("pepa", 9) is present, Person("cyril",
// 0) is offline. The jid matters for Jabber contacts, whose frames carry it in place of the login.
Tklient Person(const char* login, int id, uint8_t kind = ckNative, const char* jid = "") {
    Tklient c;
    c.Login = login;
    c.Id = id;
    c.Status = id > 0 ? psPresent : psOffline;
    c.Kind = kind;
    c.Jid = jid;
    return c;
}

// Pins the wire format of each action: a command byte, the own session id (7 here), for some
// commands a protocol byte, then the name.
TEST(ContactActionFrames, ByteForByte) {
    const Tklient pepa = Person("pepa", 9);
    const Tklient jab = Person("Jan", 0, ckJabber, "jan@jabber.cz");
    // The literal is split because a hex escape takes in every hex digit that follows it; the
    // letters a and b of the login would otherwise become part of the escape.
    const Tklient czech = Person(
        "\x9E"
        "aba",
        3);  // "žaba" in code page 1250
    // Jabber is marked in two ways. Ungroup and re-request keep their command and change the third
    // byte from 0 to 253, while remove has no such byte and switches the command from 0x97 to
    // 0xD5. Ungroup also ends in two 0xFF bytes after the name.
    const struct {
        const char* Name;
        Bytes Got, Want;
    } cases[] = {
        {"ungroup", UngroupFrame(7, pepa), FrameOf({0x93, 7, 0}, "pepa", {0xFF, 0xFF})},
        {"ungroup Jabber", UngroupFrame(7, jab),
         FrameOf({0x93, 7, 253}, "jan@jabber.cz", {0xFF, 0xFF})},
        {"remove", RemoveContactFrame(7, pepa), FrameOf({0x97, 7}, "pepa")},
        {"remove 8-bit login", RemoveContactFrame(7, czech),
         FrameOf({0x97, 7},
                 "\x9E"
                 "aba")},
        {"remove Jabber", RemoveContactFrame(7, jab), FrameOf({0xD5, 7}, "jan@jabber.cz")},
        {"chime", ChimeFrame(7, 9), FrameOf({0x09, 7, 9})},
        {"re-request", AuthReRequestFrame(7, pepa), FrameOf({0xA1, 7, 0}, "pepa")},
        {"re-request Jabber", AuthReRequestFrame(7, jab), FrameOf({0xA1, 7, 253}, "jan@jabber.cz")},
        {"visible", LoginFrame(mcVisibleTo, 7, pepa), FrameOf({0xA4, 7}, "pepa")},
        {"invisible", LoginFrame(mcInvisibleTo, 7, pepa), FrameOf({0xA5, 7}, "pepa")},
        {"block", LoginFrame(mcBlockContact, 7, pepa), FrameOf({0xA6, 7}, "pepa")},
        {"unblock", LoginFrame(mcUnblockContact, 7, pepa), FrameOf({0xA7, 7}, "pepa")},
    };
    // EXPECT lets the loop go on after a mismatch, and the case name tells which frame broke.
    for (const auto& c : cases)
        EXPECT_EQ(c.Got, c.Want) << c.Name;
}

// Checks the texts built from a contact without showing a window: the questions with and without
// an alias, the Jabber form with the jid in brackets, the mail address and the server's e-mail
// answer.
TEST(ContactActionTexts, QuestionsMailtoAndEmailResult) {
    EnsureTestApp();
    AssignUiTexts(1);
    Tklient pepa = Person("pepa", 9);
    EXPECT_EQ(RemoveContactQuestion(pepa),
              QStringLiteral("Do you want to remove user \"pepa\" from your contact list?"));
    pepa.Alias = QStringLiteral("Pepík");
    // The two spaces after the closing bracket belong to the expected text; the same question
    // without an alias has one.
    EXPECT_EQ(
        RemoveContactQuestion(pepa),
        QStringLiteral("Do you want to remove user \"pepa\" (Pepík)  from your contact list?"));
    EXPECT_EQ(ReauthQuestion(pepa),
              QStringLiteral("Do you want to request reauthorization from \"pepa\" (Pepík) ?"));
    pepa.Alias.clear();
    EXPECT_EQ(ReauthQuestion(pepa),
              QStringLiteral("Do you want to request reauthorization from \"pepa\" ?"));
    EXPECT_TRUE(BlockQuestion(pepa).endsWith(QStringLiteral("user \"pepa\"?")));
    const Tklient jab = Person("Jan", 0, ckJabber, "jan@jabber.cz");
    EXPECT_EQ(RemoveContactQuestion(jab),
              QStringLiteral("Do you want to remove user \"Jan\" [jan@jabber.cz] from your "
                             "imported jabber account?"));

    // The address stays the address: no query part can be slipped in.
    pepa.Email = QStringLiteral("pepa@example.org?subject=x&body=y");
    // The whole address goes in as the path, so its question mark starts no query. path() returns
    // decoded text, which is why the characters come back unchanged below.
    const QUrl url = MailtoUrl(pepa);
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(url.hasQuery());
    EXPECT_EQ(url.path(), QStringLiteral("pepa@example.org?subject=x&body=y"));
    pepa.Email = QStringLiteral("pepa@example.org");
    EXPECT_EQ(MailtoUrl(pepa).toString(), QStringLiteral("mailto:pepa@example.org"));

    // The payload is the command 0xF8, a result byte and a name that runs to 0xFF or to the end of
    // the frame. In the first case the x after 0xFF is therefore ignored. Result 1 is success and
    // 0 an error; 2 or a missing result byte gives no text at all, while an empty name still gives
    // one with empty quotes.
    const struct {
        Bytes Payload;
        int Language;
        std::optional<QString> Want;
    } results[] = {
        {FrameOf({0xF8, 1}, "jana@example.org", {0xFF, 'x'}), 1,
         QStringLiteral("Email message for \"jana@example.org\" sent successfully.")},
        {FrameOf({0xF8, 1}, "jana"), 0,
         QString::fromUtf8("Emailová zpráva pro \"jana\" byla úspěšně odeslána.")},
        {FrameOf({0xF8, 0}, "jana", {0xFF}), 1,
         QStringLiteral("Error has occured during sending email message for \"jana\"")},
        {FrameOf({0xF8, 0}), 0,
         QString::fromUtf8("Nastala chyba v odesílání emailové zprávy pro \"\"")},
        {FrameOf({0xF8, 2}, "jana"), 1, std::nullopt},
        {FrameOf({0xF8}), 1, std::nullopt},
    };
    for (const auto& r : results)
        EXPECT_EQ(EmailResultText(r.Payload, r.Language), r.Want);
    // The texts are globals that outlive the test, so language 0 is loaded again.
    AssignUiTexts(0);
}

// The contact list globals with two groups and a host that records everything.
class ContactActionsTest : public ::testing::Test {
protected:
    // Installs four contacts at indexes 1 to 4, with a blank record in slot 0, and three groups:
    // anna is in a, bob and cyril in b, jan in c. The host's callbacks replace sending, asking,
    // showing, the clock and opening addresses, so a test reads what an action did from the
    // recorded vectors.
    void SetUp() override {
        EnsureTestApp();
        // Saved before the English texts are applied, so that TearDown can restore the language
        // found at the start.
        SavedLanguage = LanguageIndex;
        ApplyEnglishTexts();
        OwnSessionId = 7;
        std::vector<Tklient> list{Tklient{}, Person("anna", 5), Person("bob", 6),
                                  Person("cyril", 0), Person("jan", 0, ckJabber, "j@x.cz")};
        list[1].GroupIndex = 0;
        list[2].GroupIndex = 1;
        list[3].GroupIndex = 1;
        list[4].GroupIndex = 2;
        InstallContactList(
            list, {TGroupItem{"a", true, QString(), 0}, TGroupItem{"b", true, QString(), 1},
                   TGroupItem{"c", true, QString(), 2}});
        Host.Send = [this](const TActionFrame& f) { Sent.push_back(f); };
        Host.Ask = [this](const QString& q) {
            Asked.push_back(q);
            return Answer;
        };
        Host.ShowMsg = [this](uint8_t, const QString& t) { Shown.push_back(t); };
        // Time moves only when a test sets Now, which makes the limits of the chime exact.
        Host.Tick = [this] { return Now; };
        Host.Alert = [this](int, const QString&, const QString& text) { Alerts.push_back(text); };
        // Does nothing here; the program's own callback has its test further down, with real chat
        // windows.
        Host.ChimeSentInChats = [](const Tklient&) {};
        Host.OpenUrl = [this](const QUrl& u) {
            Opened.push_back(u);
            return true;
        };
    }
    void TearDown() override {
        ClearContactList(true);
        GroupList.clear();
        ListRows.clear();
        // The window fixture copies Host into this global, and those callbacks point into the
        // fixture. Restoring the program's host keeps later code from calling into a destroyed
        // object.
        ContactActionHost = ProgramContactActionHost();
        LanguageIndex = SavedLanguage;
        AssignUiTexts(0);
    }

    TContactActionHost Host;
    std::vector<TActionFrame> Sent;
    std::vector<QString> Asked, Shown, Alerts;
    std::vector<QUrl> Opened;
    bool Answer = true;
    uint32_t Now = 1000;
    int SavedLanguage = -1;
};

// Asks three times: a refusal for anna, then consent for anna and for jan. Only the consents
// produce frames, and jan's is the Jabber one.
TEST_F(ContactActionsTest, RemoveContactAsksAndLeavesTheList) {
    Answer = false;
    EXPECT_FALSE(RemoveContactOrGroup(1, -1, Host));
    EXPECT_TRUE(Sent.empty());
    Answer = true;
    EXPECT_FALSE(RemoveContactOrGroup(1, -1, Host));
    EXPECT_FALSE(RemoveContactOrGroup(4, -1, Host));
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], FrameOf({0x97, 7}, "anna"));
    EXPECT_EQ(Sent[1], FrameOf({0xD5, 7}, "j@x.cz"));
    // Consent only sends the request. The local list keeps its four contacts, and the function
    // returns false although a frame went out.
    EXPECT_EQ(ContactCount, 4);
    EXPECT_EQ(Asked.size(), 3u);
}

// Deleting group b sends one ungroup frame for each member, sets their group index to -1 and
// returns true, the sign that the local groups changed.
TEST_F(ContactActionsTest, GroupDeletionUngroupsEveryMember) {
    Answer = false;
    EXPECT_FALSE(RemoveContactOrGroup(-1, 1, Host));
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(GroupList.size(), 3u);
    Answer = true;
    EXPECT_TRUE(RemoveContactOrGroup(-1, 1, Host));
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], FrameOf({0x93, 7, 0}, "bob", {0xFF, 0xFF}));
    EXPECT_EQ(Sent[1], FrameOf({0x93, 7, 0}, "cyril", {0xFF, 0xFF}));
    EXPECT_EQ(ContactList[2].GroupIndex, -1);
    EXPECT_EQ(ContactList[3].GroupIndex, -1);
    // The later group keeps its member.
    ASSERT_EQ(GroupList.size(), 2u);
    // jan had index 2, which no longer exists in a list of two, so his index must have been moved
    // down. Looking the group up by name shows that he still points at c.
    EXPECT_EQ(GroupList[size_t(ContactList[4].GroupIndex)].Name, "c");
    EXPECT_EQ(GroupList[size_t(ContactList[1].GroupIndex)].Name, "a");
    EXPECT_EQ(Asked.back(), sDeleteGroupQuery);
    // There is no group 5, so nothing is deleted even with Answer set to true.
    EXPECT_FALSE(RemoveContactOrGroup(-1, 5, Host));
}

// The limit is kept per contact in LastChimeTick, and more than 60000 ticks must have passed since
// the last chime.
TEST_F(ContactActionsTest, ChimeOncePerMinute) {
    ChimeContact(1, Host);  // the first minute of the program is no obstacle
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], FrameOf({0x09, 7, 5}));
    EXPECT_EQ(ContactList[1].LastChimeTick, 1000u);
    EXPECT_EQ(Alerts, std::vector<QString>{QStringLiteral("anna")});
    Now = 61000;  // exactly a minute later is still too soon
    ChimeContact(1, Host);
    EXPECT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Shown, std::vector<QString>{QStringLiteral("You can chime once per a minute.")});
    // 61001 - 1000 = 60001, the first value above the limit; 61000 gave exactly 60000 and was
    // refused.
    Now = 61001;
    ChimeContact(1, Host);
    EXPECT_EQ(Sent.size(), 2u);
    ChimeContact(2, Host);  // another contact has its own minute
    EXPECT_EQ(Sent.size(), 3u);
    ChimeContact(3, Host);  // offline
    ChimeContact(4, Host);  // Jabber
    ChimeContact(-1, Host);
    // The count stays at three: an offline contact, a Jabber contact and an index below the list
    // each end without a frame.
    EXPECT_EQ(Sent.size(), 3u);
}

// Unlike the chime, this request also goes out for offline and Jabber contacts. It is held back by
// the contact's flag or by a No to the question.
TEST_F(ContactActionsTest, ReRequestAuthorization) {
    ReRequestAuthorization(3, Host);
    ReRequestAuthorization(4, Host);
    ContactList[2].Flags = cfNoAuthRequest;
    ReRequestAuthorization(2, Host);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], FrameOf({0xA1, 7, 0}, "cyril"));
    EXPECT_EQ(Sent[1], FrameOf({0xA1, 7, 253}, "j@x.cz"));
    Answer = false;
    ReRequestAuthorization(3, Host);
    EXPECT_EQ(Sent.size(), 2u);
}

TEST_F(ContactActionsTest, InvisibilityAndBlocking) {
    // The second argument is the state before the click and the return value the state after it:
    // false turns invisibility on and returns true, true turns it off and returns false.
    EXPECT_TRUE(SetInvisibility(1, false, Host));
    EXPECT_EQ(ContactList[1].Flags, cfInvisible);
    EXPECT_FALSE(SetInvisibility(1, true, Host));
    EXPECT_EQ(ContactList[1].Flags, 0);
    EXPECT_TRUE(Asked.empty());

    Answer = false;
    // After a No the old state is returned and the flag stays clear, so a caller can use the
    // result directly for its check mark.
    EXPECT_FALSE(SetBlocking(1, false, Host));
    EXPECT_EQ(ContactList[1].Flags, 0);
    Answer = true;
    EXPECT_TRUE(SetBlocking(1, false, Host));
    EXPECT_EQ(ContactList[1].Flags, cfBlocked);
    EXPECT_FALSE(SetBlocking(1, true, Host));  // unblocking does not ask
    // Two questions for three calls: the refused block and the accepted one.
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_EQ(ContactList[1].Flags, 0);
    EXPECT_EQ(SetBlocking(4, false, Host), false);  // not for Jabber contacts
    // Two invisibility changes, one block and one unblock. The refused block and the Jabber
    // contact add no frame.
    ASSERT_EQ(Sent.size(), 4u);
    EXPECT_EQ(Sent[0], FrameOf({0xA5, 7}, "anna"));
    EXPECT_EQ(Sent[1], FrameOf({0xA4, 7}, "anna"));
    EXPECT_EQ(Sent[2], FrameOf({0xA6, 7}, "anna"));
    EXPECT_EQ(Sent[3], FrameOf({0xA7, 7}, "anna"));
}

// The second argument is a step, not a target: MoveGroup(2, 1) fails because index 3 is past the
// end of three groups.
TEST_F(ContactActionsTest, GroupMoves) {
    EXPECT_FALSE(MoveGroup(0, -1));
    EXPECT_FALSE(MoveGroup(2, 1));
    EXPECT_FALSE(MoveGroup(-1, 1));
    // Swaps a and b. Order is renumbered to match the positions, and the members' indexes are
    // exchanged with them, 0 for 1, or contacts would silently change groups.
    EXPECT_TRUE(MoveGroup(0, 1));
    EXPECT_EQ(GroupList[0].Name, "b");
    EXPECT_EQ(GroupList[1].Name, "a");
    EXPECT_EQ(GroupList[0].Order, 0);
    EXPECT_EQ(GroupList[1].Order, 1);
    EXPECT_EQ(GroupList[2].Order, 2);
    EXPECT_EQ(ContactList[1].GroupIndex, 1);  // anna follows "a"
    EXPECT_EQ(ContactList[2].GroupIndex, 0);
    EXPECT_EQ(ContactList[4].GroupIndex, 2);
}

TEST_F(ContactActionsTest, EmailOpensOnlyWithAnAddress) {
    SendEmailTo(1, Host);
    EXPECT_TRUE(Opened.empty());
    ContactList[1].Email = QStringLiteral("anna@example.org");
    SendEmailTo(1, Host);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].toString(), QStringLiteral("mailto:anna@example.org"));
}

// The window's handlers on the selected row, as a user runs them.
class ContactActionsWindow : public ContactActionsTest {
protected:
    // The order matters: building the form starts with an empty contact list, so the base fixture
    // fills the list only afterwards, and the rows are rebuilt from it after that.
    void SetUp() override {
        EnsureTestApp();
        SavedHideOffline = ofHideOffline;
        // With offline contacts hidden, cyril and jan would have no rows to select.
        ofHideOffline = false;
        Form = new TForm1();  // it starts with an empty contact list
        ContactActionsTest::SetUp();
        Form->tcpclient = std::make_shared<TSessionSocket>(QStringLiteral("127.0.0.1"), 1);
        Form->tcpclient->MarkConnected();
        SessionState = 2;
        Form->ListBox1->RebuildContactList();
        // This is a copy, so it is taken after the base SetUp has filled in the callbacks.
        ContactActionHost = Host;
    }
    void TearDown() override {
        Form->tcpclient.reset();
        delete Form;
        SessionState = 0;
        ofHideOffline = SavedHideOffline;
        ContactActionsTest::TearDown();
    }
    // Selects the contact's row and prepares the menu as a right click on it would. The failed
    // ASSERT of this helper ends only the helper, not the test that called it.
    void RightClick(const std::string& login) {
        // Index refers to the contacts or to the groups depending on Kind, so Kind is tested
        // before Index is used on ContactList.
        for (size_t r = 0; r < ListRows.size(); ++r)
            if (ListRows[r].Kind == rkContact && ContactList[ListRows[r].Index].Login == login)
                Form->ListBox1->SetItemIndex(int(r));
        Form->MenuOnContact = true;
        Form->MenuOnGroup = false;
        ASSERT_TRUE(Form->PopupMenu2Popup());
    }

    TForm1* Form = nullptr;
    bool SavedHideOffline = false;
};

TEST_F(ContactActionsWindow, BlockingAnsweredNoChangesNothing) {
    // Only the question comes from the program; frames are still recorded by the fixture's Send.
    ContactActionHost.Ask = ProgramContactActionHost().Ask;  // the real question window
    RightClick("anna");
    ASSERT_FALSE(Form->Blokovatvepchoz1->isChecked());
    QString question;
    // Registered before the trigger, because the question is modal and trigger() does not return
    // until it has been answered.
    WhenModal([&question](QWidget* w) {
        auto* dlg = qobject_cast<TDlgYesNo*>(w);
        ASSERT_NE(dlg, nullptr);
        question = dlg->Lines[0]->text();
        dlg->sBitBtn2->click();
    });
    Form->Blokovatvepchoz1->trigger();
    EXPECT_FALSE(question.isEmpty());
    // Qt flips a checkable action before its handler runs, so after a No the handler has to take
    // the check mark back.
    EXPECT_FALSE(Form->Blokovatvepchoz1->isChecked());
    EXPECT_EQ(ContactList[1].Flags, 0);
    EXPECT_TRUE(Sent.empty());

    WhenModal([](QWidget* w) { qobject_cast<TDlgYesNo*>(w)->sBitBtn1->click(); });
    Form->Blokovatvepchoz1->trigger();
    EXPECT_TRUE(Form->Blokovatvepchoz1->isChecked());
    EXPECT_EQ(ContactList[1].Flags, cfBlocked);
    Form->Blokovatvepchoz1->trigger();  // unblock: no question
    EXPECT_FALSE(Form->Blokovatvepchoz1->isChecked());
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1], FrameOf({0xA7, 7}, "anna"));
}

TEST_F(ContactActionsWindow, ItemsActOnTheSelectedContact) {
    RightClick("anna");
    Form->Zazvonit1->trigger();
    // Now has not moved since the first chime, so this one is refused. It accounts for the single
    // shown message and for the missing third frame.
    Form->Zazvonit1Click();
    Form->Neviditelnprokontakt1->trigger();
    EXPECT_TRUE(Form->Neviditelnprokontakt1->isChecked());
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], FrameOf({0x09, 7, 5}));
    EXPECT_EQ(Sent[1], FrameOf({0xA5, 7}, "anna"));
    EXPECT_EQ(Shown.size(), 1u);

    // A group header: its deletion, then the rows no longer show it.
    for (size_t r = 0; r < ListRows.size(); ++r)
        if (ListRows[r].Kind == rkGroup && GroupList[size_t(ListRows[r].Index)].Name == "b")
            Form->ListBox1->SetItemIndex(int(r));
    // The deletion below still has to reach group b with no row selected.
    Form->ListBox1->ClearSelection();
    Form->Odstranitkontakt1Click();
    // Two frames from before plus one ungroup frame each for bob and cyril.
    EXPECT_EQ(Sent.size(), 4u);
    // The test does not rebuild the rows itself, so the handler must have done it. A row kept from
    // before would also carry a stale group index.
    for (const TListRow& row : ListRows) {
        if (row.Kind == rkGroup) {
            EXPECT_NE(GroupList[size_t(row.Index)].Name, "b");
        }
    }
}

// Feeds frames through the receive buffer as the dispatcher would. Three frames give two messages,
// since result 2 shows nothing.
TEST_F(ContactActionsWindow, EmailResultFromTheDispatcher) {
    const Bytes frames[] = {FrameOf({0xF8, 1}, "jana", {0xFF}), FrameOf({0xF8, 2}, "jana"),
                            FrameOf({0xF8, 0}, "jana")};
    for (const Bytes& f : frames) {
        std::copy(f.begin(), f.end(), Form->RecvBuffer.begin());
        // The buffer keeps bytes of earlier, longer frames, so the handler depends on this length
        // to know where the current one ends.
        FrameLength = uint32_t(f.size());
        HandleEmailResult(*Form);
    }
    EXPECT_EQ(Shown, (std::vector<QString>{
                         QStringLiteral("Email message for \"jana\" sent successfully."),
                         QStringLiteral("Error has occured during sending email message for "
                                        "\"jana\"")}));
}

// Checks that the chime line appears only in a window that is bound to the contact and whose
// partner is online.
TEST_F(ContactActionsTest, ChimeLineInTheBoundOnlineChatWindows) {
    if (!Form7)
        Form7 = new TForm7();
    ChatWinStates = TChatPool();
    CreateChatWindows();
    const int a = ChatWinStates.PickForContact(5).Number;
    const int b = ChatWinStates.PickForContact(6).Number;
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Both windows are bound to anna, although b was picked for id 6, so PartnerOnline is the one
    // difference that can decide the result.
    for (int n : {a, b}) {
        TChatWinState& w = ChatWinStates.Window(n);
        w.ContactId = 5;
        w.ContactLogin = "anna";
        w.PartnerOnline = n == a;
    }
    // Calls the program's callback on purpose, since the one in Host does nothing.
    ProgramContactActionHost().ChimeSentInChats(ContactList[1]);
    EXPECT_TRUE(ChatWindow(a)->RichView1->toPlainText().contains(sChatChimeSent));
    EXPECT_FALSE(ChatWindow(b)->RichView1->toPlainText().contains(sChatChimeSent));
    FreeChatWindows();
    ChatWinStates = TChatPool();
    delete Form7;
    // Cleared so that the check at the top creates a new form when this test runs again.
    Form7 = nullptr;
}

// The contact dump starts at index 1, leaves out the blank slot 0 and ends each entry with a
// carriage return. T is 0 for the native contacts and 253 for the Jabber one, and G is the group
// index.
TEST_F(ContactActionsTest, ContactListDiagnostics) {
    EXPECT_EQ(ContactListDiagnostics(ContactList, ContactCount),
              QStringLiteral("CList:\rT:0 anna ID:5 G:0\rT:0 bob ID:6 G:1\rT:0 cyril ID:0 G:1\r"
                             "T:253 jan ID:0 G:2\r"));
    DiagInBuffer = 3840;
    DiagUdpThreadStep = 2;
    DiagDataLenPrepared = 0;
    EXPECT_EQ(CallDiagnostics(),
              QStringLiteral("inbuffer: 3840\r\nudpthreadstep: 2\r\ndatalenprepared: 0"));
    // These counters are globals, so the values set above are cleared for later tests.
    DiagInBuffer = 0;
    DiagUdpThreadStep = 0;
}

}  // namespace
