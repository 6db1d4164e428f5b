/*
 * Runs the windows of a video call: the prompt before it, the call window and the full-screen
 * picture. StartVideoSession opens the camera, builds the engine with its host and starts socket,
 * engine and viewer timer. Pictures travel through two shared slots, which VideoViewerTimer polls
 * on the main thread, while the engine's events come back as queued calls to OnPeerHeader and
 * OnEnded. The timer keeps the latest pictures in PeerShown and OwnShown, and the full-screen
 * window draws from these. Each end of a call goes through closeEvent, where Teardown releases the
 * parts and the hang-up frame is sent.
 */
#include "ui/dialogs/video_windows.h"

#include <algorithm>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "media/colour_convert.h"
#include "media/session_report.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"

TForm29* Form29 = nullptr;
TForm30* Form30 = nullptr;

namespace {

QPointer<TForm29> FullScreenOwner;  // the video window whose picture went full screen last

// A message or question window came up: the full-screen picture gives way to it.
void CloseFullScreenVideo() {
    // The owner is a QPointer, so the hook may still be called after that window has been deleted.
    if (FullScreenOwner)
        FullScreenOwner->CloseFullScreen();
}

}  // namespace

namespace {

constexpr uint8_t mcVideoHangup = 0x22;

// Index 1 selects English and any other index Czech. The literals are read as UTF-8.
QString Tr(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 1 ? english : czech);
}

// Hours are neither padded nor limited: 3725 seconds give 1:02:05.
QString SecondsText(uint32_t s) {
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The row length is given because QImage otherwise expects rows padded to 4 bytes: at a width of
// 175 a row here has 525 bytes, not 528. The copy is needed as QImage merely refers to the buffer,
// which the caller reuses.
QImage ToImage(const std::vector<uint8_t>& rgb, int w, int h) {
    return QImage(rgb.data(), w, h, w * 3, QImage::Format_RGB888).copy();
}

// The own camera picture for the preview.
QImage OwnImage(const std::vector<uint8_t>& pic, const TCameraFormat& f) {
    // YUY2 has no QImage counterpart, so it is converted first. A format that is neither YUY2 nor
    // RGB32 is read as 3 bytes per pixel.
    if (f.Format == CameraYUY2) {
        std::vector<uint8_t> rgb(size_t(f.Width) * size_t(f.Height) * 3);
        YUY2ToRGB24(pic.data(), rgb.data(), f.Width, f.Height);
        return ToImage(rgb, f.Width, f.Height);
    }
    if (f.Format == CameraRGB32)
        return QImage(pic.data(), f.Width, f.Height, f.Width * 4, QImage::Format_RGB32).copy();
    return QImage(pic.data(), f.Width, f.Height, f.Width * 3, QImage::Format_RGB888).copy();
}

}  // namespace

// ---- prompt ----

TForm30::TForm30() {
    // The customised title bar has a caption but no close button, so the prompt is meant to be
    // left through its buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(311, 120);
    auto* outer = new QHBoxLayout(this);
    sPanel1 = new QWidget(this);
    auto* g = new QGridLayout(sPanel1);
    sLabel1 = new QLabel(sPanel1);
    sLabel2 = new QLabel(sPanel1);
    sLabel4 = new QLabel(sPanel1);
    QFont bold = sLabel4->font();
    bold.setBold(true);
    sLabel4->setFont(bold);
    sBitBtn1 = new QPushButton(sPanel1);
    sBitBtn2 = new QPushButton(sPanel1);
    g->addWidget(sLabel1, 0, 0, 1, 2);
    g->addWidget(sLabel2, 1, 0);
    g->addWidget(sLabel4, 1, 1);
    g->addWidget(sBitBtn1, 2, 0);
    g->addWidget(sBitBtn2, 2, 1);
    sPanel2 = new QWidget(this);
    auto* v = new QVBoxLayout(sPanel2);
    sLabel3 = new QLabel(sPanel2);
    sLabel3->setAlignment(Qt::AlignCenter);
    videocallprogress = new QProgressBar(sPanel2);
    videocallprogress->setRange(0, 75);
    videocallprogress->setTextVisible(false);
    sBitBtn3 = new QPushButton(sPanel2);
    v->addWidget(sLabel3);
    v->addWidget(videocallprogress);
    v->addWidget(sBitBtn3, 0, Qt::AlignCenter);
    outer->addWidget(sPanel2);
    outer->addWidget(sPanel1);
    // Both panels start hidden; the Show methods and the accept button each bring up the one they
    // need and hide the other.
    sPanel1->hide();
    sPanel2->hide();
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    Retranslate();
}

