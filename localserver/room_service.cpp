/*
 * Runs rooms of two kinds: permanent ones, kept in SQLite and found by name or id, and temporary
 * ones, which live in memory until the last member goes or the founder deletes them. HandleFrame
 * parses a request, looks up the sender's account and, under one Lock, changes Rooms and collects
 * the frames to send, each paired with a session id. StatusChanged and SignedOut bring in events
 * from outside the room protocol in the same way. The private helpers take no lock and expect the
 * caller to hold it. Adding or erasing a room invalidates pointers into Rooms.
 */
#include "localserver/room_service.h"

#include <algorithm>
#include <filesystem>

#include "crypto/random.h"
#include "localserver/accounts.h"
#include "localserver/presence.h"
#include "localserver/signin.h"
#include "localserver/sqlite_db.h"
#include "session/wire/message_codes.h"

using namespace roomframes;

namespace {

// Only permanent rooms get a row. Members, invitations and kicks have no columns, so they start
// empty after a restart.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS rooms (
    id INTEGER PRIMARY KEY,
    name BLOB NOT NULL,
    password BLOB NOT NULL,
    founder INTEGER NOT NULL
);
)sql";

// The first id byte is the lowest: 01 02 followed by six zero bytes gives 0x0201, which is 513,
// and IdBytes(513) gives the same bytes back. The two functions must stay inverse, and another
// byte order would change the ids under which stored rooms are known to clients.
int64_t IdNumber(const TRoomId& id) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | id[size_t(i)];
    }
    return int64_t(v);
}

// The cast to unsigned makes the shifts work for negative numbers too, which arise when the last
// id byte is 0x80 or more.
TRoomId IdBytes(int64_t n) {
    TRoomId id{};
    for (size_t i = 0; i < 8; ++i) {
        id[i] = uint8_t(uint64_t(n) >> (8 * i));
    }
    return id;
}

// Folds A to Z only. Other bytes are compared as they are, so two names that differ in the case of
// an accented letter count as different.
std::string AsciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return s;
}

bool SameLogin(const std::string& a, const std::string& b) {
    return AsciiLower(a) == AsciiLower(b);
}

// Characters of a UTF-8 text (bytes that do not start a sequence are not counted).
size_t Utf8Chars(const std::string& s) {
    // Continuation bytes have the form 10xxxxxx and are skipped: C5 BC 61 62 is four bytes but
    // three characters.
    return size_t(
        std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

}  // namespace

// The inviter must hold the invitee as a contact, and the invitee must not have blocked the
// inviter. An invitee with no entry for the inviter passes, since back is then empty.
bool RoomInviteAllowed(const TContactStore& contacts, int64_t inviter, int64_t invitee) {
    const auto entry = contacts.Find(inviter, invitee);
    const auto back = contacts.Find(invitee, inviter);
    return entry.has_value() && !(back && back->Blocked);
}

TRoomService::TRoomService(const TAccountStore& accounts, const TSignedInUsers& users,
                           const TPresenceBoard& board)
    : Accounts(accounts), Users(users), Board(board) {}

TRoomService::~TRoomService() {
    // Db may still be null here, which sqlite3_close accepts as a no-op.
    sqlite3_close(Db);
}

bool TRoomService::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // The rooms table lives in the same database file as the accounts.
    return OpenFile((std::filesystem::path(dataDir) / TAccountStore::FileName).string(), error);
}

bool TRoomService::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    // A second open would load the stored rooms twice and lose the first handle.
    if (Db) {
        if (error)
            *error = "the room table is already open";
        return false;
    }
    Db = OpenDatabase(path, Schema, "the room table", error);
    if (!Db) {
        return false;
    }
    // Loaded rooms have no members yet; users come in later through drJoin or drRejoin.
    TStatement s(Db, "SELECT id, name, password, founder FROM rooms ORDER BY rowid");
    while (s.Row()) {
        TRoom r;
        r.Id = IdBytes(s.ColInt(0));
        r.Permanent = true;
        r.Name = s.ColBytes(1);
        r.Password = s.ColBytes(2);
        r.Founder = s.ColInt(3);
        Rooms.push_back(std::move(r));
    }
    return true;
}

bool TRoomService::Handles(uint8_t code) {
    return code == mcRoom;
}

size_t TRoomService::RoomCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Rooms.size();
}

TRoomService::TRoom* TRoomService::Find(const TRoomId& id) {
    for (TRoom& r : Rooms) {
        if (r.Id == id) {
            return &r;
        }
    }
    return nullptr;
}

