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

#include "chat/day_separator.h"
#include "platform/clock.h"
#include "session/session_socket.h"
#include "ui/main/own_status.h"
#include "ui/main/sounds_qt.h"

class QAction;
class QLabel;
class QMenu;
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
    QLabel* OwnLoginLabel = nullptr;  // the signed-in login, at the status line's right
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
    // Activation: topmost as ofMainOnTop says and opaque; deactivation: see-through when
    // ofMainTransparent is on.
    void WMActivate(bool active);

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

    // ---- Menus and contact actions (ui/main/menus.cpp, ui/main/contact_menu_handlers.cpp)
    // The contact menu PopupMenu2, its items by position; the submenus of items 6 and 7.
    QMenu* PopupMenu2 = nullptr;
    std::array<QAction*, 27> ContactMenuItems{};
    QAction *Zaslatsoubor1 = nullptr, *Chatovacokno1 = nullptr, *Volat1 = nullptr,
            *Videohovor1 = nullptr, *Sdlenplochy1 = nullptr, *Zazvonit1 = nullptr,
            *Skuzpinovchat1 = nullptr, *Hry1 = nullptr, *Privtns1 = nullptr,
            *Pidatkontakt2 = nullptr, *Odstranitkontakt1 = nullptr,
            *Znovuvydatautorizaci1 = nullptr, *PoslatEmail1 = nullptr, *Pejmenovat1 = nullptr,
            *Zaaditdoskupiny1 = nullptr, *Ouivateli1 = nullptr, *Posunoutve1 = nullptr,
            *Posunoutne1 = nullptr, *Neviditelnprokontakt1 = nullptr, *Blokovatvepchoz1 = nullptr,
            *Skrtofflineuivatele1 = nullptr, *Otevttablet1 = nullptr, *Aktivovatagenta1 = nullptr;
    QAction *Nov1 = nullptr, *Pikvorky1 = nullptr, *Reversi1 = nullptr, *N4Connect1 = nullptr;
    // The main menu PopupMenu3.
    QMenu* PopupMenu3 = nullptr;
    QAction *Pidatkontakt1 = nullptr, *AktivovatJabber1 = nullptr, *Vstoupitdodiskuze1 = nullptr,
            *Nastavitstatus1 = nullptr, *StavOnline1 = nullptr, *StavPry1 = nullptr,
            *Sprvatu1 = nullptr, *Npovda1 = nullptr, *Infoopipojen1 = nullptr,
            *Aktualizovat1 = nullptr, *Dleitudlosti1 = nullptr, *Pehrvazznam1 = nullptr,
            *Minimalizovat1 = nullptr, *Ukonit1 = nullptr;
    // The small buttons at the top and the buttons under the list.
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *sBitBtn3 = nullptr, *sBitBtn4 = nullptr;
    QPushButton *sbutton1 = nullptr, *sbutton2 = nullptr, *sbutton3 = nullptr, *sButton4 = nullptr;
    bool MenuOnContact = false, MenuOnGroup = false;

    void CreateMenus();
    void RetranslateMenus();
    // Sign-in (true) and the disconnect clean-up (false): the items that need a session.
    void EnableSessionMenus(bool signedIn);
    // The contact buttons and the contact menu items 0..4 that follow them.
    void SetContactButtons(bool enabled);
    // Prepares the contact menu; false when it must not open.
    bool PopupMenu2Popup();
    void ListBox1Click();
    void FormShow();
    void sButton2Click();
    void Pidatkontakt1Click();
    void Odstranitkontakt1Click();
    void Zazvonit1Click();
    // The games submenu (games/game_menu.cpp).
    void ConnectGameEntries();
    void Pikvorky1Click();
    void Reversi1Click();
    void N4Connect1Click();
    void Znovuvydatautorizaci1Click();
    void Neviditelnprokontakt1Click();
    void Blokovatvepchoz1Click();
    void Posunoutve1Click();
    void Posunoutne1Click();
    void PoslatEmail1Click();
    void Skrtofflineuivatele1Click();
    void Nastavitstatus1Click();
    void sBitBtn3Click();
    void sBitBtn4Click();
    void Dleitudlosti1Click();
    void StavOnline1Click(bool byUser);
    void StavPry1Click(bool byUser);
    void Ukonit1Click();
    void Image5Click();
    // Left button with Ctrl or Alt on the custom status button: the hidden diagnostics.
    void sBitBtn3MouseDown(Qt::KeyboardModifiers modifiers);

    // ---- Creation and close (ui/main/form1.cpp, ui/main/form1_close.cpp) --------------
    // The shutdown of the program; a second call does nothing.
    void FormClose();
    // The chat windows' day separator: the day at creation against today's (500 ms).
    TDaySeparator SeparatorDate;
    TTimer DaySeparatorTimer;
    void DaySeparatorTimerTimer();
    // The group states of GroupList into the group file of the session's account.
    void WriteGroupStates();
    // Bound of the wait for a connection attempt at close, in milliseconds.
    static constexpr int ConnectThreadJoinMs = 5000;

protected:
    // The title bar's close and Alt+F4 hide the window in the tray; the quit items, the end
    // of the desktop session and the program's own closes run the shutdown.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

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
    void SetUpGlobalHinter();
    void JoinConnectThread();
};

// What a close of the main window does. byWindowSystem: the title bar or Alt+F4 (not the
// program's own close); trayShown: the tray icon is there to bring the window back.
enum class TMainClose { Shutdown, HideToTray, Minimize };
TMainClose MainCloseAction(bool byWindowSystem, bool appClosing, bool quitRequested,
                           bool sessionEnding, bool trayShown);

extern TForm1* Form1;
extern uint32_t FrameLength;
extern bool DevBuildOffer;
// A development build is being installed: the close writes no settings.
extern bool DevBuildInstalling;
