/*
 * Shows one call and passes the user's actions out through callbacks such as OnHangUp, OnAccept
 * and OnMute. ShowCall opens the window for a call, and FormShow resets what belonged to the
 * previous one and starts timvoipref. Each tick takes a snapshot from Call(), lets Refresh turn it
 * into a TCallWindowFace and applies that to the widgets, until the face asks for EndForm. Closing
 * the window only hides it while the timer runs on; ReshownFromTray tells FormShow that the same
 * call is coming back and its state must be kept.
 */
#include "ui/dialogs/call_window.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/utils/formatting.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "media/call_record.h"
#include "platform/clock.h"
#include "session/call_signalling.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/alerts.h"
#include "ui/main/theme_icons.h"

namespace {
// Index 0 is Czech and every other index gives English. The language is read at the time of the
// call, so texts already set change only when Retranslate runs again.
QString Text(const char* cz, const char* en) { return QString::fromUtf8(LanguageIndex == 0 ? cz : en); }

constexpr int CallAlertPicture = 9;  // the call picture of the alert image list
constexpr int HelpTopicCall = 2;

// The buttons' pictures: the microphone on and off, record and stop recording.
QIcon ButtonPicture(int index) {
    switch (index) {
        case 0: return ThemeIcon({QStringLiteral("mic-on"), QStringLiteral("audio-input-microphone")});
        case 1: return ThemeIcon({QStringLiteral("mic-off"), QStringLiteral("microphone-sensitivity-muted")});
        case 2: return ThemeIcon({QStringLiteral("media-record")});
        default: return ThemeIcon({QStringLiteral("media-playback-stop")});
    }
}

QString Rgb(const TRgb& c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.R).arg(c.G).arg(c.B); }
}  // namespace

