// The one-second session watchdog with the keep-alive, the sign-in progress blink and the
// automatic reconnect.
#include "crypto/random.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "settings/settings_globals.h"

void TSessionClient::connecterTimer() {
    // A broken connection is taken down before anything else and ends this tick, so the keep-alive
    // below is reached only while the client is connected.
    if (ConnectionBroken) {
        DisconnectClient();
        return;
    }
    if (!ClientConnected()) {
        tcpclientDisconnected();
        return;
    }
    ++KeepAliveSeconds;
    // Time is measured twice, in timer ticks and by the clock, and whichever passes the interval
    // first triggers the frame. Late or skipped ticks thus do not stretch the interval.
    if (KeepAliveSeconds > KeepAliveIntervalSeconds ||
        GetTickCount() - KeepAliveTick > KeepAliveIntervalSeconds * 1000u)
        SendKeepAlive();
}

// Before a session id is known the frame is the single byte FF. Afterwards it is FF, the id and n
// random bytes: if Random(7) gives 3, n is 7 and len is 9.
void TSessionClient::SendKeepAlive() {
    int len = 1;
    KeepAliveFrame[0] = 0xFF;
    if (OwnSessionId > 0) {
        const int n = 4 + Random(7);
        KeepAliveFrame[1] = OwnSessionId;
        for (int i = 0; i < n; ++i)
            KeepAliveFrame[2 + i] = static_cast<uint8_t>(Random(256));
        len = n + 2;
    }
    SendFrame(KeepAliveFrame.data(), len);
    // Both measures restart together; if one were left, the watchdog would send again on the next
    // tick.
    KeepAliveSeconds = 0;
    KeepAliveTick = GetTickCount();
}

void TSessionClient::LogBlinkTimer() {
    SignInBlink = SignInBlink ? 0 : 1;
    // The blink phase flips on every tick, but the view is told only during stages 1 to 4.
    if (SignInStage >= 1 && SignInStage <= 4)
        ViewRef.ShowSignInStep(SignInStage, SignInBlink == 1);
}

void TSessionClient::AutoReconnecterTimer() {
    if (ViewRef.UpdateDownloadRunning())
        return;  // the timer tries again
    // Set before the attempt starts, so that the flag already holds while StartConnection runs.
    AutoReconnecting = true;
    StartConnection();
}

void TSessionClient::sBitBtn5Click() {
    // Read before Stop, because the status text at the end depends on whether an attempt was still
    // armed.
    const bool waiting = AutoReconnecter.Enabled();
    AutoReconnecter.Stop();
    AutoReconnecting = false;
    ViewRef.ShowReconnectPanel(false);
    if (waiting && !ClientConnected())
        ViewRef.ShowStatusText(sStatusNotConnected);
}

// The panel and the status line tell that a new attempt is armed.
void TSessionClient::SetReconnectPanel() {
    const bool armed = AutoReconnecter.Enabled();
    ViewRef.ShowReconnectPanel(armed);
    if (armed)
        ViewRef.ShowStatusText(sStatusReconnecting);
}

void TSessionClient::StopTimers() {
    connecter.Stop();
    AutoReconnecter.Stop();
    ConnToLogchecker.Stop();
    showdiscerror.Stop();
    LogBlink.Stop();
}

void TSessionClient::showdiscerrorTimer() {
    // Stops its own timer first, so one loss is reported once. The event and the alert come in
    // either case; the message is left out when ofAutoReconnect is set.
    showdiscerror.Stop();
    ViewRef.AddImportantEvent(1);
    ViewRef.ShowAlert(4, sAlertAppTitle, sAlertConnectionLost);
    if (!ofAutoReconnect)
        ViewRef.ShowMessage(4, false, sConnectionLost);
}
