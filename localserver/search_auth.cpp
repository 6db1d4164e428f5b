/*
 * Turns a signed-in user's request into changes of the contact store and a list of frames, each
 * addressed to a session id, for the caller to send. HandleFrame checks the sender and hands the
 * rest of the frame to one handler per code. Accounts and presence are only read here; contact
 * entries and waiting requests change through the contact store. Handlers make their changes
 * before they build a contact list, so the list is built from the new state.
 */
#include "localserver/search_auth.h"

#include "localserver/accounts.h"
#include "localserver/login_rules.h"
#include "localserver/presence.h"
#include "session/wire/account_frames.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

// The text runs to the end of the frame with neither length nor terminator, so nothing can be
// appended after it.
std::vector<uint8_t> CodeAndText(uint8_t code, const std::string& text) {
    std::vector<uint8_t> out{code};
    const std::string safe = FieldSafe(text);
    out.insert(out.end(), safe.begin(), safe.end());
    return out;
}

}  // namespace

TSearchAuth::TSearchAuth(const TAccountStore& accounts, TContactStore& contacts,
                         const TPresenceBoard& presence)
    : Accounts(accounts), Contacts(contacts), Presence(presence) {}

bool TSearchAuth::Handles(uint8_t code) {
    return code == mcSearchUsers || code == mcAddContact || code == mcAuthGrant ||
           code == mcAuthRefuse || code == mcAuthReRequest;
}

TOutgoingList TSearchAuth::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                       int64_t senderAccount) {
    TFrameReader r(payload);
    uint8_t code = 0, own = 0;
    // The reads depend on this order, as each takes the next byte. Zero ids are refused even if
    // byte 1 matches them, and a refused sender gets no answer.
    if (!r.U8(code) || !Handles(code) || !r.U8(own) || own != senderId || senderId == 0 ||
        senderAccount <= 0) {
        return {};
    }
    // This request has one more byte before the login, so it must branch off before Rest takes
    // everything as text.
    if (code == mcAuthReRequest) {
        return OnReRequest(r.RestSpan(), senderAccount);
    }
    const std::string text = r.Rest();
    switch (code) {
        case mcSearchUsers:
            return OnSearch(text, senderId);
        case mcAddContact:
            return OnAdd(text, senderId, senderAccount);
        case mcAuthGrant:
            return OnGrant(text, senderAccount);
        case mcAuthRefuse:
            return OnRefuse(text, senderAccount);
        default:
            return {};
    }
}

TOutgoingList TSearchAuth::OnSearch(const std::string& text, uint8_t senderId) {
    std::vector<std::string> found;
    // A text that is too short never reaches the store and gets the same mcSearchEmpty as a search
    // without matches.
    if (text.size() >= size_t(MinSearchChars)) {
        found = Contacts.SearchLogins(LoginKey(text), MaxSearchResults);
    }
    if (found.empty()) {
        return {{senderId, {mcSearchEmpty}}};
    }
    std::vector<uint8_t> out{mcSearchResult};
    for (const std::string& login : found) {
        const std::string safe = FieldSafe(login);
        // The extra 1 is for the closing 0xFF. A login that does not fit is left out whole, along
        // with those after it, so the frame never ends in half a name.
        if (out.size() + safe.size() + 1 > MaxPayloadSize) {
            break;
        }
        out.insert(out.end(), safe.begin(), safe.end());
        out.push_back(0xFF);
    }
    return {{senderId, std::move(out)}};
}

TOutgoingList TSearchAuth::OnAdd(const std::string& login, uint8_t senderId,
                                 int64_t senderAccount) {
    const auto target = login.empty() ? std::nullopt : Accounts.FindByLogin(login);
    // Adding oneself is answered like an unknown login.
    if (!target || target->Id == senderAccount) {
        return {{senderId, {mcNoSuchUser}}};
    }
    // An existing entry ends the matter here, so adding someone twice does not ask them twice;
    // asking again goes through OnReRequest.
    if (!Contacts.Add(senderAccount, target->Id, false)) {
        return {{senderId, CodeAndText(mcContactExists, target->Login)}};
    }
    TOutgoingList out{{senderId, CodeAndText(mcContactAdded, target->Login)}};
    ListFor(senderAccount, out);
    // A target refusing every authorization is never asked; the entry stays unauthorized.
    if (!(target->PrivacyFlags & pfRefuseNativeAuth)) {
        // Stored before AskNow, which marks this same request as delivered, or leaves it waiting
        // when the target is away.
        Contacts.AddRequest(senderAccount, target->Id);
        AskNow(senderAccount, target->Id, out);
    }
    return out;
}