TForm15::TForm15(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("Form15");
    auto* root = new QVBoxLayout(this);
    sPanel2 = new QWidget(this);
    auto* panel = new QVBoxLayout(sPanel2);
    panel->setContentsMargins(0, 0, 0, 0);
    Incoming = new QLabel(sPanel2);
    QFont bold = Incoming->font();
    bold.setBold(true);
    Incoming->setFont(bold);
    voipspojprog = new QProgressBar(sPanel2);
    voipspojprog->setRange(0, 0);  // busy while the path is found
    voipspojprog->setTextVisible(false);
    voipspojprog->setFixedHeight(10);
    LabPanCap = new QLabel(sPanel2);
    panel->addWidget(Incoming);
    panel->addWidget(voipspojprog);
    panel->addWidget(LabPanCap);
    root->addWidget(sPanel2);

    sListBox1 = new QListWidget(this);
    sListBox1->setMinimumHeight(70);
    root->addWidget(sListBox1);
    PopupMenu1 = new QMenu(this);
    Zavsit1 = PopupMenu1->addAction(QString());
    connect(Zavsit1, &QAction::triggered, this, [this] { Zavsit1Click(); });
    // Mouse events of an item view arrive at its viewport, not at the list itself, so the filter
    // goes there.
    sListBox1->viewport()->installEventFilter(this);
    sListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sListBox1, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (!PopupOn)
            return;
        // Zavsit1Click works on the current row, so the row under the cursor becomes current
        // before the menu opens.
        if (QListWidgetItem* it = sListBox1->itemAt(p))
            sListBox1->setCurrentItem(it);
        PopupMenu1->popup(sListBox1->viewport()->mapToGlobal(p));
    });
    connect(sListBox1, &QListWidget::currentRowChanged, this, [this](int) { ShowSelectedPath(); });

    auto* info = new QHBoxLayout;
    labconn = new QLabel(QStringLiteral("-"), this);
    barqua = new QProgressBar(this);
    barqua->setRange(0, 100);
    barqua->setTextVisible(false);
    barqua->setFixedSize(70, 12);
    laboverserver = new QLabel(this);
    JvLED1 = new QLabel(this);
    JvLED1->setFixedSize(12, 12);
    lablen = new QLabel(SecondsToTimeStr(0), this);
    Image1 = new QLabel(this);
    Image1->setPixmap(ThemePicture({QStringLiteral("emblem-encrypted-locked"), QStringLiteral("security-high")}, 16));
    Image1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter catches the mouse release instead.
    Image1->installEventFilter(this);
    Image2 = new QLabel(this);
    Image2->setPixmap(ThemePicture({QStringLiteral("media-record")}, 16));
    Image2->hide();
    info->addWidget(labconn);
    info->addWidget(barqua);
    info->addWidget(laboverserver);
    info->addStretch();
    info->addWidget(Image2);
    info->addWidget(Image1);
    info->addWidget(JvLED1);
    info->addWidget(lablen);
    root->addLayout(info);

    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(ThemeIcon({QStringLiteral("call-stop")}), QString(), this);
    sBitBtn2 = new QPushButton(ThemeIcon({QStringLiteral("call-start")}), QString(), this);
    sBitBtn4 = new QPushButton(this);
    sBitBtn6 = new QPushButton(this);
    sBitBtn3 = new QPushButton(ThemeIcon({QStringLiteral("preferences-desktop-sound"), QStringLiteral("configure")}),
                               QString(), this);
    sBitBtn5 = new QPushButton(ThemeIcon({QStringLiteral("help-contents")}), QString(), this);
    sBitBtn1->setObjectName("HangUp");
    sBitBtn2->setObjectName("Accept");
    sBitBtn4->setObjectName("Mute");
    sBitBtn6->setObjectName("Record");
    sBitBtn3->setObjectName("SoundSettings");
    sBitBtn5->setObjectName("Help");
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);
    buttons->addStretch();
    for (QPushButton* b : {sBitBtn4, sBitBtn6, sBitBtn3, sBitBtn5}) {
        b->setIconSize(QSize(22, 22));
        b->setFixedSize(34, 30);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    // The refresh stops before OnHangUp is called, so no further tick handles a call that is being
    // ended. The handler itself does not close the window.
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        ReshownFromTray = HiddenByUser = false;
        timvoipref->stop();
        if (OnHangUp)
            OnHangUp();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] {
        // Disabled first, so that a second click cannot accept the same call twice.
        sBitBtn2->setEnabled(false);
        ReshownFromTray = HiddenByUser = false;
        timvoipref->start();
        if (OnAccept)
            OnAccept();
    });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(sBitBtn6, &QPushButton::clicked, this, [this] { sBitBtn6Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [] {
        if (!Form5)
            return;
        Form5->show();
        Form5->Panel3Click();
        Form5->raise();
        Form5->activateWindow();
    });
    connect(sBitBtn5, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpTopicCall); });

    timvoipref = new QTimer(this);
    timvoipref->setInterval(ScaledMs(300));
    connect(timvoipref, &QTimer::timeout, this, [this] { timvoiprefTimer(); });

    // The icon is only created here; it appears when FormShow calls AddTrayIcon.
    TrayIcon = new QSystemTrayIcon(QIcon(AlertPicture(CallAlertPicture)), this);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { TrayMessage(r); });

    SetTalk(false);
    barqua->hide();
    laboverserver->hide();
    ShowRecord();
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

TForm15::~TForm15() { RemoveTrayIcon(); }

void TForm15::Retranslate() {
    setWindowTitle(Text("Telefon", "Phone"));
    Incoming->setText(sCallPanelIncoming);
    LabPanCap->setText(Text("Spojuji...", "Connecting..."));
    sBitBtn1->setText(Text("Zavěsit", "Hang up"));
    sBitBtn2->setText(Text("Přijmout", "Accept"));
    sBitBtn3->setToolTip(Text("Nastavení zvuku", "Sound settings"));
    sBitBtn5->setToolTip(Text("Zobrazit nápovědu na téma: Hovor", "Show help on topic: Call"));
    Zavsit1->setText(Text("Zavěsit", "Hang up"));
    Image1->setToolTip(Text("Hovor je šifrován TwoFish256", "The call is encrypted with TwoFish256"));
    barqua->setToolTip(Text("Úrověn kvality hovoru - příchozí data\n"
                            "Ve třech úrovních (Normální, Nižší, Nízká) vyjadřuje kvalitu přijímaného hovoru\n"
                            "resp. ztrátovost a zpoždění příchozích paketů",
                            "Call quality level - incoming data\n"
                            "In three levels (Normal, Lower, Low) it shows the quality of the received call,\n"
                            "i.e. the loss and delay of incoming packets"));
    TrayIcon->setToolTip(Text("Vantok Telefon", "Vantok Phone"));
    // The same label serves two quality views. A dash means the Dash view and has to survive a
    // language change; anything else is the server text.
    if (laboverserver->text() != QLatin1String("-"))
        laboverserver->setText(sQualityByServer);
    ShowMute();
    ShowRecord();
    if (Image2->isVisible())
        ShowRecordSign(SignOwn);
}

