// The chat window over its pool state: sending from the input box, its keys, incoming
// messages, the typing note and the language switch.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>

#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"

namespace {

// Runs a chat window over slot 1 of the global pool and checks both ends: what the window shows
// and what it hands to ChatFrameSink, which the fixture replaces so that frames collect in Sent
// instead of going to the session. Keys reach the input box as press and release events, so typing
// passes through the window's own handling. The slot is filled before TForm2 is built on it, and
// the login and session values are saved before they are changed. TearDown destroys the window
// before it puts that state back.
class ChatWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ASSERT_TRUE(Dir.isValid());
        ResetSettingsToDefaults();
        // Points the profile folder at the temporary directory, so anything written there
        // disappears with Dir.
        ProfileDir = Dir.path() + u'/';
        ofEnterSends = true;
        // Smileys stay as characters, so ViewText can be searched for them as plain text.
        // RendersAPicture switches the pictures on again.
        ofSmileyPictures = false;
        SavedLogin = OwnLogin;
        SavedOwnId = OwnSessionId;
        SavedState = SessionState;
        OwnLogin = QStringLiteral("me");
        OwnSessionId = 3;
        SessionState = 2;
        ApplyCzechTexts();
        ChatWinStates = TChatPool();
        TChatWinState& W = ChatWinStates.Window(1);
        W.ContactId = 7;
        W.ContactLogin = "petr";
        W.PartnerOnline = true;
        W.Caption = QStringLiteral("petr");
        Form = std::make_unique<TForm2>(1);
        ChatFrameSink = [this](const void* Buf, int Len) {
            const auto* b = static_cast<const uint8_t*>(Buf);
            // Copies the bytes, so the checks do not depend on how long the sender's buffer lives.
            Sent.emplace_back(b, b + Len);
        };
    }
    void TearDown() override {
        Form.reset();
        // The sink set in SetUp holds a pointer to this fixture and must not outlive it. The new
        // one passes frames on to SendFrame.
        ChatFrameSink = [](const void* Buf, int Len) { SendFrame(Buf, Len); };
        OwnLogin = SavedLogin;
        OwnSessionId = SavedOwnId;
        SessionState = SavedState;
        ChatWinStates = TChatPool();
    }

    // The view's plain text, paragraphs joined by '\n'.
    QString ViewText() const { return Form->RichView1->toPlainText(); }

    // sendEvent delivers at once, so the effects of a key are in place when Press returns.
    void Press(int K, Qt::KeyboardModifiers M, const QString& Text) {
        QKeyEvent down(QEvent::KeyPress, K, M, Text);
        QApplication::sendEvent(Form->Memo2, &down);
        QKeyEvent up(QEvent::KeyRelease, K, M, Text);
        QApplication::sendEvent(Form->Memo2, &up);
    }
    void Type(const QString& Text) {
        for (QChar c : Text) {
            // The key code only tells letters from the rest. What gets inserted is the event's
            // text, so "š" and "," arrive as they are.
            Press(c.isLetter() ? Qt::Key_A : Qt::Key_Space, Qt::NoModifier, QString(c));
        }
    }
    void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) {
        Press(K, M, K == Qt::Key_Return ? QStringLiteral("\r") : QString());
    }

    QTemporaryDir Dir;
    QString SavedLogin;
    uint8_t SavedOwnId = 0, SavedState = 0;
    std::unique_ptr<TForm2> Form;
    std::vector<TFrameBytes> Sent;
};