// Temporary rooms are passed over, so they may share a name with a permanent room and cannot be
// joined by name.
TRoomService::TRoom* TRoomService::FindPermanentByName(const std::string& name) {
    const std::string key = AsciiLower(name);
    for (TRoom& r : Rooms) {
        if (r.Permanent && AsciiLower(r.Name) == key) {
            return &r;
        }
    }
    return nullptr;
}

TRoomService::TMember* TRoomService::MemberOf(TRoom& room, int64_t account) {
    for (TMember& m : room.Members) {
        if (m.Account == account) {
            return &m;
        }
    }
    return nullptr;
}

TRoomId TRoomService::NewId() {
    for (;;) {
        TRoomId id{};
        RandomBytes(id.data(), id.size());  // not to be guessed from earlier ids
        // The all-zero id is never given out, since failed drJoin replies carry it in place of a
        // room id. The search in Rooms keeps ids unique across both kinds of room.
        if (id != TRoomId{} && !Find(id)) {
            return id;
        }
    }
}

std::optional<TRoomService::TMember> TRoomService::Signed(uint8_t session, int64_t account) const {
    const auto a = Accounts.FindById(account);
    if (!a) {
        return std::nullopt;
    }
    // The login comes from the account record and not from the request, so members are listed
    // under the stored spelling.
    return TMember{account, session, a->Login};
}

uint8_t TRoomService::StateOf(int64_t account) const {
    const auto p = Board.Of(account);
    // An account without a board entry is shown as present, not as offline.
    return p ? p->Status : psPresentWire;
}

std::string TRoomService::FounderLogin(const TRoom& room) const {
    const auto a = Accounts.FindById(room.Founder);
    return a ? a->Login : std::string();
}

std::vector<uint8_t> TRoomService::JoinedFrame(const TRoom& room) const {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = drJoined;
    n.Id = room.Id;
    n.Permanent = room.Permanent;
    n.Name = room.Name;
    n.Founder = FounderLogin(room);
    n.Password = room.Password;
    for (const TMember& m : room.Members) {
        n.Members.push_back({m.Login, StateOf(m.Account)});
    }
    return BuildNotice(n);
}

void TRoomService::ToAll(const TRoom& room, const std::vector<uint8_t>& frame, TOutgoingList& out,
                         int64_t except) {
    // Callers pass a freshly built frame straight in, so an empty one is dropped here instead of
    // at each call.
    if (frame.empty()) {
        return;
    }
    for (const TMember& m : room.Members) {
        if (m.Account != except) {
            out.emplace_back(m.Session, frame);
        }
    }
}

std::vector<uint8_t> TRoomService::Reply(uint8_t sub, uint8_t operation) {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = sub;
    n.Operation = operation;
    return BuildNotice(n);
}

std::vector<uint8_t> TRoomService::ReplyWithId(uint8_t sub, uint8_t operation, const TRoomId& id) {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = sub;
    n.Operation = operation;
    n.Id = id;
    return BuildNotice(n);
}

// Lets a user in, or sends a user who is already a member the room's state again. With A and B
// inside, C's entry queues a drAddMember for each of them and then one drJoined for C that lists
// all three. The others are told before C is added, so C does not get a notice about itself. A
// full room queues nothing.
void TRoomService::Enter(TRoom& room, const TMember& m, TOutgoingList& out) {
    if (!MemberOf(room, m.Account)) {
        if (room.Members.size() >= MaxMembers) {
            return;
        }
        TNotice joined;
        joined.Code = mcRoom;
        joined.Sub = drAddMember;
        joined.Id = room.Id;
        joined.Login = m.Login;
        joined.State = StateOf(m.Account);
        ToAll(room, BuildNotice(joined), out);
        room.Members.push_back(m);
    }
    out.emplace_back(m.Session, JoinedFrame(room));
}

// Takes an account out of a room and does nothing if it is not a member, which SignedOut relies
// on. The member is erased before the notice goes round, so the one who left does not get it. A
// temporary room that becomes empty is erased too; after that, references to it and the indexes of
// later rooms no longer hold, so callers must not touch the room after this call.
void TRoomService::Remove(size_t roomIndex, int64_t account, TOutgoingList& out) {
    TRoom& room = Rooms[roomIndex];
    auto it = std::find_if(room.Members.begin(), room.Members.end(),
                           [&](const TMember& m) { return m.Account == account; });
    if (it == room.Members.end()) {
        return;
    }
    TNotice left;
    left.Code = mcRoom;
    left.Sub = drMemberLeft;
    left.Id = room.Id;
    left.Login = it->Login;
    room.Members.erase(it);
    ToAll(room, BuildNotice(left), out);
    if (!room.Permanent && room.Members.empty()) {
        Rooms.erase(Rooms.begin() + long(roomIndex));
    }
}