// The picture shows the present state, while the tooltip names what a click would do. If the theme
// has no such icon, a text symbol takes its place so the button is not blank.
void TForm15::ShowMute() {
    const QIcon icon = ButtonPicture(MicMuted ? 1 : 0);
    sBitBtn4->setIcon(icon);
    sBitBtn4->setText(icon.isNull() ? QString::fromUtf8(MicMuted ? "🔇" : "🎤") : QString());
    sBitBtn4->setToolTip(MicMuted ? Text("Povolit mikrofon (WIN+Z/WIN+Y)", "Unmute microphone (WIN+Z/WIN+Y)")
                                  : Text("Ztlumit mikrofon (WIN+Z/WIN+Y)", "Mute microphone (WIN+Z/WIN+Y)"));
}

// Unlike the microphone button, this one's picture shows the action: a stop sign while recording,
// a record sign otherwise.
void TForm15::ShowRecord() {
    const QIcon icon = ButtonPicture(Recording ? 3 : 2);
    sBitBtn6->setIcon(icon);
    sBitBtn6->setText(icon.isNull() ? QString::fromUtf8(Recording ? "■" : "●") : QString());
    sBitBtn6->setToolTip(Recording ? Text("Zastavit nahrávání", "Stop recording")
                                   : Text("Nahrávat tento hovor", "Record this call"));
}

// Sets only the tooltip; showing or hiding Image2 is left to the caller. The owner is remembered
// so that Retranslate can build the text again.
void TForm15::ShowRecordSign(bool own) {
    SignOwn = own;
    Image2->setToolTip(own ? Text("Nahráváte tento hovor", "You are recording this call")
                           : Text("Tento hovor je nahráván vzdáleným účastníkem",
                                  "This call is recorded by remote participant"));
}

void TForm15::SetTalk(bool on) {
    TalkOn = on;
    JvLED1->setStyleSheet(QStringLiteral("border-radius: 6px; border: 1px solid #404040; background: %1;")
                              .arg(on ? QStringLiteral("#00e000") : QStringLiteral("#205020")));
}

// The bar and the label take turns, so each view that shows one hides the other. Keep leaves the
// last view as it is.
void TForm15::ShowQuality(const TQualityFace& q) {
    switch (q.View) {
        case TQualityView::Keep:
            return;
        case TQualityView::Hidden:
            barqua->hide();
            laboverserver->hide();
            return;
        case TQualityView::Bar: {
            const auto [from, to] = QualityColours(q.Level);
            barqua->setStyleSheet(
                QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                               "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                               "stop:0 %1, stop:1 %2); }")
                    .arg(Rgb(from), Rgb(to)));
            // The bar's range is 0 to 100, and QProgressBar ignores a value outside it.
            barqua->setValue(q.Position);
            laboverserver->hide();
            barqua->show();
            return;
        }
        case TQualityView::Server:
            barqua->hide();
            laboverserver->setStyleSheet(QStringLiteral("color: purple;"));
            laboverserver->setText(sQualityByServer);
            laboverserver->show();
            return;
        case TQualityView::Dash:
            barqua->hide();
            laboverserver->setStyleSheet(QStringLiteral("color: black;"));
            laboverserver->setText(QStringLiteral("-"));
            laboverserver->show();
            return;
    }
}

// Keep leaves the text alone, and needful matters only for a call over the server.
void TForm15::ShowConn(TConnText conn, bool needful) {
    switch (conn) {
        case TConnText::Keep: return;
        case TConnText::Direct: labconn->setText(sConnTypeDirect); return;
        case TConnText::OverServer:
            labconn->setText(sConnTypeOverServer + (needful ? Text(" (NUTNÉ)", " (NEEDFUL)") : QString()));
            return;
        case TConnText::Connecting: labconn->setText(sConnTypeConnecting); return;
    }
}

