/*
 * Applies room notices to the chat windows and builds the request frames for what the user does in
 * a room. The notice handlers find the window by room id, change its state and hand back its
 * number, or 0 when there is nothing to update. Sending is allowed by RoomCanSend, which reads the
 * room flags and the member list, so it is asked again after those change. The frame builders send
 * nothing themselves; an empty frame means there is no request to send. Steady rooms are kept in
 * storage by login and server and rejoined from there.
 */
#include "chat/room_state.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>

#include "app/utils/wire_text.h"
#include "crypto/random.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "settings/side_files.h"

namespace rooms {

using namespace roomframes;

namespace {

// Goes through Unicode so that accented CP1250 letters fold too, for example "Č" to "č".
std::string Lower(const std::string& s) {
    return ToCp1250(FromCp1250(s).toLower());
}

bool SameLogin(const std::string& a, const std::string& b) {
    return SameTextNoCase(a, b) || Lower(a) == Lower(b);
}

// The index of the first member with this login in any letter case, or -1. Callers test for -1
// before using it as an index.
int MemberIndex(const std::vector<TGPmemb>& members, const std::string& login) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (SameLogin(members[i].Name, login)) {
            return int(i);
        }
    }
    return -1;
}

// The room window of the notice: a room window with its id.
TChatWinState* Window(TChatPool& pool, const TRoomId& id) {
    // Window number 0 means that no window has this room, so callers must be ready for null.
    const int n = RoomWindow(pool, id);
    return n ? &pool.Window(n) : nullptr;
}

// Only online native contacts with a positive id can be invited or added. Null entries in a
// selection are skipped this way too.
bool Selectable(const Tklient* c) {
    return c && c->Kind == ckNative && c->Status != psOffline && c->Id > 0;
}

// Returns a reference to one of its arguments. Callers pass temporaries, so the result must be
// copied within the same expression, as returning it by value does.
const QString& Pick(const QString& czech, const QString& english) {
    return LanguageIndex == 0 ? czech : english;
}

}  // namespace

int RoomWindow(const TChatPool& pool, const TRoomId& id) {
    return pool.FindRoom(id);
}

// Has three outcomes: the room is already open and its window is left as it is, no window can be
// had and Limit is set, or the picked window is set up from the notice.
TEntered RoomEntered(TChatPool& pool, const TNotice& n) {
    TEntered e;
    if (int open = pool.FindRoom(n.Id)) {
        e.Number = open;
        e.AlreadyOpen = true;
        return e;
    }
    const TChatPick pick = pool.PickForRoom(n.Id);
    if (pick.Number == 0) {
        e.Limit = true;
        return e;
    }
    e.Number = pick.Number;
    e.Reset = pick.Reset;
    TChatWinState& w = pool.Window(pick.Number);
    if (w.IsRoom && !w.RoomDeleted) {
        // The picked window may still show another live room. Its id is saved for the caller now,
        // because RoomId is overwritten below and no leave frame is built here.
        e.LeftRoom = w.RoomId;
    }
    const QString name = FromUtf8Field(n.Name);
    BindContact(w, ToCp1250(name));
    // BindContact keeps the room of a window bound again to the same name: start afresh.
    w.RoomMembers.clear();
    // Drops only the waiting messages without a recipient. RoomMessage matches echoes by MsgId
    // alone, so one left from the earlier room could be taken for a message of this one.
    w.PendingMsgs.erase(std::remove_if(w.PendingMsgs.begin(), w.PendingMsgs.end(),
                                       [](const Tmsgtp& m) { return m.Recipient.empty(); }),
                        w.PendingMsgs.end());
    w.Proto = cpNative;
    w.ContactId = 0;
    w.Preactive.clear();
    w.Caption = name;
    w.CaptionText = name;
    w.InUse = true;
    w.PartnerOnline = true;  // a room window is not handed to a partner's message
    w.IsRoom = true;
    w.RoomDeleted = false;
    w.RoomId = n.Id;
    w.RoomName = name;
    w.RoomFounder = n.Founder;
    w.RoomPassword = n.Password;
    w.RoomPermanent = n.Permanent;
    for (const TMember& m : n.Members) {
        w.RoomMembers.push_back({m.Login, m.State});
    }
    // Must follow the room flags and the member list, since RoomCanSend reads both.
    w.SendEnabled = RoomCanSend(w);
    return e;
}

