// The options window: every control shows its setting, OK gives it back, and the value
// survives writing and reading the settings file; the coupled controls, the ones that act at
// once, the port and proxy rules of OK and the autostart entry.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <memory>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "settings/ini_text.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_windows.h"
#include "ui/controls/is_tab_control.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/options_hints.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/options_window.h"

namespace {

// Every test works on a real TForm5 whose effects outside the window are replaced by callbacks
// that record or answer. The settings are globals shared with the whole test program, so they are
// reset before and after each test.
class OptionsWindow : public ::testing::Test {
protected:
    // Settings and texts are prepared before the window is made, because its constructor already
    // reads and corrects settings, as the stored transparency shows.
    void SetUp() override {
        EnsureTestApp();
        ResetSettingsToDefaults();
        ApplyCzechTexts();
        ASSERT_TRUE(Folder.isValid());
        // OK refuses to apply anything when the download folder is missing, so the tests need one
        // that exists.
        DownloadDir = Folder.path();
        SavedPasswordHash = QString(32, QLatin1Char('a'));
        ParseOptions2();
        ParseSoundString(true);
        Win = std::make_unique<TForm5>();
        Win->ApplyMainOnTop = [this](bool on) { OnTopCalls.push_back(on); };
        Win->ApplyMainAlpha = [this](int a) { AlphaCalls.push_back(a); };
        // Collects the warnings as text, so that no message window has to be closed during a test.
        Win->Warn = [this](const QString& t) { Warnings << t; };
        // A sound device that is there and opens.
        Win->SoundDeviceOpen = [] { return true; };
        Win->OpenSoundDevice = [] { return true; };
        // The autostart entry is written with this path, which makes its Exec line the same on
        // every machine.
        Win->ProgramPath = QStringLiteral("/opt/vantok/bin/vantok");
        Win->show();
    }
    // The window goes first, while the settings it works on are still in place. The autostart file
    // lies outside the temporary folder, so it has to be removed by hand.
    void TearDown() override {
        Win.reset();
        QFile::remove(AutostartFilePath());
        ResetSettingsToDefaults();
    }

    // The close of the program and the next start: write the file, forget, read it again,
    // show the window again.
    void Restart() {
        // Only the bytes cross from one "run" to the next, and everything else is reset. A setting
        // that is not written or not read therefore falls back to its default and is noticed.
        TIniText ini;
        WriteUsersServersTo(ini);
        WriteSettingsTo(ini);
        const QByteArray bytes = ini.ToBytes();
        // The hash is carried over by hand, so the tests do not depend on how the file treats it.
        const QString hash = SavedPasswordHash;
        ResetSettingsToDefaults();
        TIniText again;
        again.LoadFromBytes(bytes);
        ReadSettingsFrom(again);
        ReadUsersServersFrom(again);
        SavedPasswordHash = hash;
        // The flags are held in strings as well, and these two calls spread the strings just read
        // over the single flags.
        ParseOptions2();
        ParseSoundString(false);
        // Showing a window that is already visible would not trigger its show handling, so it is
        // hidden first to make it load the controls again.
        Win->hide();
        Win->show();
    }

