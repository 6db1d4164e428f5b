// Avatars of the accounts: the JPEG bytes in a table of the account database, the answers to
// the avatar requests of signed-in users, the operator's setting of an avatar (with the new
// digest told to the signed-in users who hold the account), and the mcNatInfo payloads that
// follow a sign-in.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "localserver/contacts.h"
#include "localserver/login_rules.h"
#include "session/wire/message_codes.h"

struct sqlite3;
class TAccountStore;
class TPresenceBoard;
class TServerModules;

// Client to server: [B0][own][login][FF] asks for a contact's avatar (mcAvatarRequest).
// mcContactInfo sub-code: [A8][B6][login][FF][digest, 16 bytes] (ciAvatarDigest).

// An avatar must fit one mcContactAvatar frame with the longest login.
constexpr size_t MaxAvatarBytes = MaxPayloadSize - 2 - MaxLoginUtf8Bytes;

// Thread-safe: one connection behind a lock.
class TAvatarStore {
public:
    TAvatarStore() = default;
    ~TAvatarStore();
    TAvatarStore(const TAvatarStore&) = delete;
    TAvatarStore& operator=(const TAvatarStore&) = delete;

    // Opens dataDir/accounts.sqlite (the account store's file) and adds the table.
    bool Open(const std::string& dataDir, std::string* error = nullptr);
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;

    // The account's JPEG bytes; nullopt when it has none.
    std::optional<std::string> Of(int64_t account) const;
    bool Set(int64_t account, std::string_view jpeg);
    // Drops the account's bytes; true also when it had none.
    bool Remove(int64_t account);

private:
    sqlite3* Db = nullptr;
    mutable std::mutex Lock;
};

// The bytes start as a JPEG file does (FF D8 FF).
bool LooksLikeJpeg(std::string_view bytes);

// [B5][login][FF][JPEG]; no bytes after FF when jpeg is empty.
std::vector<uint8_t> BuildContactAvatar(const std::string& login8bit, std::string_view jpeg);
// [B4][JPEG]; the code alone when jpeg is empty.
std::vector<uint8_t> BuildOwnAvatar(std::string_view jpeg);
// [A8][B6][login][FF][digest].
std::vector<uint8_t> BuildAvatarDigestInfo(const std::string& login8bit,
                                           const std::array<uint8_t, 16>& digest);

class TAvatarService {
public:
    // The objects must outlive the service.
    TAvatarService(TAccountStore& accounts, TAvatarStore& avatars, const TContactStore& contacts,
                   const TPresenceBoard& presence);

    // mcAvatarRequest and mcOwnAvatarRequest.
    static bool Handles(uint8_t code);
    // payload byte 0 = code, byte 1 must be senderId and the frame must have its exact length.
    // A contact's avatar is given only for an account in the sender's list. Anything else
    // gives nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);

    enum class TSetResult { Set, NoAccount, NotJpeg, TooLarge, Failed };
    // Stores the account's avatar and its digest (MD5 of the bytes); out gets ciAvatarDigest
    // for every signed-in user whose list holds the account.
    TSetResult SetAvatar(std::string_view login8bit, std::string_view jpeg, TOutgoingList& out);

private:
    TAccountStore& Accounts;
    TAvatarStore& Avatars;
    const TContactStore& Contacts;
    const TPresenceBoard& Presence;
};

// The operator's "avatar <login> <jpeg-file>": loginUtf8 as typed. Reply text for the operator.
bool RunAvatarCommand(TServerModules& modules, const std::string& loginUtf8,
                      const std::string& path, std::string& reply);

// mcNatInfo after a sign-in: [F9][2][public address][FF], then [F9][1][class].
std::vector<std::vector<uint8_t>> BuildNatInfo(uint8_t natClass, const std::string& publicAddress);

// "1.2.3.4:5678" -> "1.2.3.4"; text without a port stays as it is.
std::string AddressOfPeer(const std::string& peer);
