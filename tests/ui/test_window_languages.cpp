// Every window start-up creates (those the screenshots render), in each language: no text of
// the other language shows, checked against the texts tables' one-language texts and, for the
// English face, against Czech letters.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <set>

#include "app/startup/window_groups.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_windows.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "settings/ini_text.h"
#include "settings/settings_file.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/form1.h"

namespace {

// One text found in a window. Where joins the window's label with the class name of the object
// that holds the text, so a failure message leads straight to the widget.
struct TShown {
    QString Where;
    QString Text;
};

// Walks the whole object tree below W whether or not a widget is visible, so texts on hidden pages
// count too. Blank texts are dropped, and tooltips and the contents of line edits are not read.
// findChildren does not return W itself, which is why its title is added separately.
void Collect(QWidget* W, const QString& Where, std::vector<TShown>& Out) {
    const auto add = [&](const QString& t, const QString& what) {
        if (!t.trimmed().isEmpty())
            Out.push_back({Where + " " + what, t});
    };
    add(W->windowTitle(), "title");
    for (QObject* o : W->findChildren<QObject*>()) {
        const QString name = QString::fromLatin1(o->metaObject()->className());
        if (auto* l = qobject_cast<QLabel*>(o))
            add(l->text(), name);
        else if (auto* b = qobject_cast<QAbstractButton*>(o))
            add(b->text(), name);
        else if (auto* g = qobject_cast<QGroupBox*>(o))
            add(g->title(), name);
        else if (auto* a = qobject_cast<QAction*>(o))
            add(a->text(), name);
        else if (auto* e = qobject_cast<QLineEdit*>(o))
            add(e->placeholderText(), name);
        if (auto* m = qobject_cast<QMenu*>(o))
            add(m->title(), name);
        // Each entry of the list is read, not just the selected one, since a stale language could
        // sit in an entry that is out of sight.
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i), name);
    }
}

// The modal windows with the content their callers give them.
void CollectModal(QDialog* D, const QString& Where, const std::function<void()>& Open,
                  std::vector<TShown>& Out) {
    // The zero timer has to be armed before Open, because Open blocks in the dialog's own event
    // loop, and that loop is what fires it. The texts are then read while the dialog is up with
    // its content, and reject() lets Open return. The lambda captures by reference, so Open must
    // not return before the timer has run.
    QTimer::singleShot(0, [&] {
        Collect(D, Where, Out);
        D->reject();
    });
    Open();
}

// Brings the windows into the states in which they carry text and gathers the result. Form11 is
// read twice, since one window serves as both sign-in and registration. The three dialogs are
// opened with real arguments because their texts come from the caller.
std::vector<TShown> EveryWindowsTexts() {
    std::vector<TShown> out;
    TForm11::ShowSignIn();
    Collect(Form11, "sign-in", out);
    Form11->sBitBtn2Click();
    Collect(Form11, "registration", out);
    Form11->sBitBtn2Click();
    Form11->hide();
    CollectModal(
        DlgYesNo, "TDlgYesNo", [] { DlgYesNo->Ask(sLogOutQuery); }, out);
    CollectModal(
        InputWin, "TInputWin",
        [] {
            QString v;
            InputWin->Execute(sRoomDeleteTitle, sRoomDeletePrompt, v);
        },
        out);
    CollectModal(
        TwoEditBox, "TTwoEditBox",
        [] {
            QString a, b;
            TwoEditBox->Execute(sRoomPasswordTitle, sRoomDeletePrompt, sRoomPasswordPrompt,
                                sContinue, LangText("Zavřít", "Close"), a, b);
        },
        out);
    // topLevelWidgets() also lists hidden windows, so nothing needs to be shown here. The 'Q' test
    // leaves out the toolkit's own popups. className() gives the nearest class that has Q_OBJECT,
    // so a window class without that macro would report its Qt base and be skipped. Windows
    // already read above may appear again, which does no harm as each entry is checked on its own.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString name = QString::fromLatin1(w->metaObject()->className());
        if (!name.startsWith('Q'))
            Collect(w, name, out);
    }
    return out;
}

class WindowLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ResetSettingsToDefaults();
        // These assignments come after the reset so that it cannot overwrite them.
        SettingOptions2 = QString(39, 'F');
        EulaAccepted = true;
    }
    // The windows are made in one language, and the user then switches to the other.
    static void CreateWindowsIn(int Language) {
        LanguageIndex = Language;
        // The texts are assigned before the first group is made, so the windows are built with the
        // starting language in place. ApplyStoredLanguage runs last, when both groups exist.
        AssignUiTexts(Language);
        CreateFirstWindowGroup();
        IniPath.clear();
        CreateSecondWindowGroup();
        ApplyStoredLanguage();
    }
    void TearDown() override { FreeStartupWindows(); }

    // The table's texts that exist in one language only.
    static std::set<QString> OnlyIn(int Language) {
        // Language 0 picks the Czech column and any other value the English one. Rows whose two
        // texts match after trimming are left out, since they would prove nothing. The set holds
        // trimmed texts, so callers must trim before they look one up.
        std::set<QString> out;
        for (const TUiText& t : UiTextTable()) {
            const QString cz = QString::fromUtf8(t.Czech), en = QString::fromUtf8(t.English);
            if (cz.trimmed() != en.trimmed())
                out.insert((Language == 0 ? cz : en).trimmed());
        }
        return out;
    }
};

}  // namespace

