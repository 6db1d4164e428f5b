/*
 * Turns received chat payloads into changes of chat window state and a result for the caller to
 * act on. A handler parses the payload, finds the sender in the contact list, deals with blocked
 * senders, picks a window from the pool, binds it to the sender and, for text messages, lets
 * ShowIn load older history and record the new text. Nothing is sent or drawn here: frames, alerts
 * and texts go back in TIncomingResult. Once a message is in its window, DecideChatAlert works out
 * from the window's state how to draw attention to it.
 */
#include "chat/chat_incoming.h"

#include <QDateTime>

#include <bit>
#include <cstring>

#include "app/utils/wire_text.h"
#include "chat/chat_codes.h"
#include "chat/recent_history.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

namespace {

// With a LanguageIndex other than 0 or 1 the text is empty.
QString ByLanguage(const char* Czech, const char* English) {
    if (LanguageIndex == 0) {
        return QString::fromUtf8(Czech);
    }
    if (LanguageIndex == 1) {
        return QString::fromUtf8(English);
    }
    return {};
}

// Index must be 0 or come from one of the searches below. The pointer leads into the contact
// vector, so it holds only while that vector is unchanged.
const Tklient* ContactAt(const TIncomingContext& Ctx, int Index) {
    return Index > 0 ? &(*Ctx.Contacts)[size_t(Index)] : nullptr;
}

// Element 0 is not a contact, so a vector of 5 holds 4. The smaller of the two counts wins: a
// ContactCount of 7 with that vector gives 4, which keeps the searches in bounds.
int Count(const TIncomingContext& Ctx) {
    if (!Ctx.Contacts || Ctx.Contacts->empty()) {
        return 0;
    }
    return std::min(Ctx.ContactCount, int(Ctx.Contacts->size()) - 1);
}

// The count is tested first because Contacts may be null, and then it must not be dereferenced.
int FindBySessionId(const TIncomingContext& Ctx, int Id) {
    return Count(Ctx) > 0 ? FindContactBySessionId(*Ctx.Contacts, Count(Ctx), Id) : 0;
}

int FindNativeByLogin(const TIncomingContext& Ctx, std::string_view Login) {
    for (int i = 1; i <= Count(Ctx); ++i) {
        const Tklient& c = (*Ctx.Contacts)[size_t(i)];
        // The kind is compared too, so a Jabber contact with the same login does not match.
        if (c.Kind == ckNative && SameTextNoCase(c.Login, Login)) {
            return i;
        }
    }
    return 0;
}

int FindJabberByJid(const TIncomingContext& Ctx, std::string_view Jid) {
    for (int i = 1; i <= Count(Ctx); ++i) {
        const Tklient& c = (*Ctx.Contacts)[size_t(i)];
        if (c.Kind == ckJabber && SameTextNoCase(c.Jid, Jid)) {
            return i;
        }
    }
    return 0;
}

bool IsBlocked(const Tklient& C) {
    return (C.Flags & cfBlocked) != 0;
}

QString IncomingMessageText() {
    return ByLanguage("Příchozí zpráva", "Incoming message");
}

// Leaves R.Frames alone, so an acknowledgement queued before the call is still sent.
void Block(TIncomingResult& R, const Tklient& C, const QString& Text) {
    R.Action = TIncomingAction::Blocked;
    R.BlockedAlert = true;
    R.AlertLogin = FromCp1250(C.Login);
    R.AlertText = Text;
}

void NoWindow(TIncomingResult& R) {
    R.Action = TIncomingAction::NoWindow;
    R.Error = NoChatWindowText();
}

// Binding for a live message or chime of contact C.
void BindLive(TChatWinState& W, const Tklient& C) {
    W.Proto = cpNative;
    W.ContactId = C.Id;
    // Binding comes before the caption, which falls back to W.ContactLogin when there is no alias.
    BindContact(W, C.Login);
    W.Caption = C.Alias.isEmpty() ? FromCp1250(W.ContactLogin) : C.Alias;
    // CaptionText is taken before the status text is appended, so it holds the bare name.
    W.CaptionText = W.Caption;
    W.Preactive.clear();
    if (!C.StatusText.isEmpty()) {
        W.Caption += QStringLiteral(" - ") + C.StatusText;
    }
    W.AddContactShown = false;
}

// The message goes into window W: history lines, typing note, history record, state.
void ShowIn(TIncomingResult& R, TChatWinState& W, const std::string& Raw,
            const TIncomingContext& Ctx, const QString& Name) {
    R.Action = TIncomingAction::Shown;
    R.HeaderName = Name;
    // The stored message's time is used once and reset; otherwise the next live message would
    // carry it in its header.
    R.HeaderStamp = W.OfflineTime;
    W.OfflineTime = 0;
    const QString login = FromCp1250(W.ContactLogin);
    // Older lines are read before the new message is appended to the same file; the other way
    // round it would appear twice.
    if (W.ViewEmpty && Ctx.HistoryLines > 0) {
        const std::string key = HistoryKeyText(OwnLogin);
        R.HistoryLines = LoadLastHistoryRecords(Ctx.HistoryFile, key.data(), int(key.size()), login,
                                                Ctx.HistoryLines);
    }
    TypingNoticeExpired(W);
    R.Text = FromUtf8Field(Raw);
    AppendChatHistory(login, 2, R.Text, Ctx.HistoryFile, Ctx.Now);
    R.HistoryWritten = true;
    W.ViewEmpty = false;
    W.InUse = true;
    // Depends on the binding done by the caller: a native partner is online with a positive
    // session id, a Jabber partner when Preactive is empty.
    W.PartnerOnline =
        (W.Proto == cpNative && W.ContactId > 0) || (W.Proto == cpJabber && W.Preactive.empty());
    W.SendEnabled = true;
}

QString NativeName(const TChatWinState& W, const Tklient* C) {
    if (C && !C->Alias.isEmpty()) {
        return C->Alias;
    }
    return FromCp1250(W.ContactLogin);
}

// Only a to z change; bytes of accented letters stay as they are.
std::string UpperAscii(std::string S) {
    for (char& c : S) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return S;
}

}  // namespace

