// The teardown of the session and the cleanup that follows it 10 ms later.
#include <QLabel>
#include <QPushButton>

#include "chat/chat_handlers.h"
#include "games/game_hub.h"
#include "lang/ui_texts.h"
#include "session/nat_probe_start.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/ui_standins.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/contact_record.h"
#include "ui/main/form1.h"
#include "ui/main/nat_info.h"

bool TForm1::ClientConnected() const {
    std::lock_guard<std::mutex> guard(SendLock);
    return tcpclient && tcpclient->Connected();
}

void TForm1::DisconnectClient() {
    TSessionSocketPtr sock;
    {
        std::lock_guard<std::mutex> guard(SendLock);
        sock = tcpclient;
    }
    if (sock)
        sock->Disconnect();
    tcpclientDisconnected();
}

void TForm1::tcpclientDisconnected() {
    if (SessionClosed.exchange(true))
        return;
    ConnToLogchecker.Stop();
    MouseActTimer.Stop();
    DiscCleaner.Stop();
    connecter.Stop();
    DirectConnVOIP.Stop();
    repeater_vest.Stop();

    {
        std::lock_guard<std::mutex> guard(SendLock);
        if (tcpclient)
            tcpclient->Disconnect();
    }
    StopNatProber();
    NatType = 0;
    OwnStatus.Reset();
    SessionState = 0;
    CallState = 0;
    OwnAvatar = QImage();

    ChannelEncrypted = false;
    {
        std::lock_guard<std::mutex> guard(SendLock);
        Channel->Ciphers.Send.Burn();
    }
    {
        std::lock_guard<std::mutex> guard(Channel->RecvLock);
        Channel->Ciphers.Receive.Burn();
    }
    if (!AppClosing)
        DiscCleaner.Start();
}

void TForm1::DiscCleanerTimer() {
    DiscCleaner.Stop();
    ConnToLogchecker.Stop();
    if (!GroupList.empty())
        WriteGroupStates();
    if (AppClosing)
        return;
    SessionState = 0;
    ChatWindowsDisconnected();
    GamesSessionEnded();
    PublicIP.clear();

    Image5->hide();
    sPanel2->hide();
    setWindowTitle("Vantok");
    statusbar->setText(sStatusNotConnected);
    SetConnectButton(false);
    EnableSessionMenus(false);
    ButConnect->setEnabled(true);
    ClearContactList(false);
    ListBox1->RebuildContactList();
    sPanel2->hide();

    if (!NoAutoReconnect) {
        statusbar->setText(sStatusConnectionLost);
        showdiscerror.Start();
    }
    AutoReconnecting = false;
    ReconPanel->hide();
    if (ofAutoReconnect && !NoAutoReconnect && !AppClosing && SessionAccepted) {
        AutoReconnecting = true;
        AutoReconnecter.SetInterval(3000);
        AutoReconnecter.Start();
        SetReconnectPanel();
    }
    NoAutoReconnect = false;
}
