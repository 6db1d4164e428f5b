// The main window's close: the orderly shutdown of the program.
#include "ui/main/crash_handler.h"
#include "platform/hotkeys.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "settings/side_files.h"
#include "ui/dialogs/auth_request_window.h"
#include "lang/ui_texts.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/alerts.h"
#include "ui/main/call_handlers.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"
#include "ui/main/tray_icon.h"

bool DevBuildInstalling = false;

bool TForm1::FormClose(bool ask) {
    ask = ask && !SessionEnding && !ShutdownDone;
    if (VoiceCallRuns()) {
        if (ask && !(DlgYesNo && DlgYesNo->Ask(sExitDuringCallQuery))) {
            QuitRequested = false;
            return false;
        }
        HangUpVoiceCall();
    }
    if (ask && FileTransferRunning() && !(DlgYesNo && DlgYesNo->Ask(sExitDuringTransferQuery))) {
        QuitRequested = false;
        return false;
    }
    if (ShutdownDone)
        return true;
    ShutdownDone = true;
    // The desktop session and the calls end first, while the session still stands and its
    // writer still takes their last frames.
    EndDesktopForSession();
    EndCallsForSession();

    LogBlink.Stop();
    sPanel2->hide();
    NoAutoReconnect = true;
    AppClosing = true;
    repeater_vest.Stop();
    connecter.Stop();
    DirectConnVOIP.Stop();
    MouseActTimer.Stop();
    DaySeparatorTimer.Stop();
    // An armed reconnect would start a new attempt (and clear AppClosing) after this point.
    AutoReconnecter.Stop();
    ConnToLogchecker.Stop();
    showdiscerror.Stop();

    JoinConnectThread();

    {
        std::lock_guard<std::mutex> guard(ContactListLock);
        const int count = std::min<int>(ContactCount, int(ContactList.size()) - 1);
        for (int i = 1; i <= count; ++i)
            ContactList[size_t(i)].Avatar = QImage();
    }
    OwnAvatar = QImage();
    CallState = 0;

    // The teardown runs and sees AppClosing: no cleanup, no reconnect. The hang-ups go first.
    if (ClientConnected()) {
        Session.FlushWrites(1000);
        DisconnectClient();
    }
    // The teardown's clean-up does not run while closing: the transfers end here, every
    // worker stopped and every record freed.
    FileTransfersSessionEnded();

    // After a fatal exception nothing is written: the crash log is the only file of the end.
    const bool writeFiles = !FatalEnding();
    if (!GroupList.empty() && writeFiles)
        WriteGroupStates();

    if (!IniPath.isEmpty() && !DevBuildInstalling && writeFiles) {
        WriteUsersServers();
        WriteSettings();
    }

    if (Tray)
        Tray->RemoveTrayIcon();
    Hotkeys.reset();  // unregisters the keys
    HotkeyIdWinZ = HotkeyIdWinY = 0;

    for (TAlertWindow* alert : GlobalHinter.AlertStack.Alerts())
        delete alert;
    GlobalHinter.Owner = nullptr;
    GlobalHinter.PictureOf = nullptr;
    GlobalHinter.BringUpChat = nullptr;
    AuthWindows.FreeWindows();
    if (Sounds)
        Sounds->Finalize();
    return true;
}

void TForm1::WriteGroupStates() {
    std::vector<TGroupState> groups;
    groups.reserve(GroupList.size());
    for (TGroupItem& g : GroupList) {
        if (g.Key.isEmpty())
            g.Key = GroupKeyOf(g.Name);
        groups.push_back({g.Key, g.Expanded, g.Order});
    }
    WriteGroupFile(OwnLogin, ServerHost, groups);
}