    QTemporaryDir Folder;
    std::unique_ptr<TForm5> Win;
    std::vector<bool> OnTopCalls;
    std::vector<int> AlphaCalls;
    QStringList Warnings;
};

// Boxes whose state another box also decides; they have tests of their own.
bool Coupled(const char* name) {
    // For instance opt1 and opt14 exclude each other, opt5 and opt6 form a pair and opt24 depends
    // on opt11, so setting one of them alone would not give a plain result.
    for (const char* n : {"opt1", "opt14", "opt5", "opt6", "opt24", "opt4"}) {
        if (qstrcmp(n, name) == 0) return true;
    }
    return false;
}

// Each box is tested in both directions: the setting starts as the opposite, the box is changed,
// OK stores it, and a restart has to bring it back.
TEST_F(OptionsWindow, EveryCheckBoxGivesItsSettingBackAndSurvivesARestart) {
    // Guards against a short or empty table, with which the loops below would pass without testing
    // much.
    ASSERT_GE(Win->Boxes.size(), 40u);
    for (const bool want : {true, false}) {
        for (const TOptionBox& b : Win->Boxes) {
            if (Coupled(b.Name)) continue;
            SCOPED_TRACE(b.Name);
            *b.Setting = !want;
            RebuildSoundString();  // the sound string follows its flags, as after an OK
            // Loads the controls from the settings. Without it the box would still show the state
            // left by the previous round.
            Win->FormShow();
            ASSERT_EQ(b.Box->isChecked(), !want);
            b.Box->setChecked(want);
            Win->sBitBtn1Click();
            EXPECT_EQ(*b.Setting, want) << "after OK";
            EXPECT_FALSE(Win->isVisible());
            Restart();
            EXPECT_EQ(*b.Setting, want) << "after a restart";
            EXPECT_EQ(Win->Box(b.Name)->isChecked(), want) << "shown after a restart";
        }
    }
}

TEST_F(OptionsWindow, EveryListAndSliderGivesItsNumberBack) {
    struct Case {
        const char* Name;
        int Value;
        int* Setting;
    };
    // UpdatePriority appears with 2 and 0, so at least one of the two differs from its default and
    // proves a real change.
    const Case cases[] = {
        {"opt22slid", 125, &WindowAlpha},    {"opt27comb", 4, &AwayTimeIndex},
        {"sComboBox4", 13, &SkinIndex},      {"sComboBox5", 6, &HistoryLinesShown},
        {"opt18com", 2, &UpdatePriority},    {"opt18com", 0, &UpdatePriority},
        {"JvxSlider1", 250, &OutputLevel},   {"JvxSlider2", 150, &MicLevel},
        {"JvxSlider6", 12, &ShareQuality},   {"JvxSlider7", 2, &ShareFrameRate},
        {"sComboBox6", 2, &DateFormatIndex}, {"sComboBox7", 3, &TimeFormatIndex},
        {"optTime", -11, &TimeLagHours},     {"optTime", 12, &TimeLagHours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Win->FormShow();
        QWidget* w = Win->Number(c.Name);
        ASSERT_NE(w, nullptr);
        // Number returns a plain widget, which is either a list or a slider. A value such as -11
        // for optTime cannot be a list index, so that one takes the slider branch.
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setCurrentIndex(c.Value);
        } else {
            qobject_cast<QSlider*>(w)->setValue(c.Value);
        }
        Win->sBitBtn1Click();
        EXPECT_EQ(*c.Setting, c.Value);
        Restart();
        EXPECT_EQ(*c.Setting, c.Value) << "after a restart";
    }
}

// The text fields have to return through OK and through the file, while the untouched download
// folder stays as it was.
TEST_F(OptionsWindow, FieldsGiveTheirTextBack) {
    QTemporaryDir records;
    Win->recordpathedit->setText(records.path());
    Win->recordheslo->setText(QStringLiteral("tajne"));
    Win->antivirpath->setText(QStringLiteral("/usr/bin/clamscan"));
    Win->sCheckBox6->setChecked(true);
    Win->sBitBtn1Click();
    EXPECT_EQ(RecordDir, records.path());
    EXPECT_EQ(RecordPassword, QStringLiteral("tajne"));
    EXPECT_EQ(AntiVirusPath, QStringLiteral("/usr/bin/clamscan"));
    EXPECT_EQ(DownloadDir, Folder.path());
    Restart();
    EXPECT_EQ(Win->recordpathedit->text(), records.path());
    EXPECT_EQ(Win->recordheslo->text(), QStringLiteral("tajne"));
    EXPECT_EQ(Win->antivirpath->text(), QStringLiteral("/usr/bin/clamscan"));
    EXPECT_TRUE(Win->sCheckBox6->isChecked());
    // The password of the records comes back into its field but must not be readable there.
    EXPECT_EQ(Win->recordheslo->echoMode(), QLineEdit::Password);
}

// Zero, 65000, letters and an empty field all bring back 38963 and 38964, while both limits, 1 and
// 64999, are accepted. The last two rows also show that the two ports may be equal.
TEST_F(OptionsWindow, PortFieldsFallBackOutsideOneTo64999) {
    struct Case {
        const char* Text;
        int File, Call;
    };
    const Case cases[] = {{"0", 38963, 38964},     {"65000", 38963, 38964},
                          {"abc", 38963, 38964},   {"", 38963, 38964},
                          {"64999", 64999, 64999}, {"1", 1, 1}};
    for (const Case& c : cases) {
        Win->FormShow();
        Win->Edit7->setText(QString::fromLatin1(c.Text));
        Win->Edit8->setText(QString::fromLatin1(c.Text));
        Win->sBitBtn1Click();
        EXPECT_EQ(FileTransferPort, c.File) << c.Text;
        EXPECT_EQ(CallPort, c.Call) << c.Text;
    }
}

// Host and port stand or fall together: if the box is off, the host is empty or the port is not
// usable, both are cleared. "proxy.example" with port 0 thus ends as an empty host and port 0.
TEST_F(OptionsWindow, ProxyIsTakenOnlyWithHostAndAUsablePort) {
    struct Case {
        bool Use;
        const char* Host;
        const char* Port;
        const char* WantHost;
        int WantPort;
    };
    const Case cases[] = {
        {true, "proxy.example", "8080", "proxy.example", 8080},
        {true, "proxy.example", "0", "", 0},
        {true, "proxy.example", "", "", 0},
        {true, "", "8080", "", 0},
        {false, "proxy.example", "8080", "", 0},
    };
    for (const Case& c : cases) {
        Win->FormShow();
        Win->sCheckBox4->setChecked(c.Use);
        Win->Edit9->setText(QString::fromLatin1(c.Host));
        Win->Edit10->setText(QString::fromLatin1(c.Port));
        Win->sBitBtn1Click();
        EXPECT_EQ(ProxyHost, QString::fromLatin1(c.WantHost)) << c.Host << ":" << c.Port;
        EXPECT_EQ(ProxyPort, c.WantPort) << c.Host << ":" << c.Port;
        // OK also corrects the box itself, so it does not claim a proxy that was not taken.
        EXPECT_EQ(Win->sCheckBox4->isChecked(), !ProxyHost.isEmpty());
    }
    // Showing a window without a proxy offers the usual port.
    Win->FormShow();
    // The last row left no port behind, and ticking the box fills the empty field with the
    // default.
    Win->sCheckBox4->setChecked(true);
    EXPECT_EQ(Win->Edit10->text(), QStringLiteral("3128"));
}

// Ticking either box clears the other, and OK must store the pair in the same way: with opt14
// last, ofAutoLogin is on and ofLoginDialog off.
TEST_F(OptionsWindow, SignInBoxesExcludeEachOther) {
    Win->opt1->setChecked(true);
    Win->opt14->setChecked(true);
    EXPECT_FALSE(Win->opt1->isChecked());
    Win->opt1->setChecked(true);
    EXPECT_FALSE(Win->opt14->isChecked());
    Win->opt14->setChecked(true);
    Win->sBitBtn1Click();
    EXPECT_TRUE(ofAutoLogin);
    EXPECT_FALSE(ofLoginDialog);
    Restart();
    EXPECT_TRUE(Win->opt14->isChecked());
    EXPECT_FALSE(Win->opt1->isChecked());
}

TEST_F(OptionsWindow, AutomaticSignInKeepsTheHashOfThisRunsPassword) {
    // The fixture supplies a saved hash, and it has to be gone for a newly made one to be noticed.
    SavedPasswordHash.clear();
    Win->PasswordText = [] { return QStringLiteral("heslo"); };
    // A check box reports only real changes, so it is unticked first to make sure the next line
    // counts as ticking.
    Win->opt14->setChecked(false);
    Win->opt14->setChecked(true);
    EXPECT_EQ(SavedPasswordHash.size(), 32);
    // Equal to its own lower-case form, so the hash contains no capital letters.
    EXPECT_EQ(SavedPasswordHash, SavedPasswordHash.toLower());
}

// The two boxes act like radio buttons. The folder controls opt7, opt72 and sBitBtn2 belong to
// opt6 and are switched off together with it.
TEST_F(OptionsWindow, ReceivedFilesChoiceIsAPairWithExactlyOneTicked) {
    Win->opt6->setChecked(true);
    EXPECT_FALSE(Win->opt5->isChecked());
    EXPECT_TRUE(Win->opt7->isEnabled());
    Win->opt6->setChecked(false);  // unticking the ticked one ticks it again
    EXPECT_TRUE(Win->opt6->isChecked());
    Win->opt5->setChecked(true);
    EXPECT_FALSE(Win->opt6->isChecked());
    EXPECT_FALSE(Win->opt7->isEnabled());
    EXPECT_FALSE(Win->opt72->isEnabled());
    EXPECT_FALSE(Win->sBitBtn2->isEnabled());
    Win->sBitBtn1Click();
    EXPECT_TRUE(ofAskLocation);
    EXPECT_FALSE(ofAlwaysSaveFolder);
}

// The folder is checked before anything is stored. One bad field therefore leaves every setting
// alone and keeps the window open for a correction.
TEST_F(OptionsWindow, MissingDownloadFolderStopsOkWithAWarning) {
    Win->opt6->setChecked(true);
    Win->destadr->setText(Folder.path() + QStringLiteral("/gone"));
    // An unrelated change is made as well, to show that OK did not apply a part of the settings.
    Win->opt9->setChecked(!ofEnterSends);
    const bool before = ofEnterSends;
    Win->sBitBtn1Click();
    // Has to stop the test if there is no warning, because the next line reads the first one.
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains(QStringLiteral("/gone")));
    EXPECT_EQ(ofEnterSends, before);  // nothing applied
    EXPECT_TRUE(Win->isVisible());
}

