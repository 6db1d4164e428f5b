/*
 * Keeps contact lists and authorization requests in SQLite, builds the contact-list frame and
 * carries out a client's edits to its list. A contacts row is one user's view of another, so two
 * users can have a row each, and the presence a viewer sees depends on both.
 * TContactCommands::HandleFrame resolves a login to an account, changes the sender's row through
 * TContactStore and, if a row was affected, answers with a newly built list. Store methods that
 * use Db take Lock themselves, so none may be called with it held.
 */
#include "localserver/contacts.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "localserver/accounts.h"
#include "localserver/presence.h"
#include "localserver/sqlite_db.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

// As INTEGER PRIMARY KEY, added is SQLite's rowid and grows with each insert, so ORDER BY added
// gives the order of adding. UNIQUE (owner, contact) lets Add ignore a second insert and limits
// the reverse join in ListWithAccountsOf to one row per contact.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS contacts (
    owner INTEGER NOT NULL,
    contact INTEGER NOT NULL,
    authorized INTEGER NOT NULL DEFAULT 0,
    invisible INTEGER NOT NULL DEFAULT 0,
    blocked INTEGER NOT NULL DEFAULT 0,
    alias BLOB NOT NULL DEFAULT '',
    group_name BLOB NOT NULL DEFAULT '',
    added INTEGER PRIMARY KEY AUTOINCREMENT,
    UNIQUE (owner, contact)
);
CREATE INDEX IF NOT EXISTS contacts_by_contact ON contacts (contact);
CREATE TABLE IF NOT EXISTS auth_requests (
    requester INTEGER NOT NULL,
    target INTEGER NOT NULL,
    delivered INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (requester, target)
);
)sql";

void Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

// Reads columns 0 to 5 by position, so EntryColumns and the start of the select in
// ListWithAccountsOf must both keep this order.
TContactEntry EntryOf(const TStatement& st) {
    TContactEntry e;
    e.Contact = st.ColInt(0);
    e.Authorized = st.ColInt(1) != 0;
    e.Invisible = st.ColInt(2) != 0;
    e.Blocked = st.ColInt(3) != 0;
    e.Alias = st.ColBytes(4);
    e.Group = st.ColBytes(5);
    return e;
}

const char* const EntryColumns =
    "SELECT contact, authorized, invisible, blocked, alias, group_name FROM contacts ";

// 00 and FF end fields, so one left inside a text would shift the fields after it for the reader.
// The bytes 61 FF 62 with term FF go out as 61 62 FF. Valid UTF-8 contains no FF, so such text
// loses at most its zero bytes.
void Put(std::vector<uint8_t>& out, const std::string& text, uint8_t term) {
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b != 0x00 && b != 0xFF) {
            out.push_back(b);
        }
    }
    out.push_back(term);
}

// One full-list entry as the client reads it.
std::vector<uint8_t> ListEntry(const TAccount& a, const TContactEntry& e,
                               const std::optional<TPresenceInfo>& shown) {
    std::vector<uint8_t> out;
    Put(out, a.Login, 0xFF);
    // An empty shown stands for a contact that is offline, not authorized or hidden from the
    // owner; the presence fields are the same in each case, so hiding looks like being offline.
    // Otherwise the low six bits are sent: 0xC5 goes out as 0x05.
    out.push_back(shown ? uint8_t(shown->Capabilities & 0x3F) : 0x3F);
    out.push_back(0x00);  // badge
    out.push_back(0x00);  // no extra bytes
    out.push_back(shown ? shown->SessionId : 0);
    out.push_back(0x00);  // kind: own network
    out.push_back(shown ? shown->Status : psOfflineWire);
    out.push_back(e.Flags());
    Put(out, shown ? shown->StatusText : std::string(), 0xFF);
    if (!e.Alias.empty() || !e.Group.empty()) {
        Put(out, e.Alias, 0x00);
        Put(out, e.Group, 0x00);
    }
    Put(out, a.FirstName, 0xFF);
    Put(out, a.Surname, 0xFF);
    Put(out, a.Address, 0xFF);
    // A hidden e-mail is still written as an empty field, so the digest after it stays where the
    // reader expects it. The digest goes in raw, without filter or terminator.
    Put(out, a.EmailVisible ? a.Email : std::string(), 0xFF);
    out.insert(out.end(), a.AvatarDigest.begin(), a.AvatarDigest.end());
    return out;
}

// [code][own][login to the end] with byte 1 checked; the login must not be empty.
bool ReadLoginFrame(std::span<const uint8_t> payload, uint8_t senderId, std::string& login) {
    TFrameReader r(payload);
    uint8_t code = 0, own = 0;
    if (!r.U8(code) || !r.U8(own) || own != senderId || senderId == 0) {
        return false;
    }
    login = r.Rest();
    return !login.empty();
}

}  // namespace

