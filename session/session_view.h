// What the session shows. The session calls only these; the main window implements them, a
// test implements them with a fake that records the calls.
#pragma once

#include <QString>

#include <cstdint>

class TSessionView {
public:
    virtual ~TSessionView() = default;

    // The sign-in progress: step pictures 1..4 and the panel that holds them.
    virtual void ShowSignInStep(int step, bool done) = 0;
    virtual void ShowSignInProgress(bool visible) = 0;
    virtual void ShowStatusText(const QString& text) = 0;
    // The connect button: what it offers (log out when loggedIn) and whether it can be pressed.
    virtual void SetConnectButton(bool loggedIn) = 0;
    virtual void EnableConnectButton(bool enabled) = 0;
    // Only the button's text (the refusals of a sign-in leave the rest as it is).
    virtual void SetConnectButtonText(const QString& text) = 0;
    virtual void ShowReconnectPanel(bool visible) = 0;
    // The NAT warning picture; tip is its hint when it shows.
    virtual void ShowNatWarning(bool visible, const QString& tip) = 0;
    virtual void SetWindowTitle(const QString& title) = 0;

    // Message windows (kind as the message window takes it), the yes/no question, desktop
    // alerts and the important-events list.
    virtual void ShowMessage(uint8_t kind, bool modal, const QString& text) = 0;
    virtual bool AskYesNo(const QString& question) = 0;
    virtual void ShowAlert(int kind, const QString& title, const QString& text) = 0;
    virtual void AddImportantEvent(int kind) = 0;
    virtual void ClearImportantEvents() = 0;

    // The sign-in window: shown on the connect button; false when it is not open, else its
    // login and server.
    virtual void ShowSignInWindow() = 0;
    virtual bool SignInWindowOpen(QString& login, QString& server) = 0;
    // After a refusal the user answers by trying again: the window once more with the login
    // and server as typed and the password empty, on the registration face when asked.
    virtual void ShowSignInAgain(const QString& login, const QString& server,
                                 bool registration) = 0;
    // The server terms of a registration: true when the user agreed; code is the typed code.
    virtual bool AskServerTerms(QString& code) = 0;
    virtual bool ServerTermsShown() = 0;

    // A new connection starts; the session ended (the teardown); the cleanup after it writes
    // the account's files (also while the program closes) and then empties the windows.
    virtual void SessionStarting() = 0;
    virtual void SessionEnded() = 0;
    virtual void WriteSessionFiles() = 0;
    virtual void SessionCleanedUp() = 0;
    // The user logged out or the sign-in was given up: the user-activity watch stops.
    virtual void SignInAbandoned() = 0;
    // A voice call (bridge or leaf) or a video call runs: the logout asks once more.
    virtual bool CallRunning() = 0;
    // The logout, before the session goes: every call ends, its peers told while they can be.
    virtual void EndCalls() = 0;
    // An update is being downloaded: a sign-in or reconnect does not start.
    virtual bool UpdateDownloadRunning() = 0;
    // The steps of an acceptance that belong to the windows: the chat windows kept or emptied
    // for the account, the contact buttons, the menus that need a session, the login melody,
    // the tray tip, and the rooms joined again once the contact list is asked for.
    virtual void SignedIn(const QString& server, const QString& login) = 0;
    virtual void ContactButtonsEnabled(bool enabled) = 0;
    virtual void SessionMenusEnabled(bool enabled) = 0;
    virtual void PlayLoginMelody() = 0;
    virtual void ShowTrayTip(const QString& tip) = 0;
    virtual void AfterContactListRequest() = 0;
    virtual void StartNatProber(const QString& serverIp) = 0;
    // The server's newer version: the update menu item, the update start and its window.
    virtual void UpdateMenuItemEnabled(bool enabled) = 0;
    virtual bool StartUpdate() = 0;  // true when the update window shows

    // The program closes (a security error).
    virtual void CloseProgram() = 0;
    // A value of the running program that seeds the key block.
    virtual uintptr_t KeySeedHandle() = 0;
};
