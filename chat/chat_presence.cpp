/*
 * Turns contact list changes into window state and note lines. ChatPresenceChanged handles one
 * changed contact and ChatContactListArrived a whole new list; both update the pool in place and
 * return the lines to show. A window moves between two conditions: PartnerOnline with a live
 * ContactId, or waiting with the partner's name in Preactive until a matching contact appears. The
 * Show functions run this on the global pool and list, then pass lines and captions to the view.
 * The list must already hold the new data when they are called.
 */
#include "chat/chat_presence.h"

#include <QTime>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "chat/chat_view_styles.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"

namespace {

// Whether some contact still holds what the window is bound to.
bool PartnerStillThere(const TChatWinState& W, const std::vector<Tklient>& List, int Count) {
    // A session id match is enough whatever the contact's Status, while a Jabber contact must also
    // not be offline.
    for (int i = 1; i <= Count; ++i) {
        const Tklient& c = List[size_t(i)];
        if (W.ContactId > 0 && c.Id == W.ContactId)
            return true;
        if (c.Kind == ckJabber && c.Status != psOffline && SameTextAscii(c.Jid, W.ContactLogin))
            return true;
    }
    return false;
}

QString WithStatusText(const QString& Line, const Tklient& C) {
    return C.StatusText.isEmpty()
               ? Line
               : Line + QStringLiteral(": \"") + C.StatusText + QStringLiteral("\"");
}

// Login is a separate argument so that a caller can fall back on the window's own ContactLogin
// when the contact has no alias.
QString NameOf(const Tklient& C, const std::string& Login) {
    return C.Alias.isEmpty() ? FromCp1250(Login) : C.Alias;
}

}  // namespace

std::vector<TChatPresenceLine> ChatPresenceChanged(TChatPool& Pool,
                                                   const std::vector<Tklient>& List, int Count,
                                                   int Index, uint8_t OldStatus) {
    std::vector<TChatPresenceLine> lines;
    // Entries start at index 1, so Count may not exceed size - 1. An empty list gives -1, and the
    // next test then rejects every Index.
    Count = std::min<int>(Count, int(List.size()) - 1);
    if (Index < 1 || Index > Count)
        return lines;
    const Tklient& C = List[size_t(Index)];
    const bool jabber = C.Kind == ckJabber;
    const bool changed = C.Status != OldStatus;

    for (int n = 1; n <= Pool.Count(); ++n) {
        TChatWinState& W = Pool.Window(n);
        if (W.IsRoom)
            continue;  // a room's members come and go by the room's own notices
        if (W.PartnerOnline) {
            if (PartnerStillThere(W, List, Count)) {
                // Native partners are matched by session id, Jabber partners by their id, since
                // all Jabber windows share ContactId -1. Only the steps between present and away
                // give a line; the window stays bound either way.
                const bool his = (!jabber && C.Id > 0 && C.Id == W.ContactId) ||
                                 (W.ContactId == -1 && W.ContactLogin == C.Jid);
                if (his && C.Status == psPresent && OldStatus == psAway)
                    lines.push_back({n, WithStatusText(sChatUserOnline, C)});
                else if (his && C.Status == psAway && OldStatus == psPresent)
                    lines.push_back({n, WithStatusText(sChatUserAway, C)});
                continue;
            }
            // The partner is gone from the list, so the window goes offline even if Status did not
            // change; only the note depends on the change.
            if (changed)
                lines.push_back({n, sChatUserOffline});
            W.PartnerOnline = false;
            // The name to wait for. Without it the test for a returning partner below would never
            // match this window.
            W.Preactive = W.ContactLogin;
            if (W.ContactId > 0 && W.Proto == cpNative) {
                W.Caption = NameOf(C, W.ContactLogin) + QStringLiteral(" (offline)");
            } else if (W.ContactId == -1 && W.Proto == cpJabber && jabber &&
                       C.Status == psOffline) {
                const QString jid = FromCp1250(C.Jid);
                W.Caption = !C.Login.empty() && C.Login != C.Jid
                                ? FromCp1250(C.Login) + QStringLiteral(" [") + jid +
                                      QStringLiteral("] (offline)")
                                : jid + QStringLiteral(" (offline)");
            }
            // Comes after the caption, whose branches still test ContactId. Jabber windows keep
            // -1, which the waiting test below accepts through "<= 0".
            if (W.ContactId > 0)
                W.ContactId = 0;
            continue;
        }
        // Preactive may hold a login or a Jabber id, so it is compared with both.
        const bool kept =
            W.ContactId <= 0 && !W.Preactive.empty() &&
            (SameTextAscii(W.Preactive, C.Login) || SameTextAscii(W.Preactive, C.Jid));
        // The Kind test keeps a contact of the other network with the same name from taking over
        // the window.
        const bool back = C.Status != psOffline &&
                          ((!jabber && C.Id != 0) || (jabber && C.Id < 1)) && C.Kind == W.Proto;
        if (!kept || !back)
            continue;
        // With an unchanged Status the window is bound again silently and its caption stays as it
        // was.
        if (changed) {
            lines.push_back({n, sChatUserOnline});
            W.CaptionText = NameOf(C, C.Login);
            W.Caption = W.CaptionText;
            if (jabber) {
                W.CaptionText = FromCp1250(C.Login);
                const QString jid = FromCp1250(C.Jid);
                // Login "ann" with id "j1" shows as "ann [j1]"; an empty login, or one equal to
                // the id, shows just "j1".
                W.Caption = !C.Login.empty() && C.Login != C.Jid
                                ? W.CaptionText + QStringLiteral(" [") + jid + QStringLiteral("]")
                                : jid;
            }
            if (!C.StatusText.isEmpty())
                W.Caption += QStringLiteral(" - ") + C.StatusText;
        }
        W.Preactive.clear();
        W.Proto = C.Kind;
        W.ContactId = C.Id;
        BindContact(W, C.Login);
        if (jabber) {
            // Replaces the C.Id stored above. The second bind leaves the Jabber id in
            // ContactLogin, which PartnerStillThere compares; with the login there, the partner
            // could look gone at the next change.
            W.ContactId = -1;
            BindContact(W, C.Jid);
        }
        W.PartnerOnline = true;
        // One change binds at most one waiting window, the lowest numbered.
        break;
    }

    // Runs on every call, so a new alias or status text reaches the caption even when Status is
    // the same. An offline contact is left out of the caption part, which preserves the "
    // (offline)" set above.
    for (int n = 1; n <= Pool.Count(); ++n) {
        TChatWinState& W = Pool.Window(n);
        if (!jabber && W.Proto == cpNative && SameTextAscii(W.ContactLogin, C.Login))
            W.ContactId = C.Id;
        if (W.ContactId != 0 && W.ContactId == C.Id && W.ContactLogin == C.Login &&
            C.Status != psOffline) {
            W.Caption = NameOf(C, W.ContactLogin);
            if (C.StatusText.isEmpty())
                W.CaptionText = W.Caption;
            else
                W.Caption += QStringLiteral(" - ") + C.StatusText;
        }
    }
    return lines;
}