// The filter of Put without the terminator. SetText applies it before storing, and the chat relay
// uses it both to measure and to write a login, which keeps the two in agreement.
std::string FieldSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b != 0x00 && b != 0xFF) {
            out.push_back(c);
        }
    }
    return out;
}

// ---- TContactStore ----

TContactStore::~TContactStore() {
    sqlite3_close(Db);
}

bool TContactStore::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // The account store's file is used because ListWithAccountsOf and SearchLogins read the
    // accounts table through this connection.
    return OpenFile((std::filesystem::path(dataDir) / TAccountStore::FileName).string(), error);
}

bool TContactStore::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Db) {
        Fail(error, "the contact store is already open");
        return false;
    }
    Db = OpenDatabase(path, Schema, "the contact tables", error);
    return Db != nullptr;
}

bool TContactStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

std::vector<TContactEntry> TContactStore::ListOf(int64_t owner) const {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<TContactEntry> out;
    TStatement st(Db, (std::string(EntryColumns) + "WHERE owner = ? ORDER BY added").c_str());
    st.Int(1, owner);
    while (st.Row()) {
        out.push_back(EntryOf(st));
    }
    return out;
}

std::optional<std::vector<TContactStore::TListed>> TContactStore::ListWithAccountsOf(
    int64_t owner) const {
    std::lock_guard<std::mutex> guard(Lock);
    // The inner join leaves out contacts whose account is gone. The left join keeps those who do
    // not have the owner in their own list; COALESCE then gives 0, not hidden.
    const std::string sql =
        std::string("SELECT c.contact, c.authorized, c.invisible, c.blocked, c.alias, "
                    "c.group_name, ") +
        TAccountStore::JoinColumns +
        ", COALESCE(r.invisible, 0) FROM contacts c JOIN accounts a ON a.id = c.contact "
        "LEFT JOIN contacts r ON r.owner = c.contact AND r.contact = c.owner "
        "WHERE c.owner = ? ORDER BY c.added";
    TStatement st(Db, sql.c_str());
    // Not the same as an empty list: nullopt means the statement could not be prepared, for
    // example without an accounts table, and makes BuildContactList look up each contact
    // separately.
    if (!st.Ok()) {
        return std::nullopt;
    }
    st.Int(1, owner);
    std::vector<TListed> out;
    while (st.Row()) {
        TListed l;
        l.Entry = EntryOf(st);
        // The account starts at column 6 and the reverse flag is column 15, so JoinColumns has to
        // yield nine columns, 6 to 14. If their number changes, the 15 must change too.
        l.Account = TAccountStore::AccountOfRow(st, 6);
        l.HiddenFromOwner = st.ColInt(15) != 0;
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<TContactEntry> TContactStore::Find(int64_t owner, int64_t contact) const {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, (std::string(EntryColumns) + "WHERE owner = ? AND contact = ?").c_str());
    st.Int(1, owner);
    st.Int(2, contact);
    if (!st.Row()) {
        return std::nullopt;
    }
    return EntryOf(st);
}

std::vector<int64_t> TContactStore::HoldersOf(int64_t contact) const {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<int64_t> out;
    TStatement st(Db, "SELECT owner FROM contacts WHERE contact = ? ORDER BY added");
    st.Int(1, contact);
    while (st.Row()) {
        out.push_back(st.ColInt(0));
    }
    return out;
}

bool TContactStore::Add(int64_t owner, int64_t contact, bool authorized) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db,
                  "INSERT OR IGNORE INTO contacts (owner, contact, authorized) VALUES (?, ?, ?)");
    st.Int(1, owner);
    st.Int(2, contact);
    st.Int(3, authorized ? 1 : 0);
    // An ignored insert succeeds but changes no row, so the change count tells a new contact from
    // an existing one, which keeps its authorized value.
    return st.Done() && sqlite3_changes(Db) == 1;
}

bool TContactStore::Remove(int64_t owner, int64_t contact) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "DELETE FROM contacts WHERE owner = ? AND contact = ?");
    st.Int(1, owner);
    st.Int(2, contact);
    return st.Done() && sqlite3_changes(Db) == 1;
}

// The sql must take value, owner and contact in this order. SQLite counts a matched row as changed
// even if it already had the value, so blocking a blocked contact returns true; false means no
// such row or a failed statement.
bool TContactStore::SetColumn(const char* sql, int64_t owner, int64_t contact, int64_t value) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, sql);
    st.Int(1, value);
    st.Int(2, owner);
    st.Int(3, contact);
    return st.Done() && sqlite3_changes(Db) == 1;
}