TEST_F(OptionsWindow, JabberAlertsNeedEventAlerts) {
    Win->opt11->setChecked(false);
    EXPECT_FALSE(Win->opt24->isEnabled());
    // setChecked works on a disabled box too, so the box is now ticked although the user could not
    // tick it. OK must still store false, because event alerts are off.
    Win->opt24->setChecked(true);
    Win->sBitBtn1Click();
    EXPECT_FALSE(ofJabberAlerts);
    // A successful OK has hidden the window, so it is shown again for the second half.
    Win->show();
    Win->opt11->setChecked(true);
    Win->opt24->setChecked(true);
    Win->sBitBtn1Click();
    EXPECT_TRUE(ofJabberAlerts);
}

// These controls take effect while the window is open, without OK. The recorded calls show what
// the main window is told and in which order.
TEST_F(OptionsWindow, OnTopAndTransparencyActWithoutOk) {
    Win->opt21->setChecked(!ofMainOnTop);
    // One change must give one call, so the box may not be handled twice.
    EXPECT_EQ(OnTopCalls.size(), 1u);
    EXPECT_EQ(ofMainOnTop, Win->opt21->isChecked());
    Win->opt22->setChecked(true);
    EXPECT_TRUE(ofMainTransparent);
    Win->opt22slid->setValue(100);
    EXPECT_EQ(WindowAlpha, 100);
    Win->opt22->setChecked(false);
    // At least three calls are due: transparency on, slider to 100, transparency off. The last
    // must be 255, fully opaque, and the one before it 100.
    ASSERT_GE(AlphaCalls.size(), 3u);
    EXPECT_EQ(AlphaCalls.back(), 255);
    EXPECT_EQ(AlphaCalls[AlphaCalls.size() - 2], 100);
    Win->opt22slid->setValue(150);  // no transparency: nothing applied
    EXPECT_EQ(AlphaCalls.back(), 255);
}

