// The dispatcher's chat codes end to end in the client: a received frame reaches its chat
// window, the acknowledgement goes out, the history file gets the message, the alert plan
// sounds through the main window's player; delivery acks, typing notes, chimes, disconnects.
#include <gtest/gtest.h>

#include <QPushButton>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/chat/chat_handlers.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/history_file.h"
#include "chat/history_index.h"
#include "ui/chat/smiley_picker.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/alerts.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/page_ext_control.h"
#include "ui/main/form1.h"
#include "ui/main/sound_bank.h"
#include "ui/main/sounds.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Records the waves the player asks for.
class TWaveLog : public TSoundDevice {
public:
    // The assignment is also the result: Open becomes true and true is returned.
    bool Initialize() override { return Open = true; }
    bool Initialized() const override { return Open; }
    void Finalize() override { Open = false; }
    bool PlayWave(int Wave, double, bool) override {
        Waves.push_back(Wave);
        return true;
    }
    void StopWave(int) override {}
    // Notes the requested file name without opening anything. PlayStream then reports false, so
    // tests judge file sounds by Files, not by playback.
    int OpenStream(const QString& FileName) override {
        Files.push_back(FileName);
        return 0;
    }
    bool PlayStream(int, double, bool, bool) override { return false; }
    void FreeStream(int) override {}

    int Count(int Wave) const { return int(std::count(Waves.begin(), Waves.end(), Wave)); }

    bool Open = false;
    std::vector<int> Waves;
    std::vector<QString> Files;
};

// Appends the text as raw bytes, with no length or terminator. Head is a by-value copy, so the
// caller's bytes stay unchanged. For example, {0x05, 5, 0x21} with "hello there" gives 3 + 11 = 14
// bytes.
TBytes Cat(TBytes Head, const std::string& Text = {}) {
    Head.insert(Head.end(), Text.begin(), Text.end());
    return Head;
}

// Runs received frames through a real TForm1 with its two outputs replaced: sounds end in Log and
// outgoing chat frames in Sent. The own session id is 9 and the one contact, adam, has id 5, the
// numbers seen in the frames below.
class ChatHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(Dir.isValid());
        CreateMessageWindows();
        ResetSettingsToDefaults();
        // QTemporaryDir::path() has no trailing separator, so one is added before the folder
        // serves as ProfileDir.
        ProfileDir = Dir.path() + u'/';
        LanguageIndex = 1;
        AssignUiTexts(1);
        sfSoundSystem = sfMessageOn = true;
        sfMessageOwnFile = false;
        ofEventAlerts = true;
        SavedLogin = OwnLogin;
        OwnLogin = QStringLiteral("me");
        OwnSessionId = 9;

        Form = std::make_unique<TForm1>();
        Form->ServerHost = QStringLiteral("chat.example");
        // This replaces the player the form made for itself and destroys the old one. The global
        // SoundPlayer must therefore be pointed at the new player on the next line.
        Form->Sounds = std::make_unique<TSoundPlayer>(Log);
        SoundPlayer = Form->Sounds.get();
        Form->Sounds->InitAtStart();
        ChannelEncrypted = true;
        SessionState = 3;

        SavedContacts = ContactList;
        SavedCount = ContactCount;
        // Index 0 is a filler, so adam is contact 1 and ContactCount does not include the filler.
        ContactList.assign(1, Tklient());
        Tklient adam;
        adam.Login = "adam";
        adam.Id = 5;
        adam.Status = psPresent;
        ContactList.push_back(adam);
        ContactCount = 1;

        ChatWinStates = TChatPool();
        if (!Form7) {
            Form7 = new TForm7();
        }
        CreateChatWindows();
        // Copies the frame's bytes into Sent, so the tests can compare them after the sender's
        // buffer is gone.
        ChatFrameSink = [this](const void* Buf, int Len) {
            const auto* b = static_cast<const uint8_t*>(Buf);
            Sent.emplace_back(b, b + Len);
        };
    }
    void TearDown() override {
        // The test sink captures this, so the global must get a sink without that capture before
        // the fixture is destroyed.
        ChatFrameSink = [](const void* Buf, int Len) { SendFrame(Buf, Len); };
        FreeChatWindows();
        delete Form7;
        Form7 = nullptr;
        ChatWinStates = TChatPool();
        Form.reset();
        ChannelEncrypted = false;
        ConnectionBroken = false;
        SessionState = 0;
        ContactList = SavedContacts;
        ContactCount = SavedCount;
        OwnLogin = SavedLogin;
        OwnSessionId = 0;
    }
    void Dispatch(const TBytes& Payload) { DispatchTo(*Form, Payload); }
    QString ViewText(int n) const { return ChatWindow(n)->RichView1->toPlainText(); }
    // Loads the records from the history file into a new THistoryFile, so a test sees what was
    // written to disk rather than what a window holds. The key is derived from OwnLogin, which
    // must still be the login under which the messages were stored.
    std::vector<TChatMess> History(const QString& Name) const {
        THistoryFile h;
        const std::string key = HistoryKeyText(OwnLogin);
        h.SetKey(key.data(), int(key.size()));
        h.Load(ChatHistoryFile(OwnLogin, Form->ServerHost), Name);
        return h.Records;
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, is removed
    // last.
    QTemporaryDir Dir;
    TWaveLog Log;  // outlives the form's player
    std::unique_ptr<TForm1> Form;
    std::vector<TBytes> Sent;
    std::vector<Tklient> SavedContacts;
    int SavedCount = 0;
    QString SavedLogin;
};

