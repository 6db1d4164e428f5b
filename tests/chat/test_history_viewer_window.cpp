// The history viewer window over a real file: the list by the day boxes, the text view with
// clickable links of the allowed kinds only, search messages, and a delete that fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QScreen>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <string>

#include "chat/history_file.h"
#include "ui/chat/history_viewer.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"

namespace {

// AppendHistoryRecord gets these bytes when Add writes a record and Nastaveni gets them when the
// viewer opens the file, so both sides must keep using the same value.
const std::string kKey = "ME";

TDateTime At(int y, int m, int d, int h, int min) {
    return ToTDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

TEST(HistoryTextHtml, OnlyWebLinksBecomeLinks) {
    struct TCase {
        const char* Text;
        const char* Html;
    };
    const TCase cases[] = {
        {"see http://a.cz/x?y=1&z=2 now",
         "see <a href=\"http://a.cz/x?y=1&amp;z=2\">http://a.cz/x?y=1&amp;z=2</a> now"},
        {"ftps://files.a.cz", "<a href=\"ftps://files.a.cz\">ftps://files.a.cz</a>"},
        {"www.a.cz", "<a href=\"www.a.cz\">www.a.cz</a>"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"javascript:alert(1) <b>", "javascript:alert(1) &lt;b&gt;"},
        {"http://", "http://"},
        {"řádek\ndruhý", "řádek<br>druhý"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(HistoryTextHtml(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Html)) << c.Text;
    }
}

class HistoryViewerWindow : public ::testing::Test {
protected:
    // A widget needs a QApplication, so EnsureTestApp runs before THistorie is built. The Czech
    // labels expected below depend on LanguageIndex 0. The records go in from oldest to newest:
    // three for bob over two days and one for carol that must never show up in bob's list.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        EnsureTestApp();
        View = std::make_unique<THistorie>();
        LanguageIndex = 0;
        DateFormatIndex = 0;
        TimeFormatIndex = 0;
        File = Dir.filePath(QStringLiteral("me_history.vhx"));
        Add("bob", false, "Ahoj ze včerejška", At(2026, 3, 9, 20, 0));
        Add("bob", true, "odkaz https://example.com/a", At(2026, 3, 10, 8, 0));
        Add("carol", false, "carol", At(2026, 3, 10, 8, 5));
        Add("bob", false, "díky", At(2026, 3, 10, 9, 0));
        // Replaces the clock with a fixed noon of 10 March 2026, so that "today" and "yesterday"
        // pick the same records whenever the test runs.
        View->Today = [] { return At(2026, 3, 10, 12, 0); };
    }
    void Add(const char* who, bool own, const char* text, TDateTime when) {
        AppendHistoryRecord(QString::fromLatin1(who), own, text, when, File, kKey.data(), int(kKey.size()));
    }
    // Members are destroyed in reverse order, so the viewer goes before the temporary directory
    // that holds its file.
    QTemporaryDir Dir;
    QString File;
    std::unique_ptr<THistorie> View;
};

TEST_F(HistoryViewerWindow, DayBoxesListAndTextView) {
    ASSERT_TRUE(View->Nastaveni(QStringLiteral("bob"), QStringLiteral("me"), File, kKey));
    View->Zobrazeni();
    // With no day box clicked, only today's two messages from bob are listed, the newest first.
    // The total of 3 in sLabel1 still counts his message of the day before.
    ASSERT_EQ(View->ListBox1->count(), 2);
    EXPECT_EQ(View->ListBox1->item(0)->text(), QStringLiteral("10.3.26 9:00:00"));
    EXPECT_EQ(View->sLabel1->text(), QStringLiteral("Celkem zpráv: 3"));
    EXPECT_EQ(View->sLabel2->text(), QStringLiteral("Za 10.3.26: 2"));
    View->DayClick(THistoryDay::Yesterday);
    EXPECT_EQ(View->ListBox1->count(), 1);
    EXPECT_TRUE(View->sRadioButton2->isChecked());
    EXPECT_FALSE(View->sRadioButton1->isChecked());
    View->DayClick(THistoryDay::All);
    ASSERT_EQ(View->ListBox1->count(), 3);
    EXPECT_TRUE(View->sLabel2->text().isEmpty());
    // In the list of all three, row 1 is the message of 8:00 and row 2 the one of 20:00 the
    // evening before, so selecting row 1 must bring both into the text view.
    View->ListBox1->item(1)->setSelected(true);
    // Multi view: the selected message and the older one below it.
    const QString text = View->memo1->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("<- 8:00:00 odkaz https://example.com/a"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("-> 20:00:00 Ahoj ze včerejška"))) << text.toStdString();
    EXPECT_TRUE(View->memo1->toHtml().contains(QStringLiteral("href=\"https://example.com/a\"")));
    // Of bob's three messages only the link was written with own set to true, so it is the one
    // left once incoming messages are hidden.
    View->sCheckBox1->click();  // incoming off
    EXPECT_EQ(View->ListBox1->count(), 1);
}

TEST_F(HistoryViewerWindow, SearchAndAFailedDelete) {
    ASSERT_TRUE(View->Nastaveni(QStringLiteral("bob"), QStringLiteral("me"), File, kKey));
    View->DayClick(THistoryDay::All);
    // Plain letters match without regard to case, so this finds "Ahoj" in the oldest message,
    // which is row 2 of the newest-first list.
    View->sEdit3->setText(QStringLiteral("AHOJ"));
    View->Vyhledavani();
    ASSERT_EQ(View->ListBox1->selectedItems().size(), 1);
    EXPECT_EQ(View->ListBox1->row(View->ListBox1->selectedItems()[0]), 2);
    View->sEdit3->setText(QStringLiteral("DÍKY"));  // Í is not folded
    View->Vyhledavani();
    EXPECT_TRUE(View->ListBox1->selectedItems().isEmpty());
    EXPECT_EQ(DlgWin.LastText(), QStringLiteral("Záznam nenalezen!"));

    // Keeps the file's exact bytes, to prove later that the failed delete changed nothing on disk.
    const QByteArray before = [&] {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A file the owner may only read makes the delete fail. The list and the total must then stay
    // as they were, since the records still exist.
    ASSERT_TRUE(QFile::setPermissions(File, QFileDevice::ReadOwner));
    EXPECT_FALSE(View->Mazani());
    EXPECT_TRUE(DlgWin.LastText().startsWith(QStringLiteral("Historii chatu se nepodařilo smazat")));
    EXPECT_EQ(View->ListBox1->count(), 3);
    EXPECT_EQ(View->sLabel1->text(), QStringLiteral("Celkem zpráv: 3"));
    ASSERT_TRUE(QFile::setPermissions(File, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_TRUE(View->Mazani());
    EXPECT_EQ(View->ListBox1->count(), 0);
    EXPECT_EQ(View->sLabel1->text(), QStringLiteral("Celkem zpráv: 0"));
}

}  // namespace

// The date picker stands inside the screen: at the viewer's left edge when the right one
// meets the screen's end, and wide enough for its day names.
TEST_F(HistoryViewerWindow, DatePickerStaysOnTheScreen) {
    ASSERT_TRUE(View->Nastaveni(QStringLiteral("bob"), QStringLiteral("me"), File, kKey));
    const QRect screen = View->screen()->availableGeometry();
    View->show();
    // Puts the frame's right edge at the end of the screen. On an area 1000 wide starting at 0, a
    // frame 400 wide goes to x = 600, which leaves no room for the picker on the right.
    View->move(screen.left() + screen.width() - View->frameGeometry().width(), screen.top() + 40);
    // Lets the pending show and move events run, so that the picker is placed against the viewer's
    // real position.
    QApplication::processEvents();
    View->DayClick(THistoryDay::Date);
    QApplication::processEvents();
    const QRect picker = View->Calendar->frameGeometry();
    EXPECT_TRUE(screen.contains(picker)) << picker.x() << "," << picker.y();
    EXPECT_LE(picker.right(), View->frameGeometry().left());
    // The + 1 lets the picker be one pixel narrower than the calendar's size hint.
    EXPECT_GE(View->Calendar->width() + 1, View->Calendar->MonthCalendar1->sizeHint().width());
    View->DayClick(THistoryDay::All);
    View->hide();
}
