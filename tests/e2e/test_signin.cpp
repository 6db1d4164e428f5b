// Sign-in and registration of the real client against vantok-localserver: registration
// through the sign-in window and the sign-in that follows, every refusal in both languages
// without a reconnect, and registrations through the server terms (accepted, wrong code,
// refused, timed out).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "session/signin_replies.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/e2e/test_signin_support.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/main/form1.h"

namespace {

// Drives the client's own windows in this process against server child processes, and judges each
// attempt by the message shown, the session state and the connection. Attempt starts the client's
// connection code and waits while the event loop runs; ExpectNoReconnect then watches for late
// activity. Windows works beside them on a timer: it closes message dialogs and passes the terms
// window to the handler a test has set, so the handler must be in place before the attempt.
// Form11, Form36, SessionState and the saved-password variables are globals shared by client and
// tests, and TearDown resets several of them.
constexpr double kScale = 0.1;

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        Client = NewClient(kScale);
    }
    // The windows are globals, so they are deleted and nulled by hand; a pointer left set would
    // make the next Attempt write to a destroyed window. The time scale and the saved password are
    // process-wide too and would carry over into the next test.
    void TearDown() override {
        delete Form11;
        Form11 = nullptr;
        delete Form36;
        Form36 = nullptr;
        Client.reset();
        SetTimeScale(1.0);
        UseSavedPassword = false;
        SavedPasswordHash.clear();
    }
    // The index and the text globals must change together; 0 is Czech and 1 is English.
    void UseLanguage(int lang) {
        LanguageIndex = lang;
        AssignUiTexts(lang);
    }
    // One attempt; true once it is signed in, or once a message shows and the connection is
    // gone.
    bool Attempt(uint8_t mode, const QString& host, const QString& login, const QString& pw,
                 int timeoutMs = 30000) {
        // Marked before anything starts, so a text left from an earlier attempt cannot end the
        // wait below.
        Messages.Mark();
        if (Form11) {  // typed there, then the window's OK closes it
            Form11->SetAccountTexts(login, host);
            Form11->close();
        }
        Client->ServerHost = host;
        if (mode == 2) {
            Client->StartRegistration(host, login, pw);
        } else {
            LoginMode = 1;
            Client->LoginName = login;
            Client->PasswordText = pw;
            Client->StartConnection();
        }
        // A message alone does not end the wait: with Gone() required as well, the connection is
        // already down when the caller checks the state. A refusal gives true just as a sign-in
        // does, so callers must look at SessionState or DlgWin to tell them apart.
        return WaitUntil(
            [&] { return SessionState == 2 || SessionState == 3 || (NewMessage() && Gone()); },
            timeoutMs);
    }
    bool NewMessage() const { return Messages.Count() > 0; }
    bool Gone() const { return !Client->ClientConnected() && !ChannelEncrypted; }
    // No automatic reconnect follows within several of its periods.
    void ExpectNoReconnect() {
        // A reconnect would come from a timer in this process, so the event loop has to run before
        // the checks mean anything. At scale 0.1 the 20000 nominal ms take about 2 s.
        PumpFor(ScaledMs(20000));
        EXPECT_FALSE(Client->AutoReconnecter.Enabled());
        EXPECT_FALSE(Client->ClientConnected());
        EXPECT_EQ(SessionState, 0);
    }

    // The order of these members matters. Windows is built first and creates the application that
    // the client's widgets need. Server comes after Data, so it is destroyed first and its process
    // is killed before the data directory is removed.
    TWindowAnswerer Windows;
    QTemporaryDir Data;
    std::unique_ptr<TForm1> Client;
    TSignInServer Server;
    TMessageWatch Messages;
};

