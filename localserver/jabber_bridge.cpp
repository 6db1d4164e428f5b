/*
 * Joins client sessions to XMPP links: client frames become calls on a session's link, and the
 * link's events become frames for the client. An import frame or SignedIn starts a link;
 * HandleFrame then passes commands on once it is online. Users, Graveyard, the callbacks and the
 * configuration share one Lock. Destroying a link joins its thread, which may itself be waiting
 * for Lock, so links are moved out or buried under Lock and destroyed after it is released.
 * List-change callbacks run without Lock too, while Deliver runs with it held.
 */
#include "localserver/jabber_bridge.h"

#include <QString>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "session/wire/account_frames.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t kDisabledReason = 0xFF;
// Upper bound for the whole contact list, counting what was in it before the Jabber entries.
constexpr size_t kMaxListPayload = 65000;

// Jabber ids travel as CP1250 in the client's frames and as UTF-8 on the link; this and Cp1250
// convert at the border.
std::string Utf8(const std::string& cp1250) {
    return FromCp1250(cp1250).toStdString();
}

std::string Cp1250(const std::string& utf8) {
    return ToCp1250(QString::fromStdString(utf8));
}

void Append(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// [code][own][text up to the end or an FF]
bool TextAfterOwn(std::span<const uint8_t> payload, std::string& out) {
    // Needs the code, the own id and at least one text byte. A missing FF is accepted, but an FF
    // right at the start leaves the text empty and gives false.
    if (payload.size() < 3)
        return false;
    auto end = std::find(payload.begin() + 2, payload.end(), uint8_t(0xFF));
    out.assign(payload.begin() + 2, end);
    return !out.empty();
}

std::vector<uint8_t> AccountFrame(uint8_t code, bool encrypted, const std::string& jid) {
    std::vector<uint8_t> f{code};
    if (!encrypted)
        f.push_back(0xFF);
    Append(f, jid);
    f.push_back(0xFF);
    return f;
}

}  // namespace

uint8_t JabberStatusOf(const std::string& show) {
    // In XMPP a missing show element means plainly available, hence the empty string counts with
    // "chat". Words not listed here, such as one for going offline, end as 0.
    if (show.empty() || show == "chat")
        return 2;
    if (show == "away" || show == "xa" || show == "dnd")
        return 3;
    return 0;
}

bool IsAcceptableJid(const std::string& jid) {
    // Takes bare ids of the form name@domain. Agents, which have no "@", fail here and are checked
    // separately by the callers.
    if (jid.empty() || jid.size() > 255)
        return false;
    for (char c : jid) {
        const auto u = static_cast<unsigned char>(c);
        // Leaving out bytes from 0x7F up also keeps out FF, the separator in the frames. A "/"
        // would start an XMPP resource, and the others have a meaning in XML.
        if (u <= 0x20 || u >= 0x7F || c == '/' || c == '"' || c == '\'' || c == '<' || c == '>' ||
            c == '&')
            return false;
    }
    const size_t at = jid.find('@');
    if (at == std::string::npos || at == 0 || jid.find('@', at + 1) != std::string::npos)
        return false;
    const size_t dot = jid.find('.', at + 1);
    return dot != std::string::npos && dot > at + 1 && dot + 1 < jid.size();
}

bool ParseJabberImport(std::span<const uint8_t> payload, TJabberAccount& out) {
    // Layout: code, own id, Jabber id, FF, password, FF, SSL byte. The own id is not compared
    // here; HandleFrame has done that.
    if (payload.size() < 2 || payload[0] != mcJabberImport)
        return false;
    auto idEnd = std::find(payload.begin() + 2, payload.end(), uint8_t(0xFF));
    if (idEnd == payload.end())
        return false;
    auto pwEnd = std::find(idEnd + 1, payload.end(), uint8_t(0xFF));
    // exactly the SSL byte after the password's FF
    if (pwEnd == payload.end() || payload.end() - pwEnd != 2)
        return false;
    // The fields are filled before the last checks, so after false `out` may hold part of the data
    // and must not be used.
    out.Jid.assign(payload.begin() + 2, idEnd);
    out.Password.assign(idEnd + 1, pwEnd);
    out.UseSsl = *(pwEnd + 1) != 0;
    return !out.Password.empty() && IsAcceptableJid(out.Jid);
}