TEST_F(ChatWindowTest, EnterSendsTheFrameShowsTheTextAndClearsTheBox) {
    Type(QStringLiteral("Ahoj, jak se máš?"));
    EXPECT_EQ(ChatWinStates.Window(1).Draft, QStringLiteral("Ahoj, jak se máš?"));
    Sent.clear();  // the typing notice of the first key
    Key(Qt::Key_Return);

    const TChatWinState& W = ChatWinStates.Window(1);
    ASSERT_EQ(W.PendingMsgs.size(), 1u);
    const std::string utf8 = QStringLiteral("Ahoj, jak se máš?").toStdString();
    ASSERT_EQ(Sent.size(), 1u);
    // The message id is made while sending, so the expected frame is built with the id that the
    // window has stored. 3 is the own session id and 7 the partner's.
    EXPECT_EQ(Sent[0], BuildChatSendFrame(3, 7, utf8, W.PendingMsgs[0].MsgId));
    EXPECT_EQ(W.PendingMsgs[0].Text, utf8);

    EXPECT_TRUE(Form->Memo2->toPlainText().isEmpty());
    // Draft follows the box both ways: it grew with the typing above and must be empty once the
    // box is.
    EXPECT_TRUE(W.Draft.isEmpty());
    EXPECT_FALSE(W.ViewEmpty);
    const QString view = ViewText();
    // "Já" is the own name in the header under the Czech texts that SetUp applied.
    EXPECT_TRUE(view.contains(QStringLiteral("Já ("))) << view.toStdString();
    EXPECT_TRUE(view.contains(QStringLiteral("Ahoj, jak se máš?"))) << view.toStdString();
}

