// The main window as the session's view: what the session shows, in the window's controls,
// the message windows, the alerts and the windows of the features.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/chat/chat_handlers.h"
#include "chat/history_file.h"
#include "chat/history_index.h"
#include "ui/chat/room_window.h"
#include "games/game_hub.h"
#include "lang/ui_texts.h"
#include "platform/freed_memory.h"
#include "session/contacts/contact_record.h"
#include "session/nat_info.h"
#include "session/session_state.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/dialogs/room_join_window.h"
#include "ui/dialogs/contact_info_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/important_events.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/server_terms_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/alerts.h"
#include "ui/main/call_handlers.h"
#include "ui/main/desktop_handlers.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"
#include "ui/main/nat_probe_start.h"
#include "ui/main/signin_later.h"

// Carries the session's reports and questions into the window's controls, the dialogs and the
// feature modules, and hands answers back as return values or through reference parameters. The
// end of a session is split in two: SessionEnded stops timers, calls and desktop sharing and
// settles the own status, while SessionCleanedUp closes the windows and empties the contact list.
// SignInReopened links the sign-in to that clean-up: SessionStarting clears it, ShowSignInAgain
// sets it, and SessionCleanedUp then leaves the sign-in window open.
void TForm1::ShowSignInStep(int step, bool done) {
    SetStepPicture(step, done);
}

void TForm1::ShowSignInProgress(bool visible) {
    sPanel2->setVisible(visible);
}

void TForm1::ShowStatusText(const QString& text) {
    statusbar->setText(text);
}

void TForm1::EnableConnectButton(bool enabled) {
    ButConnect->setEnabled(enabled);
}

// Changes the caption alone. ConnectButtonLoggedIn stays as it was, so the next SetConnectButton
// call or language switch overwrites this text.
void TForm1::SetConnectButtonText(const QString& text) {
    ButConnect->setText(text);
}

void TForm1::ShowReconnectPanel(bool visible) {
    ReconPanel->setVisible(visible);
}

// The tip counts only when the warning is shown; hiding leaves the old tooltip on the label.
void TForm1::ShowNatWarning(bool visible, const QString& tip) {
    if (!visible) {
        Image5->hide();
        return;
    }
    Image5->setToolTip(tip);
    Image5->show();
}

void TForm1::SetWindowTitle(const QString& title) {
    setWindowTitle(title);
}

void TForm1::ShowMessage(uint8_t kind, bool modal, const QString& text) {
    DlgWin.ShowMsg(kind, modal, text);
}

bool TForm1::AskYesNo(const QString& question) {
    return DlgYesNo->Ask(question);
}

void TForm1::ShowAlert(int kind, const QString& title, const QString& text) {
    GlobalHinter.ShowAlert(kind, title, text);
}

void TForm1::AddImportantEvent(int kind) {
    Form23.AddEvent(kind);
}

void TForm1::ClearImportantEvents() {
    Form23.ClearEvents();
}

void TForm1::ShowSignInWindow() {
    OwnStatus.ForgetKept();  // a sign-in of the user's own starts present
    TForm11::ShowSignIn();
}

// The flag keeps a following SessionCleanedUp from closing the window that is opened here. Unlike
// ShowSignInWindow, this path does not forget the kept own status.
void TForm1::ShowSignInAgain(const QString& login, const QString& server, bool registration) {
    SignInReopened = true;
    TForm11::ShowSignIn();
    if (Form11)
        Form11->ShowAgain(login, server, registration);
}

// Tests whether the window object exists, not whether it is visible. Without one, both parameters
// keep the caller's values.
bool TForm1::SignInWindowOpen(QString& login, QString& server) {
    if (!Form11)
        return false;
    login = Form11->LoginText();
    server = Form11->ServerText();
    return true;
}

// The window is made on first use and then reused. The code is written only on agreement; after a
// refusal the caller's string is unchanged.
bool TForm1::AskServerTerms(QString& code) {
    if (!Form36)
        Form36 = new TForm36();
    const bool agreed = Form36->ShowModal();
    if (agreed)
        code = Form36->sEdit1->text();
    return agreed;
}

bool TForm1::ServerTermsShown() {
    return Form36 && Form36->isVisible();
}

void TForm1::SessionStarting() {
    OwnStatus.Reset();
    SignInReopened = false;
}