TEST_F(WindowLanguages, EnglishFaceShowsNoCzech) {
    // Starting in Czech and then switching makes a widget that the switch misses keep its Czech
    // text and fail the test.
    CreateWindowsIn(0);
    ApplyEnglishTexts();
    const std::set<QString> czech = OnlyIn(0);
    const QString letters = QString::fromUtf8("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    const std::vector<TShown> shown = EveryWindowsTexts();
    // The loop below would pass with nothing to look at, so a minimum number of collected texts is
    // required first.
    ASSERT_GT(shown.size(), 50u);
    for (const TShown& s : shown) {
        const QString t = s.Text.trimmed();
        if (t.startsWith(QString::fromUtf8("Česky")))
            continue;  // the language choice names Czech in Czech
        EXPECT_FALSE(czech.count(t)) << s.Where.toStdString() << ": " << t.toStdString();
        // The letter check catches Czech texts that are written directly in a window and so are
        // missing from the table.
        bool hasCzechLetter = false;
        for (QChar c : t)
            hasCzechLetter |= letters.contains(c);
        EXPECT_FALSE(hasCzechLetter) << s.Where.toStdString() << ": " << t.toStdString();
    }
}

TEST_F(WindowLanguages, CzechFaceShowsNoEnglishOnlyText) {
    CreateWindowsIn(1);
    ApplyCzechTexts();
    // No letter marks a text as English, so this direction relies on the table alone. The set is
    // not const because one entry is taken out below.
    std::set<QString> english = OnlyIn(1);
    const std::vector<TShown> shown = EveryWindowsTexts();
    ASSERT_GT(shown.size(), 50u);
    // The Czech menu calls the Jabber transport by its own name.
    english.erase(QStringLiteral("Jabber transport"));
    for (const TShown& s : shown)
        EXPECT_FALSE(english.count(s.Text.trimmed()))
            << s.Where.toStdString() << ": " << s.Text.toStdString();
}

// The user picks the other language in the options window: every open window changes at
// once, and the choice is what the settings file keeps for the next start.
TEST_F(WindowLanguages, OptionsWindowSwitchesEveryWindowAndTheChoiceIsKept) {
    CreateWindowsIn(0);
    ASSERT_NE(Form5, nullptr);
    // What the session and the chats put up stays visible across the switch.
    Form1->ShowStatusText(sStatusNotConnected);
    ofChatTabs = true;
    ChatWinStates.Window(3).TabIndex = TabNotDocked;
    ChatWinStates.Window(3).CaptionText = QStringLiteral("petr");
    Form34->AddChatTab(ChatWindow(3), 3);
    ASSERT_EQ(Form34->windowTitle(), QStringLiteral("Vantok rozhovor: petr"));
    Form1->Nastaven1Click();
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_FALSE(Form1->isEnabled());
    Form5->opt28->setCurrentIndex(1);
    // setCurrentIndex() changes the selection but does not emit activated(), which Qt sends only
    // for a user's choice. The test therefore emits it by hand.
    emit Form5->opt28->activated(1);
    EXPECT_EQ(LanguageIndex, 1);
    // The message was put up while the language was Czech, so this shows that a text already on
    // display is translated, not just the ones set later.
    EXPECT_EQ(Form1->statusbar->text(), QStringLiteral(" Not connected"));
    EXPECT_EQ(Form34->windowTitle(), QStringLiteral("Vantok chat: petr"));
    const QString letters = QString::fromUtf8("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    const std::set<QString> czech = OnlyIn(0);
    // The options window has not been closed yet, so the collection runs in the middle of the
    // user's visit to it.
    for (const TShown& s : EveryWindowsTexts()) {
        const QString t = s.Text.trimmed();
        if (t.startsWith(QString::fromUtf8("Česky")))
            continue;
        EXPECT_FALSE(czech.count(t)) << s.Where.toStdString() << ": " << t.toStdString();
        bool hasCzechLetter = false;
        for (QChar c : t)
            hasCzechLetter |= letters.contains(c);
        EXPECT_FALSE(hasCzechLetter) << s.Where.toStdString() << ": " << t.toStdString();
    }
    Form5->sBitBtn1Click();
    EXPECT_TRUE(Form1->isEnabled());
    TIniText ini;
    // The order write, reset, read matters: the choice must go into ini before the reset, and
    // reading is the step that has to bring back 1. TIniText keeps this in memory, with no file
    // involved.
    WriteSettingsTo(ini);
    ResetSettingsToDefaults();
    ReadSettingsFrom(ini);
    EXPECT_EQ(LanguageIndex, 1);
}
