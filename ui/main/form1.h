// The main window. This declaration holds what the session needs of it; the method bodies live
// with their subsystem (session/*.cpp for the connection, frames, key exchange, dispatcher,
// watchdog and teardown).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "session/session_socket.h"
#include "ui/main/own_status.h"
#include "ui/main/sounds_qt.h"

class QLabel;
class QPushButton;
class QWidget;
class TConnectThread;
class TFrameReader;
class TGlobalHotkeys;
class TTrayIconHost;
class TsodListBox;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- Session connection ------------------------------------------------------------
    void StartConnection();
    void StartRegistration(const QString& Server, const QString& Login, const QString& Password);
    void ButConnectClick();
    void ConnToLogcheckerTimer();
    // The continuation of a connect thread in the main thread (it ignores stale threads).
    void ConnectedStep(TConnectThread* Thread, const TSessionSocketPtr& Sock);

    // ---- Frames and dispatcher ---------------------------------------------------------
    // Hands one received frame (payload already decrypted by the reader) to the dispatcher.
    // Frames of a connection other than the current one are dropped.
    void DeliverFrame(const TSessionSocket* From, const uint8_t* Payload, int Len);
    // The dispatcher on the payload in RecvBuffer / FrameLength.
    void DispatchFrame();
    // A reader that found the payload late or broken ends the session at once.
    void PayloadReadFailed(const TSessionSocket* From);

    // ---- Key exchange ------------------------------------------------------------------
    void HandleKeyOffer();
    void ShowSecurityError(uint8_t Code);

    // ---- Sign-in (the step that follows the encrypted channel) ------------------------
    void HandleChannelReady();
    void SendSignIn();
    void HandleLoginAccepted();

    // ---- Contacts (ui/main/contact_handlers.cpp) ---------------------------------------
    void HandleContactList();  // mcContactList, mcContactListEx
    void HandlePresence();     // mcPresence
    void HandleContactInfo();  // mcContactInfo

    // ---- Watchdog, keep-alive, disconnect and reconnect --------------------------------
    void connecterTimer();
    void tcpclientDisconnected();
    void DiscCleanerTimer();
    void AutoReconnecterTimer();
    void showdiscerrorTimer();
    void LogBlinkTimer();
    void sBitBtn5Click();
    void HandlePing();
    void HandleKicked();
    void SendKeepAlive();
    // The client's disconnect: closes the socket (errors ignored) and runs the teardown.
    void DisconnectClient();
    bool ClientConnected() const;

    // ---- Session state kept by the window ----------------------------------------------
    TSessionSocketPtr tcpclient;  // replaced only under SendLock
    // The session ciphers, shared with the reader thread (see session_socket.h).
    const std::shared_ptr<TSessionChannel> Channel = std::make_shared<TSessionChannel>();
    std::atomic<bool> SessionClosed{false};
    QString ServerHost, LoginName, PasswordText;
    uint8_t SignInStage = 0, SignInBlink = 0;
    bool ConnectButtonLoggedIn = false;  // what the connect button offers now
    bool Away = false;
    QString CustomStatusText;
    TOwnStatus OwnStatus{Away, CustomStatusText, MainOwnStatusHost()};
    std::array<uint8_t, 32> KeySeed{};
    std::array<uint8_t, 16> IVSeed{};
    std::array<uint8_t, 256> SessionRc4Key{};
    std::array<uint8_t, 65535> RecvBuffer{};
    TConnectThread* ConnectThread = nullptr;
    const TSessionSocket* ReaderSocket = nullptr;  // the connection whose frames are dispatched

    // Timers (nominal intervals; see platform/clock.h).
    TTimer connecter, DiscCleaner, AutoReconnecter, showdiscerror, LogBlink, ConnToLogchecker,
        MouseActTimer, DirectConnVOIP, repeater_vest;

    // Controls the session updates.
    QLabel* statusbar = nullptr;
    QPushButton* ButConnect = nullptr;
    QWidget* ReconPanel = nullptr;
    QPushButton* sBitBtn5 = nullptr;
    QWidget* sPanel2 = nullptr;
    std::array<QLabel*, 4> StepImages{};  // Image1..Image4 of the progress panel
    QLabel* Image5 = nullptr;             // NAT warning
    TsodListBox* ListBox1 = nullptr;      // the contact list

    // Tray icon and the hot keys Win+Z and Win+Y (HotkeyCount: presses seen since start).
    std::unique_ptr<TTrayIconHost> Tray;
    std::unique_ptr<TGlobalHotkeys> Hotkeys;
    int HotkeyIdWinZ = 0, HotkeyIdWinY = 0, HotkeyCount = 0;
    // The end of start-up shows the tray icon.
    void AddTrayIcon();

    // ---- Event sounds (ui/main/form1_sounds.cpp) ---------------------------------------
    std::unique_ptr<TQtSoundDevice> SoundDevice;
    std::unique_ptr<TSoundPlayer> Sounds;
    void PlayMessageSound();
    void PlayFileOfferSound();
    void PlayContactOnlineSound();
    void PlayContactOfflineSound();
    void PlayTransferDoneSound();
    void PlayMicOnSound();
    void PlayMicOffSound();
    void PlayRecordStartSound();
    void PlayRecordStopSound();
    void PlayHangupSound();
    void StartCallRinging();
    void StartVideoRinging();
    void StopRinging();
    void StartRingback();
    void StopRingback();
    // A blocked contact's message, call or invitation (when ofBlockedAlerts is on).
    void ShowBlockedAlert(const QString& Login, const QString& Text);

    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateSounds();
    void FreeSounds();
    void SetStepPicture(int step, bool done);
    TOwnStatusHost MainOwnStatusHost();
    void ShowOwnStatus(const TOwnStatusDisplay& d);
    void SetUpTrayAndHotkeys();
    void SetConnectButton(bool loggedIn);
    void SetReconnectPanel();
    void FailedAttempt(const TSessionSocketPtr& Sock);
    void TunnelOrHelloFailed(bool showAltPortWarning);
    void ResetSessionForConnection(const TSessionSocketPtr& Sock);
};

extern TForm1* Form1;
extern uint32_t FrameLength;
extern bool DevBuildOffer;
