// The server's ping and kick.
#include "app/utils/log_categories.h"
#include "session/dispatcher.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

namespace {

// Any index other than 1 gives the Czech text.
QString Lang(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

}  // namespace

void TSessionClient::HandlePing() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    uint8_t pong[5];
    // A ping shorter than five bytes gets no answer; bytes past the fifth are ignored.
    if (!r.Bytes(pong, sizeof pong))
        return;
    // Only the code byte is replaced, so the four bytes after it go back as the server sent them.
    pong[0] = mcPong;
    SendFrame(pong, sizeof pong);
}

// A known reason decides the text first; encryptedPhase matters only when the reason is missing or
// is neither of the two, and then it just picks between two wordings of the same message.
QString KickText(bool hasReason, uint8_t reason, bool encryptedPhase) {
    if (hasReason && reason == krAuthFailed)
        return Lang("Spojení přerušeno serverem.\rServer nemohl provést ověření Vašeho účtu.",
                    "Connection terminated by server.\rServer was not able to authenticate you.");
    if (hasReason && reason == krLoggedInElsewhere)
        return Lang("Spojení přerušeno serverem.\rVáš účet byl přihlášen z jiného klienta.",
                    "Connection terminated by server.\rYour account was activated in another "
                    "client.");
    if (encryptedPhase)
        return Lang(
            "Spojení přerušeno serverem.\rPravděpodobně provedení neplatné operace "
            "protokolu.",
            "Connection terminated by server.\rProbably invalid operation of protocol "
            "was performed.");
    return Lang(
        "Spojení přerušeno serverem.\rPravděpodobně z důvodu provedení neplatné "
        "operace protokolu.",
        "Connection terminated by server.\rProbably invalid operation of protocol was "
        "performed.");
}

void TSessionClient::HandleKicked() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    uint8_t code = 0, reason = 0;
    r.U8(code);
    // A missing reason byte leaves hasReason false, which separates that case from a real reason
    // of 0; the log shows -1 for it.
    const bool hasReason = r.U8(reason);
    qCDebug(lcSession) << "kicked, reason" << (hasReason ? int(reason) : -1);
    // Set before the connection closes, so that the flag is already in place when the disconnect
    // is handled.
    NoAutoReconnect = true;
    AutoReconnecter.Stop();
    SetReconnectPanel();
    AutoReconnecting = false;
    // The server closes the connection; the reader notices it.
    ViewRef.ShowMessage(3, false, KickText(hasReason, reason, ChannelEncrypted));
}