bool TRoomService::Store(const TRoom& room) {
    if (!Db) {
        return true;  // without a database the room lives while the server runs
    }
    // The id is the primary key, so the same statement adds a new room and overwrites the row of a
    // changed one.
    TStatement s(Db,
                 "INSERT OR REPLACE INTO rooms (id, name, password, founder) "
                 "VALUES (?1, ?2, ?3, ?4)");
    s.Int(1, IdNumber(room.Id));
    s.Blob(2, room.Name);
    s.Blob(3, room.Password);
    s.Int(4, room.Founder);
    return s.Done();
}

bool TRoomService::Erase(const TRoom& room) {
    if (!Db) {
        return true;
    }
    TStatement s(Db, "DELETE FROM rooms WHERE id = ?1");
    s.Int(1, IdNumber(room.Id));
    return s.Done();
}

TOutgoingList TRoomService::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                        int64_t account) {
    TOutgoingList out;
    const auto q = ParseRequest(payload);
    // A malformed frame, a sender id that differs from the session's or an account id of zero or
    // less ends with an empty list, before the lock is taken.
    if (!q || q->Own != senderId || account <= 0) {
        return out;
    }
    // The lock is held to the end, also while MayInvite runs. That callback must not call back
    // into this service, because std::mutex is not recursive.
    std::lock_guard<std::mutex> guard(Lock);
    const auto self = Signed(senderId, account);
    if (!self) {
        return out;
    }
    const uint8_t op = q->Sub;

    switch (op) {
        case drCreate: {
            const bool namesOk = !q->Name.empty() && q->Name.size() <= MaxNameBytes &&
                                 q->Password.size() <= MaxPasswordBytes;
            if (q->Permanent) {
                const auto founded = std::count_if(Rooms.begin(), Rooms.end(), [&](const TRoom& r) {
                    return r.Permanent && r.Founder == account;
                });
                // Names are limited from both sides in different units: the upper limit counts
                // bytes, the lower one characters, so a short name of multi-byte letters does not
                // pass on its byte length.
                if (!namesOk || Utf8Chars(q->Name) < MinNameChars ||
                    size_t(founded) >= MaxPermanentPerFounder) {
                    out.emplace_back(senderId, Reply(drFailed, op));
                } else if (FindPermanentByName(q->Name)) {
                    out.emplace_back(senderId, Reply(drNameExists, op));
                } else {
                    TRoom r;
                    r.Id = NewId();
                    r.Permanent = true;
                    r.Name = q->Name;
                    r.Password = q->Password;
                    r.Founder = account;
                    // The row is written before the room is listed, so a failed write leaves no
                    // room behind. Founding does not make the founder a member; a drJoin has to
                    // follow.
                    if (Store(r)) {
                        Rooms.push_back(std::move(r));
                        out.emplace_back(senderId, Reply(drDone, op));
                    } else {
                        out.emplace_back(senderId, Reply(drFailed, op));
                    }
                }
                break;
            }
            std::vector<TMember> invited;
            // Unsuitable logins are dropped one by one without failing the request: unknown, not
            // signed in, the sender's own, refused by MayInvite, or repeated. One good login given
            // twice plus an offline one leaves a single invited user, and the room opens with two
            // members. If a limit is exceeded the list stays empty, and the request fails below.
            if (namesOk && q->Invited.size() <= MaxInvited) {
                for (const std::string& login : q->Invited) {
                    const auto a =
                        login.size() <= MaxLoginBytes ? Accounts.FindByLogin(login) : std::nullopt;
                    const auto session = a ? Users.SessionOf(a->Id) : std::nullopt;
                    if (!a || !session || a->Id == account || (MayInvite && !MayInvite(account, a->Id)) ||
                        std::any_of(invited.begin(), invited.end(),
                                    [&](const TMember& m) { return m.Account == a->Id; })) {
                        continue;
                    }
                    invited.push_back({a->Id, *session, a->Login});
                }
            }
            if (invited.empty()) {
                out.emplace_back(senderId, Reply(drFailed, op));
                break;
            }
            TRoom r;
            r.Id = NewId();
            r.Name = q->Name;
            r.Password = q->Password;
            r.Founder = account;
            r.Members.push_back(*self);
            r.Members.insert(r.Members.end(), invited.begin(), invited.end());
            // Invited outlives membership, so someone who leaves can come back with drRejoin while
            // the room exists, unless a kick came in between.
            for (const TMember& m : r.Members) {
                r.Invited.insert(m.Account);
            }
            Rooms.push_back(std::move(r));
            const TRoom& room = Rooms.back();
            // The invited users are members at once, without being asked. One drJoined frame with
            // the full list serves the whole room, and no drDone is sent.
            ToAll(room, JoinedFrame(room), out);
            break;
        }
        case drJoin: {
            TRoom* r = FindPermanentByName(q->Name);
            if (!r) {
                out.emplace_back(senderId, ReplyWithId(drNoSuchRoom, op, {}));
            } else if (r->Password != q->Password || r->Kicked.count(account)) {
                // A kicked user gets the same answer as for a wrong password. The id in the reply
                // is blank because the request came with a name.
                out.emplace_back(senderId, ReplyWithId(drWrongPassword, op, {}));
            } else {
                Enter(*r, *self, out);
            }
            break;
        }
        case drRejoin: {
            TRoom* r = Find(q->Id);
            // This comes before the password check, so an uninvited sender gets the same
            // drNoSuchRoom as for an unknown id, whatever password was sent.
            if (r && !r->Permanent && !MemberOf(*r, account) && !r->Invited.count(account)) {
                r = nullptr;  // a temporary room is not there for the uninvited
            }
            if (!r) {
                out.emplace_back(senderId, ReplyWithId(drNoSuchRoom, op, q->Id));
            } else if (r->Password != q->Password || r->Kicked.count(account)) {
                out.emplace_back(senderId, ReplyWithId(drWrongPassword, op, q->Id));
            } else {
                Enter(*r, *self, out);
            }
            break;
        }
        default: {
            // Everything else acts on a room the sender is in.
            TRoom* r = Find(q->Id);
            // An unknown room and one the sender is not in are answered alike: drNotOwner for the
            // four founder operations, silence for the rest.
            if (!r || !MemberOf(*r, account)) {
                if (op == drDelete || op == drSetPassword || op == drKick || op == drSetCreator) {
                    out.emplace_back(senderId, Reply(drNotOwner, op));
                }
                break;
            }
            // Remove and the erase in drDelete need a position, not a pointer. It holds only until
            // a room is erased.
            const size_t index = size_t(r - Rooms.data());
            const bool founder = r->Founder == account;
            switch (op) {
                case drMessage: {
                    if (q->Text.size() > MaxTextBytes) {
                        break;
                    }
                    TNotice m;
                    m.Code = mcRoom;
                    m.Sub = drMessage;
                    m.SenderId = senderId;
                    m.Id = r->Id;
                    m.MsgId = q->MsgId;
                    m.Login = self->Login;  // never the login the frame claims
                    m.Text = q->Text;
                    ToAll(*r, BuildNotice(m), out);
                    break;
                }
                case drLeave:
                    Remove(index, account, out);
                    break;
                case drAddMember: {
                    const auto a = q->Login.size() <= MaxLoginBytes ? Accounts.FindByLogin(q->Login)
                                                                    : std::nullopt;
                    const auto session = a ? Users.SessionOf(a->Id) : std::nullopt;
                    // An unset MayInvite means no restriction. A user who is offline or already
                    // inside is skipped without a reply.
                    if (a && session && !MemberOf(*r, a->Id) &&
                        (!MayInvite || MayInvite(account, a->Id))) {
                        // Without lifting the kick, drJoin and drRejoin would go on refusing the
                        // added user. The recorded invitation lets the user return to a temporary
                        // room after leaving it.
                        r->Kicked.erase(a->Id);
                        r->Invited.insert(a->Id);
                        Enter(*r, TMember{a->Id, *session, a->Login}, out);
                    }
                    break;
                }
                case drDelete:
                    if (!founder || r->Password != q->Password) {
                        // Deleting takes the founder and the current password; either one missing
                        // gives the same reply.
                        out.emplace_back(senderId, Reply(drNotOwner, op));
                    } else if (Erase(*r)) {
                        // The row is already gone at this point, so a failed delete leaves the
                        // room running. For a temporary room no row matches, which SQLite does not
                        // treat as an error. The notice needs the member list, so it is queued
                        // before the room is erased.
                        TNotice d;
                        d.Code = mcRoom;
                        d.Sub = drDelete;
                        d.Id = r->Id;
                        ToAll(*r, BuildNotice(d), out);
                        Rooms.erase(Rooms.begin() + long(index));
                    } else {
                        out.emplace_back(senderId, Reply(drFailed, op));
                    }
                    break;
                case drSetPassword: {
                    if (!founder) {
                        out.emplace_back(senderId, Reply(drNotOwner, op));
                        break;
                    }
                    if (q->Password.size() > MaxPasswordBytes) {
                        out.emplace_back(senderId, Reply(drFailed, op));
                        break;
                    }
                    // Store writes the room as it stands in memory, so the new password is set
                    // first and put back if the write fails; memory and table then still agree.
                    // Temporary rooms have no row and skip the write.
                    const std::string old = r->Password;
                    r->Password = q->Password;
                    if (r->Permanent && !Store(*r)) {
                        r->Password = old;
                        out.emplace_back(senderId, Reply(drFailed, op));
                    } else {
                        out.emplace_back(senderId, Reply(drDone, op));
                    }
                    break;
                }
                case drKick: {
                    if (!founder) {
                        out.emplace_back(senderId, Reply(drNotOwner, op));
                        break;
                    }
                    auto it = std::find_if(
                        r->Members.begin(), r->Members.end(),
                        [&](const TMember& m) { return SameLogin(m.Login, q->Login); });
                    // Only a current member can be kicked, and the founder cannot kick itself.
                    if (it == r->Members.end() || it->Account == account) {
                        out.emplace_back(senderId, Reply(drFailed, op));
                        break;
                    }
                    // The kicked user hears it too, so that its window stops sending.
                    TNotice left;
                    left.Code = mcRoom;
                    left.Sub = drMemberLeft;
                    left.Id = r->Id;
                    left.Login = it->Login;
                    out.emplace_back(it->Session, BuildNotice(left));
                    // The kick entry blocks both ways back in until a member adds the user again.
                    // Remove comes last because it erases the element that it points to.
                    r->Kicked.insert(it->Account);
                    r->Invited.erase(it->Account);
                    Remove(index, it->Account, out);
                    break;
                }
                case drSetCreator: {
                    if (!founder) {
                        out.emplace_back(senderId, Reply(drNotOwner, op));
                        break;
                    }
                    auto it = std::find_if(
                        r->Members.begin(), r->Members.end(),
                        [&](const TMember& m) { return SameLogin(m.Login, q->Login); });
                    // The new founder must be in the room at this moment. The old one stays on as
                    // an ordinary member.
                    if (it == r->Members.end()) {
                        out.emplace_back(senderId, Reply(drFailed, op));
                        break;
                    }
                    const int64_t old = r->Founder;
                    r->Founder = it->Account;
                    // As with the password, the change is undone in memory when the row cannot be
                    // written, and the members are told only after the write has succeeded.
                    if (r->Permanent && !Store(*r)) {
                        r->Founder = old;
                        out.emplace_back(senderId, Reply(drFailed, op));
                        break;
                    }
                    TNotice f;
                    f.Code = mcRoom;
                    f.Sub = drSetCreator;
                    f.Id = r->Id;
                    f.Login = it->Login;
                    ToAll(*r, BuildNotice(f), out);
                    out.emplace_back(senderId, Reply(drDone, op));
                    break;
                }
                default:
                    break;
            }
            break;
        }
    }
    return out;
}

TOutgoingList TRoomService::StatusChanged(int64_t account, uint8_t status) {
    TOutgoingList out;
    std::lock_guard<std::mutex> guard(Lock);
    for (TRoom& r : Rooms) {
        TMember* m = MemberOf(r, account);
        if (!m) {
            continue;
        }
        TNotice n;
        n.Code = mcRoom;
        n.Sub = drMemberState;
        n.Id = r.Id;
        n.State = status;
        n.Login = m->Login;
        // The status sent is the one passed in, not the board's, and the account itself is left
        // out of the notice.
        ToAll(r, BuildNotice(n), out, account);
    }
    return out;
}

TOutgoingList TRoomService::SignedOut(int64_t account) {
    TOutgoingList out;
    std::lock_guard<std::mutex> guard(Lock);
    // Runs from the last room to the first because Remove may erase the room at i: that shifts
    // only later rooms, which are already done. Going forwards, the room after an erased one would
    // be skipped.
    for (size_t i = Rooms.size(); i-- > 0;) {
        Remove(i, account, out);
    }
    return out;
}
