// The UI text globals, the two language procedures and the first-start language window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/utils/wire_text.h"
#include "ui/chat/history_viewer.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/language_window.h"

namespace {

void EnsureApp() {
    EnsureTestApp();
}

// Only the language index is put back after a test. The text globals keep the language applied
// last, so a test that compares texts has to apply its language first.
class LangTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        SavedLanguage = LanguageIndex;
    }
    void TearDown() override { LanguageIndex = SavedLanguage; }
    int SavedLanguage = -1;
};

TEST_F(LangTest, TableHoldsEveryGlobalOnceWithBothTexts) {
    const auto& table = UiTextTable();
    // A fixed count: adding or removing a text means changing this number too.
    EXPECT_EQ(table.size(), 174u);
    std::set<std::string> names;
    // Compares addresses, not contents, so two rows that write the same global are found even
    // under different names.
    std::set<const QString*> globals;
    for (const TUiText& t : table) {
        SCOPED_TRACE(t.Name);
        EXPECT_TRUE(names.insert(t.Name).second) << "name twice";
        EXPECT_TRUE(globals.insert(t.Global).second) << "global twice";
        EXPECT_EQ(t.Name[0], 's');
        // Trimmed, because some texts begin with a space on purpose; one made of spaces alone
        // counts as empty.
        EXPECT_FALSE(QString::fromUtf8(t.Czech).trimmed().isEmpty());
        EXPECT_FALSE(QString::fromUtf8(t.English).trimmed().isEmpty());
    }
}

TEST_F(LangTest, ProceduresAssignEveryGlobalInTheirLanguage) {
    ApplyEnglishTexts();
    EXPECT_EQ(LanguageIndex, 1);
    for (const TUiText& t : UiTextTable()) {
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(*t.Global, QString::fromUtf8(t.English));
        EXPECT_FALSE(t.Global->isEmpty());
    }
    // Runs over the globals that still hold English, so a text the Czech procedure left out would
    // keep its old value and fail wherever the two languages differ.
    ApplyCzechTexts();
    EXPECT_EQ(LanguageIndex, 0);
    for (const TUiText& t : UiTextTable()) {
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(*t.Global, QString::fromUtf8(t.Czech));
        EXPECT_FALSE(t.Global->isEmpty());
    }
}

TEST_F(LangTest, TextsAreRepresentableInCodePage1250) {
    for (const TUiText& t : UiTextTable()) {
        SCOPED_TRACE(t.Name);
        for (const char* text : {t.Czech, t.English}) {
            const QString s = QString::fromUtf8(text);
            // A character outside the code page, such as a Cyrillic letter, has no byte of its own
            // and could not come back equal.
            EXPECT_EQ(FromCp1250(ToCp1250(s)), s);
        }
    }
}

TEST_F(LangTest, TextsGivenInWordsAndTheImplementersEnglish) {
    ApplyCzechTexts();
    EXPECT_EQ(
        sIllegalCharacters,
        QString::fromUtf8("Zjištěny nepovolené znaky \"\\\", \"/\", \"'\", \"\"\", znak null, "
                          "znak 255 nebo mezeru"));
    EXPECT_EQ(sLoginBadStart,
              QString::fromUtf8("Vaše přihlašovací jméno nesmí začínat těmito znaky na prvních 3 "
                                "pozicích. Není dovoleno: \"! ? - _\" a čísla."));
    EXPECT_TRUE(sActivateAgentQuery.endsWith(u"agenta \""));
    EXPECT_EQ(sStatusLoggedIn, QString::fromUtf8(" Připojeno"));
    // Pointers to the globals, so the same list reads Czech now and English after the switch.
    const std::vector<QString*> privNet = {
        &sPrivNetNameExists, &sPrivNetNotFound, &sPrivNetBadPassword,  &sPrivNetCreateFailed,
        &sPrivNetCreated,    &sPrivNetNotOwner, &sPrivNetOwnerChanged, &sPrivNetPasswordChanged};
    // Copies of the values, taken before ApplyEnglishTexts overwrites the globals; without them
    // there would be nothing to compare with.
    std::vector<QString> czech;
    for (QString* s : privNet) {
        czech.push_back(*s);
    }

    ApplyEnglishTexts();
    EXPECT_EQ(sIllegalCharacters, QStringLiteral("Illegal character \"\\\", \"/\", \"'\", \"\"\", "
                                                 "char null, char 255 or space is detected"));
    EXPECT_EQ(sLoginBadStart,
              QStringLiteral("Your login name cannot begin by such character(s) at first 3 "
                             "places. Not allowed: \"? ! - _\" and numbers"));
    EXPECT_EQ(sDeactivateAgentQuery,
              QStringLiteral("Do you want to DEACTIVATE jabber transport agent \""));
    EXPECT_EQ(sStatusLoggedIn, QStringLiteral(" Logged in"));
    EXPECT_EQ(sVoiceCaptureFailed.count(u'\r'), 1);
    for (size_t i = 0; i < privNet.size(); ++i) {
        EXPECT_FALSE(privNet[i]->isEmpty());
        EXPECT_NE(*privNet[i], czech[i]);
    }
}