int RoomMemberJoined(TChatPool& pool, const TNotice& n) {
    TChatWinState* w = Window(pool, n.Id);
    // A repeated join changes nothing, not even the stored state, and returns 0 like an unknown
    // room.
    if (!w || n.Login.empty() || MemberIndex(w->RoomMembers, n.Login) >= 0) {
        return 0;
    }
    w->RoomMembers.push_back({n.Login, n.State});
    // Going from one member to two is what turns sending on.
    w->SendEnabled = RoomCanSend(*w);
    return w->Number;
}

TMemberLeft RoomMemberLeft(TChatPool& pool, const TNotice& n, const std::string& ownLogin) {
    TMemberLeft out;
    TChatWinState* w = Window(pool, n.Id);
    if (!w) {
        return out;
    }
    const int i = MemberIndex(w->RoomMembers, n.Login);
    if (i < 0) {
        return out;
    }
    out.Number = w->Number;
    // Copied before the erase, which destroys the entry. The caller gets the spelling of the
    // member list, not that of the notice.
    out.Name = w->RoomMembers[size_t(i)].Name;
    w->RoomMembers.erase(w->RoomMembers.begin() + i);
    // When the own login leaves, the window stays a room window but is marked deleted with no
    // members, so RoomCanSend turns sending off and no more room requests are built from it.
    if (!ownLogin.empty() && SameLogin(out.Name, ownLogin)) {
        out.Self = true;
        w->RoomMembers.clear();
        w->RoomDeleted = true;
    }
    w->SendEnabled = RoomCanSend(*w);
    return out;
}

int RoomMemberState(TChatPool& pool, const TNotice& n) {
    TChatWinState* w = Window(pool, n.Id);
    if (!w) {
        return 0;
    }
    const int i = MemberIndex(w->RoomMembers, n.Login);
    if (i < 0) {
        return 0;
    }
    w->RoomMembers[size_t(i)].State = n.State;
    return w->Number;
}

int RoomFounderChanged(TChatPool& pool, const TNotice& n) {
    TChatWinState* w = Window(pool, n.Id);
    if (!w) {
        return 0;
    }
    // The new founder is stored without checking that the login is in the member list.
    w->RoomFounder = n.Login;
    return w->Number;
}

int RoomClosed(TChatPool& pool, const TNotice& n) {
    TChatWinState* w = Window(pool, n.Id);
    // A room already marked deleted, by an earlier notice or by the own leaving, returns 0, so its
    // end is reported once.
    if (!w || w->RoomDeleted) {
        return 0;
    }
    w->RoomMembers.clear();
    w->RoomDeleted = true;
    w->SendEnabled = false;
    return w->Number;
}

// Gives each listed sender a colour style by place in the member list, starting again when the
// colours run out. The check for zero colours also prevents a division by zero below. Styles
// depend on list order, so they can shift when an earlier member leaves.
int MemberHeaderStyle(const std::vector<TGPmemb>& members, const std::string& ownLogin,
                      const std::string& sender, int memberColours) {
    if (memberColours <= 0) {
        return 2;
    }
    const int i = MemberIndex(members, sender);
    if (i < 0) {
        return 2;  // not listed: the plain incoming header
    }
    const int own = MemberIndex(members, ownLogin);
    // The own login uses up no colour, so members behind it move one place forward. For A, me, B,
    // C and two colours, A gets 10, B gets 11 and C gets 10 again.
    const int k = (own >= 0 && own < i) ? i - 1 : i;
    return 10 + k % memberColours;
}

int MemberPanelStyle(const std::vector<TGPmemb>& members, const std::string& ownLogin, size_t i,
                     int memberColours) {
    if (i >= members.size()) {
        return 2;
    }
    // The own entry gets its own style; the others share the style of their message headers, so
    // panel and chat show a member alike.
    if (SameLogin(members[i].Name, ownLogin)) {
        return 1;
    }
    return MemberHeaderStyle(members, ownLogin, members[i].Name, memberColours);
}