// The caption and the state text depend on Face, so callers set Face first.
void TForm30::Retranslate() {
    // The caller waits under its own caption, not under the incoming call's.
    if (Face == TFace::Preparing || Face == TFace::Ringing)
        setWindowTitle(Tr("Příprava na videohovor", "Preparing videocall"));
    else
        setWindowTitle(Tr("Příchozí videohovor", "Incoming videocall"));
    sLabel1->setText(Tr("Příchozí videohovor, chcete jej přijmout?", "Incoming videocall, accept?"));
    sLabel2->setText(Tr("Volající:", "Caller:"));
    sBitBtn1->setText(Tr("Přijmout", "Accept"));
    sBitBtn2->setText(Tr("Odmítnout", "Refuse"));
    sBitBtn3->setText(Tr("Zrušit", "Cancel"));
    ShowStateText();
}

// Fills the label of the waiting panel. An incoming call gets the connecting text too, although
// that panel is hidden until the call is accepted.
void TForm30::ShowStateText() {
    switch (Face) {
        case TFace::Incoming:
        case TFace::Preparing:
            sLabel3->setText(Tr("Probíhá navazování spojení videohovoru...", "Direct connection is establishing..."));
            break;
        case TFace::Ringing:
            sLabel3->setText(Tr("Vyzvánění...", "Ringing..."));
            break;
        case TFace::Activating:
            sLabel3->setText(Tr("Aktivace videozařízení...", "Activating videodevice..."));
            break;
    }
}

// Accepting disables the cancel button, so a prompt used for the next call has to start with its
// buttons enabled again.
void TForm30::showEvent(QShowEvent* e) {
    sBitBtn1->setEnabled(true);
    sBitBtn2->setEnabled(true);
    sBitBtn3->setEnabled(true);
    QWidget::showEvent(e);
}

void TForm30::ShowIncoming(const QString& caller) {
    Face = TFace::Incoming;
    Retranslate();
    sLabel4->setText(caller);
    sPanel2->hide();
    sPanel1->show();
    show();
}

void TForm30::ShowWaiting() {
    ShowPreparing();
    videocallprogress->hide();  // no path is searched before the answer
}

// The progress bar is reset and shown here because ShowRinging, ShowWaiting or an earlier accept
// may have hidden it.
void TForm30::ShowPreparing() {
    Face = TFace::Preparing;
    Retranslate();
    sPanel1->hide();
    sPanel2->show();
    videocallprogress->setValue(0);
    videocallprogress->show();
    // Repeated here because show on a window already visible raises no show event, and the
    // enabling in showEvent would not run.
    sBitBtn3->setEnabled(true);
    show();
    raise();
}

// Changes the text and hides the bar but opens nothing, so ShowWaiting or ShowPreparing has to
// come first. The caption needs no update, as both faces share it.
void TForm30::ShowRinging() {
    Face = TFace::Ringing;
    videocallprogress->hide();
    ShowStateText();
}

void TForm30::SetProgress(int position) {
    // QProgressBar ignores a value outside its range instead of limiting it. With the range of 0
    // to 75, a position of 80 is shown as 75.
    videocallprogress->setValue(std::clamp(position, videocallprogress->minimum(), videocallprogress->maximum()));
}

// The panel is switched before OnAccept runs, so the callback finds the prompt in its waiting
// state and may change it further. Cancel stays disabled until the next show or ShowPreparing.
void TForm30::sBitBtn1Click() {
    Face = TFace::Activating;
    ShowStateText();
    videocallprogress->hide();
    sBitBtn3->setEnabled(false);
    sPanel1->hide();
    sPanel2->show();
    if (OnAccept)
        OnAccept();
}

void TForm30::sBitBtn2Click() {
    if (OnRefuse)
        OnRefuse();
    close();
}

void TForm30::sBitBtn3Click() {
    // The callback comes before close, while the prompt is still up.
    if (OnCancel)
        OnCancel();
    close();
}

// ---- video window ----

// The video window as the engine's host: the window's parts are reached on the main thread,
// and only while the window exists.
class TVideoWindowHost : public TVideoOuterHost {
public:
    // The window is held weakly, the socket by a bare pointer, so the socket has to outlive the
    // sending.
    TVideoWindowHost(TForm29* window, TUdpEndpoint* socket) : Self(window), Sock(socket) {}
    // Sends at once on the calling thread, unlike the events below. Without a socket the datagram
    // is dropped.
    void SendDatagram(const TPeerEndpoint& to, const uint8_t* p, size_t n) override {
        if (Sock)
            Sock->SendTo(to.Host, to.Port, p, n);
    }
    std::unique_ptr<IWaveIn> MakeWaveIn() override { return WaveIn(); }
    std::unique_ptr<IWaveOut> MakeWaveOut() override { return WaveOut(); }
    // The call is queued to the application object and the window is tested inside it, on the main
    // thread; testing before posting would leave time for the window to go away in between.
    void PeerHeader(int w, int h, uint8_t format, bool noVideo) override {
        QMetaObject::invokeMethod(qApp, [self = Self, w, h, format, noVideo] {
            if (self)
                self->OnPeerHeader(w, h, format, noVideo);
        }, Qt::QueuedConnection);
    }
    void Ended(TVideoLinkEnd why) override {
        QMetaObject::invokeMethod(qApp, [self = Self, why] {
            if (self)
                self->OnEnded(why);
        }, Qt::QueuedConnection);
    }

