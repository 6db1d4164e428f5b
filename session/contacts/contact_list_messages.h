// Reading the full contact list (mcContactList, mcContactListEx) into a new list with its
// groups, and what changed against the previous list. No window is touched here.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "session/contacts/contact_record.h"
#include "session/wire/message_codes.h"
#include "settings/side_files.h"

enum class TPresenceEvent { CameOnline, WentAway, Left };

// One contact whose presence changed since the previous list.
struct TListPresenceChange {
    int Index = 0;  // into TContactListUpdate::List
    TPresenceEvent Event = TPresenceEvent::CameOnline;
};

struct TContactListUpdate {
    std::vector<Tklient> List{Tklient()};  // entry 0 empty, contacts from 1
    std::vector<TGroupItem> Groups;
    std::vector<TListPresenceChange> Changes;
    bool CutEntryDropped = false;  // the payload ended inside the last entry
    int OwnEntriesDropped = 0;

    int Count() const { return static_cast<int>(List.size()) - 1; }
};

// Parses a full list (byte 0 is the code) into Out.List and Out.Groups, dropping the own entry
// (id = OwnSessionId) and an entry that the payload's end cuts short. Statuses are as on the
// wire except that an id of 0 with kind 0 reads as offline. False when byte 0 is neither list
// code (Out then holds an empty list).
bool ParseContactList(std::span<const uint8_t> Payload, uint8_t OwnSessionId,
                      TContactListUpdate& Out);

// Came online, went away and left, for each pair of a new and a previous entry with the same
// login, kind and (Jabber) Jabber id, leaving out the user's own login.
std::vector<TListPresenceChange> ListPresenceChanges(const std::vector<Tklient>& NewList,
                                                     int NewCount,
                                                     const std::vector<Tklient>& PrevList,
                                                     int PrevCount, const QString& OwnLogin);

// Offline entries keep no id; an own-network entry without an id is offline.
void SettleIdsAndStatus(std::vector<Tklient>& List, int Count);

// The three steps together: parse, compare with the previous list, settle ids and statuses.
bool ReadContactList(std::span<const uint8_t> Payload, uint8_t OwnSessionId,
                     const std::vector<Tklient>& PrevList, int PrevCount, const QString& OwnLogin,
                     TContactListUpdate& Out);

// The picture of ImageList2 for the alert of a change found in a full list.
int ListChangePicture(TPresenceEvent Event, uint8_t Kind);

// Group states: fills Expanded and Order of each group from the group file, and the states
// to write back.
void ApplyGroupFile(std::vector<TGroupItem>& Groups, const QString& OwnLogin,
                    const QString& ServerHost);
std::vector<TGroupState> GroupStatesOf(const std::vector<TGroupItem>& Groups);

// mcAvatarRequest: [B0][own][login][FF].
std::vector<uint8_t> AvatarRequestFrame(uint8_t OwnSessionId, std::string_view Login);
// The contacts (indexes) of a fresh list whose avatar is to be loaded or asked for: the
// own-network contacts with a digest that is not all zeros.
std::vector<int> ContactsWithAvatar(const std::vector<Tklient>& List, int Count);
// The cache file of an avatar: AppData + "/Vantok/" + MD5 hex (lower case, as written) +
// ".jpg"; empty when AppData is empty.
QString AvatarCacheFile(const QString& AppData, const TAvatarDigest& Digest);