bool TContactStore::SetText(const char* sql, int64_t owner, int64_t contact,
                            const std::string& value) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, sql);
    st.Blob(1, FieldSafe(value));
    st.Int(2, owner);
    st.Int(3, contact);
    return st.Done() && sqlite3_changes(Db) == 1;
}

bool TContactStore::SetAuthorized(int64_t owner, int64_t contact, bool on) {
    return SetColumn("UPDATE contacts SET authorized = ? WHERE owner = ? AND contact = ?", owner,
                     contact, on ? 1 : 0);
}

bool TContactStore::SetInvisible(int64_t owner, int64_t contact, bool on) {
    return SetColumn("UPDATE contacts SET invisible = ? WHERE owner = ? AND contact = ?", owner,
                     contact, on ? 1 : 0);
}

bool TContactStore::SetBlocked(int64_t owner, int64_t contact, bool on) {
    return SetColumn("UPDATE contacts SET blocked = ? WHERE owner = ? AND contact = ?", owner,
                     contact, on ? 1 : 0);
}

bool TContactStore::SetAlias(int64_t owner, int64_t contact, const std::string& aliasUtf8) {
    return SetText("UPDATE contacts SET alias = ? WHERE owner = ? AND contact = ?", owner, contact,
                   aliasUtf8);
}

bool TContactStore::SetGroup(int64_t owner, int64_t contact, const std::string& groupUtf8) {
    return SetText("UPDATE contacts SET group_name = ? WHERE owner = ? AND contact = ?", owner,
                   contact, groupUtf8);
}

// Asking again adds no second row: delivered goes back to 0, so TakeUndeliveredRequests returns
// the request once more. The row keeps its rowid and with it its place in that order.
bool TContactStore::AddRequest(int64_t requester, int64_t target) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db,
                  "INSERT INTO auth_requests (requester, target, delivered) VALUES (?, ?, 0) "
                  "ON CONFLICT (requester, target) DO UPDATE SET delivered = 0");
    st.Int(1, requester);
    st.Int(2, target);
    return st.Done();
}

bool TContactStore::HasRequest(int64_t requester, int64_t target) const {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "SELECT 1 FROM auth_requests WHERE requester = ? AND target = ?");
    st.Int(1, requester);
    st.Int(2, target);
    return st.Row();
}

bool TContactStore::RemoveRequest(int64_t requester, int64_t target) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "DELETE FROM auth_requests WHERE requester = ? AND target = ?");
    st.Int(1, requester);
    st.Int(2, target);
    return st.Done() && sqlite3_changes(Db) == 1;
}

// Reading and marking share one hold of Lock, so a request added through this store cannot slip in
// between and be marked without being returned. Rows are marked, not deleted, so HasRequest still
// finds them. If the update fails, they come again at the next call.
std::vector<int64_t> TContactStore::TakeUndeliveredRequests(int64_t target) {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<int64_t> out;
    {
        TStatement st(Db,
                      "SELECT requester FROM auth_requests WHERE target = ? AND delivered = 0 "
                      "ORDER BY rowid");
        st.Int(1, target);
        while (st.Row()) {
            out.push_back(st.ColInt(0));
        }
    }
    TStatement mark(Db, "UPDATE auth_requests SET delivered = 1 WHERE target = ?");
    mark.Int(1, target);
    mark.Done();
    return out;
}

void TContactStore::MarkRequestDelivered(int64_t requester, int64_t target) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "UPDATE auth_requests SET delivered = 1 WHERE requester = ? AND target = ?");
    st.Int(1, requester);
    st.Int(2, target);
    st.Done();
}

std::vector<std::string> TContactStore::SearchLogins(const std::string& keyFolded,
                                                     int limit) const {
    std::lock_guard<std::mutex> guard(Lock);
    std::string pattern = "%";
    for (char c : keyFolded) {
        // Percent and underscore are LIKE wildcards and the backslash is the escape character, so
        // each gets a backslash in front: a_b becomes %a\_b% and does not match axb. An empty key
        // gives %%, which matches any login, up to limit.
        if (c == '%' || c == '_' || c == '\\') {
            pattern.push_back('\\');
        }
        pattern.push_back(c);
    }
    pattern.push_back('%');
    std::vector<std::string> out;
    TStatement st(Db,
                  "SELECT login FROM accounts WHERE login_key LIKE ? ESCAPE '\\' "
                  "ORDER BY login_key LIMIT ?");
    st.Text(1, pattern);
    st.Int(2, limit);
    while (st.Row()) {
        out.push_back(st.ColBytes(0));
    }
    return out;
}

// ---- list building ----

