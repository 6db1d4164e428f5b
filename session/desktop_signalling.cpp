/*
 * Runs the handshake of a shared-desktop session as a state machine over S and Pending. The
 * sharer's Offer leads to the viewer's Activate, which opens a socket and sends an accept with key
 * and IV; the sharer answers with its endpoints, and each side starts its engine once it has the
 * other's addresses. Steps that must wait for an earlier session's engine or socket are parked in
 * Pending and driven by RetryPending. Sessions are closed down through End, which clears S, so
 * whatever is needed from S afterwards must be read first.
 */
#include "session/desktop_signalling.h"

#include "session/wire/message_codes.h"

using namespace desktopframes;

QString TDesktopContact::DisplayName() const {
    return Alias.isEmpty() ? QString::fromLatin1(Login.data(), qsizetype(Login.size())) : Alias;
}

QString DesktopNoticeCaption(TDesktopNotice kind, bool czech) {
    switch (kind) {
        case TDesktopNotice::PeerBusy:
        case TDesktopNotice::SocketFailed:
            return czech ? QStringLiteral("Sdílená plocha") : QStringLiteral("Shared desktop");
        case TDesktopNotice::OfferAlert:
            return czech ? QStringLiteral("Nabízena sdílená plocha")
                         : QStringLiteral("Offer of shared desktop");
        case TDesktopNotice::EndedAlert:
        case TDesktopNotice::OfflineAlert:
            return czech ? QStringLiteral("Sdílená plocha ukončena")
                         : QStringLiteral("Shared desktop ended");
    }
    return {};
}

QString DesktopNoticeText(TDesktopNotice kind, bool czech, const QString& name) {
    switch (kind) {
        case TDesktopNotice::PeerBusy:
            return czech ? QStringLiteral("Uživatel má již aktivní sdílení.")
                         : QStringLiteral("User already has active sharing");
        case TDesktopNotice::OfferAlert:
            return (czech ? QStringLiteral("Od: ") : QStringLiteral("From: ")) + name;
        case TDesktopNotice::EndedAlert:
            return (czech ? QStringLiteral("Od: ") : QStringLiteral("By: ")) + name;
        case TDesktopNotice::OfflineAlert:
            return name + (czech ? QStringLiteral(" je nepřítomen") : QStringLiteral(" is offline"));
        case TDesktopNotice::SocketFailed:
            return czech ? QStringLiteral("Sdílená plocha: Inicialize selhala.\rInterní chyba: "
                                          "Objekt UDP socketu byl neočekávaně uvolněn.")
                         : QStringLiteral("Shared desktop: Initialization failed.\rInternal "
                                          "Error: Object of UDP socket was disposed unexpectedly.");
    }
    return {};
}

void TDesktopSignalling::HandleFrame(std::span<const uint8_t> f) {
    // The handlers read bytes 1, 3 and 4 through FromPeer, some of them before parsing, so this
    // size test must stay ahead of them.
    if (f.size() < NoticeSize || !IsDesktopCode(f[0]))
        return;
    switch (f[0]) {
        case mcDesktopOffer:
            OnOffer(f);
            break;
        case mcDesktopAccept:
            OnAccept(f);
            break;
        case mcDesktopEndpoints:
            OnEndpoints(f);
            break;
        case mcDesktopRefused:
            OnRefused(f);
            break;
        default:
            OnEnded(f);
            break;
    }
}

void TDesktopSignalling::Refuse(uint8_t to, TDesktopId id, uint8_t reason) {
    Env.Send(BuildRefused({Env.OwnId(), to, id, reason}));
}

bool TDesktopSignalling::Offer(uint8_t peerId) {
    if (S.Role != drNone || Pending != TPending::None || peerId == 0)
        return false;
    // The random id marks this session: FromPeer compares it, so late frames from an earlier
    // session with the same peer are very unlikely to match.
    uint8_t id[2];
    Env.StrongRandom(id);
    S = {};
    S.Role = drSharer;
    S.Id = {id[0], id[1]};
    S.PeerId = peerId;
    if (auto c = Env.ContactById(peerId))
        S.PeerName = c->DisplayName();
    Env.Send(BuildNotice({mcDesktopOffer, Env.OwnId(), peerId, S.Id}));
    Env.ShowOfferSent();
    return true;
}

