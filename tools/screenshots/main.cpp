// Renders the client's windows to PNG files: every top-level window that start-up creates, and
// the sign-in window in both faces, the port dialog, the server-terms window, a message and the
// main window with a populated contact list, in Czech and in English.
// Usage: vantok-screenshots [OUTPUT_DIR] (default build/screenshots).
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>
#include <set>

#include "ui/dialogs/licence_window.h"
#include "app/startup/window_groups.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tools/screenshots/sample_contacts.h"
#include "tools/screenshots/sample_games.h"
#include "tools/screenshots/sample_chat_tabs.h"
#include "tools/screenshots/sample_history.h"
#include "tools/screenshots/sample_room.h"
#include "tools/screenshots/sample_transfers.h"
#include "tools/screenshots/sample_video.h"
#include "ui/controls/is_tab_control.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/call_window.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/admin_message_window.h"
#include "ui/dialogs/alt_port_window.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/contact_info_window.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/dialogs/server_terms_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "ui/dialogs/update_window.h"
#include "ui/dialogs/avatar_camera.h"
#include "ui/dialogs/options_phone_page.h"
#include "session/signin_state.h"
#include "ui/main/alerts.h"
#include "ui/main/call_handlers.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"
#include "ui/main/themes.h"

namespace {

QString OutDir;
int Written = 0;

// Lets a window that was just shown lay itself out and paint.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void Save(QWidget* w, const QString& name) {
    Settle();
    // A title bar cuts a title longer than the window leaves room for.
    if (w->isWindow() && !w->windowTitle().isEmpty() &&
        dialogs::TitleFitWidth(w->windowTitle()) > w->width()) {
        std::fprintf(stderr, "vantok-screenshots: %s: title \"%s\" needs %d px, the window is %d\n",
                     qPrintable(name), qPrintable(w->windowTitle()),
                     dialogs::TitleFitWidth(w->windowTitle()), w->width());
    }
    const QString path = OutDir + '/' + name + ".png";
    if (w->grab().save(path)) {
        ++Written;
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "vantok-screenshots: cannot write %s\n", qPrintable(path));
    }
}

void Shoot(QWidget* w, const QString& name) {
    if (!w) {  // a window the program makes only when it is first wanted
        std::fprintf(stderr, "vantok-screenshots: %s not made, skipped\n", qPrintable(name));
        return;
    }
    w->show();
    Save(w, name);
    w->hide();
}

// The shared-desktop window in each of its faces.
void ShootDesktopWindow(const QString& lang) {
    TForm13* f = DesktopWindow();
    if (!f)
        return;
    f->SetLanguage(LanguageIndex);
    f->ShowOffer(QStringLiteral("Petr Novák"));
    Save(f, "TForm13_offer_" + lang);
    f->ShowOfferSent();
    Save(f, "TForm13_offer_sent_" + lang);
    f->ShowConnecting();
    Save(f, "TForm13_connecting_" + lang);
    f->ApplyDesktopUiCode(10);
    Save(f, "TForm13_sharing_" + lang);
    f->CloseQuietly();
    f->ShowOffer(QStringLiteral("Petr Novák"));
    f->PrepareViewer(320, 192);
    QImage picture(320, 192, QImage::Format_RGB888);
    picture.fill(QColor(40, 90, 160));
    QPainter p(&picture);
    p.fillRect(40, 30, 180, 110, QColor(230, 230, 230));
    p.end();
    f->ShowFrame(picture);
    f->SetControlIndicator(true);
    Save(f, "TForm13_viewer_" + lang);
    f->ShowBar(true);
    Save(f, "TForm13_viewer_bar_" + lang);
    f->CloseQuietly();
}

