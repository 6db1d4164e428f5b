// The services of a chat window: the services button and its send-file item for the bound
// partner, and the member menu's service entries for a room member's contact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>
#include <memory>

#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/room_window.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/file_transfers_ui.h"

namespace {

// Fixture with own user alice (session id 4) and two contacts: petr, present with id 6, at index
// 1, and jana, offline with id 0, at index 2. The tests bind a chat window to petr, trigger a menu
// entry, then read the outcome from three places: the message log of DlgWin, the count of file
// choosers opened and the rows of the transfer table. All of this is global state, so SetUp fills
// it and TearDown puts it back or empties it, or one test would leak into the next.
class ChatServices : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 1;
        OwnSessionId = 4;
        OwnLogin = QStringLiteral("alice");
        ChatWinStates = TChatPool();
        // Slot 0 stays a blank record and contacts start at index 1, which is why three records go
        // with a ContactCount of 2.
        ContactList.assign(3, Tklient{});
        ContactList[1].Login = "petr";
        ContactList[1].Id = 6;
        ContactList[1].Status = psPresent;
        ContactList[2].Login = "jana";
        ContactList[2].Id = 0;
        ContactList[2].Status = psOffline;
        ContactCount = 2;
        File = Dir.filePath("to send.txt");
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before a test offers it.
        std::ofstream(File.toStdString()) << "services";
        SavedChooser = ChooseFileToSend;
        // Stands in for the file dialog, so that no window waits for a user. It captures this
        // fixture, and TearDown therefore has to put the saved chooser back before the fixture is
        // gone.
        ChooseFileToSend = [this](QWidget*) {
            ++Chosen;
            // The hook runs between the checks made before the dialog and those made after it. An
            // empty function means that nothing changes meanwhile.
            if (DuringDialog)
                DuringDialog();
            return Answer;
        };
        Answer = File;
        ClientTransfers().Clear();
    }
    void TearDown() override {
        ChooseFileToSend = SavedChooser;
        ClientTransfers().Clear();
        ContactList.clear();
        ContactCount = 0;
        ChatWinStates = TChatPool();
        OwnSessionId = 0;
        OwnLogin.clear();
    }
    size_t Rows() { return ClientTransfers().Table().Rows().size(); }
    // Session id of the peer of the newest transfer, looked up through the two id halves of the
    // last row. Call it only when the table has a row, because back() needs one.
    uint8_t LastPeer() {
        const auto& r = ClientTransfers().Table().Rows().back();
        return ClientTransfers().Find({r.IdHi, r.IdLo})->PeerId;
    }

    QTemporaryDir Dir;
    QString File, Answer;
    int Chosen = 0;
    std::function<void()> DuringDialog;
    std::function<QString(QWidget*)> SavedChooser;
};