// Shows the path of the selected member of a bridge. The row serves as an index into the
// snapshot's Members, which is taken separately from the list and may be shorter, so it is checked
// against both ends.
void TForm15::ShowSelectedPath() {
    const int row = sListBox1->currentRow();
    if (row < 0)
        return;
    const TCallSnapshot c = Call();
    if (!c.Bridge || row >= int(c.Members.size()))
        return;
    const TPathFace p = PathFace(c.Members[size_t(row)].Path);
    ShowConn(p.Conn, false);
    ShowQuality(p.Quality);
}

// Prepares the window for a new call and brings it to the front. IncomingCall has to be set before
// the window is shown, because FormShow reads it to decide on the alert and the Accept button.
void TForm15::ShowCall(const QString& peer, bool incoming) {
    Ending = false;
    IncomingCall = incoming;
    sListBox1->clear();
    sListBox1->addItem(peer);
    lablen->setText(SecondsToTimeStr(0));
    sPanel2->setVisible(incoming);
    // A ringing call has its path already: no progress, no "Spojuji...".
    LabPanCap->hide();
    voipspojprog->hide();
    sBitBtn2->setEnabled(incoming);
    // A window that is already visible gets no show event, so the reset has to be called directly;
    // otherwise show() below leads to it through showEvent.
    if (isVisible())
        FormShow();  // a new call in a window still shown (or hidden by the user)
    show();
    raise();
}

// The first call ends the busy display, which is the range 0 to 0, and sets the range 0 to 48.
// Positions outside are clamped: 60 becomes 48 and -3 becomes 0.
void TForm15::SetProgress(int position) {
    if (voipspojprog->maximum() == 0)
        voipspojprog->setRange(0, 48);
    voipspojprog->setValue(std::clamp(position, 0, voipspojprog->maximum()));
}

void TForm15::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A window coming back from the task bar keeps its call's state.
    if (!e->spontaneous())
        FormShow();
}

// Starts the window's state for a new call, or keeps it if the user only brought the window back
// from the tray. The lines up to the ReshownFromTray check run in both cases; everything after it
// is for a new call.
void TForm15::FormShow() {
    const TCallSnapshot c = Call();
    sBitBtn6->setEnabled(c.Capture);
    // The counter lives outside this window and may be absent. Clearing it keeps earlier key
    // presses from switching the microphone of this call.
    if (HotkeyCount)
        *HotkeyCount = 0;
    CallShown = true;
    if (ReshownFromTray) {
        // The flag is good for one show only. Returning here keeps the mute state, the recording
        // state and the running timer.
        ReshownFromTray = false;
        return;
    }
    if (Form5 && Form5->PhonePage)
        Form5->PhonePage->ActivateCallLine();
    // A new call starts with the microphone on, and OnMute is told so that the window and the call
    // agree.
    MicMuted = false;
    if (OnMute)
        OnMute(false);
    ShowMute();
    Recording = false;
    ShowRecord();
    // Refresh starts afresh before the timer does, so the first tick does not work from the
    // previous call.
    Refresh.Reset();
    Image2->hide();
    SetTalk(false);
    // Stays disabled until a tick reports SettingsEnabled; the tick can enable this button but
    // does not disable it again.
    sBitBtn3->setEnabled(false);
    timvoipref->start();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    labconn->setText(QStringLiteral("-"));
    barqua->setValue(100);
    barqua->hide();
    laboverserver->hide();
    sListBox1->setFocus();
    HiddenByUser = false;
    AddTrayIcon();
    // The hang-up menu is offered only to a voice host or a bridge. SetMembers can switch it on
    // later, once the call becomes a bridge.
    PopupOn = c.CallState == csVoiceHost || c.Bridge;
    // Either sign is enough: the caller said the call is incoming, or the snapshot shows it as
    // offered.
    if (IncomingCall || c.CallState == csVoiceOffered) {
        GlobalHinter.ShowAlert(CallAlertPicture, sAlertAppTitle, sAlertIncomingCall);
        sBitBtn2->setEnabled(true);
    } else {
        sBitBtn2->setEnabled(false);
    }
}

