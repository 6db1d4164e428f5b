// The unsent-messages window: the disconnect fills it from the chat windows' pending
// messages, the resend sends each undelivered entry as mcStoredMessage byte for byte, and
// closing the window drops the list.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>

#include "ui/chat/chat_handlers.h"
#include "chat/chat_lifecycle.h"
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

// The tests bind chat windows to contacts, run a disconnect or a resend and then read Form26 and
// the frames in Sent. The own id 0x21 is the second byte of those frames.
class UnsentMessages : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        OwnSessionId = 0x21;
    }

    // Window n handed out and bound to Login with Caption and pending texts.
    TChatWinState& Bind(const std::string& Login, const QString& Caption,
                        std::vector<Tmsgtp> Pending, bool Preactive = false) {
        // The pool picks the window. Tests that look at ChatWindow(1) afterwards count on their
        // first Bind getting number 1.
        const int n = ChatWinStates.PickForStored(Login).Number;
        TChatWinState& W = ChatWinStates.Window(n);
        W.ContactLogin = Login;
        W.Caption = Caption;
        W.PendingMsgs = std::move(Pending);
        if (Preactive) {
            W.Preactive = Login;
        }
        return W;
    }
};

}  // namespace

TEST(StoredMessageFrame, LayoutIsCodeOwnIdLoginFfText) {
    // The text is split into two literals because a hex escape takes in every hex digit that
    // follows: written together, the a and b would become part of \xBE.
    const TFrameBytes F = BuildStoredMessageFrame(0x21, "adam",
                                                  "\xC5\xBE"
                                                  "ab");
    const TFrameBytes want{0xAC, 0x21, 'a', 'd', 'a', 'm', 0xFF, 0xC5, 0xBE, 'a', 'b'};
    EXPECT_EQ(F, want);
    // Three fixed bytes (code, own id, 0xFF), four for "adam" and four for the text, whose first
    // letter takes two bytes in UTF-8.
    EXPECT_EQ(F.size(), 3u + 4u + 4u);
    EXPECT_EQ(BuildStoredMessageFrame(1, "", ""), (TFrameBytes{0xAC, 1, 0xFF}));
}

TEST_F(UnsentMessages, DisconnectMovesPendingMessagesIntoTheWindow) {
    TChatWinState& adam =
        Bind("adam", QStringLiteral("adam"), {{"one", 1, {}, false}, {"two", 2, {}, false}});
    TChatWinState& eva =
        Bind("eva", QStringLiteral("eva (offline)"), {{"three", 3, {}, false}}, true);
    // A leftover entry from before. The disconnect replaces the list, so the size below is 3 and
    // not 4.
    Form26->Messages = {{"old", "olda", 1, false}};

    ChatWindowsAfterDisconnect(QStringLiteral("me"), QStringLiteral("chat.example"));

    ASSERT_EQ(Form26->Messages.size(), 3u);
    const char* texts[] = {"one", "two", "three"};
    const char* to[] = {"adam", "adam", "eva"};
    // The entries follow the order of the windows, and within one window the order in which the
    // messages were pending.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Form26->Messages[i].Text, texts[i]);
        EXPECT_EQ(Form26->Messages[i].Recipient, to[i]);
        // State 1 marks an undelivered message, which the resend picks up; entries with state 0
        // are left alone.
        EXPECT_EQ(Form26->Messages[i].State, 1);
    }
    EXPECT_EQ(Form26->LostLogin, QStringLiteral("me"));
    EXPECT_EQ(Form26->LostServer, QStringLiteral("chat.example"));
    EXPECT_TRUE(Form26->isVisible());
    // The resend button is off here, as there is no connection right after the disconnect.
    EXPECT_FALSE(Form26->sBitBtn2->isEnabled());
    EXPECT_EQ(Form26->ListBox1->count(), 3);

    // The messages are moved out of the window's state, so they exist in one place and a further
    // disconnect does not collect them again.
    EXPECT_TRUE(adam.PendingMsgs.empty());
    EXPECT_FALSE(adam.SendEnabled);
    EXPECT_EQ(adam.Caption, QStringLiteral("adam (offline)"));
    // The caption must not gain a second "(offline)".
    EXPECT_EQ(eva.Caption, QStringLiteral("eva (offline)"));  // already marked by Preactive
    EXPECT_EQ(ChatWindow(1)->windowTitle(), QStringLiteral("adam (offline)"));
    EXPECT_FALSE(ChatWindow(1)->sBitBtn1->isEnabled());
    EXPECT_FALSE(ChatWindow(1)->sBitBtn3->isEnabled());
}

