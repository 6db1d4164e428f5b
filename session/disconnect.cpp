// The teardown of the session and the cleanup that follows it 10 ms later.
#include "app/utils/log_categories.h"
#include "lang/ui_texts.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"

bool TSessionClient::ClientConnected() const {
    std::lock_guard<std::mutex> guard(SendLock);
    return tcpclient && tcpclient->Connected();
}

// The socket pointer is copied under SendLock but used after the lock is released:
// tcpclientDisconnected takes SendLock again, and one thread cannot lock a std::mutex twice.
void TSessionClient::DisconnectClient() {
    TSessionSocketPtr sock;
    {
        std::lock_guard<std::mutex> guard(SendLock);
        sock = tcpclient;
    }
    if (sock)
        sock->Disconnect();
    tcpclientDisconnected();
}

void TSessionClient::tcpclientDisconnected() {
    // The first caller sets the flag and does the teardown; a later or concurrent one returns.
    // With the flag set first, DeliverFrame, DispatchFrame and SendFrame already turn new frames
    // away while the steps below run.
    if (SessionClosed.exchange(true))
        return;
    qCDebug(lcSession) << "session ended";
    ConnToLogchecker.Stop();
    DiscCleaner.Stop();
    connecter.Stop();

    {
        // SendFrame uses the socket and the write queue under this lock, so neither goes away in
        // the middle of a send.
        std::lock_guard<std::mutex> guard(SendLock);
        if (tcpclient)
            tcpclient->Disconnect();
        StopWriter();
    }
    NatType = 0;
    ViewRef.SessionEnded();
    SessionState = 0;
    CallState = 0;
    OwnAvatar = QImage();

    ChannelEncrypted = false;
    {
        // Seal runs under SendLock too, so the keys are not burned while a frame is being sealed.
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

void TSessionClient::FinishPendingCleanup() {
    // Left to its timer, it would run in the next session: sign it out while it stays
    // connected, or arm a reconnect that opens a second session beside it.
    if (DiscCleaner.Enabled())
        DiscCleanerTimer();
}

void TSessionClient::DiscCleanerTimer() {
    // FinishPendingCleanup may call this ahead of the timer; stopping it here keeps the cleanup
    // from running twice.
    DiscCleaner.Stop();
    ConnToLogchecker.Stop();
    ViewRef.WriteSessionFiles();
    if (AppClosing)
        return;
    SessionState = 0;
    ViewRef.SessionCleanedUp();

    ViewRef.ShowNatWarning(false, QString());
    ViewRef.ShowSignInProgress(false);
    ViewRef.SetWindowTitle("Vantok");
    ViewRef.ShowStatusText(sStatusNotConnected);
    ViewRef.ShowTrayTip(QStringLiteral("Vantok"));  // before the signed-out tray picture
    ViewRef.SetConnectButton(false);
    ViewRef.EnableConnectButton(true);

    // NoAutoReconnect holds for one disconnect: it suppresses the error and the reconnect here and
    // is cleared at the end.
    if (!NoAutoReconnect) {
        ViewRef.ShowStatusText(sStatusConnectionLost);
        showdiscerror.Start();
    }
    AutoReconnecting = false;
    ViewRef.ShowReconnectPanel(false);
    if (ofAutoReconnect && !NoAutoReconnect && !AppClosing && SessionAccepted) {
        AutoReconnecting = true;
        AutoReconnecter.SetInterval(3000);
        AutoReconnecter.Start();
        qCDebug(lcSession) << "reconnecting in 3 s";
        SetReconnectPanel();
    }
    NoAutoReconnect = false;
}
