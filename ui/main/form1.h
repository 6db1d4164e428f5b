// The main window. It owns the session (session/session_client.h) and is the session's view
// (ui/main/form1_session_view.cpp); the session's methods here forward to it.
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
#include "session/session_client.h"
#include "session/session_socket.h"
#include "session/session_view.h"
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

class TForm1 : public QMainWindow, public TSessionView {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- The session -------------------------------------------------------------------
    TSessionClient Session{*this};

    // ---- Session connection, frames, key exchange and sign-in (forwarders) -------------
    void StartConnection() { Session.StartConnection(); }
    void StartRegistration(const QString& Server, const QString& Login, const QString& Password) {
        Session.StartRegistration(Server, Login, Password);
    }
    void ButConnectClick() { Session.ButConnectClick(); }
    void ConnToLogcheckerTimer() { Session.ConnToLogcheckerTimer(); }
    void DispatchFrame() { Session.DispatchFrame(); }
    void HandleKeyOffer() { Session.HandleKeyOffer(); }
    void ShowSecurityError(uint8_t Code) { Session.ShowSecurityError(Code); }
    void HandleChannelReady() { Session.HandleChannelReady(); }
    void SendSignIn() { Session.SendSignIn(); }
    void HandleLoginAccepted() { Session.HandleLoginAccepted(); }

    // ---- Contacts (ui/main/contact_handlers.cpp) ---------------------------------------
    void HandleContactList();  // mcContactList, mcContactListEx
    void HandlePresence();     // mcPresence
    void HandleContactInfo();  // mcContactInfo

    // ---- Watchdog, keep-alive, disconnect and reconnect (forwarders) -------------------
    void connecterTimer() { Session.connecterTimer(); }
    void tcpclientDisconnected() { Session.tcpclientDisconnected(); }
    void DiscCleanerTimer() { Session.DiscCleanerTimer(); }
    void FinishPendingCleanup() { Session.FinishPendingCleanup(); }
    void AutoReconnecterTimer() { Session.AutoReconnecterTimer(); }
    void showdiscerrorTimer() { Session.showdiscerrorTimer(); }
    void LogBlinkTimer() { Session.LogBlinkTimer(); }
    void sBitBtn5Click() { Session.sBitBtn5Click(); }
    void HandlePing() { Session.HandlePing(); }
    void HandleKicked() { Session.HandleKicked(); }
    void SendKeepAlive() { Session.SendKeepAlive(); }
    void DisconnectClient() { Session.DisconnectClient(); }
    bool ClientConnected() const { return Session.ClientConnected(); }

    // ---- The session's state under the names the window code uses ----------------------
    TSessionSocketPtr& tcpclient = Session.tcpclient;
    const std::shared_ptr<TSessionChannel>& Channel = Session.Channel;
    std::atomic<bool>& SessionClosed = Session.SessionClosed;
    QString &ServerHost = Session.ServerHost, &LoginName = Session.LoginName,
            &PasswordText = Session.PasswordText;
    uint8_t &SignInStage = Session.SignInStage, &SignInBlink = Session.SignInBlink;
    std::array<uint8_t, 65535>& RecvBuffer = Session.RecvBuffer;
    TConnectThread*& ConnectThread = Session.ConnectThread;
    TTimer &connecter = Session.connecter, &DiscCleaner = Session.DiscCleaner,
           &AutoReconnecter = Session.AutoReconnecter, &showdiscerror = Session.showdiscerror,
           &LogBlink = Session.LogBlink, &ConnToLogchecker = Session.ConnToLogchecker;

    bool ConnectButtonLoggedIn = false;  // what the connect button offers now
    bool Away = false;
    bool SignInReopened = false;  // the sign-in window was opened again since the teardown
    QString CustomStatusText;
    TOwnStatus OwnStatus{Away, CustomStatusText, MainOwnStatusHost()};