QString NoChatWindowText() {
    return QStringLiteral(
        "FATAL PROBLEM: There is not any unused chat window! Please close any old window");
}

// The fixed part is three bytes, and an empty text after it is valid. On failure Out may be partly
// filled, so it must not be used.
bool ParseChatMessage(std::span<const uint8_t> P, TChatMessageIn& Out) {
    TFrameReader r(P);
    uint8_t code = 0;
    if (!r.U8(code) || code != mcChatMessage || !r.U8(Out.SenderId) || !r.U8(Out.Seq)) {
        return false;
    }
    Out.Text = r.Rest();
    return true;
}

bool ParseStoredMessage(std::span<const uint8_t> P, TStoredMessageIn& Out) {
    TFrameReader r(P);
    uint8_t code = 0;
    uint8_t stamp[8];
    if (!r.U8(code) || code != mcStoredMessage || !r.Skip(1) || !r.Bytes(stamp, 8) ||
        !r.TerminatedField(Out.SenderLogin)) {
        return false;
    }
    uint64_t bits = 0;
    // The eight bytes are a little-endian double, put together from the last byte down, whatever
    // the machine's byte order. Bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000, which is
    // 1.0.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | stamp[i];
    }
    Out.SentAt = std::bit_cast<double>(bits);
    Out.Text = r.Rest();
    return true;
}

bool ParseJabberMessage(std::span<const uint8_t> P, TJabberMessageIn& Out) {
    TFrameReader r(P);
    uint8_t code = 0;
    if (!r.U8(code) || code != mcJabberMessage || !r.TerminatedField(Out.Jid) || !r.Skip(8)) {
        return false;
    }
    Out.Text.clear();
    for (char c : r.Rest()) {
        // 0xFF never occurs in valid UTF-8, so dropping it loses no text.
        if (uint8_t(c) != 0xFF) {
            Out.Text.push_back(c);
        }
    }
    return true;
}

