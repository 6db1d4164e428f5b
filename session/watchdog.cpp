// The one-second session watchdog with the keep-alive, the sign-in progress blink and the
// automatic reconnect.
#include <QLabel>

#include "crypto/random.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/ui_standins.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

void TForm1::connecterTimer() {
    if (ConnectionBroken) {
        DisconnectClient();
        return;
    }
    if (!ClientConnected()) {
        tcpclientDisconnected();
        return;
    }
    ++KeepAliveSeconds;
    if (KeepAliveSeconds > KeepAliveIntervalSeconds ||
        GetTickCount() - KeepAliveTick > KeepAliveIntervalSeconds * 1000u)
        SendKeepAlive();
}

void TForm1::SendKeepAlive() {
    int len = 1;
    KeepAliveFrame[0] = 0xFF;
    if (OwnSessionId > 0) {
        const int n = 4 + Random(7);
        KeepAliveFrame[1] = OwnSessionId;
        for (int i = 0; i < n; ++i)
            KeepAliveFrame[2 + i] = static_cast<uint8_t>(Random(256));
        len = n + 2;
    }
    SendFrameBytes(KeepAliveFrame.data(), len);
    KeepAliveSeconds = 0;
    KeepAliveTick = GetTickCount();
}

void TForm1::LogBlinkTimer() {
    SignInBlink = SignInBlink ? 0 : 1;
    if (SignInStage >= 1 && SignInStage <= 4)
        SetStepPicture(SignInStage, SignInBlink == 1);
}

void TForm1::AutoReconnecterTimer() {
    AutoReconnecting = true;
    StartConnection();
}

void TForm1::sBitBtn5Click() {
    AutoReconnecter.Stop();
    AutoReconnecting = false;
    ReconPanel->hide();
}

void TForm1::showdiscerrorTimer() {
    showdiscerror.Stop();
    Form23.AddEvent(1);
    GlobalHinter.ShowAlert(4, sAlertAppTitle, sAlertConnectionLost);
    if (!ofAutoReconnect)
        DlgWin.ShowMsg(4, false, sConnectionLost);
}