TEST_F(SignInTest, RegisterThroughTheWindowThenSignIn) {
    ASSERT_TRUE(Server.Start("127.0.0.80", Data.path()));
    DefaultServerHost = "127.0.0.80";  // the official server of this run
    TForm11::ShowSignIn();
    ASSERT_NE(Form11, nullptr);
    EXPECT_FALSE(Client->isEnabled());
    Form11->sBitBtn2Click();  // registration face
    EXPECT_EQ(SignInDialogMode, 2);
    EXPECT_TRUE(Form11->sEdit2->isVisibleTo(Form11));
    EXPECT_EQ(Form11->ServerText(), "Official server");
    Form11->sComboBox1->setEditText("newuser");
    Form11->sEdit1->setText("secret1");
    Form11->sEdit2->setText("secret1");
    Messages.Mark();
    Form11->sBitBtn1Click();
    EXPECT_TRUE(Client->isEnabled());  // the window closed
    ASSERT_TRUE(WaitUntil([&] { return NewMessage() && Gone(); }, 30000))
        << Server.Output().toStdString();
    EXPECT_EQ(DlgWin.LastText(), RegisteredText("newuser", "Official server"));
    // The comparison above uses the client's own RegisteredText, so this literal is what pins the
    // actual wording.
    EXPECT_TRUE(DlgWin.LastText().startsWith(
        "Your account \"newuser\" on official server was successfully created."));
    EXPECT_TRUE(Server.Output().contains("account registered"));
    ExpectNoReconnect();
    // After the message the window is back on its sign-in face with the new account.
    ASSERT_TRUE(Form11->isVisible());
    EXPECT_EQ(SignInDialogMode, 1);
    EXPECT_EQ(Form11->LoginText(), "newuser");
    EXPECT_EQ(Form11->ServerText(), "Official server");
    EXPECT_TRUE(Form11->sEdit1->text().isEmpty());
    EXPECT_FALSE(Form11->sEdit2->isVisibleTo(Form11));

    // The same window signs in with the new account and remembers the password.
    TForm11::ShowSignIn();
    EXPECT_EQ(SignInDialogMode, 1);
    EXPECT_EQ(Form11->LoginText(), "newuser");  // the last login
    Form11->sEdit1->setText("secret1");
    Form11->sCheckBox1->setChecked(true);
    Form11->sBitBtn1Click();
    ASSERT_TRUE(WaitUntil([] { return SessionState == 2 || SessionState == 3; }, 30000))
        << DlgWin.LastText().toStdString() << Server.Output().toStdString();
    EXPECT_TRUE(ofAutoLogin);
    EXPECT_TRUE(UseSavedPassword);
    // The client keeps the MD5 hex of the password, not the typed text.
    EXPECT_EQ(SavedPasswordHash, QString::fromStdString(Md5Hex("secret1")));
    EXPECT_EQ(OwnLogin, "newuser");
    EXPECT_EQ(Client->ButConnect->text(), "Log out");
    EXPECT_TRUE(Server.SignedIn({"newuser"})) << Server.Output().toStdString();
    // Output() returns the log collected since the start, so this covers the registration as well
    // as the sign-in.
    EXPECT_FALSE(Server.Output().contains(SavedPasswordHash));
}