bool ParseSenderId(std::span<const uint8_t> P, uint8_t& SenderId) {
    TFrameReader r(P);
    return r.Skip(1) && r.U8(SenderId);
}

bool ParseDeliveryAck(std::span<const uint8_t> P, uint32_t& MsgId) {
    TFrameReader r(P);
    return r.Skip(1) && r.U32LE(MsgId);
}

TFrameBytes BuildChatAckFrame(uint8_t OwnId, uint8_t Seq) {
    return {mcChatAck, OwnId, Seq};
}

TFrameBytes BuildBounceFrame(std::span<const uint8_t> Received, uint8_t OwnId) {
    TFrameBytes F(Received.begin(), Received.end());
    if (F.size() >= 3) {
        // The sender id must move to byte 2 before byte 1 is overwritten. With own id 3, {code, 7,
        // 12, text} becomes {mcBounce, 3, 7, text}; the sequence number 12 is lost. A payload
        // under three bytes comes back unchanged.
        F[2] = F[1];
        F[1] = OwnId;
        F[0] = mcBounce;
    }
    return F;
}

TIncomingContext CurrentIncomingContext(const QString& ServerHost) {
    TIncomingContext Ctx;
    Ctx.OwnId = OwnSessionId;
    Ctx.Contacts = &ContactList;
    Ctx.ContactCount = ContactCount;
    Ctx.HistoryFile = ChatHistoryFile(OwnLogin, ServerHost);
    Ctx.Now = ToTDateTime(CurrentDateTime());
    // A setting of 255 counts as no time lag.
    Ctx.TimeLagHours = TimeLagHours == 255 ? 0 : TimeLagHours;
    Ctx.HistoryLines = HistoryLinesShown;
    return Ctx;
}

TIncomingResult HandleChatMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                  const TIncomingContext& Ctx) {
    TIncomingResult R;
    TChatMessageIn M;
    if (!ParseChatMessage(P, M)) {
        return R;
    }
    R.Contact = FindBySessionId(Ctx, M.SenderId);
    const Tklient* c = ContactAt(Ctx, R.Contact);
    if (!c) {
        // The sequence number is acknowledged first, then the text goes back to its sender.
        R.Action = TIncomingAction::Bounced;
        R.Frames.push_back(BuildChatAckFrame(Ctx.OwnId, M.Seq));
        R.Frames.push_back(BuildBounceFrame(P, Ctx.OwnId));
        return R;
    }
    if (IsBlocked(*c)) {
        // Acknowledged although it is not shown, since the server keeps a message that is not
        // acknowledged.
        R.Frames.push_back(BuildChatAckFrame(Ctx.OwnId, M.Seq));
        Block(R, *c, IncomingMessageText());
        return R;
    }
    R.Pick = Pool.PickForContact(M.SenderId);
    if (!R.Pick.Number) {
        NoWindow(R);  // not acknowledged: the server keeps the message
        return R;
    }
    TChatWinState& W = Pool.Window(R.Pick.Number);
    BindLive(W, *c);
    // Queued only now that a window is certain to take the message.
    R.Frames.push_back(BuildChatAckFrame(Ctx.OwnId, M.Seq));
    ShowIn(R, W, M.Text, Ctx, NativeName(W, c));
    return R;
}