// The call window ringing and during a call.
void ShootCallWindow(const QString& lang) {
    TForm15* f = CallWindow();
    if (!f)
        return;
    f->ShowCall(QStringLiteral("Petr Novák"), true);
    Save(f, "TForm15_incoming_" + lang);
    f->SetMembers({"Petr Novák", "jana"});
    f->SetConnected(true);
    Save(f, "TForm15_call_" + lang);
    f->EndForm();

    // A received call running, and a conference we host with its participant lines, each
    // from a made-up call.
    const auto keep = f->Snapshot;
    TCallSnapshot leaf;
    leaf.CallState = 2;
    leaf.Leaf = leaf.Capture = leaf.VoiceDetected = true;
    leaf.LeafQuality = 5;
    leaf.LeafLoss = 12;
    leaf.CallSeconds = 754;
    leaf.RecordingPeer = true;
    f->Snapshot = [leaf] { return leaf; };
    f->ShowCall(QStringLiteral("Petr Novák"), true);
    f->SetConnected(true);
    f->timvoiprefTimer();
    Save(f, "TForm15_received_" + lang);
    f->EndForm();
    leaf.LeafOverRelay = true;
    leaf.NatType = 5;
    f->Snapshot = [leaf] { return leaf; };
    f->ShowCall(QStringLiteral("Petr Novák"), true);
    f->SetConnected(false);
    f->timvoiprefTimer();
    Save(f, "TForm15_relay_" + lang);
    f->EndForm();

    TCallSnapshot host;
    host.CallState = 3;
    host.Bridge = host.BridgeRunning = host.Capture = host.VoiceDetected = true;
    host.RecordingOwn = true;
    host.CallSeconds = 3725;
    host.Members = {{QString(), "petr", 1, TParticipantInfo{1, 35, 3}}, {QString(), "jana", 2, TParticipantInfo{0, 0, 0}}};
    f->Snapshot = [host] { return host; };
    f->ShowCall(QStringLiteral("Petr Novák"), false);
    f->SetMembers({CallMemberLine({"petr", "Petr Novák", 1, 4}).toStdString(),
                   CallMemberLine({"jana", "", 2, 5}).toStdString()});
    f->timvoiprefTimer();
    Save(f, "TForm15_conference_" + lang);
    f->EndForm();
    f->Snapshot = keep;
}

// A picture like the server's code picture.
std::vector<uint8_t> SampleCodePicture() {
    QImage image(160, 50, QImage::Format_RGB32);
    image.fill(QColor(235, 235, 225));
    QPainter p(&image);
    QFont f = p.font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("K7X4P"));
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return {jpeg.begin(), jpeg.end()};
}

void SampleData() {
    RecentLogins = {QStringLiteral("alice")};
    RecentServers = {QStringLiteral("chat.example.org")};
    LastLogin = QStringLiteral("alice");
    ServerEulaTitle = QStringLiteral("Example server");
    ServerEulaText2 = QStringLiteral("Example owner");
    ServerEulas = {{1, QString::fromUtf8("Podmínky užití serveru.\r\nPrvní odstavec...")},
                   {2, QStringLiteral("Conditions of use of this server.\r\nFirst paragraph...")}};
    RegImage = SampleCodePicture();
    AltServerPort = 4000;  // shows the port button
}

// Help, connection information, about with its change log and component list, and the
// agreement window.
void ShootInfoWindows(const QString& lang) {
    OwnVersion = {0, 15, 2, 0};
    ShowHelpTopic(0);
    Save(Form14, "TForm14_" + lang);
    Form14->hide();
    ShowConnectionInfo();
    Save(Form20, "TForm20_" + lang);
    Form20->hide();
    ShowAboutWindow();
    Save(Form4, "TForm4_" + lang);
    Form4->sWebLabel1Click();
    Save(Form6, "TForm6_" + lang);
    Form6->hide();
    Form4->sWebLabel4Click();
    Save(Form24, "TForm24_" + lang);
    Form24->hide();
    Form4->hide();
    if (!Form27)
        Form27 = new TForm27();
    Form27->ShowTextOnly();
    Save(Form27, "TForm27_" + lang);
    Form27->hide();

    // The avatar editor on a picture with a square chosen, and the contact popup.
    delete Form37;
    Form37 = new TForm37();
    QImage picture(640, 480, QImage::Format_RGB32);
    QPainter paint(&picture);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(240, 200, 120));
    paint.fillRect(picture.rect(), sky);
    paint.setBrush(QColor(250, 230, 90));
    paint.drawEllipse(QRect(240, 140, 160, 160));
    paint.end();
    Form37->Work.Fit(picture);
    Form37->Work.Press({250, 120});
    Form37->Work.Release({470, 340});
    Form37->SelectionApplied();
    Form37->show();
    Save(Form37, "TForm37_" + lang);
    Form37->hide();
    // The same with the camera on and a snapshot taken (the test picture).
    delete Form37;
    VideoDevice = SyntheticCameraId;
    Form37 = new TForm37();
    Form37->show();
    Form37->sBitBtn2Click();
    Form37->Camera->PreviewTick();
    Form37->sBitBtn5Click();
    Form37->Work.Press({200, 100});
    Form37->Work.Release({560, 460});
    Form37->SelectionApplied();
    Save(Form37, "TForm37_camera_" + lang);
    Form37->close();
    VideoDevice.clear();
    if (!Form8)
        Form8 = new TForm8();
    Form8->ShowContactInfo(100, 100, QStringLiteral("bobby"), QStringLiteral("Bob"),
                           QStringLiteral("Robert"), QString::fromUtf8("Novák"),
                           QStringLiteral("bob@example.org"), QStringLiteral("Praha"), psAway,
                           LangText("Na obědě, zpátky ve 13:00", "At lunch, back at 1 pm"),
                           QImage());
    Save(Form8, "TForm8_" + lang);
    Form8->hide();
}

