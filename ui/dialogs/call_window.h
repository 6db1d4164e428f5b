// The call window of a voice call, for the host of a call and for a callee alike: who takes
// part, how each path runs and its quality, the call's length, a talk indicator, whether the
// call is recorded; hang-up, accept (only while a call is offered to us), mute, record, the
// sound settings and the help on calls. While a call is shown it has its own tray icon. A
// thin view: the call controller fills it, gives it a snapshot of the call for the 300-ms
// refresh (decided by TCallWindowRefresh) and gets the clicks back.
#pragma once

#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "media/call_window_face.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

enum class TCallWindowSound { MicOn, MicOff, RecordStart, RecordStop };

class TForm15 : public QWidget {
public:
    explicit TForm15(QWidget* parent = nullptr);
    ~TForm15() override;

    std::function<void()> OnHangUp;  // the hang-up button
    std::function<void()> OnAccept;
    std::function<void(bool)> OnMute;  // the microphone's state (also set at each showing)
    // The call as it runs now; an idle call when unset.
    std::function<TCallSnapshot()> Snapshot;
    // Recording through the bridge or the leaf's capture; false when the file cannot be written.
    std::function<bool(const QString&)> OnStartRecording;
    std::function<void()> OnStopRecording;
    // The popup's hang-up of list row n of the call we host.
    std::function<void(int)> OnHangUpMember;
    std::function<void(TCallWindowSound)> OnSound;
    // Win+Z / Win+Y presses not yet consumed (the main window counts them).
    int* HotkeyCount = nullptr;

    // The window for a call: incoming shows the "Příchozí hovor" panel and enables accept.
    void ShowCall(const QString& peer, bool incoming);
    void SetMembers(const std::vector<std::string>& names);
    void SetConnected(bool direct);
    void SetProgress(int position);  // the connection bar
    // Closes the window for the call (the call already ended or ends now): hidden, the timer
    // stopped, the tray icon removed.
    void EndForm();
    bool Muted() const { return MicMuted; }

    void sBitBtn4Click();  // mute toggle
    void sBitBtn6Click();  // record toggle
    void Zavsit1Click();   // the popup's hang-up of the selected participant
    void timvoiprefTimer();
    // The tray icon's clicks: left shows a hidden window, right hides a visible one.
    void TrayMessage(QSystemTrayIcon::ActivationReason reason);
    // The record file name for now, from the record settings and the first list line.
    QString CallRecordFileName() const;

    bool TrayIconPresent() const { return TrayShown; }
    bool HiddenByUser = false;
    bool ReshownFromTray = false;
    bool CallShown = false;
    bool Recording = false;  // the record button's face: stop (true) or record

    QListWidget* sListBox1 = nullptr;
    QLabel* labconn = nullptr;
    QLabel* lablen = nullptr;
    QLabel* JvLED1 = nullptr;  // talk indicator
    QProgressBar* barqua = nullptr;
    QLabel* laboverserver = nullptr;
    QLabel* Image1 = nullptr;  // encryption sign
    QLabel* Image2 = nullptr;  // recording sign
    QPushButton* sBitBtn1 = nullptr;  // hang up
    QPushButton* sBitBtn2 = nullptr;  // accept
    QPushButton* sBitBtn3 = nullptr;  // sound settings
    QPushButton* sBitBtn4 = nullptr;  // mute
    QPushButton* sBitBtn5 = nullptr;  // help
    QPushButton* sBitBtn6 = nullptr;  // record
    QWidget* sPanel2 = nullptr;       // the incoming-call panel
    QProgressBar* voipspojprog = nullptr;
    QLabel* LabPanCap = nullptr;
    QLabel* Incoming = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Zavsit1 = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QTimer* timvoipref = nullptr;
    bool TalkOn = false;  // the talk indicator's state
    bool PopupOn = false; // the list offers PopupMenu1

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Retranslate();
    void FormShow();
    void ShowMute();
    void ShowRecord();
    void ShowRecordSign(bool own);
    void SetTalk(bool on);
    void ShowQuality(const TQualityFace& q);
    void ShowConn(TConnText conn, bool needful);
    void ShowSelectedPath();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void Play(TCallWindowSound s) {
        if (OnSound)
            OnSound(s);
    }
    TCallSnapshot Call() const { return Snapshot ? Snapshot() : TCallSnapshot{}; }

    TCallWindowRefresh Refresh;
    bool MicMuted = false;
    bool IncomingCall = false;
    bool Ending = false;
    bool TrayShown = false;
    bool SignOwn = false;
};