// Clicks the services button of window 1 under four bindings. The return value says whether the
// menu opened; every refusal gives the same message.
TEST_F(ChatServices, ServicesButtonOnlyForAnOnlineOwnNetworkPartner) {
    struct TCase {
        const char* What;
        int ContactId;
        uint8_t Proto;
        bool Opens;
    };
    // The third case reuses id 6, which does belong to petr, so the protocol alone causes its
    // refusal.
    const TCase cases[] = {
        {"no partner", 0, cpNative, false},
        {"a Jabber partner", -1, cpJabber, false},
        {"a native id with the Jabber protocol", 6, cpJabber, false},
        {"an online partner", 6, cpNative, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ChatWinStates = TChatPool();
        TChatWinState& s = ChatWinStates.Window(1);
        s.ContactId = c.ContactId;
        s.Proto = c.Proto;
        s.ContactLogin = "petr";
        TForm2 w(1);
        // The message log keeps growing from case to case, so silence is proved by an unchanged
        // count, not by an empty log.
        const size_t shown = DlgWin.Shown().size();
        EXPECT_EQ(ChatServicesClick(w), c.Opens);
        if (c.Opens) {
            EXPECT_EQ(DlgWin.Shown().size(), shown);
            EXPECT_FALSE(w.PopupMenu1->actions().isEmpty());
            // Closed by hand, since w is destroyed at the end of each pass and the menu would
            // still be open then.
            w.PopupMenu1->hide();
        } else {
            EXPECT_EQ(DlgWin.LastText(),
                      "These services can be used only if remote user is using Vantok and is "
                      "online.");
        }
    }
}

// Follows the send-file item through its stages: contact kind, file capability and status come
// before the dialog, then the window's binding and the contact's id are looked at again after it.
// Each case but the last stops at one stage.
TEST_F(ChatServices, SendFileToThePartner) {
    struct TCase {
        const char* What;
        uint8_t Kind;
        bool CanFiles;
        uint8_t Status;
        QString Answer;                  // of the file dialog
        std::function<void()> During;    // while the dialog is open
        const char* Message;             // nullptr: none
        // Asked means that the chooser ran, Offered that a transfer row was added. Asked without
        // Offered is a stop after the dialog.
        bool Asked, Offered;
    };
    // In the signed-in-again case the window still holds id 6 while petr now has 9, so the file
    // must not go to the old id.
    const TCase cases[] = {
        {"a Jabber contact", ckJabber, true, psPresent, File, {},
         "You can send file only to Vantok user.", false, false},
        {"no file transfer", ckNative, false, psPresent, File, {},
         "Client of selected user does not allow to use file transfer.", false, false},
        {"offline stops silently", ckNative, true, psOffline, File, {}, nullptr, false, false},
        {"dialog cancelled", ckNative, true, psPresent, QString(), {}, nullptr, true, false},
        {"window unbound meanwhile", ckNative, true, psPresent, File,
         [] { ChatWinStates.Window(1).ContactId = 0; }, nullptr, true, false},
        {"contact signed in again meanwhile", ckNative, true, psPresent, File,
         [] { ContactList[1].Id = 9; }, nullptr, true, false},
        {"offered", ckNative, true, psPresent, File, {}, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ChatWinStates = TChatPool();
        TChatWinState& s = ChatWinStates.Window(1);
        s.ContactId = 6;
        s.ContactLogin = "petr";
        TForm2 w(1);
        // An earlier hook may have left 9 here; without this reset the next case would start with
        // a window whose id matches no contact.
        ContactList[1].Id = 6;
        ContactList[1].Kind = c.Kind;
        ContactList[1].CanFiles = c.CanFiles;
        ContactList[1].Status = c.Status;
        Answer = c.Answer;
        DuringDialog = c.During;
        Chosen = 0;
        const size_t shown = DlgWin.Shown().size();
        const size_t rows = Rows();
        // The send-file item is found by position, so it has to stay first in the menu.
        w.PopupMenu1->actions().front()->trigger();
        if (c.Message) {
            EXPECT_EQ(DlgWin.LastText(), c.Message);
        } else {
            EXPECT_EQ(DlgWin.Shown().size(), shown);
        }
        EXPECT_EQ(Chosen, c.Asked ? 1 : 0);
        EXPECT_EQ(Rows(), rows + (c.Offered ? 1 : 0));
        if (c.Offered) {
            EXPECT_EQ(LastPeer(), 6);
        }
    }
}

// The member menu of a room window: which entries it shows and what they start.
class MemberServices : public ChatServices {
protected:
    // The base SetUp comes first because it replaces the whole window pool and would wipe the room
    // set up here. The state is filled before the window is built on it.
    void SetUp() override {
        ChatServices::SetUp();
        TChatWinState& s = ChatWinStates.Window(1);
        s.IsRoom = true;
        s.ContactLogin = "room";
        s.RoomFounder = "someone";
        // The rows cover the four relations to the user: alice is the user, PETR matches contact
        // petr except for case, jana is offline and stranger is in no contact list.
        s.RoomMembers = {{"alice", 2}, {"PETR", 2}, {"jana", 2}, {"stranger", 2}};
        W = std::make_unique<TForm2>(1);
        W->resize(600, 450);
        W->show();
        Panel = RoomPanelOf(*W);
        Panel->show();
        Panel->UpdateRoomPanel();
        // Lets pending layout and show events run, so that the member rows have real rectangles
        // for OpenOn.
        QApplication::processEvents();
    }
    // Panel is a plain pointer obtained from W, so the menu is hidden before W is destroyed. The
    // base comes last, as it resets the pool that the window was built on.
    void TearDown() override {
        Panel->membspopup->hide();
        W.reset();
        ChatServices::TearDown();
    }
    // Right click on member row; whether the menu opened.
    bool OpenOn(int row) {
        // Without hiding the menu first, one left open by an earlier call would count as opened by
        // this one.
        Panel->membspopup->hide();
        const QPoint at = Panel->MembList->visualItemRect(Panel->MembList->item(row)).center();
        emit Panel->MembList->customContextMenuRequested(at);
        QApplication::processEvents();
        return Panel->membspopup->isVisible();
    }
    std::unique_ptr<TForm2> W;
    TRoomPanel* Panel = nullptr;
};

TEST_F(MemberServices, EntriesFollowTheMembersContact) {
    struct TCase {
        const char* What;
        int Row;
        bool Opens, AddContact, Services;
    };
    const TCase cases[] = {
        {"the own entry", 0, false, false, false},
        {"an online contact, any case", 1, true, false, true},
        {"an offline contact", 2, false, false, false},
        {"not a contact", 3, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_EQ(OpenOn(c.Row), c.Opens);
        // A menu that stayed closed has no visible entries to compare.
        if (!c.Opens)
            continue;
        EXPECT_EQ(Panel->AddContact->isVisible(), c.AddContact);
        EXPECT_EQ(Panel->SendFile->isVisible(), c.Services);
        EXPECT_EQ(Panel->ShareDesktop->isVisible(), c.Services);
        EXPECT_EQ(Panel->Call->isVisible(), c.Services);
        EXPECT_EQ(Panel->Video->isVisible(), c.Services);
        EXPECT_EQ(Panel->Separator->isVisible(), c.Services);
    }
}

// The menu is opened once and its entries are then triggered while petr's capabilities change, so
// the refusals must come from his record at trigger time, not from when the menu opened.
TEST_F(MemberServices, SendFileToTheMembersContact) {
    ASSERT_TRUE(OpenOn(1));
    Panel->SendFile->trigger();
    EXPECT_EQ(Chosen, 1);
    ASSERT_EQ(Rows(), 1u);
    EXPECT_EQ(LastPeer(), 6);

    ContactList[1].CanFiles = false;
    Panel->SendFile->trigger();
    EXPECT_EQ(DlgWin.LastText(), "Client of selected user does not allow to use file transfer.");
    // Still one: the missing capability is reported before any file is asked for.
    EXPECT_EQ(Chosen, 1);

    ContactList[1].CanFiles = true;
    ContactList[1].CanDesktop = false;
    AssignUiTexts(1);
    Panel->ShareDesktop->trigger();
    EXPECT_EQ(DlgWin.LastText(), "Client of selected user does not allow to use remote desktop.");
}

// "Volat" from the services menu and the member menu: the refusals of each source.
TEST_F(MemberServices, CallRefusalsOfBothMenus) {
    const bool voice = VoiceAvailable, nat = NatProbeDone;
    VoiceAvailable = true;
    NatProbeDone = true;
    AssignUiTexts(1);
    // Window 1 remains the room, so a second window is bound to petr to offer the services menu
    // beside the member menu.
    ChatWinStates.Window(2).ContactId = 6;
    ChatWinStates.Window(2).ContactLogin = "petr";
    TForm2 chat(2);
    QAction* call = chat.PopupMenu1->findChild<QAction*>(QStringLiteral("Volat1"));
    ASSERT_NE(call, nullptr);
    ContactList[1].Kind = ckJabber;
    call->trigger();
    EXPECT_EQ(DlgWin.LastText(), "You can make a call with online Vantok users only.");
    // Kind goes back to native so that the member menu is refused for the missing voice capability
    // and not for the protocol.
    ContactList[1].Kind = ckNative;
    ContactList[1].CanVoice = false;
    ASSERT_TRUE(OpenOn(1));
    Panel->Call->trigger();
    EXPECT_EQ(DlgWin.LastText(), "Client of selected user does not allow to use VoIP call.");
    // CanVoice is still false here, yet the microphone message is expected: the user's own device
    // is checked before the partner's client.
    VoiceAvailable = false;
    call->trigger();
    EXPECT_TRUE(DlgWin.LastText().startsWith("Recording device for microphone not found."));
    VoiceAvailable = voice;
    NatProbeDone = nat;
}

}  // namespace