bool PresenceVisibleTo(int64_t viewer, int64_t contact, const TContactStore& contacts,
                       const TPresenceBoard& presence) {
    // For viewer 1 and contact 2, contact 2 must have a presence, row (1, 2) must exist with
    // authorized set, and row (2, 1), if there is one, must not have invisible set. A missing
    // reverse row hides nothing.
    if (!presence.Of(contact)) {
        return false;
    }
    const auto mine = contacts.Find(viewer, contact);
    if (!mine || !mine->Authorized) {
        return false;
    }
    const auto theirs = contacts.Find(contact, viewer);
    return !(theirs && theirs->Invisible);
}

std::vector<uint8_t> BuildContactList(int64_t owner, const TAccountStore& accounts,
                                      const TContactStore& contacts,
                                      const TPresenceBoard& presence) {
    std::vector<uint8_t> out{mcContactListEx, 0, 0, 0, 0};
    if (const auto listed = contacts.ListWithAccountsOf(owner)) {
        for (const TContactStore::TListed& l : *listed) {
            std::optional<TPresenceInfo> shown;
            // The rule of PresenceVisibleTo, read from the joined row instead of by two more
            // queries per contact. A change to one must be made in the other, or the two paths of
            // this function would show different lists.
            if (l.Entry.Authorized && !l.HiddenFromOwner) {
                shown = presence.Of(l.Entry.Contact);
            }
            const std::vector<uint8_t> entry = ListEntry(l.Account, l.Entry, shown);
            // An entry that would exceed the limit is left out whole, as part of one could not be
            // read. The loop goes on, so a shorter entry further down may still fit.
            if (out.size() + entry.size() <= MaxPayloadSize) {
                out.insert(out.end(), entry.begin(), entry.end());
            }
        }
        return out;
    }
    for (const TContactEntry& e : contacts.ListOf(owner)) {
        const auto account = accounts.FindById(e.Contact);
        if (!account) {
            continue;  // the account is gone
        }
        std::optional<TPresenceInfo> shown;
        if (PresenceVisibleTo(owner, e.Contact, contacts, presence)) {
            shown = presence.Of(e.Contact);
        }
        const std::vector<uint8_t> entry = ListEntry(*account, e, shown);
        if (out.size() + entry.size() > MaxPayloadSize) {
            continue;
        }
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

// ---- TContactCommands ----

TContactCommands::TContactCommands(const TAccountStore& accounts, TContactStore& contacts,
                                   const TPresenceBoard& presence)
    : Accounts(accounts), Contacts(contacts), Presence(presence) {}

bool TContactCommands::Handles(uint8_t code) {
    return code == mcContactGroup || code == mcContactAlias || code == mcRemoveContact ||
           code == mcBlockContact || code == mcUnblockContact;
}

TOutgoingList TContactCommands::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                            int64_t senderAccount) {
    if (payload.empty() || !Handles(payload[0]) || senderAccount <= 0) {
        return {};
    }
    const uint8_t code = payload[0];
    std::string login;
    std::string text;
    if (code == mcContactGroup || code == mcContactAlias) {
        // [code][own][kind][login FF][text FF]; only own-network contacts live here.
        TFrameReader r(payload);
        uint8_t c = 0, own = 0, kind = 0;
        if (!r.U8(c) || !r.U8(own) || own != senderId || senderId == 0 || !r.U8(kind) ||
            kind != 0 || !r.TerminatedField(login) || login.empty()) {
            return {};
        }
        // An empty text is accepted and clears the group or alias; ListEntry leaves both fields
        // out once both are empty.
        r.Field(text);
    } else if (!ReadLoginFrame(payload, senderId, login)) {
        return {};
    }
    const auto account = Accounts.FindByLogin(login);
    if (!account) {
        return {};
    }
    const int64_t contact = account->Id;
    bool changed = false;
    // The owner passed on is senderAccount, so a frame can alter only the sender's own list. A
    // contact that is not in it leaves changed false, and no list is sent.
    switch (code) {
        case mcContactGroup:
            changed = Contacts.SetGroup(senderAccount, contact, text);
            break;
        case mcContactAlias:
            changed = Contacts.SetAlias(senderAccount, contact, text);
            break;
        case mcRemoveContact:
            changed = Contacts.Remove(senderAccount, contact);
            // Runs even if no contact row was removed, so the sender's request to that contact is
            // withdrawn too. This alone does not count as a change.
            Contacts.RemoveRequest(senderAccount, contact);
            break;
        case mcBlockContact:
        case mcUnblockContact:
            changed = Contacts.SetBlocked(senderAccount, contact, code == mcBlockContact);
            break;
        default:
            break;
    }
    if (!changed) {
        return {};
    }
    // The whole list is rebuilt after the change and goes to the sender's session alone.
    return {{senderId, BuildContactList(senderAccount, Accounts, Contacts, Presence)}};
}
