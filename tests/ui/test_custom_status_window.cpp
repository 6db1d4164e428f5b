// The custom status window: its buttons, list and edit send the status frames of the own
// status, and its texts follow the language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <vector>

#include "lang/languages.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/main/own_status.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the custom status window against a real TOwnStatus: clicks pass from the window through
// Status to the host's Send, which collects the frames in Sent. TOwnStatus works on the fixture's
// own Away and Text, so the tests read the new status there. Sign-in, login name, clock and label
// width come from lambdas with fixed answers or from the SignedIn flag. StatusFrame builds the
// expected bytes: 0xAA, session id 7, the status (3 away, 2 present) and the text in UTF-8.
Bytes StatusFrame(uint8_t status, const char* utf8 = "") {
    Bytes f{0xAA, 7, status};
    for (const char* p = utf8; *p; ++p)
        f.push_back(static_cast<uint8_t>(*p));
    return f;
}

class CustomStatusWindow : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ApplyCzechTexts();
        OwnSessionId = 7;
        SessionState = 2;
        TOwnStatusHost h;
        // The lambdas read the member at each call, so a test can sign out after SetUp by changing
        // SignedIn.
        h.Connected = [this] { return SignedIn; };
        h.SignedIn = [this] { return SignedIn; };
        h.Send = [this](const Bytes& f) { Sent.push_back(f); };
        h.LoginName = [] { return QStringLiteral("alice"); };
        h.Now = [] { return QDateTime(QDate(2026, 12, 21), QTime(15, 42)); };
        // Six pixels a character, so widths do not depend on the fonts installed: "spím" gives 24.
        h.LabelWidth = [](const QString& s) { return int(s.size()) * 6; };
        Status = std::make_unique<TOwnStatus>(Away, Text, h);
        Win = std::make_unique<TForm17>();
        Win->Status = Status.get();
        Win->SignedIn = [this] { return SignedIn; };
        Win->show();
    }
    void TearDown() override {
        // The window holds a plain pointer to Status, so it goes first.
        Win.reset();
        SessionState = 0;
    }

    bool SignedIn = true;
    bool Away = false;
    QString Text;
    std::vector<Bytes> Sent;
    // Members are destroyed in reverse order: the window, then Status, then the Away and Text it
    // works on.
    std::unique_ptr<TOwnStatus> Status;
    std::unique_ptr<TForm17> Win;
};

TEST_F(CustomStatusWindow, SetSendsTheTextAndCloses) {
    EXPECT_TRUE(Win->sRadioButton2->isChecked());  // away is chosen at start
    Win->sEdit1->setText(QString::fromUtf8("spím"));
    Win->sBitBtn1->click();
    ASSERT_EQ(Sent.size(), 1u);
    // The í is two bytes, C3 AD, so the frame has 3 + 5 = 8 bytes.
    EXPECT_EQ(Sent[0], StatusFrame(3, "sp\xc3\xadm"));
    EXPECT_TRUE(Away);
    EXPECT_EQ(Text, QString::fromUtf8("spím"));
    EXPECT_FALSE(Win->isVisible());

    Win->show();
    Win->sRadioButton1->click();
    EXPECT_FALSE(Win->sRadioButton2->isChecked());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Win->sEdit1, &enter);  // Enter sets too
    ASSERT_EQ(Sent.size(), 2u);
    // The edit kept its text while the window was hidden, so only the status byte differs from the
    // first frame.
    EXPECT_EQ(Sent[1], StatusFrame(2, "sp\xc3\xadm"));
    EXPECT_FALSE(Away);
}

TEST_F(CustomStatusWindow, NothingHappensWhenNotSignedIn) {
    SignedIn = false;
    Win->sEdit1->setText(QStringLiteral("pracuju"));
    Win->sBitBtn1Click();
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(Win->isVisible());
}

TEST_F(CustomStatusWindow, PresentButtonClearsTheText) {
    Win->sEdit1->setText(QStringLiteral("meeting"));
    Win->sBitBtn1Click();
    Win->show();
    Win->sBitBtn3->click();
    ASSERT_EQ(Sent.size(), 2u);
    // Present is sent with no text, so the frame is just AA 07 02; Sent[0] is the earlier
    // "meeting".
    EXPECT_EQ(Sent[1], StatusFrame(2));
    EXPECT_TRUE(Win->sEdit1->text().isEmpty());
    EXPECT_TRUE(Win->sRadioButton1->isChecked());
    EXPECT_FALSE(Away);
    EXPECT_TRUE(Text.isEmpty());
    EXPECT_FALSE(Win->isVisible());
}

// One click only fills the edit. A double click also switches from present to away, sends and
// closes, even though present was chosen before.
TEST_F(CustomStatusWindow, ListClickCopiesAndDoubleClickSetsAway) {
    Win->sRadioButton1->setChecked(true);
    Win->sListBox1->setCurrentRow(3);
    Win->sListBox1Click();
    EXPECT_EQ(Win->sEdit1->text(), QStringLiteral("pracuju"));
    EXPECT_TRUE(Sent.empty());
    Win->sListBox1->setCurrentRow(2);
    Win->sListBox1DblClick();
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], StatusFrame(3, "sp\xc3\xadm"));
    EXPECT_TRUE(Win->sRadioButton2->isChecked());
    EXPECT_FALSE(Win->isVisible());
}

TEST_F(CustomStatusWindow, EditLimitAndLanguage) {
    EXPECT_EQ(Win->sEdit1->maxLength(), 50);
    EXPECT_EQ(Win->sBitBtn1->text(), QStringLiteral("Nastavit"));
    EXPECT_EQ(Win->sListBox1->count(), 9);
    Win->sListBox1->setCurrentRow(1);
    ApplyEnglishTexts();
    EXPECT_EQ(Win->windowTitle(), QStringLiteral("My own status message"));
    EXPECT_EQ(Win->sListBox1->item(7)->text(), QStringLiteral("be right back"));
    // Row 1 was selected before; the change of language drops the selection, so code using the
    // current row must expect -1.
    EXPECT_EQ(Win->sListBox1->currentRow(), -1);
    ApplyCzechTexts();
    EXPECT_EQ(Win->sBitBtn2->text(), QString::fromUtf8("Zavřít"));
    EXPECT_EQ(Win->sListBox1->item(6)->text(), QString::fromUtf8("jsem na nákupech"));
}

}  // namespace