// Replaces the member lines. The selection is kept by row number, not by name: with row 2 selected
// and only two names in the new list, it is not restored.
void TForm15::SetMembers(const std::vector<std::string>& names) {
    const int selected = sListBox1->currentRow();
    sListBox1->clear();
    for (const std::string& n : names)
        sListBox1->addItem(QString::fromStdString(n));
    // The selected line stays selected while it exists.
    if (selected >= 0 && selected < sListBox1->count())
        sListBox1->setCurrentRow(selected);
    // Only ever switches the menu on; a menu allowed by FormShow is not taken away here.
    PopupOn = PopupOn || Call().Bridge;
}

// Once connected there is nothing left to accept, so the panel and the Accept button go.
// IncomingCall is cleared so that a later FormShow does not announce the call as incoming because
// of it.
void TForm15::SetConnected(bool direct) {
    labconn->setText(direct ? sConnTypeDirect : sConnTypeOverServer);
    sPanel2->setVisible(false);
    sBitBtn2->setEnabled(false);
    IncomingCall = false;
}

// Brings the window up to date with the call. Empty optional fields and Keep values in the face
// mean no change, so those widgets hold what an earlier tick showed.
void TForm15::timvoiprefTimer() {
    const TCallSnapshot c = Call();
    int spare = 0;
    // Bound to the outside counter itself, or to a local zero if none is set, so Tick can be
    // called the same way in both cases.
    int& presses = HotkeyCount ? *HotkeyCount : spare;
    const TCallWindowFace f = Refresh.Tick(c, presses, sListBox1->currentRow(), vfVoiceActivation);
    sBitBtn6->setEnabled(f.RecordEnabled);
    if (f.RecordSign)
        ShowRecordSign(f.RecordSignOwn);
    Image2->setVisible(f.RecordSign);
    // The sound and the alert belong to the change of the sign, not to its state, so they do not
    // repeat while a recording goes on.
    if (f.SignChange == TRecordSignChange::Shown) {
        Play(TCallWindowSound::RecordStart);
        GlobalHinter.ShowAlert(CallAlertPicture, Text("Záznam hovoru", "Call recording"),
                               Text("Tento hovor je nyní nahráván!", "Call is recorded now!"));
    } else if (f.SignChange == TRecordSignChange::Hidden) {
        Play(TCallWindowSound::RecordStop);
        GlobalHinter.ShowAlert(CallAlertPicture, Text("Záznam hovoru", "Call recording"),
                               Text("Nahrávání hovoru ukončeno", "Call recording stopped"));
    }
    // The record button follows records that ended by themselves (a failed write).
    if (Recording != c.RecordingOwn) {
        Recording = c.RecordingOwn;
        ShowRecord();
    }
    // Each key press goes through the button's own handler, so OnMute and the sound follow as for
    // a click. Two presses between ticks switch the microphone twice and end in the state they
    // began with.
    for (int i = 0; i < f.MuteToggles; ++i)
        sBitBtn4Click();
    if (f.SelectFirstLine && sListBox1->count() > 0)
        sListBox1->setCurrentRow(0);
    if (f.Seconds)
        lablen->setText(SecondsToTimeStr(int(*f.Seconds)));
    if (f.Talk)
        SetTalk(*f.Talk);
    if (f.SettingsEnabled)
        sBitBtn3->setEnabled(true);
    ShowConn(f.Conn, f.Needful);
    ShowQuality(f.Quality);
    if (f.HidePanel)
        sPanel2->hide();
    // Comes last because EndForm stops this timer and destroys the native window; the updates
    // above must be done by then.
    if (f.EndForm)
        EndForm();
}

// The state flips first, since the button, OnMute and the sound all work from the new value.
void TForm15::sBitBtn4Click() {
    MicMuted = !MicMuted;
    ShowMute();
    if (OnMute)
        OnMute(MicMuted);
    Play(MicMuted ? TCallWindowSound::MicOff : TCallWindowSound::MicOn);
}

// Collects the parts of the name that the settings ask for and leaves the others empty. The peer
// is taken from the first line of the list, and the passed function tells whether a file of that
// name exists. The leading :: is needed because this method hides the free function of the same
// name.
QString TForm15::CallRecordFileName() const {
    TRecordNameParts p;
    p.Dir = RecordDir;
    if (rsOwnName)
        p.OwnLogin = OwnLogin;
    if (rsPeerName && sListBox1->count() > 0)
        p.PeerLine = sListBox1->item(0)->text();
    p.WithDateTime = rsDateTime;
    p.Now = QDateTime::currentDateTime();
    return ::CallRecordFileName(p, [](const QString& f) { return QFile::exists(f); });
}

