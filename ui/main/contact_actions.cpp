/*
 * Turns a chosen contact or group into a question to the user, a frame to the server and, for some
 * actions, a change in ContactList or GroupList. An action on a contact resolves its index through
 * Contact, checks the record, asks where a confirmation is needed, then builds a frame and hands
 * it to the host. Dialogs, alerts, chat windows and the network are reached through the host's
 * members, while MoveGroup works on the lists alone. Contact indexes start at 1, group indexes at
 * 0.
 */
#include "ui/main/contact_actions.h"

#include <QDesktopServices>

#include <utility>

#include "app/utils/wire_text.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "media/call_leaf.h"
#include "platform/clock.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "ui/controls/contact_rows.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/alerts.h"

namespace {

// Appends the bytes as they are, with no length or terminator, so an identifier put last runs to
// the end of the frame.
void Put(TActionFrame& f, const std::string& s) {
    f.insert(f.end(), s.begin(), s.end());
}

// The login for an own-network contact, the Jabber id for a Jabber one.
const std::string& Identifier(const Tklient& c) {
    return c.Kind == ckJabber ? c.Jid : c.Login;
}

// Slot 0 is never a contact, so index 0 gives nullptr just like an index past the end. The pointer
// leads into ContactList itself: changes through it stay in the list, and it must not be kept
// across a change of the list's size.
Tklient* Contact(int index) {
    if (index < 1 || index > ContactCount || index >= static_cast<int>(ContactList.size()))
        return nullptr;
    return &ContactList[static_cast<size_t>(index)];
}

// Without a Send member the frame is dropped silently, but the caller's changes to the lists still
// happen.
void Send(const TContactActionHost& host, const TActionFrame& f) {
    if (host.Send)
        host.Send(f);
}

// A host without an Ask member counts as the answer no, so nothing that needs a confirmation goes
// ahead.
bool Ask(const TContactActionHost& host, const QString& q) {
    return host.Ask && host.Ask(q);
}

// Falls back to a temporary dialog while the shared one does not exist.
bool AskProgram(const QString& q) {
    if (DlgYesNo)
        return DlgYesNo->Ask(q);
    TDlgYesNo dlg;
    return dlg.Ask(q);
}

// Id and login must both match, so a window whose stored id now belongs to a different login gets
// no line.
void ChimeLineInChats(const Tklient& c) {
    const std::string& login = c.Login;
    for (int n = 1; n <= ChatWinStates.Count(); ++n) {
        const TChatWinState& w = ChatWinStates.Window(n);
        if (w.ContactId != c.Id || w.ContactLogin != login || !w.PartnerOnline)
            continue;
        TForm2* window = ChatWindow(n);
        if (!window)
            continue;
        window->RichView1->AddText(6, QStringLiteral(" "), true);
        window->RichView1->AddChimeSentLine(ChatTimeText(CurrentTime()));
    }
}

}  // namespace

// Building the host only stores functions. The dialogs and the alert object are looked up when a
// member is called, so this initialization does not depend on theirs.
TContactActionHost ContactActionHost = ProgramContactActionHost();

TContactActionHost ProgramContactActionHost() {
    TContactActionHost h;
    h.Send = [](const TActionFrame& f) { SendFrame(f.data(), static_cast<int>(f.size())); };
    h.Ask = AskProgram;
    h.ShowMsg = [](uint8_t kind, const QString& text) { DlgWin.ShowMsg(kind, false, text); };
    h.Tick = [] { return GetTickCount(); };
    h.Alert = [](int picture, const QString& caption, const QString& text) {
        GlobalHinter.ShowAlert(picture, caption, text, -1);
    };
    h.ChimeSentInChats = ChimeLineInChats;
    h.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return h;
}

// For an own-network login "eva" and own id 5 the frame is the code, 05, the kind, three login
// bytes and FF FF: eight bytes.
TActionFrame UngroupFrame(uint8_t own, const Tklient& c) {
    TActionFrame f{mcContactGroup, own, c.Kind};
    Put(f, Identifier(c));
    f.push_back(0xFF);
    f.push_back(0xFF);
    return f;
}

// The frame has no kind byte because the code already tells the two networks apart.
TActionFrame RemoveContactFrame(uint8_t own, const Tklient& c) {
    TActionFrame f{c.Kind == ckJabber ? mcJabberRemoveContact : mcRemoveContact, own};
    Put(f, Identifier(c));
    return f;
}

TActionFrame ChimeFrame(uint8_t own, uint8_t id) {
    return {mcChime, own, id};
}

TActionFrame AuthReRequestFrame(uint8_t own, const Tklient& c) {
    TActionFrame f{mcAuthReRequest, own, c.Kind};
    Put(f, Identifier(c));
    return f;
}

TActionFrame LoginFrame(uint8_t code, uint8_t own, const Tklient& c) {
    TActionFrame f{code, own};
    Put(f, c.Login);
    return f;
}