// The sender is found by login, as the payload carries no session id. A sender who is not a
// contact still gets a window, and no frame is sent back.
TIncomingResult HandleStoredMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                    const TIncomingContext& Ctx) {
    TIncomingResult R;
    TStoredMessageIn M;
    if (!ParseStoredMessage(P, M)) {
        return R;
    }
    R.Contact = FindNativeByLogin(Ctx, M.SenderLogin);
    const Tklient* c = ContactAt(Ctx, R.Contact);
    if (c && IsBlocked(*c)) {
        R.BlockedAlert = true;
        R.Action = TIncomingAction::Blocked;
        R.AlertLogin = FromCp1250(M.SenderLogin);
        R.AlertText = IncomingMessageText();
        return R;
    }
    R.Pick = Pool.PickForStored(M.SenderLogin);
    if (!R.Pick.Number) {
        // The server does not keep a delivered stored message: keep it in the history.
        R.Text = FromUtf8Field(M.Text);
        AppendChatHistory(FromCp1250(M.SenderLogin), 2, R.Text, Ctx.HistoryFile, Ctx.Now);
        R.HistoryWritten = true;
        NoWindow(R);
        return R;
    }
    TChatWinState& W = Pool.Window(R.Pick.Number);
    // Times count in days, so a lag of 6 hours adds 0.25. ShowIn takes this value for the header,
    // while the history record gets the time of reception.
    W.OfflineTime = M.SentAt + Ctx.TimeLagHours / 24.0;
    W.Proto = cpNative;
    BindContact(W, M.SenderLogin);
    W.Caption = FromCp1250(M.SenderLogin);
    W.CaptionText = W.Caption;
    if (c) {
        if (!c->Alias.isEmpty()) {
            W.Caption = c->Alias;
            W.CaptionText = W.Caption;
        }
        // An online contact is bound by session id. Otherwise the login is kept in Preactive and
        // the id is 0, so ShowIn marks the partner as not online.
        if (c->Status != psOffline && c->Id > 0) {
            W.ContactId = c->Id;
            W.Preactive.clear();
        } else {
            W.Caption += QStringLiteral(" (offline)");
            W.Preactive = M.SenderLogin;
            W.ContactId = 0;
        }
    } else {
        W.ContactId = 0;
    }
    // Adding the sender is offered only when no native contact has this login.
    W.AddContactShown = c == nullptr;
    ShowIn(R, W, M.Text, Ctx, NativeName(W, c));
    return R;
}

TIncomingResult HandleJabberMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                    const TIncomingContext& Ctx) {
    TIncomingResult R;
    TJabberMessageIn M;
    if (!ParseJabberMessage(P, M)) {
        return R;
    }
    R.Pick = Pool.PickForJabber(M.Jid);
    if (!R.Pick.Number) {
        R.Action = TIncomingAction::NoWindow;  // dropped without a message
        return R;
    }
    TChatWinState& W = Pool.Window(R.Pick.Number);
    W.Proto = cpJabber;
    // Jabber partners have no session id; -1 also keeps them out of the checks for a positive id.
    W.ContactId = -1;
    BindContact(W, M.Jid);
    W.Preactive.clear();
    R.Contact = FindJabberByJid(Ctx, M.Jid);
    const Tklient* c = ContactAt(Ctx, R.Contact);
    QString display;
    if (c) {
        display = FromCp1250(c->Login);
        // Replaces the received spelling with the contact's own; an unknown sender's id is put in
        // upper case below.
        BindContact(W, c->Jid);
    } else {
        display = FromCp1250(M.Jid);
        BindContact(W, UpperAscii(M.Jid));
    }
    W.Caption = display;
    W.CaptionText = display;
    if (!c) {
        // A filled Preactive makes ShowIn treat the partner as not online, for unknown senders as
        // well as offline contacts.
        W.Preactive = W.ContactLogin;
    } else {
        // The id is added only if it tells more than the login, as in "Name [id]".
        if (c->Login != c->Jid) {
            W.Caption = display + QStringLiteral(" [") + FromCp1250(c->Jid) + QStringLiteral("]");
        }
        if (c->Status == psOffline) {
            W.Caption += QStringLiteral(" (offline)");
            W.Preactive = W.ContactLogin;
        }
    }
    ShowIn(R, W, M.Text, Ctx, display);
    return R;
}