TEST_F(OptionsWindow, StoredAlphaBelowTheSliderIsRaised) {
    // The correction happens in the constructor, so the fixture's window is dropped and a new one
    // is built after the bad value is in place.
    Win.reset();
    WindowAlpha = 10;
    Win = std::make_unique<TForm5>();
    // The stored 10 lies below the slider's lowest value. The setting itself is raised to 70, so
    // it agrees with what the slider shows.
    EXPECT_EQ(WindowAlpha, 70);
    EXPECT_EQ(Win->opt22slid->value(), 70);
}

TEST_F(OptionsWindow, StoredThemePastTheListIsPaddedAndShown) {
    // Index 25 needs 26 entries, so the list is filled up with dashes as far as the stored theme.
    // The number is thereby kept and not replaced by one that exists.
    SkinIndex = 25;
    Win->FormShow();
    EXPECT_EQ(Win->sComboBox4->count(), 26);
    EXPECT_EQ(Win->sComboBox4->itemText(20), QStringLiteral("---"));
}

TEST_F(OptionsWindow, LanguageSwitchesAtOnce) {
    EXPECT_EQ(Win->windowTitle(), QString::fromUtf8("Nastavení"));
    Win->opt28->setCurrentIndex(1);
    // Setting the index in code does not send activated, which Qt reserves for a choice by the
    // user, so the signal is sent by hand.
    emit Win->opt28->activated(1);
    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_EQ(Win->windowTitle(), QStringLiteral("Settings"));
    // The space at the end belongs to the tab's text, and the comparison is exact.
    EXPECT_EQ(Win->ISTabControl1->Pages[2].Text, QStringLiteral("Advanced "));
    EXPECT_EQ(Win->opt9->text(), QStringLiteral("Send chat message by hitting Enter"));
    Win->sBitBtn1Click();
    Restart();
    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_EQ(Win->opt28->currentIndex(), 1);
}