TJabberBridge::TJabberBridge(TJabberStore& store, TXmppLinkFactory factory,
                             TJabberBridgeConfig config)
    : Store(store), Factory(std::move(factory)), Config(std::move(config)) {}

TJabberBridge::~TJabberBridge() {
    // Links are collected under Lock and destroyed after it is released. A link's thread may be in
    // one of the On methods waiting for Lock, and joining it with Lock held would never end. With
    // Users empty, such a late event finds no user and does nothing.
    std::vector<std::unique_ptr<TXmppLink>> links;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& [id, user] : Users)
            if (user.Link)
                links.push_back(std::move(user.Link));
        Users.clear();
        for (auto& l : Graveyard)
            links.push_back(std::move(l));
        Graveyard.clear();
    }
    links.clear();  // joins the links' threads without the lock
}

void TJabberBridge::SetDeliver(TDeliver deliver) {
    std::lock_guard<std::mutex> guard(Lock);
    Deliver = std::move(deliver);
}

void TJabberBridge::SetListChanged(TListChanged changed) {
    std::lock_guard<std::mutex> guard(Lock);
    ListChanged = std::move(changed);
}

void TJabberBridge::SetPrivacyOf(std::function<uint8_t(int64_t)> privacyOf) {
    // The function is called with Lock held, from OnMessage and OnSubscribe, so it must not come
    // back into a method that takes Lock.
    std::lock_guard<std::mutex> guard(Lock);
    PrivacyOf = std::move(privacyOf);
}

void TJabberBridge::SetConfig(TJabberBridgeConfig config) {
    // Running links keep the settings they were started with; StartLink reads the new ones for the
    // next link.
    std::lock_guard<std::mutex> guard(Lock);
    Config = std::move(config);
}

bool TJabberBridge::HandlesContactEdit(std::span<const uint8_t> payload) {
    // These codes are not the bridge's alone: the 253 in the third byte says that the contact
    // meant is a Jabber one. HandleFrame asks this besides Handles.
    return payload.size() >= 3 &&
           (payload[0] == mcContactAlias || payload[0] == mcContactGroup ||
            payload[0] == mcAuthReRequest) &&
           payload[2] == 253;
}

bool TJabberBridge::Handles(uint8_t code) {
    switch (code) {
        case mcJabberImport:
        case mcJabberDeactivate:
        case mcJabberMessage:
        case mcJabberAgent:
        case mcJabberAddContact:
        case mcJabberRemoveContact:
        case mcJabberAuthGrant:
        case mcJabberAuthRefuse:
            return true;
        default:
            return false;
    }
}

void TJabberBridge::Send(uint8_t target, std::vector<uint8_t> payload) {
    // Callers hold Lock, so Deliver must not call back into the bridge. Target 0 is no session and
    // its frame is dropped.
    if (Deliver && target != 0)
        Deliver(target, std::move(payload));
}

void TJabberBridge::Bury(std::unique_ptr<TXmppLink> link) {
    // Used where Lock is held, often in an event of the very link, whose thread cannot join
    // itself. The link waits in Graveyard for the next ClearGraveyard.
    if (link)
        Graveyard.push_back(std::move(link));
}

void TJabberBridge::ClearGraveyard() {
    // Declared outside the block so that the links are destroyed after the guard is gone. For the
    // same reason this must not be called with Lock held or from a link's event.
    std::vector<std::unique_ptr<TXmppLink>> dead;
    {
        std::lock_guard<std::mutex> guard(Lock);
        dead.swap(Graveyard);
    }
}

TJabberBridge::TUser* TJabberBridge::Live(uint8_t sessionId, uint64_t generation) {
    auto it = Users.find(sessionId);
    // The caller holds Lock. The generation filters out late events: if a second import gives
    // session 5 generation 8, an event still carrying 7 gets null and is ignored, though the
    // session id matches.
    if (it == Users.end() || it->second.Generation != generation || !it->second.Link)
        return nullptr;
    return &it->second;
}