// Uses no fixture, because SetUp would replace the very player this test is about. The global must
// match the form's player while the form lives and be null once it is gone.
TEST(MainWindowSounds, TheWindowOwnsTheProgramsPlayer) {
    EnsureTestApp();
    auto form = std::make_unique<TForm1>();
    ASSERT_NE(form->Sounds, nullptr);
    EXPECT_EQ(SoundPlayer, form->Sounds.get());
    EXPECT_TRUE(PlayChimeSound != nullptr);
    form.reset();
    EXPECT_EQ(SoundPlayer, nullptr);
}

TEST_F(ChatHandlers, ChatMessageIsShownAcknowledgedStoredAndAlerted) {
    // GlobalHinter is not reset by SetUp, so alerts are compared with the count before the frame.
    const int alertsBefore = GlobalHinter.AlertCount;
    // The bytes are the code 0x05, the sender's session id 5 and the message number 0x21, followed
    // by the text. The acknowledgement carries code 0x06, our own id 9 and the same 0x21.
    Dispatch(Cat({0x05, 5, 0x21}, "hello there"));

    EXPECT_EQ(Sent, (std::vector<TBytes>{{0x06, 9, 0x21}}));
    ASSERT_EQ(ChatWinStates.Count(), 1);
    const TChatWinState& W = ChatWinStates.Window(1);
    EXPECT_EQ(W.ContactLogin, "adam");
    EXPECT_EQ(W.ContactId, 5);
    EXPECT_TRUE(ViewText(1).contains(QStringLiteral("hello there")));
    EXPECT_TRUE(ViewText(1).contains(QStringLiteral("adam (")));

    const std::vector<TChatMess> h = History(QStringLiteral("adam"));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].Text, QStringLiteral("hello there"));

    // The window was not in front: it comes up, flashes, sounds and raises the desktop alert.
    EXPECT_TRUE(ChatWindow(1)->isVisible());
    EXPECT_TRUE(W.HasUnread);
    EXPECT_TRUE(W.Pending);
    EXPECT_EQ(Log.Count(wvMessage), 1);
    EXPECT_EQ(GlobalHinter.AlertCount, alertsBefore + 1);
    EXPECT_EQ(GlobalHinter.LastAlert, QStringLiteral("adam says:: hello there"));
}

TEST_F(ChatHandlers, AttendedWindowNeitherSoundsNorAlerts) {
    Dispatch(Cat({0x05, 5, 1}, "first"));
    TChatWinState& W = ChatWinStates.Window(1);
    // Sets the state of an attended window by hand and clears what the first message left behind.
    // Whatever is found afterwards comes from the second message alone.
    W.Visible = true;
    W.Active = true;
    W.Minimized = false;
    W.HasUnread = W.Pending = false;
    Log.Waves.clear();
    const int alerts = GlobalHinter.AlertCount;

    Dispatch(Cat({0x05, 5, 2}, "second"));
    EXPECT_TRUE(ViewText(1).contains(QStringLiteral("second")));
    EXPECT_FALSE(W.HasUnread);
    EXPECT_EQ(Log.Count(wvMessage), 0);
    EXPECT_EQ(GlobalHinter.AlertCount, alerts);
}

TEST_F(ChatHandlers, OwnSoundFileReplacesTheWave) {
    sfMessageOwnFile = true;
    // The file has to exist, but four bytes will do, because TWaveLog notes the name and decodes
    // nothing.
    SoundFiles[1] = Dir.filePath(QStringLiteral("own.wav"));
    QFile own(SoundFiles[1]);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("RIFF");
    own.close();
    Dispatch(Cat({0x05, 5, 1}, "x"));
    EXPECT_EQ(Log.Count(wvMessage), 0);
    // The own file is requested through OpenStream once, and the built-in wave is not played in
    // addition.
    EXPECT_EQ(Log.Files, std::vector<QString>{SoundFiles[1]});
    sfMessageOn = false;
    sfMessageOwnFile = false;
    Dispatch(Cat({0x05, 5, 2}, "y"));
    EXPECT_EQ(Log.Count(wvMessage), 0);  // message sound off
}

