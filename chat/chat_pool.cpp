/*
 * Chooses a window for each conversation, binds it to the partner and keeps its typing and session
 * state. A Pick method looks for a bound window first, then falls back on TakeFresh and
 * PickFreeOrReuse in an order of its own, and Done turns the number into the result. The caller
 * then binds the window, with BindContact or BindForOpen, which is where the old partner's traces
 * are settled. Searches cover windows 1..ChatWindowCount, a count that only grows, so windows not
 * yet handed out are never matched.
 */
#include "chat/chat_pool.h"

#include <algorithm>

#include "app/utils/wire_text.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

TChatPool ChatWinStates;

TChatPool::TChatPool() {
    for (int n = 1; n <= ChatPoolSize; ++n) {
        Window(n).Number = n;
    }
}

int TChatPool::FindBySessionId(int Id) const {
    // Windows with an offline or unknown partner hold ContactId 0, so searching for 0 would return
    // the first of them as if it were bound.
    if (Id == 0) {
        return 0;
    }
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (W.ContactId == Id && W.Proto == cpNative) {
            return n;
        }
    }
    return 0;
}

int TChatPool::FindByLogin(std::string_view Login) const {
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        // A room window keeps the room's name in ContactLogin; without the IsRoom test a room
        // named like a login would receive that person's messages.
        if (W.Proto == cpNative && !W.IsRoom && SameTextNoCase(W.ContactLogin, Login)) {
            return n;
        }
    }
    return 0;
}

int TChatPool::FindByJid(std::string_view Jid) const {
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (W.Proto == cpJabber && SameTextNoCase(W.ContactLogin, Jid)) {
            return n;
        }
    }
    return 0;
}

int TChatPool::FindRoom(const std::array<uint8_t, 8>& Id) const {
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (W.IsRoom && W.RoomId == Id) {
            return n;
        }
    }
    return 0;
}

// Hands out the next number, 1 on the first call and 20 on the last. After that it returns 0,
// which the callers' "if (int n = ...)" reads as no window.
int TChatPool::TakeFresh() {
    if (ChatWindowCount >= ChatPoolSize) {
        return 0;
    }
    return ++ChatWindowCount;
}

TChatPick TChatPool::Done(int n, TPickRule Rule) {
    TChatPick P;
    if (n == 0) {
        return P;
    }
    P.Number = n;
    P.Rule = Rule;
    // Bound keeps its draft and view because the partner is the same, and Fresh has had no partner
    // before; the other two still show someone else's conversation.
    P.Reset = Rule == TPickRule::Free || Rule == TPickRule::Reuse;
    if (P.Reset) {
        ResetChatWindow(Window(n));
    }
    return P;
}

// Makes two passes, the second only with AllowReuse. The first takes a window that is hidden,
// undocked and not held. The second needs just one side of that: hidden and undocked though held,
// or shown but not held with an empty input box. A visible window with the draft "hi" is therefore
// passed over both times.
TChatPick TChatPool::PickFreeOrReuse(bool AllowReuse, bool ByInUse) {
    const auto held = [ByInUse](const TChatWinState& W) {
        return ByInUse ? W.InUse : W.PartnerOnline;
    };
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (!W.Visible && !W.Docked() && !held(W)) {
            return Done(n, TPickRule::Free);
        }
    }
    if (!AllowReuse) {
        return {};
    }
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        // A shown window with text in its input box stays with its partner.
        if (W.Shown() && !W.Draft.isEmpty()) {
            continue;
        }
        if ((!W.Visible && !W.Docked()) || !held(W)) {
            return Done(n, TPickRule::Reuse);
        }
    }
    return {};
}

TChatPick TChatPool::PickForContact(int SenderId) {
    if (int n = FindBySessionId(SenderId)) {
        return Done(n, TPickRule::Bound);
    }
    if (int n = TakeFresh()) {
        return Done(n, TPickRule::Fresh);
    }
    return PickFreeOrReuse(true, true);
}

TChatPick TChatPool::PickForStored(std::string_view Login) {
    if (int n = FindByLogin(Login)) {
        return Done(n, TPickRule::Bound);
    }
    if (int n = TakeFresh()) {
        return Done(n, TPickRule::Fresh);
    }
    return PickFreeOrReuse(true, true);
}

