/*
 * Handles call frames from other users and keeps the state of the one current call in Call;
 * sending, sockets, windows, alerts and the voice bridge are reached through Env. HandleFrame
 * drops frames that do not fit the current state and gives the others to a handler. An invite is
 * either refused or fills Call, is answered and opens the path. Hang-ups are offered to the bridge
 * first and then to the current call, while answers and refusals go to the bridge only when this
 * side hosts a voice call. The handlers read the first five bytes unchecked and so depend on
 * HandleFrame's length test.
 */
#include "session/call_signalling.h"

#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

using namespace callframes;

// Only Blocked looks at detail. NoCallSocket has one English text for both languages, and a value
// outside the enum gives an empty string.
QString CallWarningText(TCallWarning kind, bool czech, uint8_t detail) {
    switch (kind) {
        case TCallWarning::Busy:
            return czech ? QStringLiteral("OBSAZENO: Volaný účastník má již aktivní hovor s jiným uživatelem.")
                         : QStringLiteral("BUSY: Called user has active call with another user");
        case TCallWarning::Blocked: {
            const QString problem =
                detail != BlockedByConnectivity
                    ? QStringLiteral("Unknown")
                    : czech ? QStringLiteral("Konektivita vzdáleného účastníka blokuje komunikaci "
                                             "potřebnou pro přenos hovoru.")
                            : QStringLiteral("Connectivity of remote user blocks communication "
                                             "required for call.");
            return (czech ? QStringLiteral("Z technických důvodů nelze aktivovat hovor.\rPROBLÉM: ")
                          : QStringLiteral("It is not possible to make call due technical "
                                           "reasons.\rPROBLEM: ")) +
                   problem;
        }
        case TCallWarning::NotInContacts:
            return czech ? QStringLiteral(
                               "Volaný účastník hovoru Vás nemá uloženého v seznamu kontaktů,\r"
                               "nebo máte tohoto uživatele v režimu \"neviditelný pro\".\r"
                               "Pouze mezi dvěma známými a viditelnými uživateli lze zahájit hovor.")
                         : QStringLiteral(
                               "Called user does not have you in his contact list,\r"
                               "or you set \"Invisible for this user\" for him.\r"
                               "Calls can be established between users, that can see each other "
                               "as connected.");
        case TCallWarning::VideoNoDevice:
            return czech ? QStringLiteral(
                               "Videohovor ukončen z technických důvodů, uživatel nemá kompatibilní "
                               "videozařízení nebo používá starší verzi klienta.")
                         : QStringLiteral(
                               "Videocall ended for technical reasons, remote user has not "
                               "compatible video device or using older version of client.");
        case TCallWarning::VideoNoDirectPath:
            return czech ? QStringLiteral(
                               "Videohovor ukončen z technických důvodů, nebylo vytvořeno přímé UDP "
                               "spojení, které je nezbytné pro videohovor.")
                         : QStringLiteral(
                               "Videocall ended for technical reasons, direct UDP connection was "
                               "not established. It is necessary for videocall.");
        case TCallWarning::PeerTimeout:
            return czech ? QStringLiteral("Vzdálený účastník neodpovídá, hovor ukončen.")
                         : QStringLiteral("Remote user is not responding, call terminated.");
        case TCallWarning::VoiceCaptureFailed:
            return czech ? QStringLiteral(
                               "Nepodařilo se aktivovat záznam zvuku.\rZvuková karta neumožňuje režim "
                               "fullduplex nebo požadovanou vzorkovací frekvenci 16kHz.")
                         : QStringLiteral(
                               "Unable to activate voice recording.\rYour sound card does not support "
                               "fullduplex mode or sampling frequency 16kHz");
        case TCallWarning::VoiceInputFailed:
            return czech ? QStringLiteral(
                               "Hovor: Nezdařilo se otevřít zvukový vstup. Zvuková karta pravděpodobně "
                               "nepodporuje frekvenci 16kHz nebo fullduplex.")
                         : QStringLiteral(
                               "Call: Can not open sound input. Your soundcard does not support frequency "
                               "16kHz or fullduplex mode.");
        case TCallWarning::VoiceOutputFailed:
            return czech ? QStringLiteral(
                               "Hovor: Nezdařilo se otevřít zvukový výstup. Zvuková karta pravděpodobně "
                               "nepodporuje frekvenci 16kHz.")
                         : QStringLiteral(
                               "Call: Can not open audio output. Sound card probably does not support "
                               "sample frequency 16kHz.");
        case TCallWarning::VideoPunchLimit:
        case TCallWarning::VideoRegistrationLimit:
            // Both limits share the Czech sentence and differ only in English, so the kind is
            // tested again below.
            if (czech)
                return QStringLiteral(
                    "Nebylo možné vytvořit přímé spojení, které je nezbytné pro videohovor. Videohovor "
                    "ukončen.");
            return kind == TCallWarning::VideoPunchLimit
                       ? QStringLiteral("Direct connection could not be established, videocall is terminated.")
                       : QStringLiteral(
                             "Direct connection was not established. It is necessary for videocall. "
                             "Videocall ended ");
        case TCallWarning::FirewallBlocked:
            return czech ? QStringLiteral(
                               "Hovor: Přestože proběhl test NAT, nyní nebyla přijata UDP odpověď serveru.\r"
                               "Máte BLOKOVÁN protokol UDP, pravděpodobně ve svém osobním firewallu.\r"
                               "Navštivte laskavě sekci FAQ na ") +
                               WebSiteHost +
                               QStringLiteral(" a ve spolupráci s manuálem ke svému firewallu proveďte "
                                              "správné úpravy.")
                         : QStringLiteral(
                               "Call: Although test NAT passed, no answer from server was received now.\r"
                               "UDP protocol is BLOCKED probably by your personal firewall.\r"
                               "Visit please FAQ section on ") +
                               WebSiteHost + QStringLiteral(" and with the help of manual do corrections.");
        case TCallWarning::NoCallSocket:
            return QStringLiteral(
                       "Internal critical error. UDP socket has been freed. It is not possible to activate "
                       "call.\r\nPlease report this problem to email ") +
                   SupportEmail;
    }
    return {};
}