TEST_F(SignInTest, EveryRefusalShowsItsTextAndDoesNotReconnect) {
    CreateAccount(Data.path(), "tester", "secret1");
    CreateAccount(Data.path(), "filler", "secret1");
    QTemporaryDir fullData, protoData, oldData;
    CreateAccount(fullData.path(), "tester", "secret1");
    CreateAccount(fullData.path(), "filler", "secret1");
    CreateAccount(protoData.path(), "tester", "secret1");
    CreateAccount(oldData.path(), "tester", "secret1");
    ASSERT_TRUE(Server.Start("127.0.0.81", Data.path()));
    // Every TSignInServer listens on port 38963, so servers running together need separate
    // loopback addresses, and each has a data directory of its own.
    TSignInServer full, proto, old;
    ASSERT_TRUE(full.Start("127.0.0.82", fullData.path(), {"--max-users", "1"}));
    ASSERT_TRUE(proto.Start("127.0.0.83", protoData.path(), {"--protocol", "0.16"}));
    ASSERT_TRUE(old.Start("127.0.0.84", oldData.path(), {"--min-client-version", "9.0.0.0"}));

    // Sign-ins held by others: "tester" on the first server, "filler" fills the second.
    raw::TRawClient holder, filler;
    uint8_t reply = 0;
    // "filler" is signed in here so that the "account in use" case finds it taken, while "tester"
    // stays signed out on this server. RawSignIn returns true for any reply, hence the separate
    // check of the reply code.
    ASSERT_TRUE(RawSignIn(holder, "127.0.0.81", "filler", "secret1", reply));
    EXPECT_EQ(reply, mcLoginAccepted);
    // The second server allows one user, so this sign-in uses up its only place and "tester" meets
    // a full server.
    ASSERT_TRUE(RawSignIn(filler, "127.0.0.82", "filler", "secret1", reply));
    EXPECT_EQ(reply, mcLoginAccepted);

    struct Case {
        const char* what;
        const char* host;
        uint8_t mode;
        const char* login;
        const char* password;
        // A function and not a string, because the text globals change with UseLanguage; it is
        // called after the language of the round is set.
        std::function<QString()> text;
        bool forgetsSavedPassword;
        bool windowAgain;  // the user is to retry: the sign-in window is back as typed
    };
    const Case cases[] = {
        {"no such account", "127.0.0.81", 1, "ghost", "secret1", [] { return sLoginNoSuchAccount; },
         true, true},
        {"bad password", "127.0.0.81", 1, "tester", "wrong12", [] { return sLoginBadPassword; },
         true, true},
        {"account in use", "127.0.0.81", 1, "filler", "secret1", [] { return sLoginAccountInUse; },
         false, true},
        {"name taken", "127.0.0.81", 2, "tester", "secret1",
         [] { return RegisterFailedText(false, "tester", "127.0.0.81"); }, false, true},
        {"server full", "127.0.0.82", 1, "tester", "secret1", [] { return sLoginServerFull; },
         false, false},
        {"protocol mismatch", "127.0.0.83", 1, "tester", "secret1",
         [] { return ProtocolMismatchText(0, 16); }, false, false},
        {"client too old", "127.0.0.84", 1, "tester", "secret1",
         [] { return ClientRejectedText(); }, false, false},
    };
    for (int lang : {0, 1}) {
        UseLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (lang ? " (English)" : " (Czech)"));
            // A recognisable 32-character value, as long as an MD5 hex, shows whether the refusal
            // cleared the hash or left it alone.
            SavedPasswordHash = QString(32, 'b');
            UseSavedPassword = c.mode == 1 && c.forgetsSavedPassword;
            ASSERT_TRUE(Attempt(c.mode, c.host, c.login, c.password));
            // Attempt also returns true for a successful sign-in, so this rules that out.
            EXPECT_TRUE(SessionState != 2 && SessionState != 3);
            EXPECT_EQ(DlgWin.LastText(), c.text());
            EXPECT_FALSE(DlgWin.LastText().isEmpty());
            if (c.forgetsSavedPassword) {
                EXPECT_FALSE(UseSavedPassword);
                EXPECT_TRUE(SavedPasswordHash.isEmpty());
            } else {
                EXPECT_EQ(SavedPasswordHash, QString(32, 'b'));
            }
            ExpectNoReconnect();
            // Counted after the wait in ExpectNoReconnect, so a late second message would be
            // noticed.
            EXPECT_EQ(Messages.Count(), 1);  // no disconnect notice follows
            const bool shownAgain = Form11 && Form11->isVisible();
            EXPECT_EQ(shownAgain, c.windowAgain);
            if (shownAgain) {
                EXPECT_EQ(Form11->LoginText(), c.login);
                EXPECT_EQ(Form11->ServerText(), c.host);
                EXPECT_TRUE(Form11->sEdit1->text().isEmpty());
                EXPECT_EQ(SignInDialogMode, c.mode);  // a refused registration: its own face
                EXPECT_FALSE(Client->isEnabled());
            }
        }
    }
    // The texts differ by language (the Czech ones came first).
    const QStringList shown = DlgWin.Shown();
    // Each case shows one message per language, so the last 2n texts are n Czech ones followed by
    // n English ones in the same order. With 7 cases and 14 texts, i = 0 compares entry 0 with
    // entry 7. This needs DlgWin to keep at least 2n texts.
    const auto n = qsizetype(std::size(cases));
    for (qsizetype i = 0; i < n; ++i)
        EXPECT_NE(shown[shown.size() - 2 * n + i], shown[shown.size() - n + i]);
}