TEST_F(UnsentMessages, DisconnectTakesTheFileOfferLinksAndTurnsTheSessionButtonsOff) {
    Bind("adam", QStringLiteral("adam"), {});
    TForm2* w = ChatWindow(1);
    // View items: web link, accp, separator, refs, gameyes, separator, gameno.
    for (const char* item : {"www.example.org", "Accept", " ", "Refuse", "Yes", " ", "No"}) {
        // The items are numbered from 0, so Accept is 1, Refuse is 3, Yes is 4 and No is 6.
        w->RichView1->AddText(5, QString::fromLatin1(item), false);
    }
    const auto link = [](uint8_t kind, const char* command, int item) {
        Tlnks l;
        l.Kind = kind;
        l.Command = QString::fromLatin1(command);
        l.ItemNo = item;
        return l;
    };
    w->Links.Append(link(1, "www.example.org", 0));
    w->Links.Append(link(2, "accp", 1));
    // Both links of a pair carry the number of the pair's first item: refs has 1 although its own
    // text is item 3, and gameno has 4 in the same way.
    w->Links.Append(link(2, "refs", 1));
    w->Links.Append(link(2, "gameyes", 4));
    w->Links.Append(link(2, "gameno", 4));
    w->SyncFromState();
    ASSERT_TRUE(w->hisbut->isEnabled());

    ChatWindowsDisconnected();

    // The two file-offer links go and the web and game links stay.
    ASSERT_EQ(w->Links.Count(), 3);
    EXPECT_EQ(w->Links.At(0)->Command, QStringLiteral("www.example.org"));
    EXPECT_EQ(w->Links.At(1)->Command, QStringLiteral("gameyes"));
    // Items 1 to 3 were taken out of the view, so the game pair moves from 4 to 4 - 3 = 1, and 7 -
    // 3 = 4 items remain. Without this shift the links would point past their texts.
    EXPECT_EQ(w->Links.At(1)->ItemNo, 1);
    EXPECT_EQ(w->Links.At(2)->ItemNo, 1);
    EXPECT_EQ(w->RichView1->ItemCount(), 4);
    for (QPushButton* b : {w->sBitBtn1, w->sBitBtn3, w->hisbut, w->chatsoubbut, w->unkuser, w->gpsetts}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    // A later refresh of the window keeps them off until the next sign-in.
    w->SyncFromState();
    EXPECT_FALSE(w->hisbut->isEnabled());
    EXPECT_FALSE(w->chatsoubbut->isEnabled());

    // The sign-in is under a different login, and the buttons still come back on.
    ResetChatWindowsAfterSignIn(QString(), QStringLiteral("someone else"));
    EXPECT_TRUE(w->hisbut->isEnabled());
    EXPECT_TRUE(w->chatsoubbut->isEnabled());
    EXPECT_TRUE(w->unkuser->isEnabled());
}

TEST_F(UnsentMessages, DisconnectWithoutPendingMessagesKeepsTheWindowClosed) {
    Bind("adam", QStringLiteral("adam"), {});
    Form26->Messages = {{"old", "olda", 1, false}};
    // The window is opened with an old entry in it, to show that a disconnect with nothing pending
    // both empties and closes it.
    Form26->show();

    ChatWindowsDisconnected();

    EXPECT_TRUE(Form26->Messages.empty());
    EXPECT_FALSE(Form26->isVisible());
    // Called without arguments, the disconnect records the current own login as the lost one.
    EXPECT_EQ(Form26->LostLogin, OwnLogin);
}

TEST_F(UnsentMessages, ResendSendsUndeliveredEntriesAndClosesWhenEmpty) {
    // Fields are text, recipient, state and the room flag. The first and last entries are sent;
    // "kept" has state 0 and "in room" is a room message, so these two stay.
    Form26->Messages = {{"ahoj", "adam", 1, false},
                        {"kept", "eva", 0, false},
                        {"in room", "room", 1, true},
                        {"bye", "adam", 1, false}};
    Form26->show();

    Form26->sBitBtn2Click();

    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], (TFrameBytes{0xAC, 0x21, 'a', 'd', 'a', 'm', 0xFF, 'a', 'h', 'o', 'j'}));
    EXPECT_EQ(Sent[1], BuildStoredMessageFrame(0x21, "adam", "bye"));
    // Entries that are not sent keep their order and the window shows them.
    ASSERT_EQ(Form26->Messages.size(), 2u);
    EXPECT_EQ(Form26->Messages[0].Text, "kept");
    EXPECT_EQ(Form26->Messages[1].Text, "in room");
    EXPECT_TRUE(Form26->isVisible());
    EXPECT_EQ(Form26->ListBox1->count(), 2);
    EXPECT_FALSE(Form26->sBitBtn2->isEnabled());

    Sent.clear();
    Form26->Messages = {{"x", "adam", 1, false}};
    // The handler is called directly, so the button's enabled state plays no part. With its single
    // entry sent, the list is empty and the window closes.
    Form26->sBitBtn2Click();
    EXPECT_EQ(Sent.size(), 1u);
    EXPECT_TRUE(Form26->Messages.empty());
    EXPECT_FALSE(Form26->isVisible());
}