// A kind newly added to the enum falls into the default and gets 3, while CallWarningText returns
// an empty text for it until a case is added there.
int CallWarningKind(TCallWarning kind) {
    switch (kind) {
        case TCallWarning::VoiceInputFailed:
        case TCallWarning::VoiceOutputFailed:
        case TCallWarning::VideoPunchLimit:
        case TCallWarning::VideoRegistrationLimit:
        case TCallWarning::NoCallSocket:
            return 4;
        default:
            return 3;
    }
}

QString TCallContact::DisplayName() const {
    return Alias.isEmpty() ? QString::fromLatin1(Login.data(), qsizetype(Login.size())) : Alias;
}

void TCallSignalling::HandleFrame(std::span<const uint8_t> f) {
    // Five bytes cover what the handlers use without asking: the code in f[0], the sender's id in
    // f[1] and the call's id in f[3] and f[4]. A detail byte in f[5] is optional and is tested
    // where it is read.
    if (f.size() < 5 || !IsCallCode(f[0]))
        return;
    const uint8_t s = Call.State;
    switch (f[0]) {
        case mcCallInvite:
        case mcVideoInvite:
            OnInvite(f);
            return;
        case mcCallAnswer:
        case mcVideoAnswer:
            // A voice host takes answers without comparing them with Call, because the bridge
            // matches them by the call id it is given. A placed video call has a single partner,
            // so its answer must belong to the current call.
            if (s == csVoiceHost || (s == csVideoPlaced && IsCurrent(f)))
                OnAnswer(f);
            return;
        case mcCallHangup:
        case mcVideoHangup:
            OnHangup(f);
            return;
        default:
            break;
    }
    const bool video = IsVideoCode(f[0]);
    // Refusals and reasons matter only to the side that placed the call, or when nothing is going
    // on. While a call is merely offered to this side, for example in csVoiceOffered, they are
    // dropped.
    if (video ? (s != csIdle && s != csVideoPlaced) : (s != csIdle && s != csVoiceHost))
        return;
    if (f[0] == mcCallRefused || f[0] == mcVideoRefused)
        OnRefused(f);
    else
        OnReason(f);
}

// Looks up the sender and, when there is no such contact, tells that user so; callers only have to
// return on an empty result. Id 0 is never looked up and counts as unknown.
std::optional<TCallContact> TCallSignalling::KnownSender(uint8_t id) {
    auto c = id > 0 ? Env.ContactById(id) : std::nullopt;
    if (!c)
        Env.Send(BuildUnknownSender(Env.OwnId(), id));
    return c;
}

void TCallSignalling::Refuse(std::span<const uint8_t> f, bool video, TRefusalReason reason) {
    // The reply goes to the sender in f[1] and repeats the call id of the invite, so the caller
    // can tell which call was refused. BuildRefusal may give more than one frame.
    for (const TBytes& m : BuildRefusal(video, Env.OwnId(), f[1], {f[3], f[4]}, reason))
        Env.Send(m);
}

