// The chat windows after a new sign-in: the same account (login and server, any case) keeps
// every window's contact and sends the unsent messages again; another account empties and
// unbinds every window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "chat/chat_lifecycle.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/chat_windows_lifecycle.h"
#include "ui/chat/smiley_picker.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/chat/chat_windows_fixture.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/unsent_messages_window.h"
#include "ui/main/signin_later.h"

namespace {

// Returns a window state in the middle of a session. Sending is disabled, a message is pending and
// the anti-spam tick is set, so a reset that misses one of these fields shows up in the checks.
TChatWinState BoundWindow(int Number) {
    TChatWinState W;
    W.Number = Number;
    W.ContactLogin = "adam";
    W.ContactId = 5;
    W.PartnerOnline = true;
    W.SendEnabled = false;
    W.AntiSpamTick = 1234;
    W.Caption = QStringLiteral("adam (offline)");
    W.PendingMsgs = {{"hi", 7, {}, false}};
    W.TabIndex = TabOwnWindow;
    return W;
}

}  // namespace

// Server and login both have to match, each without regard to case. An empty lost account, as
// before any first sign-in, matches nothing.
TEST(ChatLifecycle, SameAccountIgnoresCase) {
    struct Case {
        const char *LostServer, *LostLogin, *Server, *Login;
        bool Same;
    } cases[] = {
        {"chat.example", "adam", "chat.example", "adam", true},
        {"CHAT.example", "Adam", "chat.EXAMPLE", "aDAM", true},
        {"chat.example", "adam", "other.example", "adam", false},
        {"chat.example", "adam", "chat.example", "eva", false},
        {"", "", "chat.example", "adam", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameLostAccount(c.LostServer, c.LostLogin, c.Server, c.Login), c.Same)
            << c.LostServer << " " << c.LostLogin << " / " << c.Server << " " << c.Login;
    }
}

// Runs both functions on copies of the same state for each kind of window. Keeping preserves who
// the window belongs to and drops what was tied to the old session; clearing drops both.
TEST(ChatLifecycle, KeepAndClearRulesPerWindowKind) {
    struct Case {
        const char* Name;
        uint8_t Proto;
        int ContactId;
        bool Room;
    } cases[] = {
        {"online contact", cpNative, 5, false},
        {"offline contact", cpNative, 0, false},
        {"jabber contact", cpJabber, -1, false},
        {"room", cpNative, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatWinState W = BoundWindow(3);
        W.Proto = c.Proto;
        W.ContactId = c.ContactId;
        W.IsRoom = c.Room;
        if (c.Room) {
            W.RoomMembers = {{"adam", 2}, {"eva", 3}};
        }

        TChatWinState kept = W;
        // The result is true only for a room, which can't be carried over as a contact chat can.
        // The room window closes after the sign-in.
        EXPECT_EQ(KeepChatWindowAfterSignIn(kept), c.Room);
        EXPECT_EQ(kept.ContactLogin, "adam");
        EXPECT_EQ(kept.Preactive, "adam");
        EXPECT_EQ(kept.Proto, c.Proto);
        // A positive id belonged to the lost session and becomes 0, so 5 turns into 0. The Jabber
        // mark -1 and an existing 0 stay as they are.
        EXPECT_EQ(kept.ContactId, c.ContactId > 0 ? 0 : c.ContactId);
        EXPECT_TRUE(kept.PendingMsgs.empty());
        EXPECT_FALSE(kept.PartnerOnline);
        EXPECT_TRUE(kept.SendEnabled);
        EXPECT_EQ(kept.AntiSpamTick, 0u);
        EXPECT_FALSE(kept.IsRoom);
        EXPECT_TRUE(kept.RoomMembers.empty());

        TChatWinState cleared = W;
        // Set to a docked value so that the check below can tell a tab index that was preserved
        // from one that was reset.
        cleared.TabIndex = 2;
        ClearChatWindowAfterSignIn(cleared);
        EXPECT_EQ(cleared.Number, 3);
        EXPECT_EQ(cleared.TabIndex, 2);  // the window's own docking is not a binding
        EXPECT_TRUE(cleared.ContactLogin.empty());
        EXPECT_TRUE(cleared.Preactive.empty());
        EXPECT_EQ(cleared.ContactId, 0);
        EXPECT_EQ(cleared.Proto, cpNative);
        EXPECT_TRUE(cleared.PendingMsgs.empty());
        EXPECT_FALSE(cleared.PartnerOnline);
        EXPECT_TRUE(cleared.SendEnabled);
        EXPECT_EQ(cleared.AntiSpamTick, 0u);
        EXPECT_FALSE(cleared.IsRoom);
        EXPECT_TRUE(cleared.Caption.isEmpty());
    }
}

// Sets up the state just after a lost connection: the lost account, two unsent messages, and two
// open windows with old text and a draft. The tests differ only in the account that signs in next.
class ChatWindowsAfterSignIn : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        // This id goes into the frames of the messages sent again, which the tests compare whole.
        OwnSessionId = 9;
        Form26->LostLogin = QStringLiteral("me");
        Form26->LostServer = QStringLiteral("chat.example");
        Form26->Messages = {{"ahoj", "adam", 1, false}, {"dobry den", "eva", 1, false}};
        Form26->show();

        // Two windows handed out: one with a contact, one with a room.
        for (int n = 1; n <= 2; ++n) {
            // The pool has to hand the windows out before their states are overwritten below,
            // otherwise it wouldn't count them as taken.
            ASSERT_EQ(ChatWinStates.PickForStored(n == 1 ? "adam" : "room").Number, n);
        }
        // Replaces the whole state, number included, so BoundWindow needs the number of the slot
        // it is written to.
        ChatWinStates.Window(1) = BoundWindow(1);
        TChatWinState& room = ChatWinStates.Window(2);
        room.ContactLogin = "room";
        room.IsRoom = true;
        room.RoomMembers = {{"eva", 2}};
        for (int n = 1; n <= 2; ++n) {
            TForm2* w = ChatWindow(n);
            w->show();
            // The old text and the draft are there to show whether a sign-in keeps or empties the
            // window's controls, which the state in the pool doesn't reveal.
            w->RichView1->AddText(1, QStringLiteral("old text"), true);
            w->Memo2->setPlainText(QStringLiteral("draft"));
        }
    }
};

