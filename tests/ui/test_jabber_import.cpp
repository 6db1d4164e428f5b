// The Jabber import window: the checks before anything is sent, the frame it sends, and what
// it leaves behind (no password).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/msg_queue.h"

namespace {

// The window's two callbacks are replaced by recorders: frames land in Sent and finished imports
// are counted, so no connection is needed. The language is set to English because the expected
// messages are compared word for word. A test fills the fields, activates the import and then
// looks at the recorded frames and the message queue.
class JabberImportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        // Must be read before ApplyEnglishTexts, which sets the index to 1.
        SavedLanguage = LanguageIndex;
        ApplyEnglishTexts();
        OwnSessionId = 5;
        OwnJid.clear();
        Win = new TForm21();
        Win->Send = [this](const void* buf, int len) {
            const auto* p = static_cast<const uint8_t*>(buf);
            // The bytes are copied, so a recorded frame doesn't depend on the sender's buffer.
            Sent.emplace_back(p, p + len);
        };
        Win->ImportSent = [this] { ++ImportsSent; };
    }
    void TearDown() override {
        delete Win;
        OwnJid.clear();
        // Empties the shared queue, so messages a test didn't read can't show up in the next one.
        while (DlgWin.Queue.PopFront()) {
        }
        LanguageIndex = SavedLanguage;
    }
    // Takes the waiting messages out of the queue, so a second call returns only what arrived
    // since the first.
    std::vector<TQmsgs> Messages() {
        std::vector<TQmsgs> out;
        while (auto m = DlgWin.Queue.Front()) {
            out.push_back(*m);
            DlgWin.Queue.PopFront();
        }
        return out;
    }

    TForm21* Win = nullptr;
    std::vector<std::vector<uint8_t>> Sent;
    int ImportsSent = 0;
    int SavedLanguage = -1;
};

}  // namespace

TEST_F(JabberImportWindow, ChecksBeforeSending) {
    struct Case {
        const char* Id;
        const char* Password;
        uint8_t Kind;
        const char* Text;
    } cases[] = {
        {"", "pw", mkInformation, "Enter Jabber ID (account name)"},
        {"al@x.cz", "", mkInformation, "Enter password for your jabber account."},
        {"al_x@x.cz", "pw", mkError, "Jabber ID contains illegal character or is malformed."},
        {"al@xcz", "pw", mkError, "Jabber ID contains illegal character or is malformed."},
    };
    for (const Case& c : cases) {
        // Showing the window prefills the fields, so the texts have to be set after it.
        Win->show();
        Win->sEdit1->setText(QString::fromLatin1(c.Id));
        Win->sEdit2->setText(QString::fromLatin1(c.Password));
        Win->sBitBtn1Click();
        const auto m = Messages();
        ASSERT_EQ(m.size(), 1u) << c.Id;
        EXPECT_EQ(m[0].Kind, c.Kind);
        EXPECT_EQ(m[0].Text, QString::fromLatin1(c.Text));
    }
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(ImportsSent, 0);
}

TEST_F(JabberImportWindow, ShowPrefillsAndActivateSends) {
    // Set before show(), which copies it into the id field.
    OwnJid = QStringLiteral("al@x.cz");
    Win->show();
    EXPECT_TRUE(Win->sCheckBox1->isChecked());
    EXPECT_EQ(Win->sEdit1->text(), OwnJid);
    EXPECT_TRUE(Win->sEdit2->text().isEmpty());
    EXPECT_EQ(Win->sEdit2->echoMode(), QLineEdit::Password);
    Win->sCheckBox1->setChecked(false);
    Win->sEdit2->setText(QStringLiteral("pw"));
    // Enter in the password field activates
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(Win->sEdit2, &enter);
    ASSERT_EQ(Sent.size(), 1u);
    // The id and the password each end in 0xFF. The literal works because p is no hex digit; a
    // password starting with a digit or a letter from a to f would be swallowed by the \xFF escape
    // and need a split literal.
    const std::string tail = "al@x.cz\xFFpw\xFF";
    // The whole frame is 14 bytes: 0xC8, the session id 5 from SetUp, 7 bytes of id, 0xFF, 2 bytes
    // of password, 0xFF and a closing 0.
    std::vector<uint8_t> want{0xC8, 5};
    want.insert(want.end(), tail.begin(), tail.end());
    want.push_back(0);
    EXPECT_EQ(Sent[0], want);
    EXPECT_EQ(ImportsSent, 1);
    EXPECT_FALSE(Win->isVisible());
    EXPECT_TRUE(Win->sEdit2->text().isEmpty());  // the password is not kept
    EXPECT_TRUE(Messages().empty());
}

TEST_F(JabberImportWindow, OtherLanguageSkipsTheEmptyChecks) {
    // Only the index changes here; the text globals stay English.
    LanguageIndex = 2;
    Win->show();
    Win->sEdit1->clear();
    Win->sEdit2->clear();
    Win->sBitBtn1Click();  // the id rule still refuses the empty id
    EXPECT_TRUE(Sent.empty());
}