    // Timers of the window (nominal intervals; see platform/clock.h).
    TTimer MouseActTimer, DirectConnVOIP, repeater_vest;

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
    // At the sign-in's acceptance: the contact menu's session items and the status entries.
    void EnableAcceptedMenus();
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
    // Options: shows the options window, disables the main window while it is open.
    void Nastaven1Click();
    void Dleitudlosti1Click();
    void StavOnline1Click(bool byUser);
    void StavPry1Click(bool byUser);
    void Ukonit1Click();
    void Image5Click();
    // Left button with Ctrl or Alt on the custom status button: the hidden diagnostics.
    void sBitBtn3MouseDown(Qt::KeyboardModifiers modifiers);

    // ---- Creation and close (ui/main/form1.cpp, ui/main/form1_close.cpp) --------------
    // The shutdown of the program; a second call does nothing. With ask, the questions for a
    // running call or transfer come first (not while the desktop session ends). False when
    // the user answered No: nothing stopped.
    bool FormClose(bool ask = true);
    bool CloseRunning = false;  // inside the window's close handler
    // The chat windows' day separator: the day at creation against today's (500 ms).
    TDaySeparator SeparatorDate;
    TTimer DaySeparatorTimer;
    void DaySeparatorTimerTimer();
    // The group states of GroupList into the group file of the session's account.
    void WriteGroupStates();
    // Bound of the wait for a connection attempt at close, in milliseconds.
    static constexpr int ConnectThreadJoinMs = TSessionClient::ConnectThreadJoinMs;

    // ---- The session's view (ui/main/form1_session_view.cpp) ---------------------------
    void ShowSignInStep(int step, bool done) override;
    void ShowSignInProgress(bool visible) override;
    void ShowStatusText(const QString& text) override;
    void SetConnectButton(bool loggedIn) override;
    void EnableConnectButton(bool enabled) override;
    void SetConnectButtonText(const QString& text) override;
    void ShowReconnectPanel(bool visible) override;
    void ShowNatWarning(bool visible, const QString& tip) override;
    void SetWindowTitle(const QString& title) override;
    void ShowMessage(uint8_t kind, bool modal, const QString& text) override;
    bool AskYesNo(const QString& question) override;
    void ShowAlert(int kind, const QString& title, const QString& text) override;
    void AddImportantEvent(int kind) override;
    void ClearImportantEvents() override;
    void ShowSignInWindow() override;
    void ShowSignInAgain(const QString& login, const QString& server, bool registration) override;
    bool SignInWindowOpen(QString& login, QString& server) override;
    bool AskServerTerms(QString& code) override;
    bool ServerTermsShown() override;
    void SessionStarting() override;
    void SessionEnded() override;
    void WriteSessionFiles() override;
    void SessionCleanedUp() override;
    void SignInAbandoned() override;
    bool CallRunning() override;
    void EndCalls() override;
    bool UpdateDownloadRunning() override;
    void SignedIn(const QString& server, const QString& login) override;
    void ContactButtonsEnabled(bool enabled) override;
    void SessionMenusEnabled(bool enabled) override;
    void PlayLoginMelody() override;
    void ShowTrayTip(const QString& tip) override;
    void AfterContactListRequest() override;
    void StartNatProber(const QString& serverIp) override;
    void UpdateMenuItemEnabled(bool enabled) override;
    bool StartUpdate() override;
    void CloseProgram() override;
    uintptr_t KeySeedHandle() override;

protected:
    // The title bar's close and Alt+F4 hide the window in the tray; the quit items, the end
    // of the desktop session and the program's own closes run the shutdown.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The first show makes the launcher entry that shows transfer progress.
    void showEvent(QShowEvent* event) override;
    bool TaskbarTried = false;

private:
    void CreateSounds();
    void FreeSounds();
    void SetStepPicture(int step, bool done);
    TOwnStatusHost MainOwnStatusHost();
    void ShowOwnStatus(const TOwnStatusDisplay& d);
    void SetUpTrayAndHotkeys();
    void SetUpGlobalHinter();
    void JoinConnectThread() { Session.JoinConnectThread(); }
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