TEST_F(ChatHandlers, UnknownAndBlockedSendersOpenNoWindow) {
    // No contact has id 33. The message is still acknowledged with its number 0x44, then a second
    // frame with code 0xAB carries our id 9, the unknown id 33 and the text. The comparison also
    // fixes this order.
    Dispatch(Cat({0x05, 33, 0x44}, "txt"));
    EXPECT_EQ(Sent, (std::vector<TBytes>{{0x06, 9, 0x44}, Cat({0xAB, 9, 33}, "txt")}));
    Sent.clear();
    // A blocked sender gets the plain acknowledgement and no 0xAB frame, so nothing in the reply
    // differs from a normal delivery.
    ContactList[1].Flags = cfBlocked;
    Dispatch(Cat({0x05, 5, 0x45}, "spam"));
    EXPECT_EQ(Sent, (std::vector<TBytes>{{0x06, 9, 0x45}}));
    EXPECT_EQ(ChatWinStates.Count(), 0);
    EXPECT_EQ(Log.Count(wvMessage), 0);
}

TEST_F(ChatHandlers, DeliveryAcksClearThePendingEntries) {
    Dispatch(Cat({0x05, 5, 1}, "hi"));
    TChatWinState& W = ChatWinStates.Window(1);
    W.PendingMsgs = {{"a", 0x01020304, {}, false}, {"b", 7, {}, false}, {"c", 7, {}, false}};
    // The id follows the code in four bytes, lowest first: 04 03 02 01 is 0x01020304, the id of
    // entry "a". "b" and "c" stay.
    Dispatch({0x08, 0x04, 0x03, 0x02, 0x01});
    ASSERT_EQ(W.PendingMsgs.size(), 2u);
    EXPECT_EQ(W.PendingMsgs[0].Text, "b");
    // Code 0xAE clears entries as 0x08 does. Two entries have id 7, and one acknowledgement
    // removes just the first, so "b" goes and "c" remains.
    Dispatch({0xAE, 7, 0, 0, 0});
    ASSERT_EQ(W.PendingMsgs.size(), 1u);
    EXPECT_EQ(W.PendingMsgs[0].Text, "c");
    Dispatch({0x08, 99, 0, 0, 0});  // unknown id
    Dispatch({0x08, 7, 0});         // too short
    EXPECT_EQ(W.PendingMsgs.size(), 1u);
    // The single frame is the acknowledgement of "hi" from the start of the test.
    EXPECT_TRUE(Sent.size() == 1u);  // acks send nothing
}

TEST_F(ChatHandlers, MalformedFramesAreDropped) {
    // These include bare codes, a chat message with a sender but no message number, and a 0xCA
    // frame without its separator. None may cause a reply or take a window from the pool.
    const TBytes frames[] = {
        {0x05}, {0x05, 5}, {0xAC, 0, 1, 2}, Cat({0xCA}, "no-separator"), {0x09}, {0x32}, {0x08},
    };
    for (const TBytes& f : frames) {
        Dispatch(f);
    }
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(ChatWinStates.Count(), 0);
}

TEST_F(ChatHandlers, TypingNoteAndChimeReachTheBoundWindow) {
    Dispatch({0x32, 5, 0});  // no window yet: ignored
    EXPECT_EQ(ChatWinStates.Count(), 0);
    // The chat message binds window 1 to session id 5, which gives the later typing note and chime
    // a window to reach.
    Dispatch(Cat({0x05, 5, 1}, "hi"));
    Dispatch({0x32, 5, 0, 0});
    EXPECT_TRUE(ChatWinStates.Window(1).TypingShown);
    EXPECT_TRUE(ChatWindow(1)->sLabel1->text().contains(QStringLiteral("is typing")));

    const int alerts = GlobalHinter.AlertCount;
    // Drops the wave logged for "hi", so the counts below belong to the chime.
    Log.Waves.clear();
    Dispatch({0x09, 5});
    EXPECT_TRUE(ViewText(1).contains(sChatChimeReceived));
    EXPECT_EQ(Log.Count(wvChime), 1);
    EXPECT_EQ(Log.Count(wvMessage), 0);
    EXPECT_EQ(GlobalHinter.AlertCount, alerts + 1);  // the chime alert only
    EXPECT_EQ(GlobalHinter.LastAlert, sAlertChimeFrom + QStringLiteral(": adam"));
    EXPECT_EQ(History(QStringLiteral("adam")).size(), 1u);  // chimes are not stored
}

