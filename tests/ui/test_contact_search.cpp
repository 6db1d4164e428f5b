// The contact search window, the authorization request windows and their frames.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/contact_frames.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/auth_request_window.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/dialogs/dlg_win.h"

namespace {

using contact_test::Bytes;
using contact_test::FrameOf;

// Drives the search window and the authorization windows without a network: button handlers and
// incoming frames go in, and the frames sent are compared byte by byte. SetUp routes the senders
// of both the window and AuthWindows into the one vector Sent, so its order covers both. Own
// session id 7 is the second byte of the frames expected there. The window pointer, contact list,
// message queue and language index are globals, which is why TearDown puts them back. The two
// plain tests check the id rules and the frame format with no window at all.
class ContactSearchTest : public ::testing::Test {
protected:
    // The application must exist before the first widget is built. The language index is saved
    // before the English texts are applied, so that TearDown restores the value from before the
    // test.
    void SetUp() override {
        EnsureTestApp();
        SavedLanguage = LanguageIndex;
        ApplyEnglishTexts();
        OwnSessionId = 7;
        JabberAccount = false;
        ClearContactList(true);
        Win = new TForm16();
        // HandleContactSearchFrame takes only the bytes, so the window under test has to be
        // reachable through the global for the server's answers to show in it.
        Form16 = Win;
        Win->Send = Capture();
        // Windows are kept for reuse, so leftovers of an earlier test would spoil the checks on
        // Windows.size().
        AuthWindows.FreeWindows();
        AuthWindows.Send = Capture();
    }
    void TearDown() override {
        AuthWindows.FreeWindows();
        // The capturing sender holds a pointer to this fixture and must not stay in the global
        // after the fixture is gone.
        AuthWindows.Send = DefaultContactFrameSend();
        // Cleared before the delete, so the global never points to a destroyed window.
        Form16 = nullptr;
        delete Win;
        JabberAccount = false;
        ClearContactList(true);
        // Takes the queued messages out until PopFront yields false, so none is left for the next
        // test.
        while (DlgWin.Queue.PopFront()) {
        }
        LanguageIndex = SavedLanguage;
    }
    // Copies the bytes into Sent, so a test can compare them after the sender's buffer is gone.
    // The lambda keeps this and must not outlive the fixture.
    TContactFrameSend Capture() {
        return [this](const void* buf, int len) {
            const auto* p = static_cast<const uint8_t*>(buf);
            Sent.emplace_back(p, p + len);
        };
    }
    // Setting the text from code makes no key event and no textEdited signal; a test that needs a
    // keystroke sends one itself.
    void Type(const QString& text) { Win->sEdit1->setText(text); }
    // An answered window is hidden but stays in Windows, so this count can be lower than
    // Windows.size().
    int VisibleAuthWindows() const {
        int n = 0;
        for (TForm19* w : AuthWindows.Windows) {
            n += w->isVisible() ? 1 : 0;
        }
        return n;
    }

    TForm16* Win = nullptr;
    std::vector<Bytes> Sent;
    int SavedLanguage = -1;
};

// The table fixes the rules: exactly one @, something before it, a dot inside the server part with
// no empty piece around it, no spaces and no letter such as č. "abc.def@server" fails because its
// only dot stands before the @.
TEST(ContactSearchFrames, JabberIdCheck) {
    const struct {
        const char* Id;
        bool Valid;
    } cases[] = {
        {"abc@server.cz", true},
        {"ab_@server.cz", true},
        {"a-b@sub.server.org", true},
        {"abc@servercz", false},
        {"abc.def@server", false},
        {"a@b@server.cz", false},
        {"@server.cz", false},
        {"abc@.server.cz", false},
        {"abc@server.", false},
        {"ab c@server.cz", false},
        {"abc.@server.cz", false},
        {"abc@server..cz", false},
        {"", false},
        {"č@server.cz", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidJabberId(QString::fromUtf8(c.Id)), c.Valid) << c.Id;
    }
}

// A text frame is the code, the session id and the text, with no length field. "žluť" takes four
// bytes in code page 1250, where UTF-8 would need six.
TEST(ContactSearchFrames, TextFrameAndResultParsing) {
    EXPECT_EQ(BuildContactTextFrame(mcSearchUsers, 3, QStringLiteral("jana")),
              FrameOf({0x9A, 3}, "jana"));
    // 8-bit text in code page 1250, no terminator
    EXPECT_EQ(BuildContactTextFrame(mcAddContact, 3, QString::fromUtf8("žluť")),
              FrameOf({0x96, 3}, "\x9E\x6C\x75\x9D"));

    // Each name counts only once its 0xFF has arrived: "beta" has none here, so the list holds
    // just "alpha".
    const Bytes two = FrameOf({0x9B}, "alpha", {0xFF, 'b', 'e', 't', 'a'});
    EXPECT_EQ(ParseSearchResult(two), QStringList{"alpha"});
    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the "be" of "beta" would become part of \xFF.
    const Bytes both = FrameOf({0x9B},
                               "alpha\xFF"
                               "beta\xFF");
    EXPECT_EQ(ParseSearchResult(both), (QStringList{"alpha", "beta"}));
    EXPECT_TRUE(ParseSearchResult(Bytes{}).isEmpty());
    EXPECT_TRUE(ParseSearchResult(Bytes{0x9B}).isEmpty());

    EXPECT_TRUE(HasIllegalSearchChars(QStringLiteral("ab(cd")));
    EXPECT_TRUE(HasIllegalSearchChars(QStringLiteral("ab\"cd")));
    EXPECT_FALSE(HasIllegalSearchChars(QStringLiteral("abcd.e")));
}

TEST_F(ContactSearchTest, FindSendsOnceWithinTenSecondsUnlessEdited) {
    Win->show();
    EXPECT_EQ(Win->height(), 144);
    Type("jana");
    Win->sBitBtn1Click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], FrameOf({0x9A, 7}, "jana"));
    EXPECT_EQ(Win->height(), 159);
    EXPECT_FALSE(Win->sBitBtn1->isEnabled());
    EXPECT_EQ(Win->sLabel2->text(), sSearching);

    // The direct call gets past the disabled button, so this checks the handler's own guard
    // against repeats.
    Win->sBitBtn1Click();  // the same text again at once: beep only
    EXPECT_EQ(Sent.size(), 1u);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(Win->sEdit1, &key);
    // The text ends up as "jana" again, so it is the edit in between that lifts the guard, not a
    // different name.
    Type("jana");
    Win->sBitBtn1Click();
    EXPECT_EQ(Sent.size(), 2u);
}

