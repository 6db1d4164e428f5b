// The chat window's "Videocall" item: the partner's refusals come first, then the call's
// own checks, each with its text; an offline or unknown partner is passed over quietly.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "chat/chat_pool.h"
#include "ui/chat/chat_video_call.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

namespace {

// Drives the chat window's video item through its menu action: the fixture binds one chat window
// to a contact named petr, a test triggers the item, and the last text in the message queue tells
// which check answered. A marker message is queued just before each call and stands for silence,
// since it stays last when the call shows nothing. The contact list, the pool and the session
// values are globals, so SetUp arranges them before it binds the window, and TearDown frees the
// windows before it puts that state back.
class ChatVideoCall : public ::testing::Test {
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
        // Index 0 holds a blank record and petr lands at index 1, so ContactCount is 1 while the
        // vector has two elements. Petr() relies on that index.
        ContactList.assign(1, Tklient());
        Tklient petr;
        petr.Login = "petr";
        petr.Id = 9;
        petr.Status = psPresent;
        ContactList.push_back(petr);
        ContactCount = 1;
        ChatWinStates = TChatPool();
        CreateChatWindows();
        // Binds window 1 to petr through his Id 9. This has to follow the assignment of the new
        // pool, which would wipe the binding.
        ChatWinStates.Window(1).ContactId = 9;
        NatProbeDone = true;
        ProxyInUse.clear();
    }
    void TearDown() override {
        FreeChatWindows();
        ChatWinStates = TChatPool();
        Form.reset();
        ContactList = SavedContacts;
        ContactCount = SavedCount;
        OwnSessionId = 0;
        SessionState = 0;
        NatProbeDone = true;
        ProxyInUse.clear();
        // Empties the queue so that texts left by one test cannot be the last text of the next.
        while (DlgWin.Queue.PopFront()) {
        }
    }
    Tklient& Petr() { return ContactList[1]; }
    QAction* Item() {
        for (QAction* a : ChatWindow(1)->PopupMenu1->actions())
            if (a->objectName() == QStringLiteral("Videohovor1"))
                return a;
        return nullptr;
    }

    const QString Marker = QStringLiteral("-- before --");
    std::unique_ptr<TForm1> Form;
    std::vector<Tklient> SavedContacts;
    int SavedCount = 0;
};

TEST_F(ChatVideoCall, RefusalsShowTheirTexts) {
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->text(), QStringLiteral("Videocall"));
    // Rows that break two conditions fix the order of the checks: a jabber partner is refused as
    // such even while the NAT test runs, and a missing video capability wins over being offline.
    // Marker as the expected text means that nothing new was shown.
    struct {
        const char* What;
        std::function<void()> Arrange;
        QString Text;
    } cases[] = {
        {"jabber partner", [this] { Petr().Kind = ckJabber; }, sCallOnlineNativeOnly},
        {"jabber partner, NAT test running",
         [this] {
             Petr().Kind = ckJabber;
             NatProbeDone = false;
         },
         sCallOnlineNativeOnly},
        {"no video capability", [this] { Petr().CanVideo = false; },
         QStringLiteral("Client of selected user does not allow to use videocall")},
        {"offline without video capability",
         [this] {
             Petr().CanVideo = false;
             Petr().Status = psOffline;
         },
         QStringLiteral("Client of selected user does not allow to use videocall")},
        {"NAT test running", [] { NatProbeDone = false; }, sNatTestPending},
        {"offline partner", [this] { Petr().Status = psOffline; }, Marker},
        {"through the proxy", [] { ProxyInUse = QStringLiteral("proxy.example"); }, Marker},
    };
    for (auto& c : cases) {
        // Each row starts from a partner who can be called, so a change made by the row before
        // does not carry over.
        Petr().Kind = ckNative;
        Petr().CanVideo = true;
        Petr().Status = psPresent;
        c.Arrange();
        DlgWin.ShowMsg(2, false, Marker);
        Item()->trigger();
        EXPECT_EQ(DlgWin.LastText(), c.Text) << c.What;
        NatProbeDone = true;
        ProxyInUse.clear();
    }
}

TEST_F(ChatVideoCall, UnknownPartnerIsQuiet) {
    // Neither number is petr's Id, 9, so the marker must still be the last text after the call.
    for (int id : {0, 7}) {
        ChatWinStates.Window(1).ContactId = id;
        DlgWin.ShowMsg(2, false, Marker);
        VideoCallFromChat(*ChatWindow(1));
        EXPECT_EQ(DlgWin.LastText(), Marker) << id;
    }
}

}  // namespace