TChatPick TChatPool::PickForJabber(std::string_view Jid) {
    if (int n = FindByJid(Jid)) {
        return Done(n, TPickRule::Bound);
    }
    if (int n = TakeFresh()) {
        return Done(n, TPickRule::Fresh);
    }
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (W.Shown() && !W.Draft.isEmpty()) {
            continue;
        }
        // Jabber windows carry ContactId -1, so one bound to another Jabber partner is not taken
        // here even when that partner is offline.
        if (W.ContactId == 0 && !W.PartnerOnline) {
            return Done(n, TPickRule::Reuse);
        }
    }
    return {};
}

TChatPick TChatPool::PickForOpen(bool Jabber, int SessionId, std::string_view Login) {
    int bound = 0;
    for (int n = 1; n <= ChatWindowCount; ++n) {
        const TChatWinState& W = Window(n);
        if (Jabber) {
            if (W.Proto == cpJabber && SameTextNoCase(W.ContactLogin, Login)) {
                bound = n;
            }
        } else if (SessionId > 0 && W.ContactId == SessionId) {
            bound = n;
        }
    }
    // A native contact without a matching session id, for instance an offline one with SessionId
    // 0, can still have a window, which is then found by login.
    if (bound == 0 && !Jabber) {
        for (int n = 1; n <= ChatWindowCount; ++n) {
            const TChatWinState& W = Window(n);
            if (W.Proto == cpNative && !W.IsRoom && SameTextNoCase(W.ContactLogin, Login)) {
                bound = n;
            }
        }
    }
    if (bound) {
        return Done(bound, TPickRule::Bound);
    }
    // Free windows go before fresh ones here, unlike for incoming messages: with window 1 hidden
    // and its partner offline, 1 is taken again before 2 is handed out.
    TChatPick P = PickFreeOrReuse(false, false);
    if (P.Number) {
        return P;
    }
    if (int n = TakeFresh()) {
        return Done(n, TPickRule::Fresh);
    }
    return PickFreeOrReuse(true, false);
}

TChatPick TChatPool::PickForRoom(const std::array<uint8_t, 8>& RoomId) {
    if (int n = FindRoom(RoomId)) {
        return Done(n, TPickRule::Bound);
    }
    if (int n = TakeFresh()) {
        return Done(n, TPickRule::Fresh);
    }
    // A room never takes over a shown or held window, so with all 20 handed out and none free the
    // pick is None.
    return PickFreeOrReuse(false, true);
}

bool TChatPool::RemovePending(uint32_t MsgId) {
    for (int n = 1; n <= ChatWindowCount; ++n) {
        auto& list = Window(n).PendingMsgs;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->MsgId == MsgId) {
                list.erase(it);
                // The erase invalidates the iterator, so the loops must end here.
                return true;
            }
        }
    }
    return false;
}

std::vector<TLostMessage> TChatPool::DisconnectReset() {
    std::vector<TLostMessage> lost;
    for (int n = 1; n <= ChatWindowCount; ++n) {
        TChatWinState& W = Window(n);
        for (const Tmsgtp& m : W.PendingMsgs) {
            // Recipient is filled by BindContact only when the window changed partners, so an
            // empty one means the message belongs to the current ContactLogin.
            const bool left = !m.Recipient.empty();
            lost.push_back(
                {n, left ? m.Recipient : W.ContactLogin, m.Text, m.MsgId, left, m.ToRoom});
        }
        W.PendingMsgs.clear();
        W.SendEnabled = false;
        W.Disconnected = true;
        // The suffix test keeps a second disconnect from adding " (offline)" twice.
        if (W.Preactive.empty() && !W.Caption.endsWith(QStringLiteral(" (offline)"))) {
            W.Caption += QStringLiteral(" (offline)");
        }
    }
    return lost;
}

void TChatPool::ClearPartnerOnline() {
    for (TChatWinState& W : Windows) {
        W.PartnerOnline = false;
    }
}

// Leaves ContactLogin, IsRoom and PendingMsgs as they are: BindContact, which runs later, still
// needs them to note whom the waiting messages were sent to.
void ResetChatWindow(TChatWinState& W) {
    W.Draft.clear();
    W.ViewEmpty = true;
    W.TypingShown = false;
    W.TypingPending = false;
    W.OfflineTime = 0;
}