    // Both must be filled before the engine asks for a device, since calling an empty
    // std::function throws. StartVideoSession does so right after creating the host.
    std::function<std::unique_ptr<IWaveIn>()> WaveIn;
    std::function<std::unique_ptr<IWaveOut>()> WaveOut;

private:
    QPointer<TForm29> Self;
    TUdpEndpoint* Sock;
};

TForm29::TForm29()
    : VideoViewer(this, 20, [this] { VideoViewerTimer(); }),
      VideoEnder(this, 10, [this] {
          // Stopping first makes this fire once per start. Going through a timer lets the handler
          // that reported the end return before the window closes.
          VideoEnder.Stop();
          close();
      }) {
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    Image1 = new QLabel(this);
    Image1->setFixedSize(320, 240);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setStyleSheet(QStringLiteral("background: black"));
    // A child of the picture label, so the notice lies over the peer's picture; sPanel3 covers the
    // own preview in the same way.
    sPanel2 = new QLabel(Image1);
    sPanel2->setAlignment(Qt::AlignCenter);
    sPanel2->setStyleSheet(QStringLiteral("background: #303030; color: white; font-weight: bold"));
    sPanel2->hide();
    left->addWidget(Image1);
    left->addStretch();
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    VideoWindow1 = new QLabel(this);
    VideoWindow1->setFixedSize(160, 120);
    VideoWindow1->setStyleSheet(QStringLiteral("background: black"));
    sPanel3 = new QLabel(VideoWindow1);
    sPanel3->setWordWrap(true);
    sPanel3->setAlignment(Qt::AlignCenter);
    sPanel3->setGeometry(0, 0, 160, 120);
    sPanel3->setStyleSheet(QStringLiteral("background: #404040; color: white"));
    sPanel3->hide();
    right->addWidget(VideoWindow1);
    auto* g = new QGridLayout;
    auto label = [this] { return new QLabel(this); };
    sLabel2 = label();
    sLabel3 = label();
    QFont bold = sLabel3->font();
    bold.setBold(true);
    sLabel3->setFont(bold);
    sLabel1 = label();
    sLabel7 = label();
    sLabel5 = label();
    sLabel8 = label();
    sLabel11 = label();
    sLabel12 = label();
    sLabel6 = label();
    sLabel9 = label();
    sLabel4 = label();
    sLabel10 = label();
    int row = 0;
    // Each pair is a caption on the left and its value on the right, and the order here is the
    // order of the rows.
    for (auto [a, b] : {std::pair{sLabel2, sLabel3}, {sLabel1, sLabel7}, {sLabel5, sLabel8},
                        {sLabel11, sLabel12}, {sLabel6, sLabel9}}) {
        g->addWidget(a, row, 0);
        g->addWidget(b, row++, 1);
    }
    JvXPProgressBar1 = new QProgressBar(this);
    JvXPProgressBar2 = new QProgressBar(this);
    for (QProgressBar* p : {JvXPProgressBar1, JvXPProgressBar2}) {
        // The bars start at 6, so a reading of 6 or less looks empty and 12 or more looks full.
        p->setRange(6, 12);
        p->setTextVisible(false);
        p->setValue(6);
    }
    g->addWidget(sLabel4, row++, 0, 1, 2);
    g->addWidget(JvXPProgressBar1, row++, 0, 1, 2);
    g->addWidget(sLabel10, row++, 0, 1, 2);
    g->addWidget(JvXPProgressBar2, row++, 0, 1, 2);
    right->addLayout(g);
    auto* icons = new QHBoxLayout;
    Image2 = new QLabel(this);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    Image3 = new QLabel(this);
    Image3->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    Image3->hide();
    icons->addWidget(Image2);
    icons->addWidget(Image3);
    icons->addStretch();
    right->addLayout(icons);
    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QString(), this);
    sBitBtn4 = new QPushButton(style()->standardIcon(QStyle::SP_MediaVolume), QString(), this);
    sBitBtn2 = new QPushButton(this);
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn4);
    buttons->addWidget(sBitBtn2);
    right->addLayout(buttons);
    right->addStretch();
    outer->addLayout(right);

    PopupMenu1 = new QMenu(this);
    auto* group = new QActionGroup(this);
    for (int p : {25, 50, 100, 200}) {
        QAction* a = PopupMenu1->addAction(QStringLiteral("%1%").arg(p));
        a->setCheckable(true);
        a->setChecked(p == 100);
        // The percentage is stored as the action's data; Zoom finds the entry to tick by it. The
        // full-screen entry carries 0, which matches no zoom step.
        a->setData(p);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, p] { Zoom(p); });
    }
    QAction* full = PopupMenu1->addAction(QString());
    full->setData(0);
    connect(full, &QAction::triggered, this, [this] { ShowFullScreen(); });

    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        if (OnSettings)
            OnSettings();
    });
    Retranslate();
}