void TCallSignalling::OnInvite(std::span<const uint8_t> f) {
    const bool video = f[0] == mcVideoInvite;
    const auto offer = ParseOffer(f);
    if (!offer)
        return;  // cut short or a broken address list
    // Tested before the contact lookup, so without voice, or for video through a proxy, even an
    // unknown caller hears busy.
    if ((video && Env.ProxyInUse()) || !Env.VoiceAvailable()) {
        Refuse(f, video, TRefusalReason::Busy);
        return;
    }
    // KnownSender is not used here: an unknown caller gets a refusal that names the call, and an
    // offline contact gets the same one.
    auto caller = offer->CallerId > 0 ? Env.ContactById(offer->CallerId) : std::nullopt;
    if (!caller || !caller->Online) {
        Refuse(f, video, TRefusalReason::NotInContacts);
        return;
    }
    const QString name = caller->DisplayName();
    // Only when idle, since an invite during a call must not rename the partner of that call.
    if (Call.State == csIdle)
        Call.PeerName = name;
    // A blocked caller gets the same busy refusal as anyone who calls during another call; the
    // difference shows only in the local alert. Standing before the state test, it makes a blocked
    // caller raise BlockedAlert even while a call is running.
    if (caller->Blocked) {
        Refuse(f, video, TRefusalReason::Busy);
        Env.BlockedAlert(caller->Login);
        return;
    }
    if (Call.State != csIdle) {
        Refuse(f, video, TRefusalReason::Busy);
        Env.CallAttemptAlert(name);
        return;
    }
    // The socket is opened before anything but the name is written to Call, so a failure leaves
    // the state idle and the next invite can be taken.
    const auto port = Env.OpenCallSocket(Env.CallPort());
    if (!port) {
        // No port to take the call on: the caller hears busy instead of waiting for nothing.
        Refuse(f, video, TRefusalReason::Busy);
        return;
    }
    Call.State = video ? csVideoOffered : csVoiceOffered;
    Call.Id = offer->Call;
    Call.PeerId = offer->CallerId;
    Call.Key = offer->Key;
    // An offer without an IV brings no address list, so the addresses of an earlier call must not
    // remain.
    Call.PeerAddrs.clear();
    if (offer->HasIV) {
        Call.IV = offer->IV;
        Call.PeerAddrs = offer->Local.Addresses;
        Call.PeerLocalPort = offer->Local.Port;
    }
    // The answer is sent as soon as the invite arrives, not when the user accepts; the state is
    // still only an offered one. It carries the port that OpenCallSocket returned.
    TAnswer answer{video, Env.OwnId(), Call.PeerId, Call.Id, {Env.LocalAddresses(), *port}};
    Env.Send(BuildAnswer(answer, Env.SkipHamachi()));
    Call.LocalPort = Env.CallPort();
    // Last, when the state, key, addresses and port of this call are all in Call.
    Env.OpenCallPath();
}

void TCallSignalling::OnAnswer(std::span<const uint8_t> f) {
    if (!KnownSender(f[1]))
        return;
    // HandleFrame admits just two states, so past this branch the state is csVoiceHost. A video
    // answer that cannot be parsed is ignored and the call stays placed.
    if (Call.State == csVideoPlaced) {
        const auto answer = ParseAnswer(f);
        if (!answer)
            return;
        Env.VideoPromptProgress();
        Call.PeerAddrs = answer->Local.Addresses;
        Call.PeerLocalPort = answer->Local.Port;
        Call.LocalPort = Env.CallPort();
        Env.OpenCallPath();
        return;
    }
    if (Env.BridgeExists())
        Env.BridgePeerAnswered(f, {f[3], f[4]}, f[1], Env.CallPort());
}

