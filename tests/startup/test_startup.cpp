// Start-up pieces: platform checks, switches and the splash window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "app/startup/first_start.h"
#include "ui/dialogs/licence_window.h"
#include "app/startup/splash_screen.h"
#include "app/startup/startup.h"
#include "app/startup/window_groups.h"
#include "app/utils/fields.h"
#include "ui/chat/chat_windows.h"
#include "platform/cpu_features.h"
#include "session/session_state.h"
#include "settings/saved_password.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/language_window.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "ui/main/form1.h"

namespace {

// Widgets need one application object for the whole test program.
void EnsureApplication() {
    // A failed ASSERT leaves only this function, so the calling SetUp or test still runs on.
    ASSERT_NE(EnsureTestApp(), nullptr);
}

// The bit alone is 0x00800000. The last word has every other bit set, so a check that looked at a
// neighbouring bit would fail here.
TEST(PlatformCheck, MmxIsBit23OfTheLeaf1EdxWord) {
    EXPECT_TRUE(MmxBitSet(1u << 23));
    EXPECT_TRUE(MmxBitSet(0xFFFFFFFFu));
    EXPECT_FALSE(MmxBitSet(0));
    EXPECT_FALSE(MmxBitSet(~(1u << 23)));
    // Every processor this builds for has it, and the platform answer is always met.
    EXPECT_TRUE(CpuHasMmx());
    EXPECT_TRUE(PlatformIsNtFamily());
}

TEST(PlatformCheck, FailureMessagesAreBilingualAndMmxComesFirst) {
    EXPECT_TRUE(PlatformCheckFailure(true, true).isEmpty());
    EXPECT_EQ(PlatformCheckFailure(false, true),
              QString::fromUtf8("Vantok requires CPU with MMX support.\n"
                                "Vantok vyžaduje procesor s podporou MMX."));
    // With both requirements unmet the text is the same as for the processor alone: one message is
    // shown, not two.
    EXPECT_EQ(PlatformCheckFailure(false, false), PlatformCheckFailure(false, true));
    EXPECT_EQ(PlatformCheckFailure(true, false),
              QString::fromUtf8("Vantok requires Windows NT environment.\n"
                                "Vantok vyžaduje prostředí Windows NT"));
}

// The splash pointer and the command line belong to the whole process, so TearDown frees the one
// and resets the other; a "-nosplash" left behind would affect later tests.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    void TearDown() override {
        FreeSplash();
        SetCommandLine(QStringList{QStringLiteral("vantok")});
    }
};

TEST_F(SplashTest, NoSplashInAnyPositionAndCaseMeansNoSplashForTheWholeStart) {
    const QStringList lines[] = {
        {"vantok", "-nosplash"},
        {"vantok", "-noskin", "-NOSPLASH"},
        {"vantok", "-ravudoz", "-NoSplash", "-noskin"},
    };
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        SetCommandLine(args);
        ShowSplashUnlessDisabled();
        EXPECT_EQ(SplashScreen, nullptr);
        // Hiding must cope with a splash that was never made, and showing again must not create
        // one, or the switch would hold only until the first question.
        HideSplash();  // around the first-start windows
        ShowSplashAgain();
        EXPECT_EQ(SplashScreen, nullptr);
        FreeSplash();
    }
}

TEST_F(SplashTest, WithoutTheSwitchASplashShowsUntilFreed) {
    // The switch has to match as a whole: without the dash or with a character added it does not
    // count.
    const QStringList lines[] = {
        {"vantok"},
        {"vantok", "nosplash"},
        {"-nosplash"},  // the program's own name is not a parameter
        {"vantok", "-nosplash2", "-noskin"},
    };
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        SetCommandLine(args);
        ShowSplashUnlessDisabled();
        // Stops the test here on failure, since the lines below use the pointer.
        ASSERT_NE(SplashScreen, nullptr);
        EXPECT_TRUE(SplashScreen->isVisible());
        EXPECT_EQ(SplashScreen->size(),
                  QSize(TSplashScreen::PictureWidth, TSplashScreen::PictureHeight));
        const Qt::WindowFlags flags = SplashScreen->windowFlags();
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(SplashScreen->parentWidget(), nullptr);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // The centre is that of the available area, which leaves out panels and docks, and not
            // of the full screen.
            EXPECT_EQ(SplashScreen->geometry().center(), screen->availableGeometry().center());
        }
        HideSplash();
        EXPECT_FALSE(SplashScreen->isVisible());
        ShowSplashAgain();
        EXPECT_TRUE(SplashScreen->isVisible());
        FreeSplash();
        // Freeing also clears the pointer, which the next round relies on when it asks for a new
        // splash.
        EXPECT_EQ(SplashScreen, nullptr);
    }
}