void TDesktopSignalling::OnOffer(std::span<const uint8_t> f) {
    const auto offer = ParseNotice(f);
    if (!offer || offer->PeerId != Env.OwnId())
        return;
    // Id 0 is not looked up, as ContactById expects an id above 0; it ends in the refusal below.
    const auto c = offer->SenderId > 0 ? Env.ContactById(offer->SenderId) : std::nullopt;
    if (!c || !c->Online) {
        Refuse(offer->SenderId, offer->Id, RefusedNotContact);
        return;
    }
    const QString name = c->DisplayName();
    if (c->Blocked) {
        // The same reason as for a running session, so the answer does not tell the sender about
        // the block.
        Refuse(offer->SenderId, offer->Id, RefusedBusy);
        Env.BlockedAlert(c->Login);
        return;
    }
    if (S.Role != drNone || Pending != TPending::None || Env.ProxyInUse()) {
        Refuse(offer->SenderId, offer->Id, RefusedBusy);
        Env.Notice(TDesktopNotice::OfferAlert, name);
        return;
    }
    // The offer is kept apart from S, which stays at drNone until the leftovers are gone and
    // TakeOffer fills it.
    PendingSender = offer->SenderId;
    PendingId = offer->Id;
    PendingName = name;
    Waits = 0;
    Pending = TPending::Offer;
    RetryPending();
}

void TDesktopSignalling::RetryPending() {
    if (Pending == TPending::None)
        return;
    if (Env.Leftovers()) {
        // An offer gets 101 retries, at 5 ms each about half a second, and the 102nd check gives
        // up; Activate gets 200, about one second.
        if (++Waits <= (Pending == TPending::Offer ? OfferWaits : ActivateWaits)) {
            Env.RetryLater();
            return;
        }
        const TPending gaveUp = Pending;
        Pending = TPending::None;
        if (gaveUp == TPending::Offer) {
            // No role has been taken for a waiting offer, so End would do nothing and the sender
            // is answered with a refusal instead.
            Refuse(PendingSender, PendingId, RefusedBusy);
        } else {
            End(true);
            Env.CloseWindow();
        }
        return;
    }
    const TPending step = Pending;
    // Cleared before the step runs, so a stray further retry finds nothing to do.
    Pending = TPending::None;
    if (step == TPending::Offer)
        TakeOffer();
    else
        DoActivate();
}

// The sender hears nothing yet; the accept goes out only after Activate.
void TDesktopSignalling::TakeOffer() {
    S = {};
    S.Role = drViewer;
    S.PeerId = PendingSender;
    S.Id = PendingId;
    S.PeerName = PendingName;
    Env.ShowOffer(S.PeerName);
}

void TDesktopSignalling::Activate() {
    if (S.Role != drViewer || S.Activated || Pending != TPending::None)
        return;
    Waits = 0;
    Pending = TPending::Activate;
    RetryPending();
}

void TDesktopSignalling::DoActivate() {
    // Checked again because OnEnded, OnRefused and PeerOffline can end the session during the wait
    // without clearing Pending.
    if (S.Role != drViewer || S.Activated)
        return;
    Env.ShowConnecting();
    const auto port = Env.OpenSocket(Env.CallPort());
    if (!port) {
        // End comes first because it needs the peer and session id from S to tell the other side.
        End(true);
        Env.CloseWindow();
        Env.Notice(TDesktopNotice::SocketFailed, {});
        return;
    }
    S.LocalPort = *port;
    Env.StrongRandom(S.Key);
    Env.StrongRandom(S.IV);
    // OnEndpoints ignores the sharer's answer until this is set, so it precedes the send.
    S.Activated = true;
    TAccept a;
    a.ViewerId = Env.OwnId();
    a.SharerId = S.PeerId;
    a.Id = S.Id;
    a.Key = S.Key;
    a.IV = S.IV;
    a.Local = {Env.LocalAddresses(), S.LocalPort};
    Env.Send(BuildAccept(a));
}