// Every hint of the table lands on a control of that name, in the language of the moment;
// only the video page's detection button comes with that page's devices.
TEST_F(OptionsWindow, EveryControlHasItsHintInTheCurrentLanguage) {
    struct Lang {
        void (*Apply)();
        bool English;
    } langs[] = {{ApplyEnglishTexts, true}, {ApplyCzechTexts, false}};
    for (const Lang& l : langs) {
        SCOPED_TRACE(l.English ? "English" : "Czech");
        // Each language is applied while the window exists, so the hints have to follow the change
        // and not only be right at creation.
        l.Apply();
        for (const TOptionHint& h : OptionHints()) {
            SCOPED_TRACE(h.Control);
            // Controls are found by their Qt object name, so renaming one without its entry in the
            // table ends in the branch below and fails the test.
            QWidget* w = Win->findChild<QWidget*>(QString::fromLatin1(h.Control));
            if (!w) {
                // These two names are the only ones allowed to have no control here; any other
                // entry without one is an error.
                EXPECT_TRUE(std::string_view(h.Control) == "sBitBtn5" ||
                            std::string_view(h.Control) == "sCheckBox5");
                continue;
            }
            EXPECT_EQ(w->toolTip(), OptionHintText(l.English ? h.English : h.Czech));
        }
    }
    // Czech was applied last, so the remaining checks look at the Czech hint.
    const QWidget* opt14 = Win->findChild<QWidget*>(QStringLiteral("opt14"));
    ASSERT_NE(opt14, nullptr);
    EXPECT_TRUE(opt14->toolTip().startsWith(
        QString::fromUtf8("Po spuštění bude automaticky přihlášen aktuální (poslední) uživatel.\nUPOZORNĚNÍ:")));
}

// The window is as large as its largest page in either language from the start: switching the
// page or the language never grows it, every page gets what it needs and the title fits.
TEST_F(OptionsWindow, NeitherAPageNorTheLanguageGrowsTheWindow) {
    // Lets the pending layout work finish, since the size read next is the measure for all that
    // follows.
    QApplication::processEvents();
    const QSize start = Win->size();
    struct TLang {
        const char* Name;
        void (*Apply)();
    };
    for (const TLang& l : {TLang{"English", ApplyEnglishTexts}, TLang{"Czech", ApplyCzechTexts}}) {
        l.Apply();
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(std::string(l.Name) + " page " + std::to_string(i));
            Win->ISTabControl1->SetPageIndex(i);
            QApplication::processEvents();
            EXPECT_EQ(Win->size(), start);
            QWidget* page = Win->PagePanels[size_t(i)];
            // A layout with wrapped text needs more height the narrower it is, so it is asked
            // about the page's actual width. Other layouts have one fixed minimum.
            const int need = page->layout()->hasHeightForWidth()
                                 ? page->layout()->totalHeightForWidth(page->width())
                                 : page->layout()->totalMinimumSize().height();
            EXPECT_GE(page->height(), need);
            EXPECT_GE(page->width(), page->layout()->totalMinimumSize().width());
        }
        // The title is longer or shorter by language, and the width has to suffice for both.
        EXPECT_GE(Win->width(), dialogs::TitleFitWidth(Win->windowTitle()));
    }
}

TEST_F(OptionsWindow, TabsShowOnePageAtATime) {
    // The order jumps forwards and back, so a page that was not hidden on leaving would be found.
    // All nine panels are checked after each jump.
    for (int i : {4, 8, 0}) {
        Win->ISTabControl1->SetPageIndex(i);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(Win->PagePanels[k]->isVisible(), k == i) << i << " " << k;
        }
    }
    // This panel is a shortcut: clicking it leads to page 4.
    Win->Panel3Click();
    EXPECT_TRUE(Win->PagePanels[4]->isVisible());
}

