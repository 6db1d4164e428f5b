// The own-account requests of signed-in users (mcAccount): profile data, password change
// with the current password checked, privacy bits, and the user's avatar upload and removal
// told to the signed-in users whose lists hold the account.
#pragma once

#include <cstdint>
#include <span>

#include "localserver/contacts.h"

class TAccountStore;
class TAvatarService;
class TAvatarStore;
class TContactStore;
class TPresenceBoard;

// Longest profile field in UTF-8 bytes.
constexpr size_t MaxProfileFieldBytes = 100;

class TAccountService {
public:
    // The objects must outlive the service.
    TAccountService(TAccountStore& accounts, TAvatarStore& avatars, TAvatarService& avatarService,
                    const TContactStore& contacts, const TPresenceBoard& presence);

    static bool Handles(uint8_t code);
    // Byte 1 of the frame must be senderId. Answers: mcAccountAccepted or mcAccountRejected
    // for the profile and the password, mcPrivacyAccepted for the privacy bits, nothing for
    // an avatar that was stored or removed and mcAccountRejected for one that was not.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);

private:
    TAccountStore& Accounts;
    TAvatarStore& Avatars;
    TAvatarService& AvatarService;
    const TContactStore& Contacts;
    const TPresenceBoard& Presence;
};
