/*
 * Keeps the board of signed-in accounts and turns sign-ins, sign-outs, status and invisibility
 * changes into payloads, paired with the session id that should receive them; the caller gets the
 * list and nothing is sent from here. TPresenceFanOut changes the board or the contact store first
 * and then reads it back to build the payloads, so the order of these steps decides what watchers
 * are told. The board locks per call and hands out copies, so a fan-out is a series of separate
 * reads and not one snapshot.
 */
#include "localserver/presence.h"

#include "localserver/accounts.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

// ---- TPresenceBoard ----

void TPresenceBoard::SetOnline(int64_t account, uint8_t sessionId, uint8_t capabilities) {
    std::lock_guard<std::mutex> guard(Lock);
    TPresenceInfo& info = Online[account];
    // A new sign-in starts from a fresh record, so status and text of an earlier session do not
    // carry over.
    info = TPresenceInfo();
    info.SessionId = sessionId;
    info.Capabilities = uint8_t(capabilities & 0x3F);
}

bool TPresenceBoard::SetStatus(int64_t account, uint8_t status, const std::string& textUtf8) {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Online.find(account);
    if (it == Online.end()) {
        return false;
    }
    it->second.Status = status;
    it->second.StatusText = FieldSafe(textUtf8);
    return true;
}

void TPresenceBoard::SetOffline(int64_t account) {
    std::lock_guard<std::mutex> guard(Lock);
    Online.erase(account);
}

std::optional<TPresenceInfo> TPresenceBoard::Of(int64_t account) const {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Online.find(account);
    if (it == Online.end()) {
        return std::nullopt;
    }
    return it->second;
}

// ---- payload ----

std::vector<uint8_t> BuildPresence(const std::string& login8bit, uint8_t flags,
                                   const std::optional<TPresenceInfo>& info) {
    // Session 5 with login anna, status 2, flags 0, no text and all six capability bits gives A9
    // 00 05 61 6E 6E 61 FF 02 00 FF 3F 00. An 0xFF ends each of the two variable fields, so a
    // stray one inside them would shift everything after it.
    std::vector<uint8_t> out{mcPresence, 0x00, info ? info->SessionId : uint8_t(0)};
    const std::string login = FieldSafe(login8bit);
    out.insert(out.end(), login.begin(), login.end());
    out.push_back(0xFF);
    out.push_back(info ? info->Status : psOfflineWire);
    out.push_back(flags);
    if (info) {
        const std::string text = FieldSafe(info->StatusText);
        out.insert(out.end(), text.begin(), text.end());
    }
    out.push_back(0xFF);
    out.push_back(info ? uint8_t(info->Capabilities & 0x3F) : uint8_t(0x3F));
    out.push_back(0x00);  // badge
    return out;
}

// ---- TPresenceFanOut ----

TPresenceFanOut::TPresenceFanOut(const TAccountStore& accounts, TContactStore& contacts,
                                 TPresenceBoard& board)
    : Accounts(accounts), Contacts(contacts), Board(board) {}

TOutgoingList TPresenceFanOut::FanOut(int64_t account) const {
    TOutgoingList out;
    const auto me = Accounts.FindById(account);
    if (!me) {
        return out;
    }
    for (int64_t watcher : Contacts.HoldersOf(account)) {
        const auto seen = Board.Of(watcher);
        if (!seen || watcher == account) {
            continue;  // only signed-in watchers hear of it
        }
        const auto entry = Contacts.Find(watcher, account);
        if (!entry || !entry->Authorized) {
            continue;  // no presence before the authorization
        }
        std::optional<TPresenceInfo> shown;
        // A watcher who may not see the account still gets a payload, but with shown empty, so it
        // reads the same as for an offline user.
        if (PresenceVisibleTo(watcher, account, Contacts, Board)) {
            shown = Board.Of(account);
        }
        out.push_back({seen->SessionId, BuildPresence(me->Login, entry->Flags(), shown)});
    }
    return out;
}

TOutgoingList TPresenceFanOut::SignedIn(int64_t account, uint8_t sessionId, uint8_t capabilities) {
    if (account <= 0 || sessionId == 0) {
        return {};
    }
    // The board comes first: both the contact list and the fan-out read it, and would otherwise
    // still find the user offline.
    Board.SetOnline(account, sessionId, capabilities);
    TOutgoingList out{{sessionId, BuildContactList(account, Accounts, Contacts, Board)}};
    TOutgoingList rest = FanOut(account);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TOutgoingList TPresenceFanOut::SignedOut(int64_t account) {
    if (!Board.Of(account)) {
        return {};
    }
    // Once the entry is gone, FanOut finds no presence for the account and builds the offline form
    // for its watchers.
    Board.SetOffline(account);
    return FanOut(account);
}

bool TPresenceFanOut::Handles(uint8_t code) {
    return code == mcSetStatus || code == mcVisibleTo || code == mcInvisibleTo;
}

TOutgoingList TPresenceFanOut::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                           int64_t senderAccount) {
    TFrameReader r(payload);
    uint8_t code = 0, own = 0;
    if (!r.U8(code) || !Handles(code) || !r.U8(own) || own != senderId || senderId == 0) {
        return {};
    }
    const auto mine = Board.Of(senderAccount);
    if (!mine || mine->SessionId != senderId) {
        return {};  // not signed in with this id
    }
    if (code == mcSetStatus) {
        uint8_t status = 0;
        if (!r.U8(status) || (status != psPresentWire && status != psAwayWire)) {
            return {};
        }
        Board.SetStatus(senderAccount, status, r.Rest());
        return FanOut(senderAccount);
    }
    // Invisibility towards one contact: [code][own][login].
    const std::string login = r.Rest();
    const auto contact = login.empty() ? std::nullopt : Accounts.FindByLogin(login);
    // The new setting is stored before PresenceVisibleTo is asked below, so the contact gets the
    // offline form after mcInvisibleTo.
    if (!contact || !Contacts.SetInvisible(senderAccount, contact->Id, code == mcInvisibleTo)) {
        return {};
    }
    // Tell the contact alone, when it sees the sender at all.
    TOutgoingList out;
    const auto seen = Board.Of(contact->Id);
    const auto theirs = Contacts.Find(contact->Id, senderAccount);
    const auto me = Accounts.FindById(senderAccount);
    if (me && seen && theirs && theirs->Authorized) {
        std::optional<TPresenceInfo> shown;
        if (PresenceVisibleTo(contact->Id, senderAccount, Contacts, Board)) {
            shown = mine;
        }
        out.push_back({seen->SessionId, BuildPresence(me->Login, theirs->Flags(), shown)});
    }
    return out;
}