void TForm15::sBitBtn6Click() {
    const TCallSnapshot c = Call();
    // Start or stop is decided by the call's own state, not by the Recording flag, which may lag
    // behind by up to one tick.
    if (c.RecordingOwn) {
        if (OnStopRecording)
            OnStopRecording();
        Recording = false;
        ShowRecord();
        return;
    }
    // Recording can start in a bridge, or in a leaf call that has capture; otherwise the click
    // does nothing.
    if (!c.Bridge && !(c.Leaf && c.Capture))
        return;
    // The record folder of a fresh profile may not exist yet.
    const QString file = CallRecordFileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A missing handler is treated like a failed start: the flag stays off and the user sees the
    // path that could not be used.
    if (OnStartRecording && OnStartRecording(file)) {
        Recording = true;
        ShowRecord();
    } else {
        DlgWin.ShowMsg(4, false, sRecordFileFailed + QStringLiteral("\r") + QDir::toNativeSeparators(file));
    }
}

void TForm15::Zavsit1Click() {
    const TCallSnapshot c = Call();
    if (!c.Bridge) {
        // Outside a bridge the menu ends the whole call. Going through the button runs the same
        // handler as a click, and does nothing while the button is disabled.
        sBitBtn1->click();
        return;
    }
    const int row = sListBox1->currentRow();
    // OnHangUpMember gets a row index, so the row must exist both in the list and in the snapshot,
    // which can differ in length for a moment.
    if (row >= 0 && row < sListBox1->count() && row < int(c.Members.size()) && OnHangUpMember)
        OnHangUpMember(row);
}

// A plain click on the tray icon brings the window up and a context click hides it. Hiding leaves
// timvoipref running, so the call is still followed.
void TForm15::TrayMessage(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        if (!isVisible()) {
            // Must be set before show(), which runs FormShow before it returns; otherwise the call
            // in progress would be reset like a new one.
            ReshownFromTray = true;
            show();
        }
        HiddenByUser = false;
        raise();
        activateWindow();
    } else if (reason == QSystemTrayIcon::Context && isVisible()) {
        HiddenByUser = true;
        hide();
    }
}

void TForm15::AddTrayIcon() {
    // Records that the icon is wanted, even on a desktop without a system tray.
    TrayShown = true;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->show();
}

void TForm15::RemoveTrayIcon() {
    TrayShown = false;
    if (TrayIcon)
        TrayIcon->hide();
}

void TForm15::EndForm() {
    // Tells closeEvent that a close arriving during the teardown is not the user's, so
    // HiddenByUser is not set by it.
    Ending = true;
    timvoipref->stop();
    hide();
    destroy();  // the window and its drawing surface, made again by the next call's show
    CallShown = ReshownFromTray = HiddenByUser = false;
    IncomingCall = false;
    RemoveTrayIcon();
    Ending = false;
}

void TForm15::closeEvent(QCloseEvent* e) {
    // The close button only hides the window: the call goes on, the tray icon brings it back.
    e->ignore();
    if (Ending)
        return;
    HiddenByUser = true;
    hide();
}

bool TForm15::eventFilter(QObject* o, QEvent* e) {
    if (o == sListBox1->viewport() && e->type() == QEvent::MouseButtonPress && sListBox1->count() > 0) {
        // The row under the mouse, the last one below the list's end; its path at once.
        const auto* m = static_cast<QMouseEvent*>(e);
        QListWidgetItem* it = sListBox1->itemAt(m->position().toPoint());
        // A press below the rows counts as the last one: in a list of three lines it gives row 2.
        const int row = it ? sListBox1->row(it) : sListBox1->count() - 1;
        // Choosing the row that is already current emits no currentRowChanged, so its path has to
        // be shown directly.
        if (row == sListBox1->currentRow())
            ShowSelectedPath();
        else
            sListBox1->setCurrentRow(row);
        return it == nullptr;  // below the rows the list would drop its selection
    }
    if (o == Image1 && e->type() == QEvent::MouseButtonRelease) {
        // A click on the lock picture shows its tooltip text as a message.
        DlgWin.ShowMsg(2, false, Image1->toolTip());
        return true;
    }
    return QWidget::eventFilter(o, e);
}
