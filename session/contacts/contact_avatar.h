// mcContactAvatar: a contact's avatar picture from the server. The bytes are decoded into the
// contact's list entry and kept in the avatar cache under the MD5 of the bytes.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/contacts/contact_record.h"

// [B5][login][FF][JPEG bytes]; no bytes after FF: no avatar.
struct TContactAvatarMessage {
    std::string Login;          // 8-bit text as sent
    std::vector<uint8_t> Jpeg;  // empty: no avatar
};

// False when byte 0 is not mcContactAvatar or the login has no terminator.
bool ParseContactAvatar(std::span<const uint8_t> Payload, TContactAvatarMessage& Out);

// The cache file of a picture: AppData + "/Vantok/" + lower-case MD5 hex of the bytes +
// ".jpg"; empty when AppData is empty. Nothing of the message but its bytes names the file.
QString AvatarCacheFileOf(const QString& AppData, std::span<const uint8_t> Jpeg);
// Writes the bytes into their cache file, creating the folder when missing; false on failure.
bool WriteAvatarCache(const QString& AppData, std::span<const uint8_t> Jpeg);

struct TContactAvatarOutcome {
    int Matched = 0;      // own-network contacts with the login
    int CachedIndex = 0;  // the contact whose picture was decoded and cached; 0 when none
};

// Applies the message to entries 1..Count in list order: each own-network contact whose login
// equals M.Login (case ignored) drops its picture when there are no bytes or they do not
// decode; a decoded picture is kept. The first contact whose picture decoded while AppData is
// known gets the bytes cached and ends the search.
TContactAvatarOutcome ApplyContactAvatar(std::vector<Tklient>& List, int Count,
                                         const TContactAvatarMessage& M, const QString& AppData);
