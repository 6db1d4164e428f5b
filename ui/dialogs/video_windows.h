// The video call's windows: the prompt TForm30 (accept or refuse an incoming call, or wait
// while the direct path opens), the video window TForm29 (camera, engine, the peer's picture,
// call length and reception quality, zoom, mute, hang-up) and the full-screen window TForm31
// (the peer's picture over the screen with the own preview as a movable inset).
//
// The windows are thin: the engine is TVideoOuter, the choices come from video_rules; what
// goes to the server (reports, hang-up) leaves through the Send callback the call set-up
// installs. Only the user's click accepts a call; nothing that arrives does.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "media/udp_endpoint.h"
#include "media/video_outer.h"
#include "media/video_rules.h"
#include "platform/camera.h"
#include "platform/clock.h"

class QMenu;
class QProgressBar;
class QPushButton;
class QAction;

// What a call is: the ids of the server's call, the key and the direct path.
struct TVideoCallParty {
    uint8_t OwnSessionId = 0, PeerSessionId = 0;
    TCallIds Ids;
    uint8_t Key[32] = {};
    uint8_t IV[16] = {};
    QString PeerName;
};

using TVideoFrameSend = std::function<void(const std::vector<uint8_t>&)>;

// The size of the peer's picture in the video window at a zoom (percent) on a screen (its
// free area): on a screen narrower than the picture + 240 the picture is screen width - 250
// wide; and it is lowered, keeping its shape, until the window fits the screen's height with
// `around` pixels (title bar, frame, margins) above and below the picture.
QSize ZoomedPictureSize(int peerWidth, int peerHeight, int percent, const QSize& screen, int around);

class TForm30 : public QWidget {
public:
    TForm30();
    void ShowIncoming(const QString& caller);   // the incoming face
    // The caller's waiting face: placed, until the callee's answer, only cancel; then the
    // progress while the direct path opens.
    void ShowWaiting();
    void ShowPreparing();
    void ShowRinging();    // the callee's side rings
    void SetProgress(int position);
    void Retranslate();

    void sBitBtn1Click();  // accept
    void sBitBtn2Click();  // refuse
    void sBitBtn3Click();  // cancel while connecting

    // Installed by the call set-up; each runs once per click.
    std::function<void()> OnAccept, OnRefuse, OnCancel;

    QWidget* sPanel1 = nullptr;  // incoming face
    QWidget* sPanel2 = nullptr;  // waiting face
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QLabel* sLabel4 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QProgressBar* videocallprogress = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowStateText();

    // What the window shows: its caption and the waiting face's text follow it.
    enum class TFace { Incoming, Preparing, Ringing, Activating };
    TFace Face = TFace::Incoming;
};

class TForm31;

// The options the video window reads at the start of a call.
struct TVideoChoice {
    QString CameraId;     // empty: no camera chosen
    QString FormatText;   // "640 x 480", ...
    int QualitySlider = 3;
    QString QualityText;  // the options' quality label
};

class TForm29 : public QWidget {
public:
    TForm29();
    ~TForm29() override;

    // Starts the call over socket (taken over) to the peer's endpoint. The camera is opened
    // here, after the user accepted or placed the call.
    void StartVideoSession(const TVideoCallParty& party, const TVideoChoice& choice,
                           std::unique_ptr<TUdpEndpoint> socket, const TPeerEndpoint& peer);
    bool CallActive() const { return VideoCallActive; }
    void Retranslate();

    void sBitBtn2Click();  // hang up
    void sBitBtn4Click();  // mute microphone and pause video
    void Zoom(int percent);  // 25, 50, 100, 200
    void ShowFullScreen();
    void CloseFullScreen();  // when it is visible
    void VideoViewerTimer();

    TVideoFrameSend Send;
    std::function<void()> OnSettings;  // opens the options on their video page
    std::function<void(bool muted)> OnMuteSound;  // the microphone-off or -on sound
    // The options' current bit rate (kB/s), read once a second: the quality slider reaches a
    // running call.
    std::function<int()> CurrentBitrate;
    // Sound devices for the engine (tests); the system's when empty.
    std::function<std::unique_ptr<IWaveIn>()> MakeWaveIn;
    std::function<std::unique_ptr<IWaveOut>()> MakeWaveOut;

    // A picture of the peer for the screenshots (24-bit, rows top first).
    void ShowPeerPicture(const std::vector<uint8_t>& rgb, int width, int height);
    const QImage& PeerImage() const { return PeerShown; }
    bool Muted() const { return VideoMuted; }
    int Bitrate() const { return VideoBitrate; }
    int PeerWidth() const { return VideoPeerWidth; }
    int PeerHeight() const { return VideoPeerHeight; }
    TVideoOuter* Engine() const { return VideoOuter.get(); }
    std::shared_ptr<TFrameSlot> OwnPicture() const { return FrameSlot; }
    bool NoOwnVideo = false;

    QLabel* Image1 = nullptr;        // peer picture
    QLabel* VideoWindow1 = nullptr;  // own preview
    QLabel* sPanel3 = nullptr;       // no-camera notice
    QLabel* sPanel2 = nullptr;       // notice over the picture
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel7 = nullptr;
    QLabel* sLabel5 = nullptr;
    QLabel* sLabel8 = nullptr;
    QLabel* sLabel11 = nullptr;
    QLabel* sLabel12 = nullptr;
    QLabel* sLabel6 = nullptr;
    QLabel* sLabel9 = nullptr;
    QLabel* sLabel4 = nullptr;
    QLabel* sLabel10 = nullptr;
    QProgressBar* JvXPProgressBar1 = nullptr;
    QProgressBar* JvXPProgressBar2 = nullptr;
    QLabel* Image2 = nullptr;  // lock icon
    QLabel* Image3 = nullptr;  // overload warning
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn4 = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void OnPeerHeader(int width, int height, uint8_t format, bool noVideo);
    void OnEnded(TVideoLinkEnd why);
    void Report(uint8_t code);
    void LayOut();
    int AroundPicture() const;  // the window's height beyond the picture
    void Teardown();

    TVideoCallParty Party;
    std::unique_ptr<TUdpEndpoint> Socket;
    std::unique_ptr<TVideoOuter> VideoOuter;
    std::unique_ptr<TCameraSource> Camera;
    std::shared_ptr<TFrameSlot> FrameSlot;
    std::shared_ptr<TPeerPicture> PeerPicture;
    bool VideoCallActive = false;
    bool VideoMuted = false;
    bool VideoPeerNoVideo = false;
    int VideoPeerWidth = 0, VideoPeerHeight = 0;
    int VideoBitrate = VideoDefaultKbps;
    int ZoomPercent = 100;
    int EncW = 0, EncH = 0;
    uint32_t StartSecond = 0, LastSecond = 0;
    uint64_t PeerSerial = 0, OwnSerial = 0;
    QImage PeerShown, OwnShown;
    std::vector<uint8_t> PeerBits, OwnBits;
    TTimer VideoViewer, VideoEnder;
    QPointer<TForm31> FullScreen;

    friend class TForm31;
    friend class TVideoWindowHost;
};

class TForm31 : public QWidget {
public:
    explicit TForm31(TForm29* video);
    void Timer1Timer();
    QLabel* Image1 = nullptr;  // the peer's picture
    QLabel* Image2 = nullptr;  // own preview, movable

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QPointer<TForm29> Video;
    TTimer Timer1;
    QPoint DragPos;
};

extern TForm29* Form29;
extern TForm30* Form30;