TEST_F(LangTest, StoredLanguageOtherThanZeroOrOneRunsNeither) {
    ApplyCzechTexts();
    // Written directly, as a stored setting would be. No procedure runs for 2, so the Czech texts
    // from the line above remain, and LangText, which chooses by the index, gives an empty string.
    LanguageIndex = 2;
    EXPECT_FALSE(ApplyStoredLanguage());
    EXPECT_EQ(LanguageIndex, 2);
    EXPECT_EQ(sStatusLoggedIn, QString::fromUtf8(" Připojeno"));
    EXPECT_TRUE(LangText("a", "b").isEmpty());
    LanguageIndex = 1;
    EXPECT_TRUE(ApplyStoredLanguage());
    EXPECT_EQ(sStatusLoggedIn, QStringLiteral(" Logged in"));
    EXPECT_EQ(LangText("a", "b"), QStringLiteral("b"));
}

// A window that writes its caption and one label from its retranslate function.
struct TTestWindow {
    std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
    // Window owns and deletes the label. It must be declared first, because this initializer uses
    // it.
    QLabel* Label = new QLabel(Window.get());
    int Id = 0;

    TTestWindow(const char* czech, const char* english, std::vector<int>* order, int tag) {
        // The callback keeps this and the order pointer, so the object must stay at its address
        // and the vector must outlive the registration.
        Id = RegisterLanguageWindow(Window.get(), [this, czech, english, order, tag] {
            // The title depends on the language index and the label on a text global, so a switch
            // has to update both before it runs the callbacks.
            Window->setWindowTitle(LangText(czech, english));
            Label->setText(sStatusNotConnected);
            order->push_back(tag);
        });
    }
};

