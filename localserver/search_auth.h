// Contact search, adding and authorization on the server. Adding puts the target into the
// requester's list as not yet authorized and asks the target (at once when signed in, else
// at its next sign-in); a grant authorizes the requester's entry and puts the requester into
// the target's list, after which both get their full list again.
#pragma once

#include <cstdint>
#include <span>

#include "localserver/contacts.h"
#include "session/wire/message_codes.h"

class TPresenceBoard;

constexpr int MinSearchChars = 4;  // shorter texts find nothing
constexpr int MaxSearchResults = 50;

class TSearchAuth {
public:
    TSearchAuth(const TAccountStore& accounts, TContactStore& contacts,
                const TPresenceBoard& presence);

    // mcSearchUsers, mcAddContact, mcAuthGrant, mcAuthRefuse, mcAuthReRequest.
    static bool Handles(uint8_t code);
    // payload byte 0 = code, byte 1 must be senderId; anything else gives nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);
    // At sign-in (after the list): the requests kept for the account, each shown once.
    TOutgoingList PendingRequests(int64_t account, uint8_t sessionId);

private:
    TOutgoingList OnSearch(const std::string& text, uint8_t senderId);
    TOutgoingList OnAdd(const std::string& login, uint8_t senderId, int64_t senderAccount);
    TOutgoingList OnGrant(const std::string& login, int64_t senderAccount);
    TOutgoingList OnRefuse(const std::string& login, int64_t senderAccount);
    TOutgoingList OnReRequest(std::span<const uint8_t> rest, int64_t senderAccount);
    // mcAuthRequest to target when it is signed in (the request is then marked shown).
    void AskNow(int64_t requester, int64_t target, TOutgoingList& out);
    void ListFor(int64_t account, TOutgoingList& out) const;

    const TAccountStore& Accounts;
    TContactStore& Contacts;
    const TPresenceBoard& Presence;
};