bool BindContact(TChatWinState& W, const std::string& Login, bool PictureStale) {
    const bool changed = Login != W.ContactLogin || PictureStale;
    // Must come before IsRoom and ContactLogin are overwritten, as both are copied into the
    // messages. A message waiting for "ann" gets Recipient "ann" when the window goes to "bob"; on
    // a later move to "eve" the field is no longer empty, so "ann" stays.
    if (Login != W.ContactLogin && !W.ContactLogin.empty()) {
        for (Tmsgtp& m : W.PendingMsgs) {
            if (m.Recipient.empty()) {
                m.Recipient = W.ContactLogin;
                m.ToRoom = W.IsRoom;
            }
        }
    }
    if (changed) {
        W.IsRoom = false;
        W.RoomId = {};
        W.RoomMembers.clear();
        // A later notice of the old room must not find the window by its id.
        W.RoomId = {};
        W.RoomDeleted = false;
    }
    W.ContactLogin = Login;
    return changed;
}

int PictureContactIndex(const TChatWinState& W) {
    if (W.ContactLogin.empty()) {
        return 0;
    }
    // Contacts start at index 1, so the last valid index is size - 1. An empty list gives -1 and
    // the loop does not run.
    const int count = std::min<int>(ContactCount, int(ContactList.size()) - 1);
    for (int i = 1; i <= count; ++i) {
        const Tklient& c = ContactList[size_t(i)];
        if (c.Login == W.ContactLogin && c.Kind == ckNative && c.Kind == W.Proto) {
            return i;
        }
    }
    return 0;
}

void BindForOpen(TChatWinState& W, const Tklient& C) {
    const bool jabber = C.Kind == ckJabber;
    W.AddContactShown = false;
    W.Proto = C.Kind;
    // A native contact gets its session id only while online; 0 here is what marks the window
    // offline further down.
    W.ContactId = jabber ? -1 : (C.Id != 0 && C.Status != psOffline ? C.Id : 0);
    BindContact(W, C.Login);
    if (jabber) {
        // FindByJid compares ContactLogin with the Jabber id, so the id has to be what the second
        // call leaves there.
        BindContact(W, C.Jid);
    }
    const QString login = FromCp1250(C.Login);
    const QString jidPart = QStringLiteral(" [") + FromCp1250(C.Jid) + QStringLiteral("]");
    W.Caption = C.Alias.isEmpty() ? login : C.Alias;
    W.CaptionText = W.Caption;
    if (jabber && C.Login != C.Jid) {
        W.Caption += jidPart;
    }
    if (!C.StatusText.isEmpty()) {
        W.Caption += QStringLiteral(" - ") + C.StatusText;
    }
    W.Preactive.clear();
    const bool online = jabber ? C.Status != psOffline : W.ContactId != 0;
    W.PartnerOnline = online;
    if (!online) {
        // An offline Jabber caption is rebuilt from login and id, dropping alias and status, while
        // a native one just gains the suffix: alias "Ann" with status "busy" becomes "Ann - busy
        // (offline)".
        W.Caption = jabber ? login + jidPart + QStringLiteral(" (offline)")
                           : W.Caption + QStringLiteral(" (offline)");
        // Taken after BindContact, so for Jabber it holds the id and not the login.
        W.Preactive = W.ContactLogin;
    }
    W.SendEnabled = true;
}

QString TypingNoticeReceived(TChatWinState& W, const QString& Alias) {
    W.TypingShown = true;
    const QString name = Alias.isEmpty() ? FromCp1250(W.ContactLogin) : Alias;
    if (LanguageIndex == 0) {
        return name + QStringLiteral(" píše...");
    }
    if (LanguageIndex == 1) {
        return name + QStringLiteral(" is typing...");
    }
    return {};
}

void TypingNoticeExpired(TChatWinState& W) {
    W.TypingShown = false;
}

bool TypingKeyPressed(TChatWinState& W, bool TypingRunning, bool Connected) {
    const bool send =
        !TypingRunning && W.ContactId > 0 && W.Proto == cpNative && !W.IsRoom && Connected;
    // Set even when this key sends a notice, so the first timer tick sends another. One key press
    // gives true here, true at the first tick, then false at the second, which stops the timer.
    W.TypingPending = true;
    return send;
}

bool TypingTimerFired(TChatWinState& W, bool Connected) {
    // The flag is cleared only when a notice goes out, which limits notices to one per tick
    // however many keys were typed.
    if (W.ContactId > 0 && W.TypingPending && Connected && W.Proto == cpNative && !W.IsRoom) {
        W.TypingPending = false;
        return true;
    }
    return false;
}