TOutgoingList TSearchAuth::OnGrant(const std::string& login, int64_t senderAccount) {
    const auto requester = login.empty() ? std::nullopt : Accounts.FindByLogin(login);
    // Only a request that was made can be granted.
    if (!requester || !Contacts.RemoveRequest(requester->Id, senderAccount)) {
        return {};
    }
    // The first id owns the entry and the second is the contact in it: this is the requester's
    // entry for the sender, and the lines below handle the reverse one.
    Contacts.SetAuthorized(requester->Id, senderAccount, true);
    // The requester asked for the bond, so the grant holds the other way too.
    if (!Contacts.Add(senderAccount, requester->Id, true)) {
        // Add refuses when the sender already has the requester listed, so the existing entry is
        // only marked authorized.
        Contacts.SetAuthorized(senderAccount, requester->Id, true);
    }
    TOutgoingList out;
    ListFor(senderAccount, out);
    ListFor(requester->Id, out);
    return out;
}

TOutgoingList TSearchAuth::OnRefuse(const std::string& login, int64_t senderAccount) {
    const auto requester = login.empty() ? std::nullopt : Accounts.FindByLogin(login);
    if (requester) {
        // With the request gone, a later grant for this requester finds nothing and does nothing
        // until it asks again.
        Contacts.RemoveRequest(requester->Id, senderAccount);
    }
    return {};  // the requester's entry stays unauthorized; it may ask again
}

TOutgoingList TSearchAuth::OnReRequest(std::span<const uint8_t> rest, int64_t senderAccount) {
    TFrameReader r(rest);
    uint8_t kind = 0;
    if (!r.U8(kind) || kind != 0) {
        return {};  // Jabber contacts are not kept here
    }
    const std::string login = r.Rest();
    const auto target = login.empty() ? std::nullopt : Accounts.FindByLogin(login);
    if (!target) {
        return {};
    }
    const auto entry = Contacts.Find(senderAccount, target->Id);
    // Only an entry that exists and is still unauthorized may ask again. Each refusal here is
    // silent, so the sender does not learn which condition failed.
    if (!entry || entry->Authorized || (target->PrivacyFlags & pfRefuseNativeAuth)) {
        return {};
    }
    TOutgoingList out;
    // Stored anew, since a refusal removes the earlier request and OnGrant accepts only one that
    // is present.
    Contacts.AddRequest(senderAccount, target->Id);
    AskNow(senderAccount, target->Id, out);
    return out;
}

void TSearchAuth::AskNow(int64_t requester, int64_t target, TOutgoingList& out) {
    const auto online = Presence.Of(target);
    const auto from = Accounts.FindById(requester);
    // Leaving before the mark keeps the request undelivered, so PendingRequests can still bring it
    // up.
    if (!online || !from) {
        return;  // kept until the target signs in
    }
    out.push_back({online->SessionId, CodeAndText(mcAuthRequest, from->Login)});
    Contacts.MarkRequestDelivered(requester, target);
}

// An account that is not signed in gets no frame, so callers may name either side without checking
// presence.
void TSearchAuth::ListFor(int64_t account, TOutgoingList& out) const {
    const auto online = Presence.Of(account);
    if (online) {
        out.push_back({online->SessionId, BuildContactList(account, Accounts, Contacts, Presence)});
    }
}

TOutgoingList TSearchAuth::PendingRequests(int64_t account, uint8_t sessionId) {
    TOutgoingList out;
    if (account <= 0 || sessionId == 0) {
        return out;
    }
    const auto self = Accounts.FindById(account);
    if (self && (self->PrivacyFlags & pfRefuseNativeAuth)) {
        // Kept from before the refusal was set: dropped unasked.
        for (int64_t requester : Contacts.TakeUndeliveredRequests(account)) {
            Contacts.RemoveRequest(requester, account);
        }
        return out;
    }
    // RemoveRequest is not called here, unlike above: the target has yet to answer, and OnGrant
    // must still find the request.
    for (int64_t requester : Contacts.TakeUndeliveredRequests(account)) {
        const auto from = Accounts.FindById(requester);
        // A requester whose account is no longer found has no login to show and is passed over.
        if (from) {
            out.push_back({sessionId, CodeAndText(mcAuthRequest, from->Login)});
        }
    }
    return out;
}