// Logins and Jabber ids are stored as CP1250 bytes and need converting, while the alias is already
// a QString. The alias is shown only for an own-network contact.
QString RemoveContactQuestion(const Tklient& c) {
    const QString login = FromCp1250(c.Login);
    const QString q = QStringLiteral("\"");
    if (c.Kind == ckJabber)
        return sRemoveUserQuery + q + login + QStringLiteral("\" [") + FromCp1250(c.Jid) +
               QStringLiteral("]") + sRemoveFromJabberSuffix;
    QString text = sRemoveUserQuery + q + login + q;
    if (!c.Alias.isEmpty())
        text += QStringLiteral(" (") + c.Alias + QStringLiteral(") ");
    return text + sRemoveFromListSuffix;
}

QString ReauthQuestion(const Tklient& c) {
    const QString login = FromCp1250(c.Login);
    if (c.Alias.isEmpty())
        return sReauthQuery + QStringLiteral(" \"") + login + QStringLiteral("\" ?");
    return sReauthQuery + QStringLiteral(" \"") + login + QStringLiteral("\" (") + c.Alias +
           QStringLiteral(") ?");
}

QString BlockQuestion(const Tklient& c) {
    return sBlockUserQuery + QStringLiteral("\"") + FromCp1250(c.Login) + QStringLiteral("\"?");
}

QUrl MailtoUrl(const Tklient& c) {
    // Through 8-bit text as the address travels; setPath encodes '?' and '#', so nothing of
    // the address can become a header or a body of the message.
    const QString address = FromCp1250(ToCp1250(c.Email)).trimmed();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address, QUrl::DecodedMode);
    return url;
}

// Byte 0 is the message code, byte 1 the result, and the recipient follows up to FF or the end of
// the payload. For example, [code][01][a][@][b][FF] reports success for "a@b". With a language
// other than 0 or 1 a valid result gives an empty string, not nullopt.
std::optional<QString> EmailResultText(std::span<const uint8_t> payload, int language) {
    if (payload.size() < 2 || (payload[1] != 0 && payload[1] != 1))
        return std::nullopt;
    std::string recipient;
    for (size_t i = 2; i < payload.size() && payload[i] != 0xFF; ++i)
        recipient.push_back(static_cast<char>(payload[i]));
    const QString r = FromCp1250(recipient);
    if (payload[1] == 1) {
        if (language == 0)
            return QStringLiteral("Emailová zpráva pro \"") + r +
                   QStringLiteral("\" byla úspěšně odeslána.");
        if (language == 1)
            return QStringLiteral("Email message for \"") + r +
                   QStringLiteral("\" sent successfully.");
        return QString();
    }
    if (language == 0)
        return QStringLiteral("Nastala chyba v odesílání emailové zprávy pro \"") + r +
               QStringLiteral("\"");
    if (language == 1)
        return QStringLiteral("Error has occured during sending email message for \"") + r +
               QStringLiteral("\"");
    return QString();
}

QString ContactListDiagnostics(const std::vector<Tklient>& list, int count) {
    QString text = QStringLiteral("CList:\r");
    // The second bound keeps a count larger than the list from reading past its end.
    for (int i = 1; i <= count && i < static_cast<int>(list.size()); ++i) {
        const Tklient& c = list[static_cast<size_t>(i)];
        text += QStringLiteral("T:%1 %2 ID:%3 G:%4\r")
                    .arg(c.Kind)
                    .arg(FromCp1250(c.Login))
                    .arg(c.Id)
                    .arg(c.GroupIndex);
    }
    return text;
}

// Each value is loaded on its own, so the three need not belong to the same moment.
QString CallDiagnostics() {
    return QStringLiteral("inbuffer: %1\r\nudpthreadstep: %2\r\ndatalenprepared: %3")
        .arg(DiagInBuffer.load())
        .arg(DiagUdpThreadStep.load())
        .arg(DiagDataLenPrepared.load());
}

bool RemoveContactOrGroup(int contact, int group, const TContactActionHost& host) {
    // A valid contact wins: the group index is then ignored, even when the user answers no.
    if (const Tklient* c = Contact(contact)) {
        if (c->Kind != ckNative && c->Kind != ckJabber)
            return false;
        if (Ask(host, RemoveContactQuestion(*c)))
            Send(host, RemoveContactFrame(OwnSessionId, *c));
        return false;  // the server's next contact list shows the result
    }
    if (group < 0 || group >= static_cast<int>(GroupList.size()))
        return false;
    if (!Ask(host, sDeleteGroupQuery))
        return false;
    // The server is told contact by contact; no frame names the group itself. The local index is
    // cleared too, which leaves the group empty for RemoveEmptyGroups below.
    for (int i = 1; i <= ContactCount && i < static_cast<int>(ContactList.size()); ++i) {
        Tklient& c = ContactList[static_cast<size_t>(i)];
        if (c.GroupIndex != group || (c.Kind != ckNative && c.Kind != ckJabber))
            continue;
        Send(host, UngroupFrame(OwnSessionId, c));
        c.GroupIndex = -1;
    }
    // The group goes at the next rebuild with every other empty group; the later groups keep
    // their members.
    RemoveEmptyGroups(GroupList, ContactList, ContactCount);
    return true;
}