TEST_F(ChatWindowsAfterSignIn, SameAccountKeepsContactsAndSendsTheUnsentMessagesAgain) {
    // The case of both names differs from the lost account, so this also runs the case-insensitive
    // match through the full reset.
    ResetChatWindowsAfterSignIn(QStringLiteral("Chat.Example"), QStringLiteral("ME"));

    ASSERT_EQ(Sent.size(), 2u);
    // The messages go out as stored messages addressed by login, in the order they were listed,
    // since the partners' old session ids no longer hold.
    EXPECT_EQ(Sent[0], BuildStoredMessageFrame(9, "adam", "ahoj"));
    EXPECT_EQ(Sent[1], BuildStoredMessageFrame(9, "eva", "dobry den"));
    EXPECT_TRUE(Form26->Messages.empty());
    EXPECT_FALSE(Form26->isVisible());

    // The room window stays handed out in the pool even though it is hidden and no longer a room.
    EXPECT_EQ(ChatWinStates.Count(), 2);
    const TChatWinState& W = ChatWinStates.Window(1);
    EXPECT_EQ(W.ContactLogin, "adam");
    EXPECT_EQ(W.Preactive, "adam");
    EXPECT_EQ(W.ContactId, 0);
    EXPECT_TRUE(W.PendingMsgs.empty());
    EXPECT_TRUE(ChatWindow(1)->isVisible());
    EXPECT_TRUE(ChatWindow(1)->sBitBtn1->isEnabled());
    EXPECT_EQ(ChatWindow(1)->Memo2->toPlainText(), QStringLiteral("draft"));
    EXPECT_GT(ChatWindow(1)->RichView1->ItemCount(), 0);
    // The room window of the lost session closes and is a room no more.
    EXPECT_FALSE(ChatWindow(2)->isVisible());
    EXPECT_FALSE(ChatWinStates.Window(2).IsRoom);
}

TEST_F(ChatWindowsAfterSignIn, AnotherAccountUnbindsAndClearsEveryWindow) {
    // The server is the same and only the login differs, which is enough to count as another
    // account.
    ResetChatWindowsAfterSignIn(QStringLiteral("chat.example"), QStringLiteral("eva"));

    EXPECT_TRUE(Sent.empty());
    EXPECT_FALSE(Form26->sBitBtn2->isEnabled());
    EXPECT_FALSE(Form26->isVisible());
    EXPECT_EQ(ChatWinStates.Count(), 0);
    // Goes through the whole pool, not just the two windows handed out, since nothing from the
    // former account may remain in any of them.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        SCOPED_TRACE(n);
        const TChatWinState& W = ChatWinStates.Window(n);
        // The number is the window's place in the pool and not a binding, so it survives the
        // clearing.
        EXPECT_EQ(W.Number, n);
        EXPECT_TRUE(W.ContactLogin.empty());
        EXPECT_TRUE(W.Preactive.empty());
        EXPECT_EQ(W.ContactId, 0);
        EXPECT_TRUE(W.PendingMsgs.empty());
        EXPECT_FALSE(W.IsRoom);
        TForm2* w = ChatWindow(n);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->RichView1->ItemCount(), 0);
        EXPECT_TRUE(w->Memo2->toPlainText().isEmpty());
        EXPECT_TRUE(w->sBitBtn1->isEnabled());
    }
    // The pool hands out its first window again.
    EXPECT_EQ(ChatWinStates.PickForStored("eva").Number, 1);
}

TEST_F(ChatWindowsAfterSignIn, AlertClickBringsUpItsHiddenChatWindow) {
    ChatWindow(1)->hide();
    BringUpChatWindow(1);
    EXPECT_TRUE(ChatWindow(1)->isVisible());
    // Window numbers run from 1 to ChatPoolSize. These two calls try the values just outside that
    // range, and all they have to do is return.
    BringUpChatWindow(0);  // no such window
    BringUpChatWindow(ChatPoolSize + 1);
}