TForm29::~TForm29() {
    if (VideoOuter)
        TVideofreer::Release(std::move(VideoOuter));
    if (Socket)
        Socket->Close();
}

// Also called after each mute click, because the icon and tooltip of that button follow
// VideoMuted.
void TForm29::Retranslate() {
    setWindowTitle(Tr("Videohovor", "Videocall"));
    sLabel2->setText(Tr("Videohovor s", "Videocall with"));
    sLabel1->setText(Tr("Délka hovoru:", "Call length:"));
    sLabel5->setText(Tr("Vaše video:", "Your video:"));
    sLabel11->setText(Tr("Kvalita:", "Quality:"));
    sLabel6->setText(Tr("Přijímané video:", "Incoming video:"));
    sLabel4->setText(Tr("Kvalita přijímaného zvuku:", "Incoming sound quality"));
    sLabel10->setText(Tr("Kvalita přijímaného videa:", "Incoming video quality"));
    Image2->setToolTip(QStringLiteral("Videohovor je šifrován TwoFish256"));
    Image3->setToolTip(Tr("Přetížení CPU! Dochází k výpadkům snímků.\rSnižte rozlišení videa.",
                          "CPU Overload! It causes frame dropping.\rSet lower resolution of video."));
    sBitBtn2->setText(Tr("Zavěsit", "Hang up"));
    sBitBtn4->setIcon(style()->standardIcon(VideoMuted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    sBitBtn4->setToolTip(VideoMuted ? Tr("Povolit mikrofon a video", "Unmute microphone and play video")
                                    : Tr("Ztlumit mikrofon a pozastavit video", "Mute microphone and pause video"));
    const QList<QAction*> items = PopupMenu1->actions();
    // Four zoom steps come first, so the full-screen entry is the fifth; adding an entry to the
    // menu means changing this check.
    if (items.size() == 5)
        items[4]->setText(Tr("Celá obrazovka", "Fullscreen"));
    // The dashes are set while sLabel8 is still empty, so running this during a call leaves the
    // shown formats alone.
    if (sLabel8->text().isEmpty())
        for (QLabel* l : {sLabel8, sLabel9, sLabel12})
            l->setText(QStringLiteral("---"));
}

// Resets what the last call left, picks the camera, then builds and starts the engine. The socket
// is taken over. A missing camera does not stop the call: it goes on with the peer's picture and
// the notice over the own preview.
void TForm29::StartVideoSession(const TVideoCallParty& party, const TVideoChoice& choice,
                                std::unique_ptr<TUdpEndpoint> socket, const TPeerEndpoint& peer) {
    if (VideoOuter)
        TVideofreer::Release(std::move(VideoOuter));
    Party = party;
    VideoPeerWidth = VideoPeerHeight = 0;
    VideoPeerNoVideo = false;
    VideoMuted = false;
    NoOwnVideo = false;
    VideoCallActive = true;
    sPanel2->hide();
    sPanel3->hide();
    // A black picture stands in until the first one from the peer arrives, which also gives the
    // full-screen window something to draw.
    PeerShown = QImage(320, 240, QImage::Format_RGB888);
    PeerShown.fill(Qt::black);
    Image1->setFixedSize(320, 240);
    Image1->setPixmap(QPixmap::fromImage(PeerShown));
    JvXPProgressBar1->setValue(6);
    JvXPProgressBar2->setValue(6);
    for (QLabel* l : {sLabel8, sLabel9, sLabel12})
        l->setText(QStringLiteral("---"));
    sLabel7->setText(Tr("Inicializace...", "Initialization..."));
    sLabel3->setText(party.PeerName);

    // The camera, opened only now that the call is under way.
    FrameSlot = std::make_shared<TFrameSlot>();
    // Fresh slots for each call. The engine shares both of them, and the camera writes into
    // FrameSlot, so shared ownership keeps a slot alive until its last user is gone.
    PeerPicture = std::make_shared<TPeerPicture>();
    // These values stand when no camera can be used, so the engine is given a usable size and
    // format in that case too.
    TCameraFormat own{320, 240, CameraRGB24, 12};
    std::optional<TCameraFormat> chosen;
    // chosen stays empty when nothing was selected, the device is no longer present or its formats
    // do not match the text; the call then has no own video.
    if (!choice.CameraId.isEmpty() && !choice.FormatText.isEmpty()) {
        for (const TCameraDevice& d : CameraDevices(true))
            if (d.Id == choice.CameraId)
                chosen = ChooseCaptureFormat(d.Formats, choice.FormatText);
    }
    // The old camera is let go before a new one is opened, as both may be the same device.
    Camera.reset();
    if (chosen) {
        Camera = OpenCamera(choice.CameraId, FrameSlot);
        if (Camera && Camera->Start(*chosen))
            own = *chosen;
        else
            Camera.reset();
    }
    // Taken from the result of opening and starting, not from the user's choice, so a camera that
    // fails to start counts as none.
    NoOwnVideo = !Camera;
    if (NoOwnVideo) {
        sPanel3->setText(Tr("Nepodařilo se aktivovat záznam video zařízení, není odesílán žádný obraz",
                            "Unable to activate video input device, no video is transmitted."));
        sPanel3->show();
        VideoBitrate = VideoDefaultKbps;
    } else {
        sLabel8->setText(choice.FormatText);
        sLabel12->setText(choice.QualityText);
        VideoBitrate = VideoBitrateKbps(choice.QualitySlider, choice.FormatText);
    }
    // The preview takes the proportions of the camera picture: 352 x 288 gives 147 x 120, since
    // 120 * 352 / 288 is about 147. A height of 720 gives 160 x 90, and the rest 160 x 120.
    VideoWindow1->setFixedSize(160, (own.Width == 176 || own.Width == 352) ? 120 : own.Height == 720 ? 90 : 120);
    if (own.Width == 176 || own.Width == 352)
        VideoWindow1->setFixedWidth(147);

    TVideoOuterConfig c;
    std::memcpy(c.Key, party.Key, 32);
    std::memcpy(c.IV, party.IV, 16);
    c.Ids = party.Ids;
    c.Peer = peer;
    // EncW and EncH keep the sent size for the report that OnPeerHeader makes later. The encoded
    // height comes from EncodedVideoHeight and need not equal the camera's.
    c.EncWidth = EncW = own.Width;
    c.EncHeight = EncH = EncodedVideoHeight(own.Height);
    c.CaptureFormat = own.Format;
    c.NoOwnVideo = NoOwnVideo;
    c.Kbps = VideoBitrate;
    c.EchoCancel = ofEchoCancel;
    c.OutputGain = vfOutputLevel;
    c.InputGain = vfInputLevel;
    TVideoOuterDeps d;
    // Moved into the member before the host takes its bare pointer, so the window owns the socket
    // that the host sends through.
    Socket = std::move(socket);
    auto host = std::make_shared<TVideoWindowHost>(this, Socket.get());
    // MakeWaveIn and MakeWaveOut replace the system's sound devices when they are set.
    host->WaveIn = MakeWaveIn ? MakeWaveIn : [] { return NewSystemWaveIn(); };
    host->WaveOut = MakeWaveOut ? MakeWaveOut : [] { return NewCallWaveOut(); };
    d.Host = std::move(host);
    d.Camera = FrameSlot;
    d.PeerPicture = PeerPicture;
    VideoOuter = std::make_unique<TVideoOuter>(c, std::move(d));
    TVideoOuter* engine = VideoOuter.get();
    // Receiving starts before the engine's own Start below, so Received has to cope with datagrams
    // that come that early.
    if (Socket)
        Socket->Start([engine](const uint8_t* p, size_t n, const std::string& h, uint16_t port) {
            engine->Received(p, n, h, port);
        });
    // Whole seconds, with LastSecond set to the same value, so the first statistics appear when
    // the second changes and not at the first tick.
    StartSecond = GetTickCount() / 1000;
    LastSecond = StartSecond;
    VideoViewer.Start();
    VideoOuter->Start();
    LayOut();
}

// A width or height of zero or less is replaced by 320 or 240. If the slot for the peer's picture
// is not ready, the call is reported as failed and closed; otherwise the picture is laid out at
// its full size and the server is told both sizes.
void TForm29::OnPeerHeader(int width, int height, uint8_t, bool noVideo) {
    VideoPeerWidth = width > 0 ? width : 320;
    VideoPeerHeight = height > 0 ? height : 240;
    VideoPeerNoVideo = noVideo;
    if (!PeerPicture || !PeerPicture->Ready()) {
        DlgWin.ShowMsg(4, false, Tr("Videohovor ukončen, nepodařilo se nastavit parametry výstupního video okna.",
                                    "Videocall ended, unable to set parameters of output video window."));
        Report(srVideoOutputFailed);
        // The window is closed by the timer, after this handler has returned.
        VideoEnder.Start();
        return;
    }
    sLabel9->setText(QString::number(VideoPeerWidth) + QStringLiteral(" x ") + QString::number(VideoPeerHeight));
    ZoomPercent = 100;
    Zoom(100);
    if (Send)
        Send(BuildVideoRunningReport(Party.OwnSessionId, Party.Ids.Id1, Party.Ids.Id2, Party.PeerSessionId,
                                     uint16_t(VideoPeerWidth), uint16_t(VideoPeerHeight),
                                     uint16_t(EncW), uint16_t(EncH)));
}

// A failed setup and a silent peer are explained and reported. Stopped returns early because the
// closing is already under way, and any other reason closes the window without a message or
// report.
void TForm29::OnEnded(TVideoLinkEnd why) {
    if (why == TVideoLinkEnd::SetupFailed) {
        DlgWin.ShowMsg(4, false, Tr("Inicializace hovoru selhala. Nepodařilo se přenést parametry videa, pravděpodobně došlo k přerušení spojení.",
                                    "Initialization of videocall failed. Parameters of video can not be transferred, probably connection is terminated."));
        Report(srVideoSetupFailed);
    } else if (why == TVideoLinkEnd::PeerTimeout) {
        DlgWin.ShowMsg(4, false, Tr("Videohovor ukončen, vzdálený účastník neodpovídá, spojení přerušeno.",
                                    "Videocall ended, remote user is not responding, connection terminated."));
        Report(srVideoTimeout);
    } else if (why == TVideoLinkEnd::Stopped) {
        return;  // our own hang-up or close
    }
    VideoEnder.Start();
}

void TForm29::Report(uint8_t code) {
    if (Send)
        Send(BuildCallReport(Party.OwnSessionId, code, Party.Ids.Id1, Party.Ids.Id2, Party.PeerSessionId));
}

void TForm29::sBitBtn2Click() {
    // Sent before close, so the server gets the reason ahead of the hang-up frame from closeEvent.
    Report(srVideoEnded);
    close();
}

// One switch covers the engine's sending and, through OnMuteSound, whatever its owner attaches;
// without an engine just the button and the callback change.
void TForm29::sBitBtn4Click() {
    VideoMuted = !VideoMuted;
    if (VideoOuter)
        VideoOuter->SetMuted(VideoMuted);
    Retranslate();
    if (OnMuteSound)
        OnMuteSound(VideoMuted);
}

// Does nothing until the peer's size is known or when the peer sends no video, so Image1 then
// keeps its size.
void TForm29::Zoom(int percent) {
    if (VideoPeerNoVideo || VideoPeerWidth == 0 || VideoPeerHeight == 0)
        return;
    ZoomPercent = percent;
    // The actions form an exclusive group, so ticking one clears the others.
    for (QAction* a : PopupMenu1->actions())
        if (a->data().toInt() == percent)
            a->setChecked(true);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize free = screen ? screen->availableGeometry().size() : QSize(1920, 1080);
    const QSize size = ZoomedPictureSize(VideoPeerWidth, VideoPeerHeight, percent, free, AroundPicture());
    Image1->setFixedSize(size);
    // The notice is a strip 40 pixels high across the picture and has to be refitted whenever the
    // picture's width changes.
    sPanel2->setGeometry(0, 0, size.width(), 40);
    LayOut();
}

// The height that the window needs beyond the picture itself; ZoomedPictureSize subtracts it from
// the screen's height.
int TForm29::AroundPicture() const {
    const QMargins m = layout()->contentsMargins();
    // The frame is known once the window is on the screen; before, the title bar's height.
    const int frame = isVisible() ? frameGeometry().height() - height() : 0;
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return m.top() + m.bottom() + std::max(frame, title);
}

void TForm29::LayOut() {
    adjustSize();
    // A window that grew keeps all of itself on the screen.
    const QScreen* screen = this->screen();
    if (!isVisible() || !screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect f = frameGeometry();
    // The right edge needs + 1 because QRect::right is the last pixel inside. On a screen 1920
    // wide, a window of 800 at 1500 moves to 1120. The inner max keeps the bounds in order for a
    // window wider than the screen, which then starts at the left edge.
    const int x = std::clamp(f.left(), free.left(), std::max(free.left(), free.right() + 1 - f.width()));
    const int y = std::clamp(f.top(), free.top(), std::max(free.top(), free.bottom() + 1 - f.height()));
    // Moved by the difference, so the frame's thickness does not enter the sum.
    if (x != f.left() || y != f.top())
        move(pos() + QPoint(x - f.left(), y - f.top()));
}

// Scales by the percentage, then shrinks to the screen's width and after that to its height,
// keeping the proportions. For 1280 x 720 at 200 on a 1920 x 1040 screen with 60 around, 2560 x
// 1440 is too wide, so w becomes 1920 - 250 = 1670 and h 939, which fits with 999 in all.
QSize ZoomedPictureSize(int peerWidth, int peerHeight, int percent, const QSize& screen, int around) {
    if (peerWidth <= 0 || peerHeight <= 0)
        return {320, 240};
    int w = peerWidth * percent / 100, h = peerHeight * percent / 100;
    if (screen.width() < w + 240) {
        w = screen.width() - 250;
        h = int(std::lround(double(w) * peerHeight / peerWidth));
    }
    // This step can only make the picture narrower, so the width settled above still fits.
    if (h + around > screen.height()) {
        h = screen.height() - around;
        w = int(std::lround(double(h) * peerWidth / peerHeight));
    }
    // On a very small screen the subtractions can reach zero or below, which is no usable widget
    // size.
    return {std::max(w, 1), std::max(h, 1)};
}

void TForm29::CloseFullScreen() {
    if (FullScreen && FullScreen->isVisible())
        FullScreen->close();
}

void TForm29::ShowFullScreen() {
    if (VideoPeerNoVideo)
        return;
    FullScreenOwner = this;
    // Installed here, so the hook is in place once a picture has gone full screen.
    CloseFullScreenVideoHook = &CloseFullScreenVideo;
    // The full-screen window deletes itself when closed, so a new one is made whenever none is
    // left.
    if (!FullScreen)
        FullScreen = new TForm31(this);
    // The call window is minimised while the large picture shows; TForm31::closeEvent looks for
    // that state to restore it.
    showMinimized();
    FullScreen->showFullScreen();
}

// Shows a picture passed in directly, without the slot. Zoom runs before the scaling because it
// sets the size of Image1 that the picture is scaled to.
void TForm29::ShowPeerPicture(const std::vector<uint8_t>& rgb, int width, int height) {
    VideoPeerWidth = width;
    VideoPeerHeight = height;
    PeerShown = ToImage(rgb, width, height);
    Zoom(100);
    Image1->setPixmap(QPixmap::fromImage(PeerShown.scaled(Image1->size())));
    sLabel9->setText(QString::number(width) + QStringLiteral(" x ") + QString::number(height));
}

// Each tick takes over new pictures and updates the notices; the statistics follow when the second
// changes. Without slots or an engine the parts concerned are skipped.
void TForm29::VideoViewerTimer() {
    int w = 0, h = 0;
    uint64_t serial = 0;
    // The serial tells a new picture from one already drawn, so an unchanged picture is not
    // converted and scaled again.
    if (PeerPicture && PeerPicture->Read(PeerBits, w, h, &serial) && serial != PeerSerial) {
        PeerSerial = serial;
        PeerShown = ToImage(PeerBits, w, h);
        // PeerShown stays unscaled for the full-screen window. Stretching to the label is fine
        // here because Zoom gave it the picture's proportions, apart from rounding.
        Image1->setPixmap(QPixmap::fromImage(PeerShown.scaled(Image1->size())));
    }
    TCameraFormat f;
    if (FrameSlot && FrameSlot->ReadIfNewer(OwnBits, f, OwnSerial)) {
        OwnShown = OwnImage(OwnBits, f);
        VideoWindow1->setPixmap(QPixmap::fromImage(OwnShown.scaled(VideoWindow1->size(), Qt::KeepAspectRatio)));
    }
    const uint32_t now = GetTickCount() / 1000;
    // The length is worked out from StartSecond, so a late tick may skip a second on the display
    // but adds no error.
    if (now != LastSecond && VideoOuter) {
        LastSecond = now;
        sLabel7->setText(SecondsText(now - StartSecond));
        const TVideoCounters c = VideoOuter->TakeCounters();
        // The bar drops values outside 6 to 12, so they are limited first: 2 packets show an empty
        // bar, 9 half and 50 a full one.
        JvXPProgressBar1->setValue(std::clamp(c.AudioPackets, 6, 12));
        JvXPProgressBar2->setValue(std::clamp(c.FramesReceived, 6, 12));
        // Up to two lost frames of either kind are tolerated before the overload icon appears; it
        // goes away again with the next good reading.
        Image3->setVisible(c.FramesNotSent > 2 || c.FramesDropped > 2);
        if (CurrentBitrate && !NoOwnVideo) {
            const int kbps = CurrentBitrate();
            // Zero or a negative value means no change, and the engine is called just when the
            // rate differs from the one in use.
            if (kbps > 0 && kbps != VideoBitrate) {
                VideoBitrate = kbps;
                VideoOuter->SetBitrate(kbps);
            }
        }
    }
    // Both notices use sPanel2. The one about missing video is set first, and the pause text waits
    // for a hidden panel, so it does not replace it.
    const bool paused = VideoOuter && VideoOuter->PeerPaused();
    if (VideoPeerNoVideo && sPanel2->isHidden()) {
        sPanel2->setText(Tr("Vzdálený uživatel neposkytuje video", "Remote user does not send video"));
        sLabel9->setText(QStringLiteral("---"));
        sPanel2->show();
    } else if (!VideoPeerNoVideo && !paused && sPanel2->isVisible()) {
        sPanel2->hide();
    }
    if (paused && sPanel2->isHidden()) {
        // A picture narrower than 320 gets the text in two lines, as with 320 x 240 shown at 50
        // per cent.
        sPanel2->setText(sPanel2->width() >= 320
                             ? Tr("Vzdálený uživatel pozastavil videohovor", "Remote user paused videocall")
                             : Tr("Vzdálený uživatel\rpozastavil videohovor", "Remote user\rpaused videocall"));
        sPanel2->show();
    }
}

// The timer stops first so that no tick reads the parts being released; the camera stops next,
// before the engine that takes its frames is handed over.
void TForm29::Teardown() {
    VideoViewer.Stop();
    VideoCallActive = false;
    if (Camera)
        Camera->Stop();
    if (VideoOuter) {
        // The socket goes with the engine: both are released off this thread.
        struct TBundle {
            std::unique_ptr<TUdpEndpoint> Socket;
        };
        // The shared holder makes the lambda copyable, which a captured unique_ptr would not. Once
        // moved, the window has no socket left to close in its destructor.
        auto bundle = std::make_shared<TBundle>();
        bundle->Socket = std::move(Socket);
        TVideofreer::Release(std::move(VideoOuter), [bundle] {
            if (bundle->Socket)
                bundle->Socket->Close();
        });
    }
    Camera.reset();
}

void TForm29::closeEvent(QCloseEvent* e) {
    if (FullScreen)
        FullScreen->close();
    // The prompt belongs to the same call and must not stay behind without it.
    if (Form30)
        Form30->hide();
    // With no call running there is nothing to release, so a second close sends no further hang-up
    // frame.
    if (!VideoCallActive && !VideoOuter) {
        e->accept();
        return;
    }
    Teardown();
    // Party is not cleared by Teardown, so the ids of the ended call can still be sent here.
    if (Send)
        Send({mcVideoHangup, Party.OwnSessionId, Party.PeerSessionId, Party.Ids.Id1, Party.Ids.Id2});
    e->accept();
}

void TForm29::mouseDoubleClickEvent(QMouseEvent* e) {
    // Image1 is a direct child of the window, so its geometry and the event's position use the
    // same coordinates.
    if (Image1->geometry().contains(e->pos()))
        ShowFullScreen();
    QWidget::mouseDoubleClickEvent(e);
}

void TForm29::contextMenuEvent(QContextMenuEvent* e) {
    const QList<QAction*> items = PopupMenu1->actions();
    // Indexes follow the order in which the constructor adds 25, 50, 100 and 200 per cent. A peer
    // width of 320 allows 50 but not 25, and from 1280 on doubling is off; 100 is left enabled.
    items[0]->setEnabled(VideoPeerWidth > 320);
    items[1]->setEnabled(VideoPeerWidth > 176);
    items[3]->setEnabled(VideoPeerWidth < 1280);
    PopupMenu1->popup(e->globalPos());
}

// ---- full screen ----

TForm31::TForm31(TForm29* video) : Video(video), Timer1(this, 39, [this] { Timer1Timer(); }) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing deletes the object, so each full-screen session starts with a new window and the
    // small picture back in its corner.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background: black"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignCenter);
    l->addWidget(Image1);
    Image2 = new QLabel(this);
    // Kept out of the layout, which would otherwise undo the dragging, and raised over the large
    // picture below.
    Image2->setGeometry(8, 8, 240, 180);
    Image2->setCursor(Qt::SizeAllCursor);
    Image2->installEventFilter(this);
    // Settled once, when the window is made, so StartVideoSession must have set NoOwnVideo by
    // then.
    Image2->setVisible(video && !video->NoOwnVideo);
    Image2->raise();
    Timer1.Start();
}

// Draws the last pictures kept by the call window and reads no slots itself, so the two windows do
// not compete for new frames.
void TForm31::Timer1Timer() {
    if (!Video)
        return;
    if (!Video->PeerShown.isNull())
        Image1->setPixmap(QPixmap::fromImage(Video->PeerShown.scaled(size(), Qt::KeepAspectRatio)));
    if (Image2->isVisible() && !Video->OwnShown.isNull()) {
        const QImage& own = Video->OwnShown;
        // The width is fixed at 240 and the height follows the picture: 640 x 480 gives 180. The
        // max avoids a division by zero.
        Image2->resize(240, int(std::lround(240.0 * own.height() / std::max(1, own.width()))));
        Image2->setPixmap(QPixmap::fromImage(own.scaled(Image2->size())));
    }
}

void TForm31::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(e);
}

void TForm31::mouseDoubleClickEvent(QMouseEvent*) { close(); }

// Drags the small picture. Global positions are used because the label moves under the pointer,
// and positions relative to it would shift with each step. The events are passed on, not consumed.
bool TForm31::eventFilter(QObject* o, QEvent* e) {
    if (o == Image2) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton)
                DragPos = m->globalPosition().toPoint();
        } else if (e->type() == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->buttons() & Qt::LeftButton) {
                const QPoint now = m->globalPosition().toPoint();
                Image2->move(Image2->pos() + (now - DragPos));
                // The next move is measured from here, so each step adds just its own distance.
                DragPos = now;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

void TForm31::closeEvent(QCloseEvent* e) {
    Timer1.Stop();
    // Restored only if still minimised; a call window that the user has already brought back is
    // left as it is.
    if (Video && Video->isMinimized()) {
        Video->showNormal();
        Video->raise();
    }
    e->accept();
}
