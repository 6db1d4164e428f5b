// The main window's construction and close; the session's methods live in session/.
#include "ui/main/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QVBoxLayout>

#include "app/utils/fields.h"
#include "ui/chat/chat_handlers.h"
#include "chat/chat_lifecycle.h"
#include "ui/chat/chat_windows_lifecycle.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/hotkeys.h"
#include "session/connect_thread.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/alerts.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/themes.h"
#include "ui/main/tray_icon.h"
#include "ui/main/ui_standins.h"

// Builds the main window around the session it holds as a member, and decides what a close request
// does. The constructor publishes the window and session in globals, registers the feature
// handlers with the session, then makes the controls, menus and tray. A close event goes through
// MainCloseAction, and only its Shutdown result reaches FormClose, which the user can still
// refuse. The login state shown by the connect button is kept in ConnectButtonLoggedIn, so a
// language switch can redraw the texts without asking the session.
TForm1* Form1 = nullptr;
bool DevBuildOffer = false;

namespace {

// Index 1 picks English and any other value Czech. The literals are read as UTF-8, which the
// accented letters need.
QString Lang(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      MouseActTimer(this, 1000,
                    [this] {
                        if (!OwnStatus.MouseActTimerTimer())
                            MouseActTimer.Stop();
                    }),
      DirectConnVOIP(this, 500, nullptr),
      repeater_vest(this, 500, nullptr),
      DaySeparatorTimer(this, 500, [this] { DaySeparatorTimerTimer(); }) {
    // Both globals are set before the registrations, so code run from the rest of the constructor
    // can already reach the window and its session.
    Form1 = this;
    ActiveSession = &Session;
    RegisterChatHandlers(Session, *this);
    RegisterContactHandlers(Session, *this);
    RegisterContactSearchHandlers(Session, *this);
    RegisterGameHandlers(Session);
    RegisterAccountHandlers(Session);
    RegisterJabberHandlers(Session, *this);
    RegisterUpdateHandlers(Session, *this);
    RegisterRoomHandlers(Session, *this);
    RegisterFileTransferHandlers(Session, *this);
    RegisterDesktopHandlers(Session, *this);
    RegisterCallHandlers(Session, *this);
    SeparatorDate.Reset();
    setWindowTitle("Vantok");
    AppClosing = false;
    ShutdownDone = false;
    DevBuildInstalling = false;
    CallState = 0;
    QuitRequested = false;
    SessionEnding = false;
    NatProbeDone = true;
    PrevContactCount = 0;
    ContactCount = 0;
    KeepAliveFrame[0] = 0xFF;
    DevBuildOffer = HasSwitch("-ravudoz");
    SkinsEnabled = !HasSwitch("-noskin");
    AssignUiTexts(LanguageIndex == 1 ? 1 : 0);
    CreateSounds();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    statusbar = new QLabel(central);
    OwnLoginLabel = new QLabel(central);
    // A QLabel guesses the format by default, so a login such as "<b>x</b>" would be drawn as
    // markup instead of as typed.
    OwnLoginLabel->setTextFormat(Qt::PlainText);
    ButConnect = new QPushButton(central);
    SetConnectButton(false);
    // A language switch rewrites the window's own texts.
    RegisterLanguageWindow(this, [this] {
        // Redraws from the stored state, which also replaces a text set through
        // SetConnectButtonText. The status line has no stored source here, so its shown text is
        // itself the input for the translation.
        SetConnectButton(ConnectButtonLoggedIn);
        sBitBtn5->setText(Lang("Zrušit", "Abort"));
        statusbar->setText(UiTextInLanguage(statusbar->text(), LanguageIndex));
        if (Tray)
            Tray->Retranslate(ConnectButtonLoggedIn);
    });
    connect(ButConnect, &QPushButton::clicked, this, [this] { ButConnectClick(); });
#ifndef QT_NO_SESSIONMANAGER
    // The end of the desktop session closes the program without questions.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        // Set before close(), because closeEvent runs inside that call: the flag makes
        // MainCloseAction choose Shutdown and makes FormClose skip its questions.
        SessionEnding = true;
        close();
    });
#endif

    sPanel2 = new QWidget(central);
    auto* steps = new QHBoxLayout(sPanel2);
    // The loop variable is a reference to the pointer, so the array itself is filled;
    // SetStepPicture uses these entries without a null check.
    for (QLabel*& image : StepImages) {
        image = new QLabel(sPanel2);
        steps->addWidget(image);
    }
    sPanel2->hide();