TEST_F(LangTest, SwitchRewritesEveryRegisteredWindowInRegistrationOrder) {
    // Other windows may already be registered in this process, so the counts are compared with
    // this start value.
    const int before = LanguageWindowCount();
    std::vector<int> order;
    // Held by pointer so that it can be destroyed in the middle of the test, while the second
    // window stays registered.
    auto first = std::make_unique<TTestWindow>("Nastavení", "Settings", &order, 1);
    TTestWindow second("Přenosy", "Transfers", &order, 2);
    EXPECT_EQ(LanguageWindowCount(), before + 2);

    ApplyEnglishTexts();
    EXPECT_EQ(first->Window->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(second.Window->windowTitle(), QStringLiteral("Transfers"));
    EXPECT_EQ(second.Label->text(), QStringLiteral(" Not connected"));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    ApplyCzechTexts();
    EXPECT_EQ(first->Window->windowTitle(), QString::fromUtf8("Nastavení"));
    EXPECT_EQ(second.Window->windowTitle(), QString::fromUtf8("Přenosy"));
    EXPECT_EQ(second.Label->text(), QStringLiteral(" Odpojeno"));

    // A destroyed window drops out of the list by itself.
    first.reset();
    // Nobody called UnregisterLanguageWindow for it. Had the entry stayed, the next switch would
    // call back into a deleted object.
    EXPECT_EQ(LanguageWindowCount(), before + 1);
    order.clear();
    ApplyEnglishTexts();
    EXPECT_EQ(order, (std::vector<int>{2}));

    UnregisterLanguageWindow(second.Id);
    EXPECT_EQ(LanguageWindowCount(), before);
    ApplyCzechTexts();
    // The window still exists but no longer takes part, so it keeps the English title from the
    // switch before.
    EXPECT_EQ(second.Window->windowTitle(), QStringLiteral("Transfers"));
}

TEST_F(LangTest, RetranslateMayRegisterAnotherWindow) {
    const int before = LanguageWindowCount();
    int laterCalls = 0;
    QWidget owner;
    int added = 0;
    const int id = RegisterLanguageWindow(&owner, [&] {
        // Registers only on the first run; otherwise the second switch would add another callback
        // whose id is lost. The test relies on ids not being 0.
        if (added == 0) {
            // With no owner widget there is no destruction that could drop this entry, so it has
            // to be unregistered by its id below. Its callback refers to a local variable and must
            // not outlast the test.
            added = RegisterLanguageWindow(nullptr, [&] { ++laterCalls; });
        }
    });
    ApplyEnglishTexts();
    // The callback was added while the switch was running. That switch doesn't call it, so the
    // list can grow during the walk without the new entry joining in.
    EXPECT_EQ(laterCalls, 0);  // takes part from the next switch on
    ApplyCzechTexts();
    EXPECT_EQ(laterCalls, 1);
    UnregisterLanguageWindow(added);
    UnregisterLanguageWindow(id);
    EXPECT_EQ(LanguageWindowCount(), before);
}

TEST_F(LangTest, FirstStartWindowGivesTheChosenLanguage) {
    struct Case {
        const char* Name;
        // Runs while the window is modal and has to end it, or AskFirstStartLanguage would not
        // return.
        std::function<void(TForm28*)> Act;
        int Expected;
    };
    const std::vector<Case> cases = {
        {"English and OK",
         [](TForm28* f) {
             f->sComboBox1->setCurrentIndex(1);
             f->sBitBtn1->click();
         },
         1},
        {"Czech and OK", [](TForm28* f) { f->sBitBtn1->click(); }, 0},
        {"closed without OK", [](TForm28* f) { f->reject(); }, 0},
        {"no item selected",
         [](TForm28* f) {
             f->sComboBox1->setCurrentIndex(-1);
             f->sBitBtn1->click();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from -1, so the 0 seen inside the window can only come from showing it, not from
        // an earlier case.
        LanguageIndex = -1;
        bool seen = false;
        // Has to be arranged before AskFirstStartLanguage, which blocks until the window closes.
        WhenModal([&](QWidget* w) {
            auto* f = qobject_cast<TForm28*>(w);
            ASSERT_NE(f, nullptr);
            // The checks in this callback count for nothing if no window comes up; the test on
            // seen after the call catches that.
            seen = true;
            EXPECT_EQ(LanguageIndex, 0);  // showing the window selects Czech
            EXPECT_EQ(f->sComboBox1->count(), 2);
            EXPECT_EQ(f->sComboBox1->itemText(0), QString::fromUtf8("Česky (Czech)"));
            c.Act(f);
        });
        // The result and the global index must agree. Closing without OK and confirming with no
        // item both end in 0, Czech.
        EXPECT_EQ(AskFirstStartLanguage(), c.Expected);
        EXPECT_EQ(LanguageIndex, c.Expected);
        EXPECT_TRUE(seen);
        // Next case starts with item 0 selected, as a fresh window would.
        Form28->sComboBox1->setCurrentIndex(0);
    }
    // The window survives from case to case, so it is deleted once here, and the global is cleared
    // so that it doesn't point to a deleted window.
    delete Form28;
    Form28 = nullptr;
}

}  // namespace

// Qt's own dialogs speak the program's language, and an open one changes with it.
TEST_F(LangTest, QtDialogsFollowTheLanguageLive) {
    ApplyEnglishTexts();
    QFileDialog files;
    // Makes Qt build the dialog from its own widgets; a platform dialog would have no label to
    // find.
    files.setOption(QFileDialog::DontUseNativeDialog);
    // This object name belongs to Qt's own dialog, so the test stops at the next line if it isn't
    // there.
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    const QString english = lookIn->text();
    EXPECT_EQ(english, QStringLiteral("Look in:"));
    ApplyCzechTexts();
    // No event loop runs here. The label is rewritten only when the posted LanguageChange events
    // are delivered; passing no receiver delivers them to every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);  // as the loop does
    EXPECT_NE(lookIn->text(), english);
    EXPECT_FALSE(lookIn->text().isEmpty());
    // Compared only with the English word, so the test doesn't depend on the exact Czech
    // translation.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    ApplyEnglishTexts();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(lookIn->text(), english);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

// The history viewer's date picker names days and months in the program's language.
TEST_F(LangTest, DatePickerFollowsTheLanguage) {
    // Created before the switches, so an existing picker has to follow them, not just a new one.
    TKalendarek picker;
    ApplyCzechTexts();
    EXPECT_EQ(picker.MonthCalendar1->locale().language(), QLocale::Czech);
    // The size hint is read after the switch to Czech, so the window must have room for the
    // calendar with its Czech names; one pixel of difference is allowed.
    EXPECT_GE(picker.width(), picker.MonthCalendar1->sizeHint().width() - 1);
    ApplyEnglishTexts();
    EXPECT_EQ(picker.MonthCalendar1->locale().language(), QLocale::English);
}