TEST_F(SplashTest, PictureIsPaintedOverTheWholeWindow) {
    // A separate object that leaves the global one alone. It need not be shown, because grab
    // paints it into an image.
    TSplashScreen splash;
    const QImage picture = splash.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(411, 236));
    // Not left blank: the corners and the middle are painted, and not in one colour.
    EXPECT_NE(picture.pixel(5, 5), picture.pixel(205, 95));
    // Row 230 of 236 lies near the lower edge; full opacity there means that the painting reaches
    // down to it.
    EXPECT_EQ(qAlpha(picture.pixel(200, 230)), 255);
}

}  // namespace

namespace {

// Answers each modal window that start-up shows, noting which it was.
class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // Both settings are globals that the tests overwrite; TearDown puts these values back.
        SavedLanguage = LanguageIndex;
        SavedEula = EulaAccepted;
        Form27 = new TForm27();
        SetCommandLine(QStringList{QStringLiteral("vantok")});
    }
    void TearDown() override {
        FreeSplash();
        delete Form27;
        Form27 = nullptr;
        LanguageIndex = SavedLanguage;
        EulaAccepted = SavedEula;
    }

    // Polls for modal windows: the language window gets the item englishItem and OK, the
    // licence question the button whose text is licenceButton.
    void AnswerWith(int languageItem, const QString& licenceButton) {
        // A modal window runs its own event loop and holds up the test until it closes. A timer
        // still fires inside that loop, so it can play the user.
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
            QWidget* modal = QApplication::activeModalWidget();
            // No question is open at this moment; the next tick looks again.
            if (modal == nullptr) {
                return;
            }
            // Collected with |= so that one tick with a visible splash is enough to fail the test,
            // even if later ticks find it hidden.
            SplashVisibleDuringQuestion |= SplashScreen != nullptr && SplashScreen->isVisible();
            if (auto* language = qobject_cast<TForm28*>(modal)) {
                Shown << "language";
                language->sComboBox1->setCurrentIndex(languageItem);
                // Calls the button's handler directly, after the choice has been set for it to
                // read.
                language->sBitBtn1Click();
            } else if (auto* licence = qobject_cast<TForm27*>(modal)) {
                Shown << "licence";
                // The text of the current language shows, and only it.
                LicenceMemoShown &= licence->Memo1->isVisible() == (LanguageIndex != 1) &&
                                    licence->Memo2->isVisible() == (LanguageIndex == 1) &&
                                    !licence->sBitBtn3->isVisible();
                // The button is found by its visible text, so the language must be right as well:
                // with a text in the other language nothing would be clicked and the window would
                // stay open.
                for (QPushButton* b : {licence->sBitBtn1, licence->sBitBtn2}) {
                    if (b->text() == licenceButton) {
                        b->click();
                    }
                }
            }
        });
        poll->start(10);
        Poll = poll;
    }
    // Deleting the timer also ends its connection. This has to happen before the next AnswerWith,
    // which overwrites the pointer and would leave two timers answering.
    void StopAnswering() { delete Poll; }

    QStringList Shown;
    bool SplashVisibleDuringQuestion = false;
    bool LicenceMemoShown = true;
    QTimer* Poll = nullptr;
    int SavedLanguage = 0;
    bool SavedEula = false;
};