    ReconPanel = new QWidget(central);
    auto* recon = new QHBoxLayout(ReconPanel);
    sBitBtn5 = new QPushButton(Lang("Zrušit", "Abort"), ReconPanel);
    recon->addWidget(sBitBtn5);
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    ReconPanel->hide();

    Image5 = new QLabel(central);
    Image5->hide();

    layout->addWidget(ButConnect);
    layout->addWidget(sPanel2);
    layout->addWidget(ReconPanel);
    layout->addWidget(Image5);
    ListBox1 = new TsodListBox(central);
    ListBox1->RebuildContactList();
    connect(ListBox1, &TsodListBox::ContactActivated, this,
            [](int index) { OpenChatWithContact(index); });
    layout->addWidget(ListBox1, 1);
    auto* statusRow = new QHBoxLayout();
    statusRow->addWidget(statusbar, 1);
    statusRow->addWidget(OwnLoginLabel);
    layout->addLayout(statusRow);
    setCentralWidget(central);
    CreateMenus();
    SetUpFileTransfers(*this);
    SetUpTrayAndHotkeys();
    SetUpGlobalHinter();
}

// The hinter is a global that outlives the window, so FormClose sets these three members back to
// null after deleting the open alerts.
void TForm1::SetUpGlobalHinter() {
    GlobalHinter.Owner = this;
    GlobalHinter.PictureOf = AlertPicture;
    GlobalHinter.BringUpChat = BringUpChatWindow;
}

void TForm1::DaySeparatorTimerTimer() {
    WriteDateLines(SeparatorDate);
}

// FormClose(false) asks nothing, and after an earlier shutdown it returns before the teardown
// steps. It must precede FreeSounds because it finalizes the sound player. Form1 is cleared only
// while it still points here, so another window's pointer survives.
TForm1::~TForm1() {
    FormClose(false);
    FreeSounds();
    if (Form1 == this)
        Form1 = nullptr;
}

// Any one of the first four conditions forces a shutdown. For example, a title bar close with no
// flag set gives HideToTray when the tray icon is shown and Minimize when it is not, while the
// program's own close() gives Shutdown in both cases.
TMainClose MainCloseAction(bool byWindowSystem, bool appClosing, bool quitRequested,
                           bool sessionEnding, bool trayShown) {
    if (!byWindowSystem || appClosing || quitRequested || sessionEnding)
        return TMainClose::Shutdown;
    // Without a tray there is nothing to bring a hidden window back: it goes to the taskbar.
    return trayShown ? TMainClose::HideToTray : TMainClose::Minimize;
}

// spontaneous() is true for events from the window system and false for close() calls in the
// program. The scope guard resets CloseRunning on every return path.
void TForm1::closeEvent(QCloseEvent* event) {
    CloseRunning = true;
    const auto done = qScopeGuard([this] { CloseRunning = false; });
    switch (MainCloseAction(event->spontaneous(), AppClosing, QuitRequested, SessionEnding,
                            Tray && Tray->Shown())) {
        case TMainClose::HideToTray:
            hide();
            event->ignore();
            return;
        case TMainClose::Minimize:
            showMinimized();
            event->ignore();
            return;
        case TMainClose::Shutdown:
            break;
    }
    // False means the user answered No. FormClose has then cleared QuitRequested, so a later title
    // bar close hides or minimizes the window again.
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Steps 1 to 4 map to indexes 0 to 3, so step 4 changes StepImages[3]; numbers outside that range
// are ignored.
void TForm1::SetStepPicture(int step, bool done) {
    if (step < 1 || step > 4)
        return;
    // Pictures 2(s-1) (done) and 2(s-1)+1 (pending) of the progress panel.
    StepImages[step - 1]->setText(done ? QString::fromUtf8("●") : QString::fromUtf8("○"));
}

// ButConnect must exist before the first call, whereas the label and the tray may still be
// missing. LoginName is read at this moment, so it has to be set before a call with true. Only
// signing out changes the tray picture here.
void TForm1::SetConnectButton(bool loggedIn) {
    ConnectButtonLoggedIn = loggedIn;
    if (OwnLoginLabel)
        OwnLoginLabel->setText(loggedIn ? LoginName : QString());
    ButConnect->setText(loggedIn ? Lang("Odhlásit", "Log out") : Lang("Připojit", "Log in"));
    if (Tray) {
        Tray->SetConnected(loggedIn);
        if (!loggedIn) {
            Tray->TrayIcon = TTrayPicture::SignedOut;
            Tray->UpdateTrayIcon();
        }
    }
}
