// The server's per-account contact lists: who holds whom, with the owner's alias, group,
// invisibility, blocking and whether the contact has authorized the owner. Kept in tables of
// the account database file (a connection of its own). Also builds the full list message
// (mcContactListEx) as the client reads it and handles the list-editing messages.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "localserver/accounts.h"
#include "session/wire/message_codes.h"

struct sqlite3;
class TAccountStore;
class TSignedInUsers;
class TPresenceBoard;

// One payload for the session plumbing to send to the signed-in user with that session id.
struct TOutgoing {
    TOutgoing() = default;
    TOutgoing(uint8_t target, std::vector<uint8_t> payload,
              std::function<void(bool written)> written = {})
        : Target(target), Payload(std::move(payload)), Written(std::move(written)) {}
    uint8_t Target = 0;
    std::vector<uint8_t> Payload;
    // When set: told whether the frame reached the target's connection in full (exactly once;
    // false also when it could not be queued).
    std::function<void(bool written)> Written;
};
using TOutgoingList = std::vector<TOutgoing>;

// Flag bits of a list entry as the client reads them.
constexpr uint8_t cefAuthorized = 0x01;  // the contact has granted the owner's request
constexpr uint8_t cefInvisible = 0x10;   // the owner is invisible to the contact
constexpr uint8_t cefBlocked = 0x20;     // the owner blocks the contact's messages

struct TContactEntry {
    int64_t Contact = 0;      // account id of the contact
    bool Authorized = false;  // the contact has granted the owner
    bool Invisible = false;   // the owner is invisible to the contact
    bool Blocked = false;
    std::string Alias;  // UTF-8
    std::string Group;  // UTF-8, empty = no group

    uint8_t Flags() const {
        return uint8_t((Authorized ? cefAuthorized : 0) | (Invisible ? cefInvisible : 0) |
                       (Blocked ? cefBlocked : 0));
    }
};

// Thread-safe: one connection behind a lock.
class TContactStore {
public:
    TContactStore() = default;
    ~TContactStore();
    TContactStore(const TContactStore&) = delete;
    TContactStore& operator=(const TContactStore&) = delete;

    // Opens dataDir/accounts.sqlite (the account store's file) and adds the tables.
    bool Open(const std::string& dataDir, std::string* error = nullptr);
    // Opens a database file by path (the same file as the account store's).
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;

    // The owner's entries in the order they were added.
    std::vector<TContactEntry> ListOf(int64_t owner) const;
    // The same with each contact's account and whether the contact is invisible to the owner,
    // in one query; entries whose account is gone are left out. nullopt when the account
    // table cannot be read through this connection.
    struct TListed {
        TContactEntry Entry;
        TAccount Account;
        bool HiddenFromOwner = false;  // the contact's entry of the owner is invisible
    };
    std::optional<std::vector<TListed>> ListWithAccountsOf(int64_t owner) const;
    std::optional<TContactEntry> Find(int64_t owner, int64_t contact) const;
    // The owners whose lists hold contact.
    std::vector<int64_t> HoldersOf(int64_t contact) const;
    // False when the entry is there already (nothing changes).
    bool Add(int64_t owner, int64_t contact, bool authorized);
    bool Remove(int64_t owner, int64_t contact);
    bool SetAuthorized(int64_t owner, int64_t contact, bool on);
    bool SetInvisible(int64_t owner, int64_t contact, bool on);
    bool SetBlocked(int64_t owner, int64_t contact, bool on);
    bool SetAlias(int64_t owner, int64_t contact, const std::string& aliasUtf8);
    bool SetGroup(int64_t owner, int64_t contact, const std::string& groupUtf8);

    // Authorization requests: requester asks target; kept until answered.
    bool AddRequest(int64_t requester, int64_t target);
    bool HasRequest(int64_t requester, int64_t target) const;
    bool RemoveRequest(int64_t requester, int64_t target);
    // Requests to target not yet shown to it; they are marked shown.
    std::vector<int64_t> TakeUndeliveredRequests(int64_t target);
    void MarkRequestDelivered(int64_t requester, int64_t target);

    // The account database's connection is not shared; search runs here on the account table.
    // Logins (8-bit text) whose case-folded form contains keyFolded, at most limit of them.
    std::vector<std::string> SearchLogins(const std::string& keyFolded, int limit) const;

private:
    bool SetColumn(const char* sql, int64_t owner, int64_t contact, int64_t value);
    bool SetText(const char* sql, int64_t owner, int64_t contact, const std::string& value);

    sqlite3* Db = nullptr;
    mutable std::mutex Lock;
};

// The largest payload that fits one session frame.
constexpr size_t MaxPayloadSize = 0xFFFD;

// The mcContactListEx payload for owner: [78][4 bytes 0] then one entry per contact that
// still has an account. A contact shows its session id, status, status text and
// capabilities only while it is signed in, has authorized the owner and is not invisible to
// the owner; otherwise id 0 and status 0. Entries that would pass the frame limit are left
// out.
std::vector<uint8_t> BuildContactList(int64_t owner, const TAccountStore& accounts,
                                      const TContactStore& contacts,
                                      const TPresenceBoard& presence);

// True when contact's presence is shown to viewer: contact signed in, viewer's entry for it
// authorized and the contact not invisible to viewer.
bool PresenceVisibleTo(int64_t viewer, int64_t contact, const TContactStore& contacts,
                       const TPresenceBoard& presence);

// The list-editing messages of a signed-in user: mcContactGroup, mcContactAlias,
// mcRemoveContact, mcBlockContact, mcUnblockContact (invisibility belongs to the presence
// module, which tells the contact).
class TContactCommands {
public:
    TContactCommands(const TAccountStore& accounts, TContactStore& contacts,
                     const TPresenceBoard& presence);
    static bool Handles(uint8_t code);
    // payload byte 0 = code, byte 1 must be senderId; a frame from another id, a malformed
    // frame or a login not in the list gives nothing. A change gives the sender's new list.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);

private:
    const TAccountStore& Accounts;
    TContactStore& Contacts;
    const TPresenceBoard& Presence;
};

// Texts for a field that ends with terminator bytes: 0x00 and 0xFF are dropped.
std::string FieldSafe(const std::string& text);