class TermsTest : public SignInTest {
protected:
    // Each test has its own address: ctest runs them in parallel.
    void StartTermsServer(const QString& host) {
        Host = host;
        QFile terms(Data.filePath("terms.txt"));
        ASSERT_TRUE(terms.open(QIODevice::WriteOnly));
        // The escapes are the UTF-8 bytes of "í"; the second one ends before "n", which is not a
        // hex digit. Closing the file below flushes it before the server process reads it.
        terms.write("name = Test server\nowner = Test owner\n[cs]\nPodm\xC3\xADnky\n[en]\nTerms\n");
        terms.close();
        CodeFile = Data.filePath("code.txt");
        ASSERT_TRUE(Server.Start(Host, Data.path(),
                                 {"--terms", terms.fileName(), "--terms-code-file", CodeFile}));
    }
    // Reads the code the server wrote for the registration in progress, so it is called while the
    // terms window is up. A file that cannot be opened gives an empty string.
    QString IssuedCode() {
        QFile f(CodeFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QString CodeFile;
    QString Host;
};

TEST_F(TermsTest, AcceptedWithTheRightCode) {
    StartTermsServer("127.0.0.85");
    QString title, memo;
    bool agreeEnabled = false;
    // Called from the timer in Windows while Attempt waits, so it only records what the window
    // shows; the checks follow once the attempt has ended.
    Windows.Terms = [&](TForm36& w) {
        title = w.windowTitle();
        memo = w.sMemo1->toPlainText();
        agreeEnabled = w.sBitBtn1->isEnabled();
        w.sEdit1->setText(IssuedCode().toLower());  // the code is taken without regard to case
        w.sBitBtn1->click();
    };
    ASSERT_TRUE(Attempt(2, Host, "termsuser", "secret1")) << Server.Output().toStdString();
    EXPECT_EQ(Windows.TermsShown, 1);
    EXPECT_EQ(title, "Server - Conditions of use - Test server");
    EXPECT_EQ(memo, "Terms");  // the English entry for the English UI
    EXPECT_TRUE(agreeEnabled);
    EXPECT_EQ(DlgWin.LastText(), RegisteredText("termsuser", Host));
    ExpectNoReconnect();
    // Signing in proves that the account really exists on the server, beyond the success message.
    ASSERT_TRUE(Attempt(1, Host, "termsuser", "secret1"));
    EXPECT_TRUE(SessionState == 2 || SessionState == 3);  // 2 once the list came
}

TEST_F(TermsTest, WrongCode) {
    StartTermsServer("127.0.0.87");
    Windows.Terms = [](TForm36& w) {
        w.sEdit1->setText("NOPE!");
        w.sBitBtn1->click();
    };
    ASSERT_TRUE(Attempt(2, Host, "termsuser", "secret1"));
    EXPECT_EQ(DlgWin.LastText(), "Registration failed. You have typed in wrong captcha code.");
    ExpectNoReconnect();
    // The refusal for an unknown account proves that the wrong code left no account behind.
    ASSERT_TRUE(Attempt(1, Host, "termsuser", "secret1"));
    EXPECT_EQ(DlgWin.LastText(), sLoginNoSuchAccount);
}

TEST_F(TermsTest, RefusedEndsTheSession) {
    StartTermsServer("127.0.0.88");
    UseLanguage(0);
    QString memo;
    Windows.Terms = [&](TForm36& w) {
        memo = w.sMemo1->toPlainText();
        w.sBitBtn2->click();
    };
    // Attempt is not used because refusing the terms shows no message, and its wait would run to
    // the timeout.
    Messages.Mark();
    Client->StartRegistration(Host, "termsuser", "secret1");
    // Gone() can already hold before the connection is up, so the terms window must have been seen
    // first.
    ASSERT_TRUE(WaitUntil([&] { return Windows.TermsShown == 1 && Gone(); }, 30000));
    EXPECT_EQ(memo, QString::fromUtf8("Podmínky"));
    EXPECT_EQ(Client->ButConnect->text(), QString::fromUtf8("Připojit"));
    EXPECT_TRUE(Client->ButConnect->isEnabled());
    ExpectNoReconnect();
    EXPECT_FALSE(NewMessage());
}

TEST_F(TermsTest, TimedOut) {
    // Reset first so that the old client is destroyed before the new one is built; assignment
    // alone would construct the new one while the old still exists.
    Client.reset();
    Client = NewClient(0.01);  // 170 nominal seconds in 1.7 s
    StartTermsServer("127.0.0.89");
    Windows.Terms = [](TForm36&) {};  // nobody answers
    Messages.Mark();
    Client->StartRegistration(Host, "termsuser", "secret1");
    ASSERT_TRUE(WaitUntil([&] { return Windows.TermsShown == 1; }, 30000));
    // The window is only hidden at the timeout, so Form36 can still be read below.
    ASSERT_TRUE(WaitUntil([&] { return !Form36->isVisible(); }, 20000));
    EXPECT_FALSE(Form36->sBitBtn1->isEnabled());
    // The message may come after the window has gone, so it gets a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return NewMessage(); }, 5000));
    EXPECT_TRUE(Messages.Texts().contains("Registration timeout occured.\rProcess terminated."));
    EXPECT_TRUE(Gone());
    ExpectNoReconnect();
}

}  // namespace