void TCallSignalling::OnRefused(std::span<const uint8_t> f) {
    if (!KnownSender(f[1]))
        return;
    // In a hosted voice call a refusal concerns one participant: it is removed from the bridge by
    // call id, and the call goes on for the others.
    if (Call.State == csVoiceHost) {
        if (Env.BridgeExists())
            Env.BridgeRemove({f[3], f[4]});
        return;
    }
    const bool current = IsCurrent(f);
    // The state becomes idle before the window is closed, so code run by EndCallWindow already
    // finds no call.
    if (current) {
        Call.State = csIdle;
        if (Env.CallWindowVisible())
            Env.EndCallWindow();
    }
    // A refusal of an older call leaves the placed video call's path alone.
    if (current || Call.State == csIdle) {
        Env.StopRinging();
        Env.CloseCallSocket();
        Env.BurnCallCipher();
    }
    // The detail byte is optional, so the length is tested first; a five-byte refusal ends without
    // a warning.
    if (f[0] == mcVideoRefused && f.size() > 5 &&
        (f[5] == VideoRefusedNoDevice || f[5] == VideoRefusedNoDirectPath)) {
        Env.Warn(f[5] == VideoRefusedNoDevice ? TCallWarning::VideoNoDevice
                                              : TCallWarning::VideoNoDirectPath,
                 0);
        Call.State = csIdle;
        Env.CloseVideo();
    }
}

void TCallSignalling::OnReason(std::span<const uint8_t> f) {
    const bool video = IsVideoCode(f[0]);
    switch (f[0]) {
        case mcCallBusy:
        case mcVideoBusy:
            // Only a video call is ended by this, and only when the frame names it. Busy for a
            // voice call just warns, so a host keeps the state its bridge depends on.
            if (video && IsCurrent(f))
                Call.State = csIdle;
            Env.Warn(TCallWarning::Busy, 0);
            return;
        case mcCallBlocked:
        case mcVideoBlocked: {
            if (video && IsCurrent(f))
                Call.State = csIdle;
            // A frame without the detail byte passes 0 on to the text.
            Env.Warn(TCallWarning::Blocked, f.size() > 5 ? f[5] : 0);
            return;
        }
        default:  // not in contacts
            Env.Warn(TCallWarning::NotInContacts, 0);
            // This rests on the numeric order of the state constants. HandleFrame lets video
            // reasons through only in csIdle and csVideoPlaced, so renumbering the states could
            // change when the placed call is ended.
            if (video && Call.State > csVoiceHost)
                Call.State = csIdle;
            return;
    }
}

void TCallSignalling::OnHangup(std::span<const uint8_t> f) {
    const auto sender = KnownSender(f[1]);
    if (!sender)
        return;
    // The bridge goes first, because a participant's call id need not be that of the current call.
    // When it removes someone, the hang-up is dealt with here: the others keep talking, and the
    // whole call ends only once the bridge is empty. If it does not know the id, the frame is
    // tried against the current call.
    if (Env.BridgeExists() && Env.BridgeRemove({f[3], f[4]})) {
        Env.HangupAlert(sender->DisplayName());
        if (Env.BridgeExists() && Env.BridgeEmpty())
            Env.EndWholeCall();
        return;
    }
    if (!IsCurrent(f))
        return;
    // Read before the teardown, which closes the window and may stop the leaf; the missed-call
    // tests and the final StopLeaf need the values as they were when the hang-up came.
    const bool bridge = Env.BridgeExists();
    const bool window = Env.CallWindowVisible();
    const TLeafKind leaf = Env.Leaf();
    // A voice call counts as missed when it was still only offered, its window was showing and no
    // talk had begun: either no leaf exists, or there is a relay leaf and the user had not
    // accepted. With a relay leaf and Accepted set, the caller simply ended a running call.
    if (Call.State == csVoiceOffered && !bridge && window &&
        (leaf == TLeafKind::None || (leaf == TLeafKind::Relay && !Call.Accepted)))
        Env.MissedCall(false, Call.PeerName);
    if (Call.State == csVideoOffered && !Env.VideoCallActive() && Env.VideoPromptVisible())
        Env.MissedCall(true, Call.PeerName);
    Env.StopRinging();
    Call.VoiceStop = true;
    Env.CloseCallSocket();
    // The missed-call tests above and this alert depend on the old state, so it may be reset only
    // after them. In csIdle the cleanup still runs, but without an alert.
    if (Call.State != csIdle)
        Env.HangupAlert(Call.PeerName);
    // The video branch goes idle before CloseVideo. The voice branch keeps the old state until the
    // end, so EndCallWindow, StopLeaf and BurnCallCipher still run with it.
    if (Call.State == csVideoPlaced || Call.State == csVideoOffered) {
        Call.State = csIdle;
        Call.Accepted = false;
        Call.VoiceStopped = true;
        Env.CloseVideo();
    } else {
        Env.EndCallWindow();
        if (leaf != TLeafKind::None)
            Env.StopLeaf();
    }
    Env.BurnCallCipher();
    Call.State = csIdle;
}