TEST_F(ChatWindowTest, CtrlEnterBreaksTheLineAndBlankTextIsNotSent) {
    Type(QStringLiteral("one"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type(QStringLiteral("two"));
    EXPECT_EQ(Form->Memo2->toPlainText(), QStringLiteral("one\ntwo"));

    Form->Memo2->setPlainText(QStringLiteral("   "));
    // Drops the typing notice caused by the keys above, so that an empty Sent proves the blanks
    // produced no frame. The box is emptied all the same.
    Sent.clear();
    Key(Qt::Key_Return);
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(Form->Memo2->toPlainText().isEmpty());
    EXPECT_TRUE(ChatWinStates.Window(1).ViewEmpty);
}

TEST_F(ChatWindowTest, EnterBreaksTheLineWhenEnterDoesNotSend) {
    ofEnterSends = false;
    Type(QStringLiteral("a"));
    Sent.clear();
    Key(Qt::Key_Return);
    EXPECT_EQ(Form->Memo2->toPlainText(), QStringLiteral("a\n"));
    // With ofEnterSends off, Return belongs to the text, and nothing may be left waiting for an
    // answer.
    EXPECT_TRUE(ChatWinStates.Window(1).PendingMsgs.empty());
}

// Three keys give one frame: the first starts the typing timer, and the later ones add nothing.
// Byte 1 of the notice is the own session id and byte 2 the partner's; the size check comes first
// because both are read by index.
TEST_F(ChatWindowTest, FirstKeySendsOneTypingNotice) {
    Type(QStringLiteral("abc"));
    ASSERT_EQ(Sent.size(), 1u);
    ASSERT_GE(Sent[0].size(), 3u);
    EXPECT_EQ(Sent[0][1], 3);
    EXPECT_EQ(Sent[0][2], 7);
    EXPECT_TRUE(Form->typing.isActive());
}

TEST_F(ChatWindowTest, OfflinePartnerGetsTheOfflineFrameAndNote) {
    TChatWinState& W = ChatWinStates.Window(1);
    // Without a contact id the message cannot be addressed by number, so the expected offline
    // frame names the partner by the login "petr".
    W.ContactId = 0;
    W.PartnerOnline = false;
    Type(QStringLiteral("later"));
    Key(Qt::Key_Return);
    ASSERT_EQ(W.PendingMsgs.size(), 1u);
    ASSERT_FALSE(Sent.empty());
    // Only the last frame is compared, so it does not matter whether typing also sent a notice.
    EXPECT_EQ(Sent.back(), BuildOfflineMessageFrame(3, "petr", "later", W.PendingMsgs[0].MsgId));
    EXPECT_TRUE(ViewText().contains(sOfflineDelivery));
}

// A word goes together with the blanks before it, so "hello world" leaves "hello". Behind trailing
// blanks only those blanks go, and blanks at the start of the text stay: "  word" leaves two
// blanks and the caret at 2. With the caret at 7 in "one two three", " two" is removed, the rest
// closes up and the caret ends at 3.
TEST(ChatWindowInput, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
    struct TCase {
        const char* Text;
        int Caret;  // -1: the end
        const char* After;
        int CaretAfter;
    };
    const TCase cases[] = {
        {"hello world", -1, "hello", 5},
        {"hello  world", -1, "hello", 5},
        {"hello world  ", -1, "hello world", 11},
        {"word", -1, "", 0},
        {"  word", -1, "  ", 2},
        {"one two three", 7, "one three", 3},
        {"", 0, "", 0},
    };
    for (const TCase& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        const TInputEdit e = DeleteWordBefore(text, c.Caret < 0 ? int(text.size()) : c.Caret);
        EXPECT_EQ(e.Text, QString::fromUtf8(c.After)) << c.Text;
        EXPECT_EQ(e.Caret, c.CaretAfter) << c.Text;
    }
}

TEST_F(ChatWindowTest, ShowIncomingRendersHistoryHeaderAndTextAndClearsTheTypingNote) {
    TChatWinState& W = ChatWinStates.Window(1);
    // The note is put up first, otherwise the later check for an empty label would pass without
    // ShowIncoming clearing anything.
    Form->ShowTypingNote(TypingNoticeReceived(W, {}));
    EXPECT_TRUE(Form->sLabel1->text().endsWith(QStringLiteral(" píše...")));

    TIncomingResult R;
    R.Action = TIncomingAction::Shown;
    R.Pick = {1, TPickRule::Bound, false};
    TChatMess old;
    old.Own = true;
    old.When = ToTDateTime(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    old.Text = QStringLiteral("staré");
    R.HistoryLines.push_back(old);
    R.HeaderName = QStringLiteral("Petr");
    R.Text = QStringLiteral("Nazdar!");
    Form->ShowIncoming(R);

    const QString view = ViewText();
    // indexOf gives -1 for a missing text, so once the first position is known to be 0 or more,
    // the two comparisons prove both presence and order: history, then header, then message.
    const int hist = view.indexOf(QStringLiteral("staré"));
    const int head = view.indexOf(QStringLiteral("Petr ("));
    const int text = view.indexOf(QStringLiteral("Nazdar!"));
    EXPECT_GE(hist, 0) << view.toStdString();
    EXPECT_GT(head, hist) << view.toStdString();
    EXPECT_GT(text, head) << view.toStdString();
    EXPECT_TRUE(view.contains(QStringLiteral(") :"))) << view.toStdString();
    EXPECT_TRUE(Form->sLabel1->text().isEmpty());
    EXPECT_FALSE(W.TypingShown);
    EXPECT_TRUE(W.InUse);
    EXPECT_FALSE(W.ViewEmpty);

    // A reused window starts over.
    R.HistoryLines.clear();
    // Reset makes ShowIncoming clear the view before it adds the text, so "Nazdar!" is gone while
    // "znovu" is there.
    R.Pick.Reset = true;
    R.Text = QStringLiteral("znovu");
    Form->ShowIncoming(R);
    EXPECT_FALSE(ViewText().contains(QStringLiteral("Nazdar!")));
    EXPECT_TRUE(ViewText().contains(QStringLiteral("znovu")));
}

// The slot mirrors the window: Visible follows show() and the Close button's handler, and
// FlashUnread sets HasUnread and Pending together. One key in the input box clears both.
TEST_F(ChatWindowTest, StateFollowsShowHideAndFlashing) {
    TChatWinState& W = ChatWinStates.Window(1);
    Form->show();
    EXPECT_TRUE(W.Visible);
    Form->FlashUnread();
    EXPECT_TRUE(W.HasUnread);
    EXPECT_TRUE(W.Pending);
    Type(QStringLiteral("x"));  // the first key stops it
    EXPECT_FALSE(W.Pending);
    EXPECT_FALSE(W.HasUnread);
    Form->sBitBtn2Click();
    EXPECT_FALSE(W.Visible);
    EXPECT_FALSE(Form->isVisible());
}

// The open window must change its buttons during the Apply calls themselves, without being built
// again. Switching back shows that it works in both directions. The & marks the shortcut letter.
TEST_F(ChatWindowTest, LanguageSwitchRewritesTheButtons) {
    EXPECT_EQ(Form->sBitBtn1->text(), QStringLiteral("Ode&slat"));
    EXPECT_EQ(Form->sBitBtn2->text(), QStringLiteral("Zavřít"));
    ApplyEnglishTexts();
    EXPECT_EQ(Form->sBitBtn1->text(), QStringLiteral("&Send"));
    EXPECT_EQ(Form->sBitBtn2->text(), QStringLiteral("Close"));
    ApplyCzechTexts();
    EXPECT_EQ(Form->sBitBtn1->text(), QStringLiteral("Ode&slat"));
}

TEST_F(ChatWindowTest, PoolCreatesTwentyWindowsAndRoutesIncoming) {
    // The fixture's own window goes first, because the pool creates its own window for slot 1.
    Form.reset();
    CreateChatWindows();
    for (int n = 1; n <= ChatPoolSize; ++n) {
        ASSERT_NE(ChatWindow(n), nullptr);
        EXPECT_EQ(ChatWindow(n)->Number(), n);
        // The number can also be found from a widget inside the window, here the input box.
        EXPECT_EQ(ChatWindowNumberOf(ChatWindow(n)->Memo2), n);
    }
    // Numbers start at 1, so 0 and 21 lie just outside the pool and give nullptr. After
    // FreeChatWindows number 1 does so too.
    EXPECT_EQ(ChatWindow(0), nullptr);
    EXPECT_EQ(ChatWindow(21), nullptr);
    TIncomingResult R;
    R.Action = TIncomingAction::Shown;
    R.Pick = {4, TPickRule::Fresh, false};
    R.HeaderName = QStringLiteral("Eva");
    R.Text = QStringLiteral("Hi");
    // The number in Pick chooses the window. Window 3 staying empty shows that the text did not go
    // to a neighbour.
    ShowIncomingMessage(R);
    EXPECT_TRUE(ChatWindow(4)->RichView1->toPlainText().contains(QStringLiteral("Hi")));
    EXPECT_TRUE(ChatWindow(3)->RichView1->toPlainText().isEmpty());
    FreeChatWindows();
    EXPECT_EQ(ChatWindow(1), nullptr);
}

// Plays a short conversation with a link, a smiley, a language switch, a typing note and an unsent
// draft, then saves an image of the window to the temporary folder. Only the saving is checked;
// the look is left to the eye.
TEST_F(ChatWindowTest, RendersAPicture) {
    ofSmileyPictures = true;
    // The window was built with smiley pictures off, so the view has to take over the changed
    // setting.
    Form->RichView1->ApplyChatSettings();
    ChatWinStates.Window(1).Caption = QStringLiteral("Petr Novák");
    Form->RefreshCaption();
    TIncomingResult R;
    R.Action = TIncomingAction::Shown;
    R.Pick = {1, TPickRule::Bound, false};
    R.HeaderName = QStringLiteral("Petr");
    R.Text = QStringLiteral("Ahoj! Posílám odkaz www.example.com :-)");
    Form->ShowIncoming(R);
    Type(QStringLiteral("Díky, podívám se."));
    Key(Qt::Key_Return);
    ApplyEnglishTexts();
    R.Text = QStringLiteral("Great, see you tomorrow.");
    Form->ShowIncoming(R);
    Type(QStringLiteral("See you!"));
    Key(Qt::Key_Return);
    Form->ShowTypingNote(TypingNoticeReceived(ChatWinStates.Window(1), QStringLiteral("Petr")));
    Type(QStringLiteral("draft"));
    Form->resize(420, 480);
    Form->show();
    // Handles waiting events first, so that the image shows the window in its new size.
    QApplication::processEvents();
    const QString path = QDir::tempPath() + QStringLiteral("/vantok_chat_window.png");
    EXPECT_TRUE(Form->grab().save(path));
    ApplyCzechTexts();
}

}  // namespace

// Long messages wrap at the view's width on both sides: a long word breaks rather than
// widening the document, and ordinary text fills the width instead of stopping short.
TEST_F(ChatWindowTest, LongTextWrapsAtTheViewsWidth) {
    const QString word(300, u'w');
    QString words;
    // The phrase has 15 characters, so the loop ends after 40 rounds with exactly 600.
    while (words.size() < 600)
        words += QStringLiteral("ordinary words ");
    struct Case {
        const char* Name;
        bool Own;
        QString Text;
    } cases[] = {
        {"received long word", false, word},   {"sent long word", true, word},
        {"received words", false, words},      {"sent words", true, words},
        {"received word then words", false, word + u' ' + words},
    };
    Form->resize(420, 360);
    Form->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts each case with an empty view, as the widest line of an earlier case would
        // otherwise count for this one.
        Form->RichView1->ClearView();
        if (c.Own) {
            Form->Memo2->setPlainText(c.Text);
            // Reset so that one own message can be sent right after another.
            ChatWinStates.Window(1).AntiSpamTick = 0;
            Key(Qt::Key_Return);
        } else {
            TIncomingResult R;
            R.Action = TIncomingAction::Shown;
            R.Pick = {1, TPickRule::Bound, false};
            R.HeaderName = QStringLiteral("Petr");
            R.Text = c.Text;
            Form->ShowIncoming(R);
        }
        QApplication::processEvents();
        TChatView* v = Form->RichView1;
        const qreal width = v->viewport()->width();
        // The limits below say little about a view that has not been laid out to a usable width.
        ASSERT_GT(width, 100);
        EXPECT_LE(v->document()->size().width(), width + 1);
        EXPECT_EQ(v->horizontalScrollBar()->maximum(), 0);
        qreal widest = 0;
        for (QTextBlock b = v->document()->begin(); b.isValid(); b = b.next()) {
            QTextLayout* l = b.layout();
            // l is tested in the loop condition, so a block without a layout is passed over.
            for (int i = 0; l && i < l->lineCount(); ++i) {
                EXPECT_LE(l->lineAt(i).naturalTextWidth(), width);
                widest = std::max(widest, l->lineAt(i).naturalTextWidth());
            }
        }
        // The checks above would also pass if lines broke far too early. At least one line must
        // therefore fill more than four fifths of the view, over 320 of 400 for example.
        EXPECT_GT(widest, width * 0.8);
    }
}

namespace {

// Only a window on screen writes its size to ChatWinWidth and ChatWinHeight: 500 by 520 while
// hidden leaves the stored 420 by 460, and 610 by 480 while shown replaces it.
TEST_F(ChatWindowTest, AVisibleWindowsSizeIsRemembered) {
    ChatWinWidth = 420;
    ChatWinHeight = 460;
    Form->resize(500, 520);  // hidden: a set-up, not the user's size
    EXPECT_EQ(ChatWinWidth, 420);
    EXPECT_EQ(ChatWinHeight, 460);
    Form->show();
    Form->resize(610, 480);
    QApplication::processEvents();
    EXPECT_EQ(ChatWinWidth, Form->width());
    EXPECT_EQ(ChatWinHeight, Form->height());
    EXPECT_EQ(ChatWinWidth, 610);
    // A window built afterwards must open in the stored size. It takes number 2 because slot 1
    // belongs to Form.
    TForm2 next(2);
    EXPECT_EQ(next.width(), 610);
    EXPECT_EQ(next.height(), 480);
}

}  // namespace
