// The chat window's "Shared desktop" item: its refusals come in the window's own order and
// texts, and an accepted command offers our desktop to the window's partner.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "ui/chat/chat_desktop_share.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "platform/screen_control.h"
#include "session/contacts/contact_record.h"
#include "session/desktop_signalling.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/form1.h"

namespace {

// Checks when a chat window's desktop command is refused, stays silent or starts an offer. SetUp
// binds window 1 to one online contact, petr with id 9, so a trigger has a partner to act on. The
// tests then read two results: the last text in DlgWin and the role held by DesktopSignalling.
// Contacts, session values and the signalling role are globals, so TearDown puts them back for the
// next test.
class ChatDesktopShare : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        CreateMessageWindows();
        ResetSettingsToDefaults();
        LanguageIndex = 1;
        AssignUiTexts(1);
        OwnSessionId = 4;
        SessionState = 2;
        Form = std::make_unique<TForm1>();
        SavedContacts = ContactList;
        SavedCount = ContactCount;
        // Index 0 is a filler entry, so petr sits at index 1 and ContactCount is 1 although the
        // vector holds two elements.
        ContactList.assign(1, Tklient());
        Tklient petr;
        petr.Login = "petr";
        petr.Id = 9;
        petr.Status = psPresent;
        ContactList.push_back(petr);
        ContactCount = 1;
        ChatWinStates = TChatPool();
        CreateChatWindows();
        // The window is bound by writing the id directly, without opening a chat. The id must
        // equal petr.Id for the command to find him.
        ChatWinStates.Window(1).ContactId = 9;
        NatProbeDone = true;
        ProxyInUse.clear();
    }
    void TearDown() override {
        // The desktop window and the role are reset first, while the form and the chat windows
        // still exist.
        if (DesktopWindow())
            DesktopWindow()->CloseQuietly();
        if (DesktopSignalling())
            DesktopSignalling()->State().Role = drNone;
        FreeChatWindows();
        ChatWinStates = TChatPool();
        Form.reset();
        ContactList = SavedContacts;
        ContactCount = SavedCount;
        OwnSessionId = 0;
        SessionState = 0;
        NatProbeDone = true;
        ProxyInUse.clear();
        // Drains the messages queued by the test, as DlgWin is global and would carry them into
        // the next one.
        while (DlgWin.Queue.PopFront()) {
        }
    }
    Tklient& Petr() { return ContactList[1]; }
    // Finds the menu action by its object name, so a changed caption does not affect the lookup.
    // Returns null when the menu has no such action, which the refusal test asserts against before
    // using it.
    QAction* Item() {
        for (QAction* a : ChatWindow(1)->PopupMenu1->actions())
            if (a->objectName() == QStringLiteral("Sdletplochu1"))
                return a;
        return nullptr;
    }

    const QString Marker = QStringLiteral("-- before --");
    std::unique_ptr<TForm1> Form;
    std::vector<Tklient> SavedContacts;
    int SavedCount = 0;
};