// The account editor, password change, notice, rename and group windows.
void ShootAccountWindows(const QString& lang) {
    LanguageIndex = lang == QStringLiteral("cs") ? 0 : 1;
    OwnLogin = QStringLiteral("alice");
    OwnFirstName = QStringLiteral("Alice");
    OwnSurname = QStringLiteral("Smith");
    ShowAccountEditor();
    Save(Form22, "TForm22_" + lang);
    Form22->sBitBtn1Click();
    Save(Form10, "TForm10_" + lang);
    Form10->hide();
    Form22->hide();
    if (!Form12)
        Form12 = new TForm12();
    Form12->ShowNotice(LangText("Server bude v noci restartován.",
                                "The server restarts tonight."),
                       QStringLiteral("27.12.2026 02:00:00"), true);
    Save(Form12, "TForm12_" + lang);
    Form12->hide();
    if (!Form32)
        Form32 = new TForm32();
    Form32->Open(ckNative, "bobby", QStringLiteral("Bob"));
    Save(Form32, "TForm32_" + lang);
    Form32->hide();
    if (!Form33)
        Form33 = new TForm33();
    GroupList.clear();
    for (const char* name : {"Friends", "Work"}) {
        TGroupItem g;
        g.Name = name;
        GroupList.push_back(g);
    }
    Form33->Open(ckNative, "bobby", QStringLiteral("Bob"));
    Save(Form33, "TForm33_" + lang);
    Form33->hide();
    GroupList.clear();
    OwnLogin.clear();
    OwnFirstName.clear();
    OwnSurname.clear();
}