TEST_F(FirstStartTest, AsksOnlyWhatIsMissingLanguageFirst) {
    // The first two fields are the stored state, the next two the answers given, the rest what
    // must come out. A language of -1 means not chosen yet, 0 is Czech and 1 is English.
    struct Case {
        int language;
        bool eula;
        int languageItem;
        const char* button;
        QStringList shown;
        bool accepted;
        int languageAfter;
    };
    // In the first row no language is stored, so item 1 is picked, the licence then appears in
    // English and "Agree" accepts it. In the second the licence is refused in Czech, yet the
    // chosen language 0 is kept. In the last row nothing is missing, so no window opens and the
    // answers go unused.
    const Case cases[] = {
        {-1, false, 1, "Agree", {"language", "licence"}, true, 1},
        {-1, false, 0, "Nesouhlasím", {"language", "licence"}, false, 0},
        {1, false, 0, "Refuse", {"licence"}, false, 1},
        {0, false, 0, "Souhlasím", {"licence"}, true, 0},
        {-1, true, 1, "", {"language"}, true, 1},
        {1, true, 0, "", {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.eula << " " << c.button);
        LanguageIndex = c.language;
        EulaAccepted = c.eula;
        Shown.clear();
        SplashVisibleDuringQuestion = false;
        // A splash has to be up before the steps start, or the check that it is hidden during the
        // questions would prove nothing.
        ShowSplashUnlessDisabled();
        AnswerWith(c.languageItem, QString::fromUtf8(c.button));
        // Returns only after the windows have been answered, so the timer must already be running.
        EXPECT_EQ(RunFirstStartSteps(), c.accepted);
        StopAnswering();
        EXPECT_EQ(Shown, c.shown);
        EXPECT_EQ(EulaAccepted, c.accepted);
        EXPECT_EQ(LanguageIndex, c.languageAfter);
        EXPECT_FALSE(SplashVisibleDuringQuestion);
        EXPECT_TRUE(LicenceMemoShown);
        // The value is gathered with &=, which can only turn it false, so it is set again for the
        // next case.
        LicenceMemoShown = true;
        FreeSplash();
    }
}

}  // namespace

namespace {

// Closes as the main window does: from the title bar it only hides, a quit runs the shutdown.
class TrayLikeWindow : public QWidget {
public:
    bool Quit = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!Quit) {
            // Ignoring the event makes Qt keep the window open; it is merely hidden and can be
            // closed again later.
            hide();
            event->ignore();
            return;
        }
        // Set before the event is accepted, so the shutdown already counts as done when the close
        // is complete.
        ShutdownDone = true;
        event->accept();
    }
};

TEST(MainWindowClose, EndsTheLoopOnlyOnceTheShutdownRan) {
    EnsureApplication();
    const bool savedShutdown = ShutdownDone;
    ShutdownDone = false;
    const bool savedQuitOnLast = QApplication::quitOnLastWindowClosed();
    // Otherwise Qt would end the loop by itself once both windows are out of sight, and the test
    // could not tell that from the function it checks.
    QApplication::setQuitOnLastWindowClosed(false);  // as the program runs
    TrayLikeWindow main;
    QuitWhenMainWindowCloses(&main);
    main.show();
    QWidget other;  // another window closing never ends the program
    other.show();
    // Turns false only if the second timer is reached. Had the loop ended at the first close, it
    // would still be true after exec.
    bool quitEarly = true;
    // Both windows go at once: the main one hides, the other really closes. The loop must survive
    // this until the second timer.
    QTimer::singleShot(0, &main, [&] {
        main.close();
        other.close();
    });
    QTimer::singleShot(200, &main, [&] {
        quitEarly = false;
        main.Quit = true;
        main.close();
    });
    // A way out if the quit never works: the loop ends after five seconds with 99, which the check
    // for 0 reports, instead of hanging.
    QTimer::singleShot(5000, &main, [] { QCoreApplication::exit(99); });
    const int rc = QCoreApplication::exec();
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(quitEarly);
    EXPECT_TRUE(ShutdownDone);
    ShutdownDone = savedShutdown;
    QApplication::setQuitOnLastWindowClosed(savedQuitOnLast);
}

}  // namespace

namespace {

// The windows of both groups and the sign-in decision that ends the second, without a server:
// the connection attempts go to a closed port on this machine.
class SignInDecisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ResetSettingsToDefaults();
        DefaultServerHost = QStringLiteral("127.0.0.1");
        AltServerPort = 1;
        TPasswordKey key{};
        key.fill(0x5A);
        Key = key;
        // The same key that the tests encrypt LogPass with; under another one the valid stored
        // password would fail its check.
        SetSavedPasswordKey(Key);
        LastLogin = QStringLiteral("alice");
        LastServer = QStringLiteral("127.0.0.1");
    }
    void TearDown() override {
        // Also runs after a test has freed the windows itself, so a second call must find nothing
        // to do.
        FreeStartupWindows();
        ResetSettingsToDefaults();
        ResetSavedPasswordKey();
        UseSavedPassword = false;
    }
    TPasswordKey Key{};
};

