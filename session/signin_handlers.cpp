// The answer to mcChannelReady (registration or sign-in frame) and the acceptance.
#include <QFileInfo>

#include "app/utils/log_categories.h"
#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/signin_messages.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

namespace {

void Send(TSessionClient& session, const std::vector<uint8_t>& frame) {
    session.SendFrame(frame.data(), static_cast<int>(frame.size()));
}

// Whether the announced version asks for the update to start now.
bool UpdateStartsNow(const TVersion& own, const TVersion& newest) {
    // Priority 0 ignores how far the versions differ; the caller has already found the own version
    // older.
    if (ofOfferUpdates && UpdatePriority == 0)
        return true;
    if (UpdatePriority == 1)
        return CompareVersionParts(newest, own, 3) > 0;
    // Looks at major and minor alone: from 1.2.3, version 1.2.9 does not start it and 1.3.0 does.
    if (UpdatePriority == 2)
        return CompareVersionParts(newest, own, 2) > 0;
    return false;
}

}  // namespace

// Answers the ready channel with a registration or a sign-in frame, by LoginMode. The session id
// is zeroed first because BuildLoginFrame sends it, and the real one arrives only with the
// acceptance.
void TSessionClient::HandleChannelReady() {
    ViewRef.ShowSignInStep(2, true);
    SignInStage = 3;
    if (ClientConnected()) {
        ViewRef.SetConnectButton(true);
        ViewRef.EnableConnectButton(true);
    }
    OwnSessionId = 0;
    KeepAliveFrame[1] = 0;

    const TChannelReady ready = ParseChannelReady(RecvBuffer.data(), FrameLength);
    if (LoginMode == 2) {
        NoAutoReconnect = true;
        AutoReconnecting = false;
        // Registration hashes the typed password and never looks at a saved hash.
        const std::string hash = Md5Hex(ToCp1250(PasswordText));
        ViewRef.ShowStatusText(sStatusRegistering);
        Send(*this, BuildRegisterFrame(ready.RegisterAlt, ToCp1250(LoginName), hash));
        return;  // the sign-in watchdog runs until the registration ends
    }
    if (ready.HasAnnouncement) {
        NewestVersion = ready.Newest;
        UpdateUrls = ready.UpdateUrls;
        RelayUrl = ready.RelayUrl;
        // Without this test the struct's default of 3 would overwrite the value already held.
        if (ready.HasVoiceQuality)
            ServerVoiceQuality = ready.VoiceQuality;
        const bool older = CompareVersionParts(OwnVersion, NewestVersion) < 0;
        ViewRef.UpdateMenuItemEnabled(older);
        if (older) {
            ViewRef.ShowAlert(2, sAlertUpdateTitle, sAlertNewVersion);
            if (UpdateStartsNow(OwnVersion, NewestVersion)) {
                ViewRef.ShowStatusText(sStatusUpdating);
                const bool updateShown = ViewRef.StartUpdate();
                // Returning here leaves the sign-in unsent. When no update window shows and the
                // program is not closing, the sign-in goes on with the old version.
                if (updateShown || AppClosing || QuitRequested)
                    return;
            }
        }
    }
    SendSignIn();
}

// Chooses the password hash and sends the login frame. AutoReconnecting decides both the event and
// the hash, so it may be cleared only after them.
void TSessionClient::SendSignIn() {
    ViewRef.ShowStatusText(sStatusLoggingIn);
    SessionState = 1;
    if (AutoReconnecting)
        ViewRef.AddImportantEvent(2);
    QString hash;
    // A reconnect takes the hash of the last sign-in, then comes the saved one, then the typed
    // password. The length test sends an empty hash on to the next choice.
    if (ofAutoReconnect && AutoReconnecting && SessionPasswordHash.size() == 32)
        hash = SessionPasswordHash;
    else if (UseSavedPassword && SavedPasswordHash.size() == 32)
        hash = SavedPasswordHash;
    else
        hash = QString::fromStdString(Md5Hex(ToCp1250(PasswordText)));
    // Kept so that a later automatic reconnect can sign in without the typed password.
    SessionPasswordHash = hash;
    AutoReconnecting = false;
    AutoReconnecter.Stop();
    ViewRef.ShowReconnectPanel(false);
    Send(*this, BuildLoginFrame(OwnSessionId, VoiceAvailable, OwnVersion, ToCp1250(LoginName),
                                hash.toStdString()));
    ConnToLogchecker.Stop();
    KeepAliveTick = GetTickCount();
    connecter.Start();
}