void ShootAll(const QString& lang) {
    // Windows with states of their own first.
    TForm11::ShowSignIn();
    Save(Form11, "TForm11_signin_" + lang);
    Form11->sBitBtn2Click();
    Save(Form11, "TForm11_registration_" + lang);
    Form11->sBitBtn2Click();
    Form11->hide();
    if (Form1)
        Form1->setEnabled(true);

    if (!Form25)
        Form25 = new TForm25();  // made on first use by the sign-in window
    Form25->sEdit1->setText(QString::number(AltServerPort));
    Shoot(Form25, "TForm25_" + lang);
    if (!Form36)
        Form36 = new TForm36();
    Shoot(Form36, "TForm36_" + lang);

    DlgWin.ShowNow(3, false, sLoginBadPassword);
    Save(DlgWin.Form(), "TDlgWin_" + lang);
    DlgWin.Form()->hide();
    // The longest of an accepted offer's failures, before its save dialog.
    DlgWin.ShowNow(4, false,
                   TransferProblemText(TTransferProblem::LinkCannotWrite,
                                       QStringLiteral("/home/bob/Stažené/prezentace.pdf")));
    Save(DlgWin.Form(), "TDlgWin_transfer_" + lang);
    DlgWin.Form()->hide();

    // The question and input windows, with the content their callers give them.
    QTimer::singleShot(0, [lang] {
        Save(DlgYesNo, "TDlgYesNo_" + lang);
        DlgYesNo->reject();
    });
    DlgYesNo->Ask(sLogOutQuery);
    QTimer::singleShot(0, [lang] {
        Save(InputWin, "TInputWin_" + lang);
        InputWin->reject();
    });
    QString value;
    InputWin->Execute(sRoomDeleteTitle, sRoomDeletePrompt, value);
    QTimer::singleShot(0, [lang] {
        Save(TwoEditBox, "TTwoEditBox_" + lang);
        TwoEditBox->reject();
    });
    QString first, second;
    TwoEditBox->Execute(sRoomPasswordTitle, sRoomDeletePrompt, sRoomPasswordPrompt, sContinue,
                        LangText("Zavřít", "Close"), first, second);

    // A desktop alert: a chime, with its picture.
    GlobalHinter.ShowAlertNow(19, sAlertChimeFrom, QStringLiteral("alice"), -1);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* alert = dynamic_cast<TAlertWindow*>(w)) {
            Save(alert, "TAlertWindow_" + lang);
            alert->close();
        }
    }

    ShootAccountWindows(lang);
    ShootInfoWindows(lang);
    // The update window while it receives.
    if (Form9) {
        Form9->show();
        Form9->sLabel1->setText(sUpdateReceiving);
        Form9->sGauge1->setRange(0, 100);
        Form9->sGauge1->setValue(40);
        Save(Form9, "TForm9_" + lang);
        Form9->hide();
        if (Form1)
            Form1->setEnabled(true);
    }
    ShootSampleTransfers(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
    if (!Form21)
        Form21 = new TForm21(Form1);

    ShootDesktopWindow(lang);
    ShootCallWindow(lang);

    // Every other top-level window.
    // The options window, each of its nine pages.
    if (Form5) {
        Form5->show();
        for (int page = 0; page < 9; ++page) {
            Form5->ISTabControl1->SetPageIndex(page);
            Save(Form5, QStringLiteral("TForm5_page%1_").arg(page) + lang);
        }
        // The phone page without a voice device: the notice covers it.
        VoiceAvailable = false;
        Form5->ShowPage(4);
        Save(Form5, QStringLiteral("TForm5_page4_nodevice_") + lang);
        VoiceAvailable = true;
        Form5->ISTabControl1->SetPageIndex(0);
        Form5->hide();
    }

    const std::set<QWidget*> done{Form11, Form25, Form36, DlgWin.Form(), DlgYesNo, InputWin,
                                  TwoEditBox, Form22, Form10, Form12, Form32, Form33, Form5,
                                  Form14, Form20, Form4, Form6, Form24, Form27, Form37, Form8,
                                  Form9, DesktopWindow()};
    std::map<QString, int> seen;
    // Guarded: a window may go while another is shown (an alert closing itself).
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows << w;
    for (const QPointer<QWidget>& w : windows) {
        if (!w || done.count(w) || !w->isWindow() || w->windowType() == Qt::Popup ||
            w->windowType() == Qt::ToolTip || w->inherits("QMenu"))
            continue;
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (name.startsWith('Q'))
            continue;  // Qt's own helpers
        if (seen[name]++ > 0)
            continue;  // one picture per kind of window (the chat windows are alike)
        const bool wasVisible = w->isVisible();
        w->show();
        Save(w, name + '_' + lang);
        if (w && !wasVisible)
            w->hide();
    }

    // The main window once more, signed in with a populated contact list.
    if (Form1) {
        FillSampleContactList(lang == QStringLiteral("cs") ? 0 : 1);
        const QString connectText = Form1->ButConnect->text();
        Form1->ButConnect->setText(lang == QStringLiteral("cs") ? QString::fromUtf8("Odhlásit")
                                                                : QStringLiteral("Log out"));
        Form1->OwnLoginLabel->setText(QStringLiteral("alice"));
        Shoot(Form1, "TForm1_contacts_" + lang);
        // The main window in a light theme and two dark ones.
        for (const int theme : {8, 13, 15}) {
            ApplyTheme(theme);
            Shoot(Form1, QStringLiteral("TForm1_theme%1_").arg(theme) + lang);
        }
        ApplyTheme(SkinIndex);
        Form1->OwnLoginLabel->clear();
        Form1->ButConnect->setText(connectText);
        ShootSampleGames(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
        ShootSampleVideo(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
        ShootSampleHistory(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
        ShootSampleChatTabs(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
        ShootSampleRoom(lang, [](QWidget* w, const QString& name) { Shoot(w, name); });
        ClearSampleContactList();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    OutDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    if (!QDir().mkpath(OutDir)) {
        std::fprintf(stderr, "vantok-screenshots: cannot create %s\n", qPrintable(OutDir));
        return 1;
    }
    // The windows' creation reads the settings file: it gets an empty profile of its own, so
    // that the user's profile is neither read nor written.
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
    ResetSettingsToDefaults();
    // The phone page's lines from a sample mixer, not the machine's.
    PhoneDevices().Mixer = [] {
        auto m = std::make_unique<TTestAudioMixer>();
        m->Devices = {{"HD Audio Controller",
                       {{"Capture", MixerDstWaveIn,
                         {{"Microphone", MixerSrcMicrophone}, {"Line In", MixerSrcLine}}}}},
                      {"USB Headset", {{"Capture", MixerDstWaveIn, {{"Headset Mic", MixerSrcMicrophone}}}}}};
        return std::unique_ptr<IAudioMixer>(std::move(m));
    };
    PhoneDevices().OutputExists = [] { return true; };
    CreateFirstWindowGroup();
    IniPath.clear();                     // nothing is written at the end
    SettingOptions2 = QString(39, 'F');  // no sign-in at start-up
    LanguageIndex = 0;
    EulaAccepted = true;
    CreateSecondWindowGroup();
    SampleData();

    ApplyCzechTexts();
    ShootAll(QStringLiteral("cs"));
    ApplyEnglishTexts();
    ShootAll(QStringLiteral("en"));

    FreeStartupWindows();
    std::printf("%d pictures in %s\n", Written, qPrintable(OutDir));
    return Written > 0 ? 0 : 1;
}