TRoomLine RoomMessage(TChatPool& pool, const TNotice& n, uint8_t ownId, const std::string& ownLogin,
                      int memberColours) {
    TRoomLine line;
    TChatWinState* w = Window(pool, n.Id);
    if (!w) {
        return line;
    }
    line.Number = w->Number;
    // An own message is known by the sender id, not by login. It confirms the waiting message with
    // the same MsgId and is not shown again; it counts as an echo even when none is waiting.
    if (n.SenderId == ownId) {
        auto& list = w->PendingMsgs;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->MsgId == n.MsgId) {
                list.erase(it);
                // The erase invalidates the iterator, so the loop must end here.
                break;
            }
        }
        line.Kind = TRoomLine::TKind::Echo;
        return line;
    }
    line.Kind = TRoomLine::TKind::Show;
    line.Login = FromCp1250(n.Login);
    line.Text = FromUtf8Field(n.Text);
    line.Style = MemberHeaderStyle(w->RoomMembers, ownLogin, n.Login, memberColours);
    return line;
}

// Chooses what to tell the user about a server reply. Each case has one text for rooms and one for
// private networks, picked by the code of the notice. Combinations not handled below leave the
// action as it was created.
TReplyAction RoomReply(const TNotice& n) {
    TReplyAction a;
    const bool net = n.Code == mcPrivateNet;
    auto error = [&](const QString& room, const QString& privNet) {
        a.Kind = TReplyAction::TKind::Error;
        a.Text = net ? privNet : room;
    };
    auto info = [&](const QString& room, const QString& privNet) {
        a.Kind = TReplyAction::TKind::Information;
        a.Text = net ? privNet : room;
    };
    switch (n.Sub) {
        case drNameExists:
            error(sRoomNameExists, sPrivNetNameExists);
            break;
        case drNoSuchRoom:
        case drWrongPassword:
            // A refused rejoin shows no error, since the user did not ask for it just now. For a
            // room with a known id the caller is told to forget it; for a private network nothing
            // happens.
            if (n.Operation == drRejoin) {
                if (!net && n.HasId) {
                    a.Kind = TReplyAction::TKind::Forget;
                    a.Id = n.Id;
                }
            } else if (n.Sub == drNoSuchRoom) {
                error(sRoomNotFound, sPrivNetNotFound);
            } else {
                error(sRoomBadPassword, sPrivNetBadPassword);
            }
            break;
        case drNotOwner:
            error(sRoomNotOwner, sPrivNetNotOwner);
            break;
        case drFailed:
            if (n.Operation == drCreate) {
                error(sRoomCreateFailed, sPrivNetCreateFailed);
            }
            break;
        case drDone:
            if (n.Operation == drCreate) {
                info(sRoomCreated, sPrivNetCreated);
            } else if (n.Operation == drSetCreator) {
                info(sRoomOwnerChanged, sPrivNetOwnerChanged);
            } else if (n.Operation == drSetPassword) {
                info(sRoomPasswordChanged, sPrivNetPasswordChanged);
            }
            break;
        default:
            break;
    }
    return a;
}

TBytes TemporaryRoomFrame(uint8_t ownId, const QString& name, const QString& password,
                          const std::vector<const Tklient*>& selected) {
    TRequest q;
    q.Sub = drCreate;
    q.Own = ownId;
    // The name travels as UTF-8 but the password as CP1250; the other requests with a name do the
    // same.
    q.Name = ToUtf8(name);
    q.Password = ToCp1250(password);
    for (const Tklient* c : selected) {
        if (Selectable(c) && !c->Login.empty()) {
            q.Invited.push_back(c->Login);
        }
    }
    // A temporary room is not created without someone to invite, so a selection of offline
    // contacts gives an empty frame.
    if (q.Invited.empty()) {
        return {};
    }
    return BuildRequest(q);
}

QString DefaultRoomName() {
    QString name = sRoomDefaultName.isEmpty() ? QStringLiteral("ChatRoom") : sRoomDefaultName;
    // Four random digits make equal default names less likely, for example "ChatRoom0427".
    for (int i = 0; i < 4; ++i) {
        name += QChar(u'0' + Random(10));
    }
    return name;
}