void TJabberBridge::StartLink(uint8_t sessionId, TUser& user, TPhase phase) {
    // The old link is buried first, and the new generation below makes its remaining events void.
    Bury(std::move(user.Link));
    user.Phase = phase;
    user.Generation = NextGeneration++;
    TXmppLinkConfig config;
    config.Jid = Utf8(user.Jabber.Jid);
    config.Password = Utf8(user.Jabber.Password);
    config.RequireTls = user.Jabber.UseSsl;
    config.Host = Config.XmppHost;
    config.Port = Config.XmppPort;
    if (Config.Log) {
        // The log function is copied into the lambda, so a link can write lines without Lock and
        // without reading Config.
        config.Log = [log = Config.Log, sessionId](const std::string& line) {
            log("Jabber link of session " + std::to_string(sessionId) + ": " + line);
        };
    }
    // Captured by value in each event below, so an event keeps the generation of its own link even
    // after user.Generation has moved on.
    const uint64_t g = user.Generation;
    TXmppLinkEvents events;
    events.Connected = [this, sessionId, g](bool encrypted) { OnConnected(sessionId, g, encrypted); };
    events.Ended = [this, sessionId, g](int reason) { OnEnded(sessionId, g, reason); };
    events.Message = [this, sessionId, g](const std::string& from, const std::string& text) {
        OnMessage(sessionId, g, from, text);
    };
    events.Presence = [this, sessionId, g](const std::string& from, const std::string& show,
                                           const std::string& status) {
        OnPresence(sessionId, g, from, show, status);
    };
    events.Roster = [this, sessionId, g](const std::vector<TRosterItem>& items, bool full) {
        OnRoster(sessionId, g, items, full);
    };
    events.SubscribeRequest = [this, sessionId, g](const std::string& from) {
        OnSubscribe(sessionId, g, from);
    };
    // Lock stays held during this call, so an event from the new link's thread waits until
    // user.Link is set. The factory must not raise events on the calling thread, which holds Lock
    // already.
    user.Link = Factory ? Factory(config, std::move(events)) : nullptr;
    // The user entry remains without a link; Live and HandleFrame then treat the session as having
    // none.
    if (!user.Link)
        Send(sessionId, {mcJabberDown, uint8_t(xrInternal)});
}