TEST_F(ContactSearchTest, InputErrorsSendNothing) {
    Win->show();
    // Three characters are refused, while the four of "jana" pass in the test above.
    Type("abc");
    Win->sBitBtn1Click();
    EXPECT_EQ(DlgWin.LastText(), sSearchNameTooShort);
    // Add refuses the same three characters as well: Sent is still empty at the check below.
    Win->sBitBtn2Click();
    Type("ab(cd");
    Win->sBitBtn1Click();
    EXPECT_EQ(DlgWin.LastText(), sIllegalCharacters);
    EXPECT_TRUE(Sent.empty());

    // Add checks only the length
    Win->sBitBtn2Click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], FrameOf({0x96, 7}, "ab(cd"));
    EXPECT_EQ(Win->sLabel2->text(), sAddingContact);
}

// Choosing jabber turns Find off and makes Add send 0xD4 in place of 0x96. "bad@id" fails for want
// of a dot after the @.
TEST_F(ContactSearchTest, JabberAdd) {
    JabberAccount = true;
    Win->show();
    EXPECT_TRUE(Win->sRadioButton2->isEnabled());
    Win->sRadioButton2Click();
    EXPECT_FALSE(Win->sRadioButton1->isChecked());
    EXPECT_FALSE(Win->sBitBtn1->isEnabled());
    Type("bad@id");
    Win->sBitBtn2Click();
    EXPECT_EQ(DlgWin.LastText(), sJabberIdInvalid);
    EXPECT_TRUE(Sent.empty());
    Type("ok@jabber.cz");
    Win->sBitBtn2Click();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], FrameOf({0xD4, 7}, "ok@jabber.cz"));

    JabberAccount = false;  // transport gone meanwhile
    Win->sRadioButton2Click();
    Win->sBitBtn2Click();
    // The account flag is read again at the moment of adding, so a choice made while the account
    // existed is not enough.
    EXPECT_EQ(DlgWin.LastText(), sJabberAddNeedsTransport);
    EXPECT_EQ(Sent.size(), 1u);
    Win->sRadioButton1Click();
    EXPECT_TRUE(Win->sBitBtn1->isEnabled());
}

TEST_F(ContactSearchTest, ServerAnswersFillTheWindow) {
    HandleContactSearchFrame(FrameOf({0x9B}, "alpha\xFF"));  // hidden: ignored
    EXPECT_EQ(Win->sListBox1->count(), 0);

    Win->show();
    Type("alph");
    Win->sBitBtn1Click();
    // "rest" has no closing 0xFF and is dropped, which leaves two rows.
    HandleContactSearchFrame(FrameOf({0x9B},
                                     "alpha\xFF"
                                     "beta\xFF"
                                     "rest"));
    EXPECT_EQ(Win->height(), 375);
    ASSERT_EQ(Win->sListBox1->count(), 2);
    EXPECT_EQ(Win->sListBox1->item(1)->text(), "beta");
    EXPECT_TRUE(Win->sListBox1->isVisible());
    EXPECT_TRUE(Win->sBitBtn1->isEnabled());
    EXPECT_TRUE(Win->sBitBtn2->isEnabled());
    EXPECT_EQ(Win->sLabel2->text(), "Matching records:");

    Win->sListBox1->setCurrentRow(1);
    // A double click copies the row into the edit and adds it at once; Sent[0] is the earlier
    // search, so the add is Sent[1].
    Win->sListBox1DblClick();
    EXPECT_EQ(Win->sEdit1->text(), "beta");
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1], FrameOf({0x96, 7}, "beta"));

    HandleContactSearchFrame(Bytes{0x9D});
    EXPECT_EQ(Win->height(), 160);
    EXPECT_FALSE(Win->sListBox1->isVisible());
    EXPECT_EQ(Win->sLabel2->text(), sSearchNoMatch);
    HandleContactSearchFrame(Bytes{0x98});
    EXPECT_EQ(Win->sLabel2->text(), sUserNotFound);

    HandleContactSearchFrame(FrameOf({0x99}, "beta"));
    EXPECT_FALSE(Win->isVisible());
    EXPECT_EQ(DlgWin.LastText(), "User \"beta\" was successfully added to your contactlist.");
    // The window is hidden by now and the message still comes, so the rule that ignored the first
    // result list does not cover this answer.
    HandleContactSearchFrame(FrameOf({0x95}, "beta"));
    EXPECT_EQ(DlgWin.LastText(), "User \"beta\" already exists in your contactlist.");
    HandleContactSearchFrame(Bytes{});  // empty payload: dropped
}

