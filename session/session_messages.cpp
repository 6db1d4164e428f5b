// The server's ping and kick, and the sign-in step that follows the encrypted channel.
#include <QLabel>
#include <QPushButton>

#include "crypto/md5.h"
#include "session/dispatcher.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "lang/ui_texts.h"
#include "session/ui_standins.h"
#include "ui/dialogs/dlg_win.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/main/form1.h"

namespace {

QString Lang(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

}  // namespace

void TForm1::HandlePing() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    uint8_t pong[5];
    if (!r.Bytes(pong, sizeof pong)) return;
    pong[0] = mcPong;
    SendFrame(pong, sizeof pong);
}

QString KickText(bool hasReason, uint8_t reason, bool encryptedPhase) {
    if (hasReason && reason == krAuthFailed)
        return Lang("Spojení přerušeno serverem.\rServer nemohl provést ověření Vašeho účtu.",
                    "Connection terminated by server.\rServer was not able to authenticate you.");
    if (hasReason && reason == krLoggedInElsewhere)
        return Lang("Spojení přerušeno serverem.\rVáš účet byl přihlášen z jiného klienta.",
                    "Connection terminated by server.\rYour account was activated in another "
                    "client.");
    if (encryptedPhase)
        return Lang("Spojení přerušeno serverem.\rPravděpodobně provedení neplatné operace "
                    "protokolu.",
                    "Connection terminated by server.\rProbably invalid operation of protocol "
                    "was performed.");
    return Lang("Spojení přerušeno serverem.\rPravděpodobně z důvodu provedení neplatné "
                "operace protokolu.",
                "Connection terminated by server.\rProbably invalid operation of protocol was "
                "performed.");
}

void TForm1::HandleKicked() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    uint8_t code = 0, reason = 0;
    r.U8(code);
    const bool hasReason = r.U8(reason);
    NoAutoReconnect = true;
    AutoReconnecter.Stop();
    SetReconnectPanel();
    AutoReconnecting = false;
    // The server closes the connection; the reader notices it.
    DlgWin.ShowMsg(3, false, KickText(hasReason, reason, ChannelEncrypted));
}

void TForm1::HandleChannelReady() {
    SetStepPicture(2, true);
    SignInStage = 3;
    if (ClientConnected()) {
        SetConnectButton(true);
        ButConnect->setEnabled(true);
    }
    OwnSessionId = 0;
    KeepAliveFrame[1] = 0;
    SendSignIn();
}

// The least form of the sign-in: the registration or sign-in frame. The sign-in feature
// adds the server's version and address announcement and the sign-in window's choices.
void TForm1::SendSignIn() {
    const std::string login = LoginName.toStdString();
    const std::string hash = Md5Hex(PasswordText.toStdString());
    std::string frame;
    if (LoginMode == 2) {
        NoAutoReconnect = true;
        AutoReconnecting = false;
        frame = std::string{char(mcRegister), 0} + login + char(0xFF) + hash;
        statusbar->setText(sStatusRegistering);
        SendFrame(frame.data(), static_cast<int>(frame.size()));
        return;
    }
    statusbar->setText(sStatusLoggingIn);
    SessionState = 1;
    if (AutoReconnecting) Form23.AddEvent(2);
    const QString sent = ofAutoReconnect && AutoReconnecting && SessionPasswordHash.size() == 32
                             ? SessionPasswordHash
                         : UseSavedPassword && SavedPasswordHash.size() == 32
                             ? SavedPasswordHash
                             : QString::fromStdString(hash);
    SessionPasswordHash = sent;
    frame = std::string{char(mcLogin), char(OwnSessionId), 0x02, 0x3F, 0x01, 0x00, 0x0F,
                        0, 0, 0, 0, 0} +
            login + char(0xFF) + sent.toStdString();
    AutoReconnecting = false;
    AutoReconnecter.Stop();
    ReconPanel->hide();
    SendFrame(frame.data(), static_cast<int>(frame.size()));
    ConnToLogchecker.Stop();
    KeepAliveTick = GetTickCount();
    connecter.Start();
}

// The least form of the acceptance: the session id and the signed-in state. The sign-in
// feature adds the account fields, chat windows, avatars, rooms and the NAT test.
void TForm1::HandleLoginAccepted() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    uint8_t code = 0, id = 0;
    if (!r.U8(code) || !r.U8(id)) return;
    SessionAccepted = true;
    OwnSessionId = id;
    SessionState = 3;
    SetStepPicture(3, true);
    SignInStage = 4;
    OwnLogin = LoginName;
    const uint8_t ready[3] = {mcReady, OwnSessionId, 0x02};
    SendFrameBytes(ready, sizeof ready);
    ConnToLogchecker.Stop();
    KeepAliveTick = GetTickCount();
    connecter.Start();
}