void TJabberBridge::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                int64_t account) {
    // Done before Lock is taken, as it takes Lock itself. Client calls like this one are where
    // buried links really end.
    ClearGraveyard();
    if (payload.empty())
        return;
    const uint8_t code = payload[0];
    const size_t ownAt = code == mcJabberAgent ? 2 : 1;  // [FD][1/2][own]...
    if (!Handles(code) && !HandlesContactEdit(payload))
        return;
    // The frame names its own session, and that must be the sender's, so a client cannot act for
    // another session. The size test also guarantees the bytes before the id or text that are read
    // below.
    if (senderId == 0 || payload.size() <= ownAt || payload[ownAt] != senderId)
        return;
    std::unique_lock<std::mutex> guard(Lock);
    if (code == mcJabberImport) {
        Import(payload, senderId, account);
        return;
    }
    if (code == mcJabberDeactivate) {
        // Looked up before Deactivate, which erases the user and the roster with it.
        auto before = Users.find(senderId);
        const bool hadContacts = before != Users.end() && !before->second.Roster.empty();
        Deactivate(senderId, account);
        // Copied under Lock and called after the unlock, because the receiver may want the new
        // list, and AppendContactEntries takes Lock.
        const TListChanged changed = ListChanged;
        guard.unlock();
        if (hadContacts && changed)
            changed(senderId, account);  // the Jabber contacts leave the list
        return;
    }
    // The account is compared as well as the session id. Commands that come before the link is
    // online are dropped without an answer.
    auto it = Users.find(senderId);
    if (it == Users.end() || it->second.Account != account || !it->second.Link ||
        it->second.Phase != TPhase::Online)
        return;
    TXmppLink& link = *it->second.Link;
    if (code == mcAuthReRequest) {
        // [A1][own][253][Jabber id]: asks the contact for the subscription again
        const std::string jid(payload.begin() + 3, std::find(payload.begin() + 3, payload.end(), uint8_t(0xFF)));
        if (IsAcceptableJid(jid))
            link.Subscribe(Utf8(jid));
        return;
    }
    // Re-requests have returned above, so just alias and group changes get here.
    if (HandlesContactEdit(payload)) {
        EditContact(payload, it->second);
        return;
    }
    if (code == mcJabberMessage) {
        // [CA][own][Jabber id][FF][UTF-8 text]
        auto idEnd = std::find(payload.begin() + 2, payload.end(), uint8_t(0xFF));
        if (idEnd == payload.end())
            return;
        // The id is CP1250 and gets converted, while the text is UTF-8 already and goes to the
        // link unchanged, up to the frame's end.
        const std::string jid(payload.begin() + 2, idEnd);
        const std::string text(idEnd + 1, payload.end());
        if (IsAcceptableJid(jid) && !text.empty())
            link.SendMessage(Utf8(jid), text);
        return;
    }
    if (code == mcJabberAgent) {
        // The own id is at offset 2 here, so the agent's name starts at 3. It is a plain domain,
        // which IsAcceptableJid would refuse for lack of an "@". Byte 1 becomes the flag of
        // SendPresence: 1 gives true, 2 gives false.
        const std::string agent(payload.begin() + 3, payload.end());
        if ((payload[1] == 1 || payload[1] == 2) && !agent.empty() && agent.size() <= 255 &&
            agent.find('@') == std::string::npos)
            link.SendPresence(Utf8(agent), payload[1] == 1);
        return;
    }
    std::string jid;
    if (!TextAfterOwn(payload, jid) || !IsAcceptableJid(jid))
        return;
    switch (code) {
        case mcJabberAddContact: link.Subscribe(Utf8(jid)); break;
        case mcJabberRemoveContact: link.RemoveRosterItem(Utf8(jid)); break;
        case mcJabberAuthGrant: link.AnswerSubscription(Utf8(jid), true); break;
        case mcJabberAuthRefuse: link.AnswerSubscription(Utf8(jid), false); break;
        default: break;
    }
}

void TJabberBridge::Import(std::span<const uint8_t> payload, uint8_t sessionId, int64_t account) {
    if (!Config.Enabled) {
        Send(sessionId, {mcJabberDown, kDisabledReason});
        return;
    }
    TJabberAccount jabber;
    if (!ParseJabberImport(payload, jabber)) {
        // A frame that does not parse leaves a link already running for the session as it was.
        Send(sessionId, {mcJabberDown, uint8_t(xrCredentials)});
        return;
    }
    // Takes over the session's entry when there is one; StartLink then replaces its link. Nothing
    // is stored yet: OnConnected saves the account once the XMPP server has accepted it.
    TUser& user = Users[sessionId];
    user.Account = account;
    user.Jabber = std::move(jabber);
    StartLink(sessionId, user, TPhase::Importing);
}

void TJabberBridge::Deactivate(uint8_t sessionId, int64_t account) {
    auto it = Users.find(sessionId);
    const bool kept = Store.Load(account).has_value();
    // An import still under way has a link but nothing stored, and can be deactivated as well.
    // With neither there is nothing to remove, and the client is told so.
    if (!kept && (it == Users.end() || !it->second.Link)) {
        Send(sessionId, {mcJabberDeactivateFailed});
        return;
    }
    // Removed from the store before the link is touched: if that fails, the session keeps working
    // as before.
    if (!Store.Remove(account)) {
        Send(sessionId, {mcJabberDeactivateFailed});
        return;
    }
    if (it != Users.end()) {
        Bury(std::move(it->second.Link));
        Users.erase(it);
    }
    Send(sessionId, {mcJabberDeactivated});
}

std::vector<uint8_t> TJabberBridge::LoginAcceptedState(int64_t account) const {
    if (!Config.Enabled)
        return {0};
    const auto kept = Store.Load(account);
    if (!kept)
        return {0};
    // Built from the stored account, whether or not a link is up. The form is that of AccountFrame
    // for an encrypted connection; a lone 0 stands for no account.
    std::vector<uint8_t> out{mcJabberLoggedIn};
    Append(out, kept->Jid);
    out.push_back(0xFF);
    return out;
}