void TDesktopSignalling::OnAccept(std::span<const uint8_t> f) {
    // Once Started is set, a repeated accept cannot replace the key or the addresses of the
    // running session.
    if (S.Role != drSharer || S.Started || !FromPeer(f))
        return;
    if (!Env.ContactById(f[1])) {
        Refuse(f[1], {f[3], f[4]}, RefusedNotContact);
        return;
    }
    const auto a = ParseAccept(f);
    if (!a)
        return;
    S.Key = a->Key;
    S.IV = a->IV;
    S.PeerAddrs = a->Local.Addresses;
    S.PeerPort = a->Local.Port;
    const auto port = Env.OpenSocket(Env.CallPort());
    if (!port) {
        End(true);
        Env.CloseWindow();
        Env.Notice(TDesktopNotice::SocketFailed, {});
        return;
    }
    S.LocalPort = *port;
    // Sent only after the socket is open, since the frame carries the port that was actually
    // bound.
    Env.Send(BuildEndpoints({Env.OwnId(), S.PeerId, S.Id, {Env.LocalAddresses(), S.LocalPort}}));
    Env.ShowConnecting();
    // The state is complete before StartEngine, which takes the role from it.
    S.Started = true;
    Env.StartEngine();
}

void TDesktopSignalling::OnEndpoints(std::span<const uint8_t> f) {
    // Activated means that DoActivate has opened the socket and made the key, so only the peer's
    // addresses are missing here.
    if (S.Role != drViewer || !S.Activated || S.Started || !FromPeer(f))
        return;
    if (!Env.ContactById(f[1])) {
        Refuse(f[1], {f[3], f[4]}, RefusedNotContact);
        return;
    }
    const auto e = ParseEndpoints(f);
    if (!e)
        return;
    S.PeerAddrs = e->Local.Addresses;
    S.PeerPort = e->Local.Port;
    S.Started = true;
    Env.StartEngine();
}

void TDesktopSignalling::OnRefused(std::span<const uint8_t> f) {
    if (!ParseRefused(f) || !FromPeer(f))
        return;
    // The peer ended or refused this itself, so no end notice goes back.
    End(false);
    Env.CloseWindow();
    Env.Notice(TDesktopNotice::PeerBusy, {});
}

void TDesktopSignalling::OnEnded(std::span<const uint8_t> f) {
    if (!ParseNotice(f) || !FromPeer(f))
        return;
    End(false);
    Env.CloseWindow();
    // S has been cleared by now, so the sender's id is taken from the frame. The alert is left out
    // when the contact is unknown or offline.
    if (auto c = Env.ContactById(f[1]); c && c->Online)
        Env.Notice(TDesktopNotice::EndedAlert,
                   QString::fromLatin1(c->Login.data(), qsizetype(c->Login.size())));
}

void TDesktopSignalling::PeerOffline(uint8_t id) {
    if (S.Role == drNone || id == 0 || id != S.PeerId)
        return;
    const auto c = Env.ContactById(id);
    // Read before End clears S; the name remembered in S serves when the contact is no longer in
    // the list.
    const QString name = !c ? S.PeerName : c->DisplayName();
    End(false);
    Env.CloseWindow();
    Env.Notice(TDesktopNotice::OfflineAlert, name);
}

void TDesktopSignalling::SessionEnded() {
    Pending = TPending::None;
    // Noted before End resets the role, so that the window is closed only if there was a session.
    const bool open = S.Role != drNone;
    End(true);
    if (open)
        Env.CloseWindow();
}

void TDesktopSignalling::Close() {
    // A received offer still waiting is kept, since it does not belong to the session being
    // closed.
    if (Pending == TPending::Activate)
        Pending = TPending::None;
    End(true);
}

void TDesktopSignalling::End(bool tellPeer) {
    // Makes a second call harmless, for instance Close after the session has already ended.
    if (S.Role == drNone)
        return;
    // Has to precede the reset of S, which supplies the receiver and the session id.
    if (tellPeer && S.PeerId != 0 && Env.ContactById(S.PeerId))
        Env.Send(BuildNotice({mcDesktopEnded, Env.OwnId(), S.PeerId, S.Id}));
    // Called whether or not Started is set, because a viewer's socket is open before its engine
    // runs.
    Env.StopEngine();
    S = {};
}