// With NoAutoReconnect set no reconnect will follow, so the kept status is dropped; FormClose sets
// that flag before it disconnects. Otherwise the status is kept for the next session, and this
// must happen before Reset puts the current one back to its start.
void TForm1::SessionEnded() {
    MouseActTimer.Stop();
    DirectConnVOIP.Stop();
    repeater_vest.Stop();
    StopNatProber();
    EndCallsForSession();
    EndDesktopForSession();
    if (NoAutoReconnect)
        OwnStatus.ForgetKept();
    else
        OwnStatus.KeepForReconnect();
    OwnStatus.Reset();
}

// With no groups nothing is written, so an existing group file is not replaced by an empty one.
void TForm1::WriteSessionFiles() {
    if (!GroupList.empty())
        WriteGroupStates();
}

// Does not run while the program closes, which is why FormClose ends the file transfers itself.
// The window pointers can be null, so each is tested before its close. The casts give the list one
// element type, as the windows are of different classes.
void TForm1::SessionCleanedUp() {
    ChatWindowsDisconnected();
    RoomsSessionEnded();
    GamesSessionEnded();
    FileTransfersSessionEnded();
    PublicIP.clear();
    EnableSessionMenus(false);
    if (Form16)
        Form16->close();  // search and add
    // The sign-in window closes unless the sign-in's answer has just opened it again for
    // another try; the server terms, the about window, the change log and the contact
    // information close too.
    if (Form11 && !SignInReopened)
        Form11->close();
    // So do the options, custom status, Jabber import, account editor, rename, group and
    // rooms windows.
    for (QWidget* w : {static_cast<QWidget*>(Form36), static_cast<QWidget*>(Form4),
                       static_cast<QWidget*>(Form6), static_cast<QWidget*>(Form8),
                       static_cast<QWidget*>(Form5), static_cast<QWidget*>(Form17),
                       static_cast<QWidget*>(Form21), static_cast<QWidget*>(Form22),
                       static_cast<QWidget*>(Form32), static_cast<QWidget*>(Form33),
                       static_cast<QWidget*>(Form38)})
        if (w)
            w->close();
    // The list is emptied before the list box is rebuilt from it; in the other order the old
    // contacts would stay on screen.
    ClearContactList(false);
    ListBox1->RebuildContactList();
    ReturnFreedMemory();  // what the session held
}

void TForm1::SignInAbandoned() {
    MouseActTimer.Stop();
}

bool TForm1::CallRunning() {
    return AnyCallRuns();
}

void TForm1::EndCalls() {
    EndCallsForSession();
}

bool TForm1::UpdateDownloadRunning() {
    return UpdateDownloadRuns();
}

// The two calls take their arguments in opposite order, server first and then login first. All are
// strings, so the compiler would not notice a swap.
void TForm1::SignedIn(const QString& server, const QString& login) {
    ResetChatWindowsAfterSignIn(server, login);
    IndexHistoryInBackground(ChatHistoryFile(login, server));
}

// Enabling also opens the contact menu's session items. Disabling leaves them alone here;
// SessionCleanedUp turns off the session menus through EnableSessionMenus.
void TForm1::ContactButtonsEnabled(bool enabled) {
    EnableContactButtons(enabled);
    if (enabled)
        EnableAcceptedMenus();  // the contact menu follows the buttons at the acceptance
}

void TForm1::SessionMenusEnabled(bool enabled) {
    EnableSessionMenus(enabled);
}

// The leading :: in the body selects the global function; without it the method would call itself
// without end. StartNatProber relies on the same.
void TForm1::PlayLoginMelody() {
    ::PlayLoginMelody();
}

void TForm1::ShowTrayTip(const QString& tip) {
    TrayTip(tip);
}

void TForm1::AfterContactListRequest() {
    RejoinSavedRooms();
}

void TForm1::StartNatProber(const QString& serverIp) {
    ::StartNatProber(serverIp);
}

void TForm1::UpdateMenuItemEnabled(bool enabled) {
    EnableUpdateMenuItem(enabled);
}

// The menu handler's result is not used, so success is judged by whether the update window is
// visible afterwards.
bool TForm1::StartUpdate() {
    Aktualizovat1Click();
    return UpdateWindowVisible();
}

// This close is not spontaneous, so closeEvent goes to the shutdown and never to the tray.
// FormClose may still ask about a running call or transfer, and a No keeps the program open.
void TForm1::CloseProgram() {
    close();
}

// winId() creates the native window if there is none yet, so a handle is available even before the
// first show.
uintptr_t TForm1::KeySeedHandle() {
    return static_cast<uintptr_t>(winId());
}