TEST_F(UnsentMessages, ClosingDropsTheMessagesAndDoubleClickCopies) {
    Form26->Messages = {{"\xC5\xBEluva", "adam", 1, false}};
    Form26->show();
    // The stored text is UTF-8 bytes, and the clipboard must receive it decoded, with its first
    // letter as one character.
    Form26->CopyRow(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\xC5\xBEluva"));
    Form26->CopyRow(5);  // no such row: nothing happens

    Form26->sBitBtn1Click();
    EXPECT_TRUE(Form26->Messages.empty());
    EXPECT_FALSE(Form26->isVisible());
}

TEST_F(UnsentMessages, TextsFollowTheLanguage) {
    LanguageIndex = 0;
    // The texts are read again by RebuildList, so it has to follow a change of LanguageIndex.
    // Index 0 is Czech and 1 is English.
    Form26->RebuildList();
    EXPECT_EQ(Form26->windowTitle(), QString::fromUtf8("Neodeslané zprávy"));
    EXPECT_EQ(Form26->sBitBtn2->text(), QStringLiteral("Znovu odeslat"));
    LanguageIndex = 1;
    Form26->RebuildList();
    EXPECT_EQ(Form26->windowTitle(), QStringLiteral("Undispatched messages"));
    EXPECT_EQ(Form26->sBitBtn1->text(), QStringLiteral("Close"));
}

TEST(UnsentTextLines, BreaksAtTheMemoWidth) {
    // This test has no fixture, and measuring text with a font needs a running application object.
    EnsureTestApp();
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    EXPECT_EQ(UnsentTextLines(QStringLiteral("short"), f).size(), 1);
    // CR LF counts as one break and a lone CR as one too, giving "a", "b" and "c".
    EXPECT_EQ(UnsentTextLines(QStringLiteral("a\r\nb\rc"), f).size(), 3);
    // There is no space to break at, so a word wider than the memo has to be split inside.
    EXPECT_GT(UnsentTextLines(QString(400, u'w'), f).size(), 1);
    // An empty text still takes up one line, so its entry does not vanish from the display.
    EXPECT_EQ(UnsentTextLines(QString(), f).size(), 1);
}