// Copies the accepted account into the session, updates the windows and then asks for the
// contacts. A frame without a session id changes nothing; fields missing further on arrive empty
// and replace the values of an earlier account.
void TSessionClient::HandleLoginAccepted() {
    const std::optional<TLoginAccepted> acc = ParseLoginAccepted(RecvBuffer.data(), FrameLength);
    if (!acc)
        return;
    SessionAccepted = true;
    // Must precede the frames sent below, which carry the id in their second byte.
    OwnSessionId = acc->SessionId;
    qCDebug(lcSession) << "signed in, session id" << OwnSessionId;
    ViewRef.SignedIn(ServerHost, LoginName);
    SessionState = 3;

    OwnFirstName = acc->FirstName;
    OwnSurname = acc->Surname;
    OwnAddress = acc->Address;
    OwnEmail = acc->Email;
    // The case of the first letter tells whether the address is visible: "j" gives true, "J"
    // false, and a digit or an empty address true. The uchar cast keeps bytes above 127 from
    // turning negative.
    OwnEmailVisible =
        OwnEmail.empty() || QChar(uchar(OwnEmail[0])).toLower() == QChar(uchar(OwnEmail[0]));
    OwnAvatarDigest = acc->AvatarDigest;
    JabberAccount = acc->JabberByte == 0xD3 || acc->JabberByte == 0xD9;
    JabberLoginPending = acc->JabberByte == 0xD9;
    OwnJid = JabberAccount ? acc->Jid : QString();
    // Cleared first, so that a frame without the flags byte does not keep the flags of an earlier
    // sign-in.
    PrivacyFlags.fill(false);
    JabberUnencrypted = false;
    if (acc->HasFlags) {
        // Bits 0 to 6 fill the array in order and bit 7 stands apart: 0x85 sets entries 0 and 2
        // and JabberUnencrypted.
        for (int i = 0; i < 7; ++i)
            PrivacyFlags[size_t(i)] = (acc->Flags >> i) & 1;
        JabberUnencrypted = (acc->Flags & 0x80) != 0;
    }

    ViewRef.ShowStatusText(sStatusProcessingAvatar);
    OwnAvatar = QImage();
    // An all-zero digest skips both the cache and the request, and the avatar stays null.
    if (OwnAvatarDigest != std::array<uint8_t, 16>{}) {
        const QString path = OwnAvatarCachePath(OwnAvatarDigest);
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            OwnAvatar.load(path);  // a failed load leaves no own avatar, without a request
        } else {
            const uint8_t request[2] = {mcOwnAvatarRequest, OwnSessionId};
            SendFrame(request, sizeof request);
        }
    }

    ViewRef.ContactButtonsEnabled(true);
    // The menus wait for the first contact list.
    if (sfSoundSystem && ofLoginMelody)
        ViewRef.PlayLoginMelody();
    ViewRef.ShowAlert(2, sAlertAppTitle, sAlertLoggedIn);
    ViewRef.ShowTrayTip(QStringLiteral("Vantok (") + LoginName + QStringLiteral(")"));
    ViewRef.SetWindowTitle(QStringLiteral("Vantok"));

    ViewRef.ShowSignInStep(3, true);
    SignInStage = 4;
    OwnLogin = LoginName;
    ViewRef.ShowStatusText(sStatusGettingContacts);
    const uint8_t ready[3] = {mcReady, OwnSessionId, 0x02};
    SendFrame(ready, sizeof ready);
    ViewRef.AfterContactListRequest();

    ConnToLogchecker.Stop();
    KeepAliveTick = GetTickCount();
    connecter.Start();

    if (ofNatTest && ProxyInUse.isEmpty()) {
        ViewRef.StartNatProber(ServerIP);
    } else {
        // No prober starts on this branch, so the probe counts as done at once.
        NatProbeDone = true;
        // Tells the two reasons for skipping apart: the warning shows when the proxy prevented the
        // test, not when the test is switched off.
        if (ofNatTest) {
            ViewRef.ShowNatWarning(
                true, LangText("Připojeno přes proxy, testování NAT nebylo provedeno.\r"
                               "Pravděpodobně bude UDP blokováno.",
                               "Connected through proxy, NAT testing not performed.\rUDP "
                               "protocol is probably blocked"));
        }
    }
}