void TJabberBridge::SignedIn(int64_t account, uint8_t sessionId) {
    ClearGraveyard();
    if (!Config.Enabled)
        return;
    auto kept = Store.Load(account);
    if (!kept)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    TUser& user = Users[sessionId];
    user.Account = account;
    user.Jabber = std::move(*kept);
    // The phase decides how the outcome is reported: success is not saved again, and a failure
    // goes out as mcJabberLoginFailed.
    StartLink(sessionId, user, TPhase::SigningIn);
}

void TJabberBridge::SignedOut(uint8_t sessionId) {
    std::unique_ptr<TXmppLink> link;
    {
        std::lock_guard<std::mutex> guard(Lock);
        auto it = Users.find(sessionId);
        if (it == Users.end())
            return;
        // Moved out so that the reset below joins the link's thread without Lock. An event
        // arriving in between finds no user.
        link = std::move(it->second.Link);
        Users.erase(it);
    }
    link.reset();
    ClearGraveyard();
}

void TJabberBridge::OnConnected(uint8_t sessionId, uint64_t generation, bool encrypted) {
    std::lock_guard<std::mutex> guard(Lock);
    TUser* user = Live(sessionId, generation);
    if (!user)
        return;
    if (user->Phase == TPhase::Importing) {
        // The login has succeeded, so the imported data is worth keeping. If saving fails the link
        // is given up too, and the client does not hear of an import that would be gone at the
        // next sign-in.
        if (!Store.Save(user->Account, user->Jabber)) {
            Bury(std::move(user->Link));
            Users.erase(sessionId);
            Send(sessionId, {mcJabberDown, uint8_t(xrInternal)});
            return;
        }
        user->Phase = TPhase::Online;
        Send(sessionId, AccountFrame(mcJabberImported, encrypted, user->Jabber.Jid));
        return;
    }
    user->Phase = TPhase::Online;
    Send(sessionId, AccountFrame(mcJabberLoggedIn, encrypted, user->Jabber.Jid));
}

void TJabberBridge::OnEnded(uint8_t sessionId, uint64_t generation, int reason) {
    TListChanged changed;
    int64_t account = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        TUser* user = Live(sessionId, generation);
        if (!user)
            return;
        // Phase and account are copied because the erase below leaves `user` pointing at nothing.
        const TPhase phase = user->Phase;
        if (!user->Roster.empty()) {
            changed = ListChanged;  // the Jabber contacts leave the list
            account = user->Account;
        }
        // The event comes from this very link, so it is buried, not destroyed. The stored account
        // stays, and the next SignedIn tries it again.
        Bury(std::move(user->Link));
        Users.erase(sessionId);
        if (phase == TPhase::SigningIn)
            Send(sessionId, {mcJabberLoginFailed});
        else
            Send(sessionId, {mcJabberDown, uint8_t(reason)});
    }
    // Empty when the roster was empty, since the client's list then does not change.
    if (changed)
        changed(sessionId, account);
}

void TJabberBridge::OnMessage(uint8_t sessionId, uint64_t generation, const std::string& from,
                              const std::string& text) {
    std::lock_guard<std::mutex> guard(Lock);
    TUser* user = Live(sessionId, generation);
    if (!user || user->Phase != TPhase::Online)
        return;
    const std::string jid = Cp1250(from);
    if (!IsAcceptableJid(jid) || text.empty())
        return;
    // Without a privacy function the flags are 0 and nothing is refused.
    const uint8_t privacy = PrivacyOf ? PrivacyOf(user->Account) : 0;
    // Roster keys are upper case, so ids that differ just in case match. Lookups must build the
    // key in the same way as OnRoster.
    if ((privacy & pfJabberContactsOnly) &&
        !user->Roster.count(QString::fromStdString(jid).toUpper().toStdString()))
        return;  // nothing from Jabber users outside the list
    // [CA][sender id][FF][8 bytes][UTF-8 text]; FF never occurs in UTF-8
    std::vector<uint8_t> f{mcJabberMessage};
    Append(f, jid);
    f.push_back(0xFF);
    // For a sender id of 5 bytes and the text "hi" the frame has 1 + 5 + 1 + 8 + 2 = 17 bytes.
    f.insert(f.end(), 8, 0);
    Append(f, text);
    Send(sessionId, std::move(f));
}