TEST_F(OptionsWindow, AutostartEntryWrittenAndRemovedOnOk) {
    // With the setting off and loaded, ticking the box is a real change, and OK has a reason to
    // write the entry.
    ofStartWithWindows = false;
    Win->FormShow();
    Win->opt10->setChecked(true);
    Win->sBitBtn1Click();
    QFile f(AutostartFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    // The path stands in quotes and the option outside them, so the option is passed as an
    // argument of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/vantok/bin/vantok\" -nosplash")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]")));
    // OK closed the window; it is opened again to take the entry back.
    Win->show();
    Win->opt10->setChecked(false);
    Win->sBitBtn1Click();
    EXPECT_FALSE(QFile::exists(AutostartFilePath()));
}

TEST(AutostartEntry, QuotesThePathSoNoCharacterChangesTheCommand) {
    // The path holds a space, quotes, a dollar sign, backticks and a backslash. Inside the quoted
    // Exec value each of the last four kinds is expected with one backslash in front, so $HOME
    // becomes \$HOME and the single backslash becomes two.
    ASSERT_TRUE(WriteAutostartEntry(true, QStringLiteral("/tmp/a \"b\" $HOME `x`\\y")));
    QFile f(AutostartFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral("Exec=\"/tmp/a \\\"b\\\" \\$HOME \\`x\\`\\\\y\" -nosplash")))
        << text.toStdString();
    // Removal needs no path, so an empty one is accepted.
    EXPECT_TRUE(WriteAutostartEntry(false, QString()));
    EXPECT_FALSE(QFile::exists(AutostartFilePath()));
    EXPECT_TRUE(WriteAutostartEntry(false, QString()));  // nothing to remove is fine
}

}  // namespace