// The services menu and a room member's menu refuse in the same order and with the same
// texts; only the member's menu has no kind check (it finds own-network contacts only).
TEST_F(ChatDesktopShare, RefusalsShowTheWindowsTexts) {
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->text(), QStringLiteral("Shared desktop"));
    ASSERT_NE(DesktopSignalling(), nullptr);

    const QString proxy = QStringLiteral(
        "Connection is established through proxy and in this case it is not possible to use shared desktop.,\r\n"
        "Proxy server does not allow to use UDP protocol which is required for shared desktop.");
    const QString active = QStringLiteral("Shared desktop is already active.");
    struct {
        const char* What;
        std::function<void()> Arrange;
        QString Shown[2];  // by the services menu, by the member menu; Marker: nothing
    } cases[] = {
        {"jabber partner", [this] { Petr().Kind = ckJabber; }, {sChatFileNativeOnly, Marker}},
        {"no desktop capability", [this] { Petr().CanDesktop = false; },
         {sPeerNoDesktop, sPeerNoDesktop}},
        {"no capability comes before the proxy",
         [this] {
             Petr().CanDesktop = false;
             ProxyInUse = QStringLiteral("proxy.example");
         },
         {sPeerNoDesktop, sPeerNoDesktop}},
        {"through the proxy", [] { ProxyInUse = QStringLiteral("proxy.example"); },
         {proxy, proxy}},
        {"the proxy comes before a running session",
         [] {
             ProxyInUse = QStringLiteral("proxy.example");
             DesktopSignalling()->State().Role = drSharer;
         },
         {proxy, proxy}},
        {"session running as viewer", [] { DesktopSignalling()->State().Role = drViewer; },
         {active, active}},
        {"window shown", [] { DesktopWindow()->show(); }, {active, active}},
        {"a running session comes before the NAT test",
         [] {
             DesktopWindow()->show();
             NatProbeDone = false;
         },
         {active, active}},
        {"NAT test running", [] { NatProbeDone = false; }, {sNatTestPending, sNatTestPending}},
    };
    const struct {
        const char* Menu;
        std::function<void()> Trigger;
    } menus[] = {
        {"services menu", [this] { Item()->trigger(); }},
        {"member menu", [] { ShareDesktopWithMember("PETR"); }},
    };
    for (int menu = 0; menu < 2; ++menu) {
        const auto& m = menus[menu];
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(m.Menu) + ": " + c.What);
            // Kind and CanDesktop are restored before a case and the remaining state after it, so
            // a case starts from a contact that would be accepted.
            Petr().Kind = ckNative;
            Petr().CanDesktop = true;
            c.Arrange();
            // Taken before the trigger, because one case arranges the drSharer role itself and the
            // check below would otherwise fail on it.
            const bool sharing = DesktopSignalling()->State().Role == drSharer;
            // Puts a known text in LastText first. If the command says nothing, Marker is still
            // there, which tells silence apart from a refusal left by the previous case.
            DlgWin.ShowMsg(2, false, Marker);
            m.Trigger();
            EXPECT_EQ(DlgWin.LastText(), c.Shown[menu]);
            if (!sharing) {  // only the session that was there before: none was offered
                EXPECT_NE(DesktopSignalling()->State().Role, drSharer);
            }
            DesktopSignalling()->State().Role = drNone;
            DesktopWindow()->hide();
            NatProbeDone = true;
            ProxyInUse.clear();
        }
    }
}

TEST_F(ChatDesktopShare, OfflineOrUnknownPartnerIsQuiet) {
    // Petr has id 9, so neither 0 nor 7 leads to him. The command must leave Marker in place.
    for (int id : {0, 7}) {
        ChatWinStates.Window(1).ContactId = id;
        DlgWin.ShowMsg(2, false, Marker);
        ShareDesktopFromChat(*ChatWindow(1));
        EXPECT_EQ(DlgWin.LastText(), Marker) << id;
    }
    // Binds the window to petr again, so that his offline status is the one remaining reason for
    // the silence.
    ChatWinStates.Window(1).ContactId = 9;
    Petr().Status = psOffline;
    DlgWin.ShowMsg(2, false, Marker);
    ShareDesktopFromChat(*ChatWindow(1));
    EXPECT_EQ(DlgWin.LastText(), Marker);
    EXPECT_EQ(DesktopSignalling()->State().Role, drNone);
}

TEST_F(ChatDesktopShare, AcceptedCommandOffersToThePartner) {
    Item()->trigger();
    // A non-empty result is the reason why the screen cannot be controlled. The test then checks
    // the refusal and ends, since no offer can follow.
    if (!ScreenControlUnavailable().empty()) {
        // Without an X11 display the user is told why nothing happens.
        EXPECT_TRUE(DlgWin.LastText().contains(QStringLiteral("X11")));
        EXPECT_EQ(DesktopSignalling()->State().Role, drNone);
        return;
    }
    EXPECT_EQ(DesktopSignalling()->State().Role, drSharer);
    // 9 is the ContactId given to window 1 in SetUp, so the offer went to the window's partner.
    EXPECT_EQ(DesktopSignalling()->State().PeerId, 9);
    EXPECT_TRUE(DesktopWindow()->isVisible());
}

}  // namespace