TEST_F(SignInDecisionTest, EveryWindowExistsWhenTheDecisionRuns) {
    SettingOptions2 = QString(39, 'F');  // no sign-in window, no automatic sign-in
    // The first group has to exist before the second is made, because creating the second already
    // decides about signing in and uses Form1.
    CreateFirstWindowGroup();
    ASSERT_NE(Form1, nullptr);
    EXPECT_NE(InputWin, nullptr);
    EXPECT_NE(TwoEditBox, nullptr);
    CreateSecondWindowGroup();
    EXPECT_NE(DlgYesNo, nullptr);
    EXPECT_EQ(Form1->ConnectThread, nullptr);  // nothing started: waits for the user
    EXPECT_NE(Form5, nullptr);  // its creation made the decision
    // Windows that signing in does not need are made when first used, and freed with the rest.
    EXPECT_EQ(Form11, nullptr);
    EXPECT_EQ(ChatWindows[0], nullptr);
    // Makes the chat window on demand, which also gives the call below one to free.
    EXPECT_NE(ChatWindow(1), nullptr);
    FreeStartupWindows();
    // The pointers are cleared as well as the windows freed, so a later start finds no window that
    // is already gone.
    EXPECT_EQ(Form5, nullptr);
    EXPECT_EQ(ChatWindows[0], nullptr);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Form27, nullptr);
    EXPECT_EQ(Form28, nullptr);
    EXPECT_EQ(InputWin, nullptr);
    EXPECT_EQ(TwoEditBox, nullptr);
    EXPECT_EQ(DlgYesNo, nullptr);
}

TEST_F(SignInDecisionTest, AutomaticSignInNeedsAStoredPasswordThatPassesItsCheck) {
    // 32 letters that are also hex digits, so the text has the form of a hash and can be
    // encrypted.
    const QString hash(32, 'a');
    struct Case {
        const char* what;
        QString logPass;
        bool connects;
        bool autoLoginAfter;
    };
    // Only a value of 72 characters counts as stored. The empty one and the one of 70 do not
    // connect but leave automatic sign-in on; 72 zeros have the right length and fail to decrypt,
    // which turns it off.
    const Case cases[] = {
        {"no stored password", QString(), false, true},
        {"stored password of another length", QString(70, '0'), false, true},
        // The sign-in window opens instead: no connection.
        {"stored password that fails the check", QString(72, '0'), false, false},
        {"valid stored password", EncryptLogPass(hash, Key), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These settings must all be in place before the second group is created, since the
        // decision reads them at that point.
        SettingOptions2 = QString(39, 'F');
        AutoLogon = true;
        LogPass = c.logPass;
        UseSavedPassword = false;
        CreateFirstWindowGroup();
        CreateSecondWindowGroup();
        EXPECT_EQ(ofAutoLogin, c.autoLoginAfter);
        // The pointer tells that an attempt was started, not that it succeeded.
        EXPECT_EQ(Form1->ConnectThread != nullptr, c.connects);
        if (c.connects && c.autoLoginAfter) {
            EXPECT_TRUE(UseSavedPassword);
            EXPECT_EQ(SavedPasswordHash, hash);
            EXPECT_EQ(LoginMode, 1);
            EXPECT_EQ(Form1->LoginName, QStringLiteral("alice"));
            EXPECT_EQ(Form1->ServerHost, QStringLiteral("127.0.0.1"));
            // The text is six zeros and not the password; what was decrypted is the hash in
            // SavedPasswordHash.
            EXPECT_EQ(Form1->PasswordText, QStringLiteral("000000"));
        }
        // Each case needs new windows, because the decision is made once, when they are created.
        FreeStartupWindows();
    }
}

TEST_F(SignInDecisionTest, RefusedLicenceEndsWithoutTheShutdownAndWritesNoSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both paths lead into the empty folder, so any settings written on the way out would turn up
    // there.
    IniPath = dir.filePath(QStringLiteral("Vantok.ini"));
    ProfileDir = dir.path() + QLatin1Char('/');
    SetCommandLine(QStringList{QStringLiteral("vantok")});
    ShowSplashUnlessDisabled();
    CreateFirstWindowGroup();
    ASSERT_NE(Form1, nullptr);
    // Cleared first, so that a true value afterwards could come only from the shutdown having run.
    AppClosing = false;
    EndAfterRefusal();
    EXPECT_EQ(SplashScreen, nullptr);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Form27, nullptr);
    EXPECT_FALSE(AppClosing);  // the close's shutdown did not run
    EXPECT_FALSE(QFileInfo::exists(IniPath));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
