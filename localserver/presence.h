// Presence of the signed-in users and its fan-out: sign-in, sign-out, status changes and
// invisibility changes become mcPresence payloads for exactly those signed-in users whose
// lists hold the user and who may see its presence.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "localserver/contacts.h"
#include "session/wire/message_codes.h"

// Status bytes on the wire.
constexpr uint8_t psOfflineWire = 0;
constexpr uint8_t psPresentWire = 2;
constexpr uint8_t psAwayWire = 3;

// mcSetStatus (client to server): [AA][own][status 2 or 3][status text, UTF-8, to the end].

struct TPresenceInfo {
    uint8_t SessionId = 0;
    uint8_t Status = psPresentWire;
    std::string StatusText;  // UTF-8, no 0xFF bytes
    uint8_t Capabilities = 0x3F;
};

// Who is signed in with which status; thread-safe, one per server.
class TPresenceBoard {
public:
    void SetOnline(int64_t account, uint8_t sessionId, uint8_t capabilities);
    bool SetStatus(int64_t account, uint8_t status, const std::string& textUtf8);
    void SetOffline(int64_t account);
    std::optional<TPresenceInfo> Of(int64_t account) const;

private:
    mutable std::mutex Lock;
    std::map<int64_t, TPresenceInfo> Online;
};

// The native mcPresence payload: [A9][00][id][login FF][status][flags][text FF][caps][badge 0].
// Offline (info empty) gives id 0, status 0 and an empty text.
std::vector<uint8_t> BuildPresence(const std::string& login8bit, uint8_t flags,
                                   const std::optional<TPresenceInfo>& info);

class TPresenceFanOut {
public:
    TPresenceFanOut(const TAccountStore& accounts, TContactStore& contacts, TPresenceBoard& board);

    // After the sign-in acceptance: the user becomes present; the user's own full list comes
    // first, then the presence to every watcher.
    TOutgoingList SignedIn(int64_t account, uint8_t sessionId, uint8_t capabilities);
    // At the disconnect: status 0 to every watcher.
    TOutgoingList SignedOut(int64_t account);

    // mcSetStatus, mcVisibleTo, mcInvisibleTo.
    static bool Handles(uint8_t code);
    // payload byte 0 = code, byte 1 must be senderId; anything else gives nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);

    // The presence of account to each signed-in watcher, as each may see it.
    TOutgoingList FanOut(int64_t account) const;

private:
    const TAccountStore& Accounts;
    TContactStore& Contacts;
    TPresenceBoard& Board;
};