// Only an own-network contact with a positive session id can be chimed, since the frame addresses
// it by that id and not by login.
void ChimeContact(int contact, const TContactActionHost& host) {
    Tklient* c = Contact(contact);
    if (!c || c->Kind != ckNative || c->Id <= 0)
        return;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // it gives 512 ms. An elapsed time of exactly 60000 ms is still refused, 60001 passes.
    const uint32_t now = host.Tick ? host.Tick() : GetTickCount();
    // 0 means never chimed: the tick count starts with the program, not with the system.
    if (c->LastChimeTick != 0 && now - c->LastChimeTick <= ChimeIntervalMs) {
        // In a language other than these two the chime is refused without a message.
        if (host.ShowMsg && (LanguageIndex == 0 || LanguageIndex == 1))
            host.ShowMsg(mkInformation,
                         LanguageIndex == 0
                             ? QStringLiteral("Zvonek můžete použít nejvýše jednou během minuty.")
                             : QStringLiteral("You can chime once per a minute."));
        return;
    }
    Send(host, ChimeFrame(OwnSessionId, static_cast<uint8_t>(c->Id)));
    // A real tick of 0 is stored as 1, because 0 would read as never chimed and lift the limit.
    c->LastChimeTick = now == 0 ? 1 : now;
    if (host.Alert)
        host.Alert(ChimeSentAlertPicture, sAlertChimeSent, FromCp1250(c->Login));
    if (host.ChimeSentInChats)
        host.ChimeSentInChats(*c);
}

// Works for both kinds of contact, as the frame carries the kind and the matching identifier.
// Nothing changes locally.
void ReRequestAuthorization(int contact, const TContactActionHost& host) {
    const Tklient* c = Contact(contact);
    if (!c || c->Flags == cfNoAuthRequest)
        return;
    if (Ask(host, ReauthQuestion(*c)))
        Send(host, AuthReRequestFrame(OwnSessionId, *c));
}

// The argument is the state before the click, so checked means that the invisibility is to be
// lifted. Without a suitable contact the state comes back unchanged.
bool SetInvisibility(int contact, bool checked, const TContactActionHost& host) {
    Tklient* c = Contact(contact);
    if (!c || c->Kind != ckNative)
        return checked;
    if (checked) {
        Send(host, LoginFrame(mcVisibleTo, OwnSessionId, *c));
        // The flag changes at once, without waiting for an answer from the server. The cast is
        // there because ~ widens its operand to int.
        c->Flags &= static_cast<uint8_t>(~cfInvisible);
        return false;
    }
    Send(host, LoginFrame(mcInvisibleTo, OwnSessionId, *c));
    c->Flags |= cfInvisible;
    return true;
}

// Follows the same scheme as SetInvisibility, but setting the block needs a confirmation while
// lifting it does not. A refusal returns false, so the item stays unchecked.
bool SetBlocking(int contact, bool checked, const TContactActionHost& host) {
    Tklient* c = Contact(contact);
    if (!c || c->Kind != ckNative)
        return checked;
    if (checked) {
        Send(host, LoginFrame(mcUnblockContact, OwnSessionId, *c));
        c->Flags &= static_cast<uint8_t>(~cfBlocked);
        return false;
    }
    if (!Ask(host, BlockQuestion(*c)))
        return false;
    Send(host, LoginFrame(mcBlockContact, OwnSessionId, *c));
    c->Flags |= cfBlocked;
    return true;
}

// Moving group 2 by -1 swaps entries 1 and 2. A move past either end, or by more than one place,
// changes nothing.
bool MoveGroup(int group, int delta) {
    const int count = static_cast<int>(GroupList.size());
    const int other = group + delta;
    if (group < 0 || group >= count || other < 0 || other >= count || (delta != 1 && delta != -1))
        return false;
    std::swap(GroupList[static_cast<size_t>(group)], GroupList[static_cast<size_t>(other)]);
    // Contacts refer to their group by index, so their indexes must be swapped along with the
    // entries; otherwise the two groups would trade members.
    SwapGroupMembers(ContactList, ContactCount, group, other);
    // Order is renumbered for the whole list so that it matches the positions again.
    for (int i = 0; i < count; ++i)
        GroupList[static_cast<size_t>(i)].Order = i;
    return true;
}

// An address of nothing but spaces counts as none, and no mail program is opened.
void SendEmailTo(int contact, const TContactActionHost& host) {
    const Tklient* c = Contact(contact);
    if (!c || c->Email.trimmed().isEmpty() || !host.OpenUrl)
        return;
    host.OpenUrl(MailtoUrl(*c));
}