TIncomingResult HandleChime(TChatPool& Pool, std::span<const uint8_t> P,
                            const TIncomingContext& Ctx) {
    TIncomingResult R;
    uint8_t sender = 0;
    if (!ParseSenderId(P, sender)) {
        return R;
    }
    R.Action = TIncomingAction::Ignored;
    // Sender 0 is no contact, so it is not looked up.
    R.Contact = sender ? FindBySessionId(Ctx, sender) : 0;
    const Tklient* c = ContactAt(Ctx, R.Contact);
    if (!c) {
        return R;
    }
    if (IsBlocked(*c)) {
        Block(R, *c, ByLanguage("Zvonění", "Chime"));
        return R;
    }
    R.Pick = Pool.PickForContact(sender);
    if (!R.Pick.Number) {
        NoWindow(R);
        return R;
    }
    TChatWinState& W = Pool.Window(R.Pick.Number);
    BindLive(W, *c);
    R.Action = TIncomingAction::Shown;
    R.HeaderName = NativeName(W, c);
    // ShowIn is not called, so no history is loaded; with the view no longer empty, a later
    // message will not load it either.
    W.ViewEmpty = false;
    return R;
}

int HandleTyping(TChatPool& Pool, std::span<const uint8_t> P, const TIncomingContext& Ctx,
                 QString& Note) {
    uint8_t sender = 0;
    if (!ParseSenderId(P, sender)) {
        return 0;
    }
    // Searches the existing windows instead of picking one, so a typing notice never takes up a
    // free window.
    const int n = Pool.FindBySessionId(sender);
    const Tklient* c = ContactAt(Ctx, sender ? FindBySessionId(Ctx, sender) : 0);
    if (!n || !c || IsBlocked(*c)) {
        return 0;
    }
    Note = TypingNoticeReceived(Pool.Window(n), c->Alias);
    return n;
}

bool HandleDeliveryAck(TChatPool& Pool, std::span<const uint8_t> P) {
    uint32_t id = 0;
    // RemovePending runs only if the whole id could be read.
    return ParseDeliveryAck(P, id) && Pool.RemovePending(id);
}

// Tells three cases apart: a visible window of its own, a window to be shown on its own, and a tab
// to be docked. The early returns matter: an attended window changes no state, and a watched tab
// sets Pending only.
TChatAlertPlan DecideChatAlert(TChatWinState& W, TAlertKind Kind, bool ChatTabs, bool ChatMinimized,
                               bool TabWatched) {
    TChatAlertPlan A;
    if (W.Visible && !W.Docked()) {
        if (!W.Minimized && W.Active) {
            A.Attended = true;
            return A;
        }
        A.Flash = true;
    } else if (W.TabIndex >= TabOwnWindow || !ChatTabs) {
        A.ShowInactive = true;
        A.Minimized = ChatMinimized;
        A.Flash = true;
    } else {
        A.DockTab = true;
        if (TabWatched) {
            W.Pending = true;
            return A;
        }
        A.FlashTab = true;
    }
    W.Pending = true;
    // A docked tab has no Flash, so an earlier HasUnread is kept but not newly set.
    W.HasUnread = W.HasUnread || A.Flash;
    if (Kind == TAlertKind::Chime) {
        return A;
    }
    // A stored message gets the desktop alert without the sound; a chime has already returned and
    // gets neither.
    A.Sound = (Kind == TAlertKind::ChatMessage || Kind == TAlertKind::JabberMessage) &&
              sfSoundSystem && sfMessageOn;
    A.DesktopAlert = true;
    return A;
}

QString ChatAlertCaption(const TChatWinState& W) {
    return FromCp1250(W.ContactLogin) + ByLanguage(" píše:", " says:");
}

QString ShortAlertText(const QString& Text, const std::function<int(const QString&)>& Width) {
    QString whole;
    for (QChar c : Text) {
        if (c == u'\r') {
            whole += u' ';
        } else if (c != u'\n') {
            whole += c;
        }
    }
    const bool wide = Width(whole) > 145;
    QString taken;
    // The width is tested before a character is added, so the last one may pass 144. With 10-pixel
    // characters, a text of 20 measures 200 and is cut after 14 (140 pixels) plus the dots; a text
    // of 14 is not over 145 and stays whole.
    for (qsizetype i = 0; i < whole.size() && Width(taken) <= 144; ++i) {
        taken += whole[i];
        if (wide && Width(taken) >= 136) {
            taken += QStringLiteral("...");
            break;
        }
    }
    return taken;
}