TEST_F(ChatHandlers, DisconnectTakesPendingMessagesAndMarksOffline) {
    Dispatch(Cat({0x05, 5, 1}, "hi"));
    TChatWinState& W = ChatWinStates.Window(1);
    // The entry is put in by hand, as a sent message still waiting for its delivery
    // acknowledgement.
    W.PendingMsgs = {{"lost", 3, {}, false}};
    ChatWindowsDisconnected();
    EXPECT_TRUE(W.PendingMsgs.empty());
    EXPECT_FALSE(W.SendEnabled);
    EXPECT_TRUE(W.Caption.endsWith(QStringLiteral(" (offline)")));
}

TEST_F(ChatHandlers, DoubleClickOnAContactOpensItsWindowAndSendingReachesIt) {
    // The argument is an index into ContactList, not a session id: index 1 is adam, whose id 5
    // then appears in the window's state.
    const int n = OpenChatWithContact(1);
    ASSERT_GE(n, 1);
    TForm2* w = ChatWindow(n);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->State().ContactId, 5);
    // The same contact gets the same window; a message typed there goes to that contact.
    EXPECT_EQ(OpenChatWithContact(1), n);
    w->Memo2->setPlainText(QStringLiteral("ahoj"));
    // Focus is moved to the button first. Otherwise the input box might have it anyway and the
    // check after the click would prove nothing.
    w->sBitBtn1->setFocus();
    w->sBitBtn1Click();
    EXPECT_EQ(w->focusWidget(), w->Memo2);  // the input box has the focus back
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0][2], 5);  // addressed to adam's session id
    // Index 0 is the filler entry and 2 lies beyond ContactCount, which is 1. Both give 0, meaning
    // no window.
    EXPECT_EQ(OpenChatWithContact(0), 0);
    EXPECT_EQ(OpenChatWithContact(2), 0);
}

TEST_F(ChatHandlers, AJabberContactWithARosterNameKeepsItsWindow) {
    Tklient eva;
    eva.Login = "Eva";  // the roster name
    eva.Jid = "eva@jabber.example";
    eva.Kind = ckJabber;
    // With id -1 there is no session id to recognise the contact by. The window must be kept under
    // the Jid, because the roster name in Login is a different text and a lookup by it would take
    // another window on the second call.
    eva.Id = -1;
    eva.Status = psPresent;
    ContactList.push_back(eva);
    ContactCount = 2;
    const int n = OpenChatWithContact(2);
    ASSERT_GE(n, 1);
    EXPECT_EQ(ChatWinStates.Window(n).ContactLogin, "eva@jabber.example");
    EXPECT_EQ(OpenChatWithContact(2), n);
    EXPECT_EQ(OpenChatWithContact(2), n);
    EXPECT_EQ(ChatWinStates.Count(), n);  // no other pool window taken
}

}  // namespace

namespace {

// Opening a chat from the contact list: an empty view shows the last history lines (also
// after a restart, when nothing in memory knows the file), a window already in use loads
// none again, and a contact that cannot chat gets the information instead of a window.
TEST_F(ChatHandlers, OpeningAnEmptyWindowShowsTheLastHistoryLines) {
    const QString file = ChatHistoryFile(OwnLogin, Form->ServerHost);
    const std::string key = HistoryKeyText(OwnLogin);
    // The flag alternates between odd and even lines, so that both "Me (" and "adam (" must appear
    // in the view. The times rise with i, which keeps the records in order.
    for (int i = 1; i <= 6; ++i) {
        AppendHistoryRecord(QStringLiteral("adam"), i % 2 == 0, "line " + std::to_string(i),
                            45000 + i, file, key.data(), int(key.size()));
    }
    DropHistoryIndexMemory(file);
    struct TCase {
        int Lines;
        std::vector<int> Shown;
    };
    for (const TCase& c : {TCase{0, {}}, TCase{4, {3, 4, 5, 6}}, TCase{6, {1, 2, 3, 4, 5, 6}}}) {
        // The pool and the windows are rebuilt for each case, because a window already in use
        // would not load history again.
        ChatWinStates = TChatPool();
        FreeChatWindows();
        CreateChatWindows();
        HistoryLinesShown = c.Lines;
        const int n = OpenChatWithContact(1);
        ASSERT_GE(n, 1);
        const QString text = ViewText(n);
        // Runs over all six lines, so it also catches lines that should be missing, such as 1 and
        // 2 in the case with 4.
        for (int i = 1; i <= 6; ++i) {
            const bool want = std::find(c.Shown.begin(), c.Shown.end(), i) != c.Shown.end();
            EXPECT_EQ(text.contains(QStringLiteral("line %1").arg(i)), want) << c.Lines << " " << i;
        }
        if (!c.Shown.empty()) {
            // The oldest shown line must stand above the newest.
            EXPECT_LT(text.indexOf(QStringLiteral("line %1").arg(c.Shown.front())),
                      text.indexOf(QStringLiteral("line 6")));
            EXPECT_TRUE(text.contains(QStringLiteral("Me (")));
            EXPECT_TRUE(text.contains(QStringLiteral("adam (")));
        }
        // Opened again, the window in use gets no second copy.
        EXPECT_EQ(OpenChatWithContact(1), n);
        EXPECT_EQ(ViewText(n), text);
    }
}

TEST_F(ChatHandlers, AContactThatCannotChatGetsNoWindow) {
    ContactList[1].CanChat = false;
    EXPECT_EQ(OpenChatWithContact(1), 0);
    EXPECT_EQ(DlgWin.LastText(), sPeerNoChat);
    // A missing window is accepted as well as a hidden one; the point is that none is visible.
    for (int n = 1; n <= 20; ++n) {
        TForm2* w = ChatWindow(n);
        EXPECT_TRUE(!w || !w->isVisible()) << n;
    }
}

}  // namespace