namespace {

// Adds nothing to the fixture; it groups the sound tests under a name of their own.
class SoundsPage : public OptionsWindow {};

// The page has one set of controls for seven events. Each round picks an event, checks that the
// controls show its settings, then changes them and checks that the changes land in that event.
TEST_F(SoundsPage, PickerShowsAndEditsEachEventsOwnSettings) {
    for (int row = 0; row < 7; ++row) {
        const TSoundEventRow& r = SoundEventRows[row];
        SCOPED_TRACE(r.English);
        *r.Allowed = true;
        *r.OwnFileFlag = false;
        // Volumes and files are indexed by r.File and not by the row, and the two numbers need not
        // agree.
        SoundVolumes[r.File] = 5;
        SoundFiles[r.File] = QStringLiteral("/snd/%1.wav").arg(row);
        Win->SNDpicker->setCurrentIndex(row);
        // Called directly because the first row may already be the current one, in which case
        // setting the index reports no change.
        Win->SNDpickerChange();
        EXPECT_TRUE(Win->SNDallow->isChecked());
        // The slider runs against the stored number: volume 5 is shown as 15, and moving the
        // slider to 20 stores 0, so the two add up to 20.
        EXPECT_EQ(Win->JvxSlider4->value(), 15);
        EXPECT_EQ(Win->SNDownfile->text(), SoundFiles[r.File]);
        // Jabber is a null pointer for events without such a variant, and the box is then
        // disabled. The pointer is checked again before it is used below.
        EXPECT_EQ(Win->SNDforjabb->isEnabled(), r.Jabber != nullptr);
        // Every control stores into this event's setting at once.
        Win->JvxSlider4->setValue(20);
        EXPECT_EQ(SoundVolumes[r.File], 0);
        Win->SNDmyown->setChecked(true);
        EXPECT_TRUE(*r.OwnFileFlag);
        EXPECT_TRUE(Win->sButton7->isEnabled());
        if (r.Jabber) {
            Win->SNDforjabb->setChecked(!*r.Jabber);
            EXPECT_EQ(*r.Jabber, Win->SNDforjabb->isChecked());
        }
        // Switching the event off also disables its remaining controls, so it comes last in the
        // round.
        Win->SNDallow->setChecked(false);
        EXPECT_FALSE(*r.Allowed);
        EXPECT_FALSE(Win->SNDmyown->isEnabled());
        EXPECT_FALSE(Win->SNDforjabb->isEnabled());
        EXPECT_FALSE(Win->sBitBtn4->isEnabled());
    }
    // Nothing of another event was touched by the last one's controls.
    EXPECT_TRUE(*SoundEventRows[0].Allowed == false);
}

TEST_F(SoundsPage, OwnFileChosenAtOnceAndAnEmptyOneTurnsItsFlagOffOnOk) {
    // Takes the place of the file dialog and answers at once.
    Win->PickSoundFile = [] { return QStringLiteral("/snd/ring.wav"); };
    Win->SNDpicker->setCurrentIndex(5);
    Win->SNDallow->setChecked(true);
    Win->SNDmyown->setChecked(true);
    Win->sButton7->click();
    // The chosen file is stored without waiting for OK.
    EXPECT_EQ(SoundFiles[5], QStringLiteral("/snd/ring.wav"));
    // Row 0 keeps its file at index 1, which is the entry emptied below.
    Win->SNDpicker->setCurrentIndex(0);
    Win->SNDallow->setChecked(true);
    SoundFiles[1].clear();
    Win->SNDmyown->setChecked(true);
    // OK goes through all events and not just the one picked: row 5 has a file and keeps its flag,
    // row 0 has none and loses it.
    Win->sBitBtn1Click();
    EXPECT_TRUE(sfCallRingOwnFile);
    EXPECT_FALSE(sfMessageOwnFile);  // no file: the flag does not stay on
    Restart();
    EXPECT_TRUE(sfCallRingOwnFile);
    EXPECT_EQ(SoundFiles[5], QStringLiteral("/snd/ring.wav"));
}

// The sound controls write straight into the flags, so closing the window cannot simply forget
// them. Showing it again has to restore the state of the last OK.
TEST_F(SoundsPage, ShowingAgainDiscardsFlagChangesWithoutOk) {
    // Gives the later restore a known state to return to.
    Win->sBitBtn1Click();  // the last OK
    Win->show();
    Win->SNDpicker->setCurrentIndex(3);
    const bool before = sfContactOnlineOn;
    Win->SNDallow->setChecked(!before);
    EXPECT_EQ(sfContactOnlineOn, !before);
    Win->close();
    Win->show();
    EXPECT_EQ(sfContactOnlineOn, before);
    Win->SNDpicker->setCurrentIndex(3);
    EXPECT_EQ(Win->SNDallow->isChecked(), before);
}

TEST_F(SoundsPage, PlayOnlyWithTheSoundSystemOn) {
    std::vector<int> played;
    // Receives the row to play in place of real sound.
    Win->PlaySample = [&](int row) { played.push_back(row); };
    Win->SNDpicker->setCurrentIndex(2);
    Win->SNDallow->setChecked(true);
    Win->zvuky->setChecked(false);
    Win->sBitBtn4->click();
    EXPECT_TRUE(played.empty());
    // The fixture reports the sound device as open, so ticking the box here is not held back by a
    // missing device.
    Win->zvuky->setChecked(true);
    Win->sBitBtn4->click();
    // Exactly one entry: the click made while the sound system was off is dropped and not played
    // later.
    EXPECT_EQ(played, std::vector<int>{2});
}

// The sound system box: ticking it opens the device (a device that cannot be opened leaves
// it unticked); unticking it while the device is open warns that nothing will ring.
TEST_F(SoundsPage, TheSoundSystemBoxOpensTheDeviceOrWarns) {
    struct TCase {
        const char* Name;
        bool Open, CanOpen, Tick;
        bool Ticked, Opened, Warned;
    } cases[] = {
        {"ticked, the device opens", false, true, true, true, true, false},
        {"ticked, the device cannot open", false, false, true, false, false, false},
        {"ticked, the device is open", true, true, true, true, false, false},
        {"unticked while open", true, true, false, false, false, true},
        {"unticked while closed", false, true, false, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool open = c.Open, opened = false;
        Win->SoundDeviceOpen = [&] { return open; };
        Win->OpenSoundDevice = [&] {
            // Set to the outcome, so opened becomes true only if the device was asked for and did
            // open.
            opened = c.CanOpen;
            open = c.CanOpen;
            return c.CanOpen;
        };
        // The box is first put into the opposite state, and the messages are counted only after
        // that, so that just the click below is judged.
        Win->zvuky->setChecked(!c.Tick);
        const int shown = int(DlgWin.Shown().size());
        Win->zvuky->click();
        EXPECT_EQ(Win->zvuky->isChecked(), c.Ticked);
        EXPECT_EQ(opened, c.Opened);
        // Only a newly shown message that speaks of ringing counts, in English here or in Czech
        // below. A message about a device that cannot open would thus not be taken for the
        // warning.
        const bool warned = int(DlgWin.Shown().size()) > shown &&
                            DlgWin.Shown().back().contains(QStringLiteral("ring"), Qt::CaseInsensitive);
        EXPECT_EQ(warned || (int(DlgWin.Shown().size()) > shown &&
                             DlgWin.Shown().back().contains(QString::fromUtf8("vyzvánění"))),
                  c.Warned);
    }
    // The warnings shown here stay out of the later tests' windows.
    while (DlgWin.Queue.PopFront()) {
    }
    DlgWin.FreeWindow();
}

}  // namespace

namespace {

// The callback is expected after each OK, with false when the option stayed the same and true when
// it changed. That lets the main window tell the two cases apart.
TEST_F(OptionsWindow, OkTellsTheMainWindowWhetherHideOfflineChanged) {
    std::vector<bool> calls;
    Win->ApplyToMainWindow = [&](bool changed) { calls.push_back(changed); };
    Win->sBitBtn1Click();
    // The second OK needs the window open again with its controls loaded from the settings.
    Win->show();
    Win->opt15->setChecked(!ofHideOffline);
    Win->sBitBtn1Click();
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
}

}  // namespace

namespace {

TEST_F(OptionsWindow, ChatModeSwitchAsksOnlyWithARoomOpenAndNoKeepsTheBox) {
    int asked = 0;
    bool answer = false;
    // Both variables are captured by reference, so the answer can be switched to Yes later without
    // a new callback.
    Win->AskYesNo = [&](const QString&) {
        ++asked;
        return answer;
    };
    // No chat windows exist here: the switch needs no question.
    ofChatTabs = false;
    Win->FormShow();
    Win->opt30->setChecked(true);
    Win->sBitBtn1Click();
    EXPECT_TRUE(ofChatTabs);
    EXPECT_EQ(asked, 0);

    // With the chat windows and a room shown in one of them.
    CreateChatWindows();
    // A visible window that holds a room is what makes the question necessary.
    ChatWinStates.Window(3).IsRoom = true;
    ChatWinStates.Window(3).Visible = true;
    Win->show();
    Win->opt30->setChecked(false);
    Win->sBitBtn1Click();  // answered No
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ofChatTabs);
    // After a No the box goes back to agree with the setting, which was left as it was.
    EXPECT_TRUE(Win->opt30->isChecked());
    Win->show();
    Win->opt30->setChecked(false);
    answer = true;
    Win->sBitBtn1Click();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(ofChatTabs);
    // Once the switch is accepted, all twenty chat windows, numbered from 1, must be marked as
    // standing on their own and not only the one with the room.
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(ChatWinStates.Window(n).TabIndex, TabOwnWindow) << n;
    // The window states are global, so the room is taken back before the windows are freed, or
    // later tests would be asked about it.
    ChatWinStates.Window(3).IsRoom = false;
    ChatWinStates.Window(3).Visible = false;
    FreeChatWindows();
}

}  // namespace

namespace {

TEST_F(OptionsWindow, UntickingTheNatTestWarnsOncePerChangeOnlyWhileShown) {
    // Ticks the box whatever its default, so that unticking it is a real change, and drops any
    // warning this step may have caused.
    Win->opt12->setChecked(true);
    Warnings.clear();
    Win->opt12->setChecked(false);
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_EQ(Warnings[0], sNatTestOffWarning);
    Win->opt12->setChecked(true);
    // Ticking the box again must stay silent; only switching the test off is worth a warning.
    EXPECT_EQ(Warnings.size(), 1);
    // While the window is hidden a change comes from the program and not from the user, so it must
    // not raise a warning.
    Win->hide();
    Win->opt12->setChecked(false);
    EXPECT_EQ(Warnings.size(), 1);
}

}  // namespace