TEST_F(ContactSearchTest, OneWindowPerRequesterAndReuse) {
    // The requester's name ends at the first 0xFF; the "x" behind it is not part of it.
    HandleContactSearchFrame(FrameOf({0x9E}, "petr", {0xFF, 'x'}));
    ASSERT_EQ(AuthWindows.Windows.size(), 1u);
    // Windows holds pointers, so this one stays good when the container grows.
    TForm19* first = AuthWindows.Windows[0];
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Requester(), "petr");
    EXPECT_EQ(first->windowTitle(), "Authorization request");

    HandleContactSearchFrame(FrameOf({0x9E}, "PETR"));  // same requester: no second window
    EXPECT_EQ(AuthWindows.Windows.size(), 1u);
    EXPECT_EQ(VisibleAuthWindows(), 1);

    HandleContactSearchFrame(FrameOf({0x9E}, "jana"));
    ASSERT_EQ(AuthWindows.Windows.size(), 2u);
    EXPECT_EQ(VisibleAuthWindows(), 2);

    first->sBitBtn1Click();  // permit
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], FrameOf({0x9E, 7}, "petr"));
    EXPECT_FALSE(first->isVisible());

    HandleContactSearchFrame(FrameOf({0xDC}, "x@jabber.cz"));  // reuses the hidden window
    EXPECT_EQ(AuthWindows.Windows.size(), 2u);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Kind, ckJabber);
    EXPECT_EQ(first->windowTitle(), "Authorization request - jabber");
    HandleContactSearchFrame(FrameOf({0x9E}, ""));  // no requester: dropped
    EXPECT_EQ(AuthWindows.Windows.size(), 2u);
}

TEST_F(ContactSearchTest, AnswersSendTheRightFrames) {
    const struct {
        uint8_t Kind;
        int Button;  // 1 permit, 2 refuse, 3 add user
        uint8_t Code;
        bool Closes;
    } cases[] = {
        {ckNative, 1, 0x9E, true}, {ckNative, 2, 0x9F, true}, {ckNative, 3, 0x96, false},
        {ckJabber, 1, 0xDD, true}, {ckJabber, 2, 0xDE, true}, {ckJabber, 3, 0xD4, false},
    };
    // click() does nothing on a disabled button, so the cases for button 3 also rely on the
    // contact list being empty.
    for (const auto& c : cases) {
        Sent.clear();
        TForm19* w = AuthWindows.ShowRequest(QStringLiteral("someone"), c.Kind);
        (c.Button == 1 ? w->sBitBtn1 : c.Button == 2 ? w->sBitBtn2 : w->sBitBtn3)->click();
        ASSERT_EQ(Sent.size(), 1u) << int(c.Kind) << c.Button;
        EXPECT_EQ(Sent[0], FrameOf({c.Code, 7}, "someone"));
        EXPECT_EQ(w->isVisible(), !c.Closes);
        if (!c.Closes) {
            EXPECT_FALSE(w->sBitBtn3->isEnabled());
            w->close();  // closing by the frame sends nothing
            EXPECT_EQ(Sent.size(), 1u);
        }
    }
}

// A native request is compared with Login and a jabber one with Jid, both without regard to case.
// So "alias" as jabber still offers Add user although a jabber contact has that Login, and the
// friend's Jid asked for as native offers it too.
TEST_F(ContactSearchTest, AddUserOnlyForNonContacts) {
    std::vector<Tklient> list(3);
    list[1].Login = "Petr";
    list[2].Login = "alias";
    list[2].Kind = ckJabber;
    list[2].Jid = "friend@jabber.cz";
    InstallContactList(std::move(list), {});

    EXPECT_FALSE(AuthWindows.ShowRequest("petr", ckNative)->sBitBtn3->isEnabled());
    EXPECT_TRUE(AuthWindows.ShowRequest("alias", ckJabber)->sBitBtn3->isEnabled());
    EXPECT_FALSE(AuthWindows.ShowRequest("FRIEND@jabber.cz", ckJabber)->sBitBtn3->isEnabled());
    EXPECT_TRUE(AuthWindows.ShowRequest("friend@jabber.cz", ckNative)->sBitBtn3->isEnabled());
}

}  // namespace