void TJabberBridge::OnSubscribe(uint8_t sessionId, uint64_t generation, const std::string& from) {
    std::lock_guard<std::mutex> guard(Lock);
    TUser* user = Live(sessionId, generation);
    if (!user || user->Phase != TPhase::Online)
        return;
    const std::string jid = Cp1250(from);
    if (!IsAcceptableJid(jid))
        return;
    const uint8_t privacy = PrivacyOf ? PrivacyOf(user->Account) : 0;
    // A request through an agent (its domain is an agent of the roster) is another
    // protocol's user.
    const std::string domain =
        QString::fromStdString(jid.substr(jid.find('@') + 1)).toUpper().toStdString();
    const bool throughAgent = user->Roster.count(domain) != 0 &&
                              domain.find('@') == std::string::npos;
    if ((privacy & pfRefuseJabberAuth) || (throughAgent && (privacy & pfRefuseTransportAuth)))
        return;  // refused by the owner's privacy, as own-network requests are
    std::vector<uint8_t> f{mcJabberAuthRequest};
    Append(f, jid);
    f.push_back(0xFF);
    Send(sessionId, std::move(f));
}

void TJabberBridge::OnPresence(uint8_t sessionId, uint64_t generation, const std::string& from,
                               const std::string& show, const std::string& status) {
    std::lock_guard<std::mutex> guard(Lock);
    TUser* user = Live(sessionId, generation);
    if (!user || user->Phase != TPhase::Online)
        return;
    // IsAcceptableJid is not used, as it refuses agents. What matters for the frame is that the id
    // is not empty, fits 255 bytes and has no FF.
    const std::string jid = Cp1250(from);
    // agents (ids without "@") are Jabber contacts too
    if (jid.empty() || jid.size() > 255 || jid.find('\xFF') != std::string::npos)
        return;
    const uint8_t state = JabberStatusOf(show);
    const std::string text = CutUtf8(status, 200);
    auto known = user->Roster.find(QString::fromStdString(jid).toUpper().toStdString());
    // Kept for later lists built by AppendContactEntries. Presence from an id outside the roster
    // still goes to the client, but is not remembered.
    if (known != user->Roster.end()) {
        known->second.Status = state;
        known->second.StatusText = text;
    }
    // [A9][FD][Jabber id][FF][status][flags][status text][FF][capabilities][badge]
    std::vector<uint8_t> f{mcPresence, 0xFD};
    Append(f, jid);
    f.push_back(0xFF);
    f.push_back(state);
    f.push_back(0);  // the agent flag comes with the list
    Append(f, text);
    f.push_back(0xFF);
    f.push_back(0x01);  // chat only
    f.push_back(0);
    Send(sessionId, std::move(f));
}

void TJabberBridge::OnRoster(uint8_t sessionId, uint64_t generation,
                             const std::vector<TRosterItem>& items, bool full) {
    TListChanged changed;
    int64_t account = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // The phase is not checked, unlike for messages and presence, so a roster that arrives
        // before the link counts as online is kept.
        TUser* user = Live(sessionId, generation);
        if (!user)
            return;
        std::map<std::string, TContact> old;
        // A full roster replaces the old one. With A and B known and a full list of B and C, A
        // vanishes, B gets its presence back from `old`, and C starts without any. A partial one
        // changes just the items it names.
        if (full)
            old.swap(user->Roster);
        for (const TRosterItem& item : items) {
            const std::string jid = Cp1250(item.Jid);
            if (jid.empty() || jid.size() > 255 || jid.find('\xFF') != std::string::npos)
                continue;
            const std::string key = QString::fromStdString(jid).toUpper().toStdString();
            // In a roster push this value means that the contact was deleted.
            if (item.Subscription == "remove") {
                user->Roster.erase(key);
                continue;
            }
            TContact& c = user->Roster[key];
            if (auto before = old.find(key); before != old.end())
                c = before->second;  // presence already known
            else if (auto kept = user->Roster.find(key); kept == user->Roster.end())
                c = TContact{};
            // Name and group are overwritten with the server's; status and status text stay as
            // they were.
            c.Jid = jid;
            c.Name = CutUtf8(item.Name, 200);
            c.Group = CutUtf8(item.Group, 200);
        }
        changed = ListChanged;
        account = user->Account;
    }
    if (changed)
        changed(sessionId, account);
}