TAddToRoom AddSelectedToRoom(const TChatWinState& w, uint8_t ownId,
                             const std::vector<const Tklient*>& selected) {
    TAddToRoom out;
    for (const Tklient* c : selected) {
        if (!Selectable(c)) {
            continue;
        }
        if (!w.IsRoom || w.RoomDeleted) {
            break;
        }
        // The first contact who is already a member ends the loop. For a selection of new, member,
        // new, the first gets a frame, BringUp is set and the last gets none.
        if (MemberIndex(w.RoomMembers, c->Login) >= 0) {
            out.BringUp = true;
            break;
        }
        TRequest q;
        q.Sub = drAddMember;
        q.Own = ownId;
        q.Id = w.RoomId;
        q.Login = c->Login;
        TBytes f = BuildRequest(q);
        if (!f.empty()) {
            out.Frames.push_back(std::move(f));
        }
    }
    return out;
}

TBytes LeaveRoom(TChatWinState& w, uint8_t ownId) {
    TBytes frame;
    // The frame is built before the id is cleared below. A room already marked deleted needs no
    // leave request, but its window is released all the same.
    if (w.IsRoom && !w.RoomDeleted) {
        TRequest q;
        q.Sub = drLeave;
        q.Own = ownId;
        q.Id = w.RoomId;
        frame = BuildRequest(q);
    }
    w.IsRoom = false;
    w.RoomDeleted = false;
    w.RoomId = {};
    w.RoomMembers.clear();
    w.PartnerOnline = false;
    w.InUse = false;
    return frame;
}

namespace {

// Shared by the requests about an open room: without a live room in the window the frame is empty.
// Fields that a request does not use are passed empty.
TBytes RoomRequest(uint8_t sub, const TChatWinState& w, uint8_t ownId, const std::string& login,
                   const std::string& password) {
    if (!w.IsRoom || w.RoomDeleted) {
        return {};
    }
    TRequest q;
    q.Sub = sub;
    q.Own = ownId;
    q.Id = w.RoomId;
    q.Login = login;
    q.Password = password;
    return BuildRequest(q);
}

}  // namespace

TBytes KickFrame(const TChatWinState& w, uint8_t ownId, const std::string& login) {
    return RoomRequest(drKick, w, ownId, login, {});
}

TBytes SetCreatorFrame(const TChatWinState& w, uint8_t ownId, const std::string& login) {
    return RoomRequest(drSetCreator, w, ownId, login, {});
}

TBytes SetPasswordFrame(const TChatWinState& w, uint8_t ownId, const QString& password) {
    return RoomRequest(drSetPassword, w, ownId, {}, ToCp1250(password));
}

TBytes DeleteRoomFrame(const TChatWinState& w, uint8_t ownId, const QString& password) {
    return RoomRequest(drDelete, w, ownId, {}, ToCp1250(password));
}

// Joins by name, as no room id is given here.
TBytes JoinFrame(uint8_t ownId, const QString& name, const QString& password) {
    TRequest q;
    q.Sub = drJoin;
    q.Own = ownId;
    q.Name = ToUtf8(name);
    q.Password = ToCp1250(password);
    return BuildRequest(q);
}

TBytes CreatePermanentFrame(uint8_t ownId, const QString& name, const QString& password) {
    TRequest q;
    q.Sub = drCreate;
    q.Own = ownId;
    // This flag is what sets the request apart from a temporary room; no one is invited with it.
    q.Permanent = true;
    q.Name = ToUtf8(name);
    q.Password = ToCp1250(password);
    return BuildRequest(q);
}

bool RoomCanSend(const TChatWinState& w) {
    return w.IsRoom && !w.RoomDeleted && w.RoomMembers.size() > 1;
}

bool IsRoomFounder(const TChatWinState& w, const std::string& ownLogin) {
    // The test for an empty own login keeps it from matching an empty founder.
    return w.IsRoom && !w.RoomDeleted && !ownLogin.empty() && SameLogin(w.RoomFounder, ownLogin);
}