// Handles each window in two steps, dropping a partner who is missing and then looking for the one
// in Preactive, so a window can do both in one call. If "ann" had session id 7 and the new list
// has her online with 9, the window gets an offline line, then an online line, and ends with
// ContactId 9. Windows prepared by KeepChatWindowAfterSignIn enter at the second step.
std::vector<TChatPresenceLine> ChatContactListArrived(TChatPool& Pool,
                                                      const std::vector<Tklient>& List, int Count) {
    std::vector<TChatPresenceLine> lines;
    Count = std::min<int>(Count, int(List.size()) - 1);
    for (int n = 1; n <= Pool.Count(); ++n) {
        TChatWinState& W = Pool.Window(n);
        if (W.IsRoom)
            continue;
        if (W.PartnerOnline) {
            bool kept = false;
            for (int i = 1; i <= Count && !kept; ++i) {
                const Tklient& c = List[size_t(i)];
                kept = (c.Kind == ckNative && W.ContactId > 0 && c.Id == W.ContactId) ||
                       (W.ContactId == -1 && c.Kind == ckJabber && c.Status != psOffline &&
                        SameTextAscii(c.Jid, W.ContactLogin));
            }
            if (!kept) {
                W.PartnerOnline = false;
                lines.push_back({n, sChatUserOffline});
                W.Preactive = W.ContactLogin;
                if (W.ContactId > 0)
                    W.Caption = FromCp1250(W.ContactLogin) + QStringLiteral(" (offline)");
                // Also resets Jabber's -1, so the window counts as unbound for the step below.
                W.ContactId = 0;
            }
        }
        if (W.PartnerOnline || W.ContactId >= 1 || W.Preactive.empty())
            continue;
        const Tklient* c = nullptr;
        // Stops at the first entry matching by login or id; if that one fails the next test, no
        // later entry is tried and the window goes on waiting.
        for (int i = 1; i <= Count && !c; ++i)
            if (SameTextAscii(List[size_t(i)].Login, W.Preactive) ||
                SameTextAscii(List[size_t(i)].Jid, W.Preactive))
                c = &List[size_t(i)];
        if (!c || c->Status == psOffline || c->Id <= 0 || c->Kind != W.Proto)
            continue;
        lines.push_back({n, sChatUserOnline});
        const QString login = FromCp1250(c->Login);
        W.Caption = login;
        if (c->Kind == ckJabber) {
            const QString jid = FromCp1250(c->Jid);
            W.Caption = !c->Login.empty() && c->Login != c->Jid
                            ? login + QStringLiteral(" [") + jid + QStringLiteral("]")
                            : jid;
        }
        W.CaptionText = login;
        if (!c->StatusText.isEmpty())
            W.Caption += QStringLiteral(" - ") + c->StatusText;
        W.Preactive.clear();
        W.ContactId = c->Id;
        BindContact(W, c->Login);
        if (c->Kind == ckJabber) {
            W.ContactId = -1;
            BindContact(W, c->Jid);
        }
        W.PartnerOnline = true;
    }
    return lines;
}

namespace {

void ShowLines(TChatPresenceView& View, const std::vector<TChatPresenceLine>& Lines) {
    for (const TChatPresenceLine& line : Lines)
        View.AddNoteLine(line.Window,
                         ChatTimeText(CurrentTime()) + QStringLiteral(" ") + line.Text);
    // Called once after the lines and also when there are none, because captions can change
    // without a note.
    View.RefreshCaptions();
}

}  // namespace

// OldStatus is the value from before the update, as the list entry at Index already carries the
// new one; equal values suppress the online and offline notes.
void ShowChatPresence(TChatPresenceView& View, int Index, uint8_t OldStatus) {
    ShowLines(View, ChatPresenceChanged(ChatWinStates, ContactList, ContactCount, Index, OldStatus));
}

void ShowChatContactList(TChatPresenceView& View) {
    ShowLines(View, ChatContactListArrived(ChatWinStates, ContactList, ContactCount));
}