void TJabberBridge::EditContact(std::span<const uint8_t> payload, TUser& user) {
    // [93 or 94][own][253][Jabber id][FF][text][FF]
    auto idEnd = std::find(payload.begin() + 3, payload.end(), uint8_t(0xFF));
    if (idEnd == payload.end())
        return;
    const std::string jid(payload.begin() + 3, idEnd);
    const std::string text(idEnd + 1, std::find(idEnd + 1, payload.end(), uint8_t(0xFF)));
    if (jid.empty() || jid.size() > 255)
        return;
    // The caller holds Lock and has checked that the link exists and is online.
    auto c = user.Roster.find(QString::fromStdString(jid).toUpper().toStdString());
    if (c == user.Roster.end())
        return;  // only the user's own roster items
    // Copies, so the roster itself stays unchanged here. The link is given both values although
    // the frame carries one, so the other is filled in from the roster.
    std::string name = c->second.Name, group = c->second.Group;
    // Alias and group come as UTF-8.
    (payload[0] == mcContactAlias ? name : group) = CutUtf8(text, 200);
    // The XMPP server pushes the changed item back; the list follows that push.
    user.Link->SetRosterItem(Utf8(c->second.Jid), name, group);
}

void TJabberBridge::AppendContactEntries(uint8_t sessionId, std::vector<uint8_t>& list) const {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Users.find(sessionId);
    if (it == Users.end() || !it->second.Link || it->second.Phase != TPhase::Online)
        return;
    for (const auto& [key, c] : it->second.Roster) {
        const std::vector<uint8_t> e =
            JabberListEntry(c.Jid, c.Name, c.Group, c.Status, c.StatusText);
        // An entry goes in whole or not at all. With 64900 bytes in the list, one of 120 would
        // make 65020, so the loop stops there; contacts later in key order are left out too, even
        // if they would fit.
        if (list.size() + e.size() > kMaxListPayload)
            break;
        list.insert(list.end(), e.begin(), e.end());
    }
}

std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    // Steps back while the first byte to be cut off is a continuation byte (10xxxxxx). With max
    // 200 and a two-byte character at 199 and 200, end goes to 199 and the character is dropped
    // whole.
    size_t end = max;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::vector<uint8_t> JabberListEntry(const std::string& jid8bit, const std::string& nameUtf8,
                                     const std::string& groupUtf8, uint8_t status,
                                     const std::string& statusTextUtf8) {
    // Cut because the function may be given any id; OnRoster already keeps longer ones out. The id
    // appears twice in the entry, as the first field and again after the contact kind.
    const std::string jid = jid8bit.substr(0, 255);
    std::vector<uint8_t> e;
    Append(e, jid);
    e.push_back(0xFF);
    e.push_back(0x01);  // capabilities: chat
    e.push_back(0);     // badge
    e.push_back(0);     // nothing to skip
    e.push_back(0);     // no session id of ours
    e.push_back(253);   // ckJabber
    Append(e, jid);
    e.push_back(0xFF);
    e.push_back(status);
    e.push_back(jid.find('@') == std::string::npos ? 0x08 : 0);  // agent
    Append(e, CutUtf8(statusTextUtf8, 200));
    e.push_back(0xFF);
    // alias 00 group 00 first name FF; no 00 or FF can be in XML text or UTF-8
    Append(e, CutUtf8(nameUtf8, 200));
    e.push_back(0x00);
    Append(e, CutUtf8(groupUtf8, 200));
    e.push_back(0x00);
    e.push_back(0xFF);  // first name
    e.push_back(0xFF);  // surname
    e.push_back(0xFF);  // address
    e.push_back(0xFF);  // e-mail
    // The fixed bytes add up to 32. An id of 5 bytes with empty texts therefore makes 42, and the
    // longest entry, with a 255-byte id and three texts of 200, makes 1142.
    e.insert(e.end(), 16, 0);  // no avatar
    return e;
}