// Builds one rejoin request per stored room. A refusal comes back through RoomReply, which asks to
// forget the room.
std::vector<TBytes> RejoinSavedRooms(uint8_t ownId, const QString& ownLogin,
                                     const QString& serverHost) {
    std::vector<TBytes> frames;
    for (const TStoredRoom& r : ReadStoredRooms(ownLogin, serverHost)) {
        TRequest q;
        q.Sub = drRejoin;
        q.Own = ownId;
        RoomIdToBytes(r.RoomId, q.Id.data());
        // The stored marker for "no password" must not be sent as if it were one, so it becomes an
        // empty password.
        q.Password = r.Password == NoRoomPassword ? std::string() : ToCp1250(r.Password);
        TBytes f = BuildRequest(q);
        if (!f.empty()) {
            frames.push_back(std::move(f));
        }
    }
    ProtectOlderRoomPasswords(ownLogin, serverHost);
    return frames;
}

void ForgetRoomPassword(const QString& ownLogin, const QString& serverHost, const TRoomId& id) {
    ForgetRoom(ownLogin, serverHost, RoomIdFromBytes(id.data()));
}

bool SetSteadyMember(const QString& ownLogin, const QString& serverHost, const TChatWinState& w) {
    // Only permanent rooms are stored; for a temporary one this returns false and writes nothing.
    if (!w.IsRoom || !w.RoomPermanent) {
        return false;
    }
    const int64_t id = RoomIdFromBytes(w.RoomId.data());
    return StoreSteadyRoom(ownLogin, serverHost, id, FromCp1250(w.RoomPassword));
}

bool IsSteadyMember(const QString& ownLogin, const QString& serverHost, const TRoomId& id) {
    return IsRoomStored(ownLogin, serverHost, RoomIdFromBytes(id.data()));
}

// Returns the first broken rule as text for the user, or an empty string when the input fits.
// Names of 5 to 30 characters pass, while 4 and 31 do not. Lengths are counted in QString units,
// not in encoded bytes, and an empty password is allowed.
QString CheckRoomInput(const QString& name, const QString& password) {
    if (name.size() <= 4) {
        return Pick(
            QStringLiteral("Název diskuzní skupiny musí mít délku alespoň 5 znaků."),
            QStringLiteral("Name of discussion group must be created by at least 5 chars."));
    }
    if (name.size() > 30) {
        return Pick(QStringLiteral("Název diskuzní skupiny může mít maximální délku 30 znaků."),
                    QStringLiteral("Name of discussion group can have 30 chars maximally."));
    }
    if (password.size() > 30) {
        return Pick(
            QStringLiteral(
                "Heslo pro vstup do diskuzní skupiny může mít maximální délku 30 znaků."),
            QStringLiteral("Password for enter to discussion group can have 30 chars maximally."));
    }
    return {};
}

bool HasNonLatinName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    for (char c : utf8) {
        // In UTF-8 only characters outside ASCII have bytes from 0x80 up, so an accented Latin
        // letter such as "č" counts here too.
        if (uint8_t(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Reads a Base64 text with one decimal colour per CRLF-ended line. The result starts with one
// default colour, so it is never empty.
std::vector<int> ParseMemberColors(const QString& chain, int inHeadColor) {
    std::vector<int> colors{inHeadColor};
    const QString text = QString::fromLatin1(QByteArray::fromBase64(chain.toLatin1()));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // Adds the default before parsing, so entry i exists and an unreadable line keeps its
            // place. Lines "255", "x", "128" give 255, the default, 128.
            colors.push_back(inHeadColor);
        }
        bool ok = false;
        const int v = lines[i].trimmed().toInt(&ok, 10);
        if (ok) {
            colors[size_t(i)] = v;
        }
    }
    return colors;
}

QString BuildMemberColorChain(const std::vector<int>& colors) {
    QByteArray text;
    for (int c : colors) {
        // Every number ends with CRLF, the last one too; ParseMemberColors drops the empty piece
        // that this leaves after splitting.
        text += QByteArray::number(c) + "\r\n";
    }
    return QString::fromLatin1(text.toBase64());
}

}  // namespace rooms
