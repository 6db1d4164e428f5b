// A remembered password across a restart of the client. The first run is in this process
// (the sign-in window with the remember box, then the settings written as at the close); the
// restart runs the real vantok executable on the same profile (XDG_CONFIG_HOME, offscreen), and
// the local server's "list" command shows that it signed in. A bad password then makes the
// client forget the password: the next start of the executable does not sign in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/startup/sign_in_decision.h"
#include "crypto/md5.h"
#include "lang/ui_texts.h"
#include "localserver/accounts.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "tests/e2e/test_signin_support.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/main/form1.h"

namespace {

const char* kHost = "127.0.0.86";

class SignInRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Config.isValid() && Data.isValid());
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
        ResetSavedPasswordKey();
        CreateAccount(Data.path(), "rememb", "secret1");
        ASSERT_TRUE(Server.Start(kHost, Data.path()));
        // A fresh profile whose official server is the local one.
        ASSERT_TRUE(QDir().mkpath(Config.filePath("Vantok")));
        QFile ini(IniFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Settings]\nDefaultServerHost=") + kHost + "\n");
    }
    void TearDown() override {
        Client.reset();
        delete Form11;
        Form11 = nullptr;
        SetTimeScale(1.0);
        ResetSettingsToDefaults();
        UseSavedPassword = false;
        SavedPasswordHash.clear();
        qputenv("XDG_CONFIG_HOME", OldConfig);
        ResetSavedPasswordKey();
    }
    QString IniFile() const { return Config.filePath("Vantok/Vantok.ini"); }
    QString IniText() const {
        QFile f(IniFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The start of a run in this process: the settings file, then the main window.
    void StartInProcess() {
        Client = NewClient(0.1);
        LocateSettingsFile(QString());
        ReadSettings();
        ReadUsersServers();
        LanguageIndex = 1;
        AssignUiTexts(1);
        EulaAccepted = true;
    }
    // The close of a run in this process.
    void CloseInProcess() {
        Client->FormClose();
        ASSERT_TRUE(WriteUsersServers());
        ASSERT_TRUE(WriteSettings());
        Client.reset();
    }
    // The real client on the profile; returns its output.
    std::unique_ptr<QProcess> StartExecutable() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", Config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(VANTOK_CLIENT_PATH, {"-nosplash"});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    static QString Stop(QProcess& p) {
        p.kill();
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAll());
    }

    QTemporaryDir Config, Data;
    QByteArray OldConfig;
    TWindowAnswerer Windows;
    TSignInServer Server;
    std::unique_ptr<TForm1> Client;
};

TEST_F(SignInRestart, RememberedPasswordSignsInAfterRestartAndIsForgottenAfterBadPassword) {
    const QString hash = QString::fromStdString(Md5Hex("secret1"));

    // First run: the sign-in window, the official server, the remember box.
    StartInProcess();
    EXPECT_EQ(DefaultServerHost, kHost);
    TForm11::ShowSignIn();
    EXPECT_EQ(Form11->ServerText(), "Official server");
    Form11->sComboBox1->setEditText("rememb");
    Form11->sEdit1->setText("secret1");
    Form11->sCheckBox1->setChecked(true);
    Form11->sBitBtn1Click();
    ASSERT_TRUE(WaitUntil([] { return SessionState == 2 || SessionState == 3; }, 30000))
        << DlgWin.LastText().toStdString() << Server.Output().toStdString();
    ASSERT_TRUE(Server.SignedIn({"rememb"}));
    CloseInProcess();
    ASSERT_TRUE(Server.SignedIn({}));
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains("DefaultServerHost=127.0.0.86"));  // the installation key stays
    EXPECT_TRUE(ini.contains("AutoLogon=1") || ini.contains("AutoLogon=true")) << ini.toStdString();
    EXPECT_FALSE(ini.contains(hash, Qt::CaseInsensitive));  // never stored in the clear
    EXPECT_FALSE(ini.contains("secret1"));

    // Restart: the executable signs in by itself.
    {
        auto run = StartExecutable();
        const bool signedIn = Server.SignedIn({"rememb"}, 30000);
        const QString out = Stop(*run);
        EXPECT_TRUE(signedIn) << Server.Output().toStdString() << "\nclient:\n"
                              << out.toStdString() << "\nprofile:\n"
                              << IniText().toStdString();
        EXPECT_FALSE(out.contains(hash, Qt::CaseInsensitive)) << out.toStdString();
    }
    ASSERT_TRUE(Server.SignedIn({}));
    EXPECT_FALSE(Server.Output().contains(hash, Qt::CaseInsensitive));

    // The password changes on the server: the automatic sign-in is refused and forgotten.
    {
        TAccountStore store(1000);
        ASSERT_TRUE(store.Open(Data.path().toStdString()));
        const auto account = store.FindByLogin("rememb");
        ASSERT_TRUE(account);
        ASSERT_TRUE(store.SetPassword(account->Id, Md5Hex("changed1")));
    }
    StartInProcess();
    ParseOptions2();
    TMessageWatch messages;
    messages.Mark();
    SignInDecision();
    EXPECT_TRUE(UseSavedPassword);
    ASSERT_TRUE(WaitUntil([&] { return messages.Count() > 0; }, 30000));
    EXPECT_EQ(DlgWin.LastText(), sLoginBadPassword);
    EXPECT_FALSE(UseSavedPassword);
    EXPECT_TRUE(SavedPasswordHash.isEmpty());
    PumpFor(ScaledMs(20000));
    EXPECT_FALSE(Client->ClientConnected());  // and no reconnect
    CloseInProcess();
    EXPECT_TRUE(IniText().contains(QRegularExpression("LogPass=\\s*\\n")))
        << IniText().toStdString();

    // The next start waits for the user: no connection reaches the server.
    const qsizetype connections = Server.Output().count("connected");
    {
        auto run = StartExecutable();
        PumpFor(3000);
        Stop(*run);
    }
    EXPECT_EQ(Server.Output().count("connected"), connections);
}

}  // namespace