namespace {

TEST_F(ChatHandlers, TheContactListIsUsableAgainAfterOpening) {
    ASSERT_NE(Form->ListBox1, nullptr);
    ASSERT_GE(OpenChatWithContact(1), 1);
    EXPECT_TRUE(Form->ListBox1->isEnabled());
    // Every window taken by a visible chat with a contact online: the limit is an information.
    for (int n = 1; n <= 20; ++n) {
        if (ChatWinStates.Count() < n) {
            ASSERT_EQ(ChatWinStates.PickForOpen(false, 100 + n, "other" + std::to_string(n)).Number, n);
        }
        TChatWinState& W = ChatWinStates.Window(n);
        W.ContactId = 100 + n;
        W.ContactLogin = "other" + std::to_string(n);
        W.PartnerOnline = true;
        W.Visible = true;
    }
    EXPECT_EQ(OpenChatWithContact(1), 0);
    EXPECT_EQ(DlgWin.LastText(), sChatWindowLimit);
    EXPECT_TRUE(Form->ListBox1->isEnabled());
}

}  // namespace

namespace {

// With tabs on, a message for a window without a page docks it as a flashing tab of the
// container; the user opening the chat gets its tab as the current one.
TEST_F(ChatHandlers, WithTabsOnMessagesAndOpeningGoThroughTheContainer) {
    ofChatTabs = true;
    // Marks every pool window as not docked, so the first message has to create the page itself.
    for (int n = 1; n <= ChatPoolSize; ++n) ChatWinStates.Window(n).TabIndex = TabNotDocked;
    ASSERT_NE(Form34, nullptr);
    Dispatch(Cat({0x05, 5, 0x22}, "tabbed hello"));
    ASSERT_EQ(ChatWinStates.Count(), 1);
    EXPECT_TRUE(IsChatWinTabbed(1));
    // The chat window itself stays hidden when docked; the container is what becomes visible.
    EXPECT_FALSE(ChatWindow(1)->isVisible());
    EXPECT_TRUE(Form34->isVisible());
    EXPECT_TRUE(Form34->Flashing);
    // Page 0 is the only page, and its fill marks an unseen message. Opening the chat changes it
    // to the idle fill, which is checked at the end.
    EXPECT_EQ(Form34->TabSet1->GetPage(0)->Colors().InActivefill1, TColorValue(ChatTabUnseenFill));
    EXPECT_TRUE(ViewText(1).contains(QStringLiteral("tabbed hello")));
    EXPECT_TRUE(ChatWinStates.Window(1).Pending);

    // A second message keeps the one page.
    Dispatch(Cat({0x05, 5, 0x23}, "and again"));
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), 1);

    // The result is the number of the chat window, the same number CurrentWindow gives for the
    // selected tab.
    EXPECT_EQ(OpenChatWithContact(1), 1);
    EXPECT_EQ(Form34->CurrentWindow(), 1);
    EXPECT_FALSE(ChatWindow(1)->isVisible());
    EXPECT_EQ(Form34->TabSet1->GetPage(0)->Colors().InActivefill1, TColorValue(ChatTabIdleFill));
}

}  // namespace
