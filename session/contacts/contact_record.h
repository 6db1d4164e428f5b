// The client's picture of its contacts: the contact record, the contact list with the copy of
// the previous one, and the contact-list groups. The main thread writes all of it; the
// desktop-sharing threads read ContactList under ContactListLock.
#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_state.h"  // ContactCount, PrevContactCount

// Tklient.Status
constexpr uint8_t psOffline = 0;
constexpr uint8_t psPresent = 2;
constexpr uint8_t psAway = 3;

// Tklient.Kind
constexpr uint8_t ckNative = 0;
constexpr uint8_t ckJabber = 253;

// Tklient.Flags
constexpr uint8_t cfBlocked = 0x20;    // incoming messages from the contact are dropped
constexpr uint8_t cfInvisible = 0x10;  // the user is invisible to the contact
constexpr uint8_t cfAgent = 0x08;      // Jabber only: a transport agent

using TAvatarDigest = std::array<uint8_t, 16>;

struct Tklient {
    std::string Login;  // 8-bit text; a Jabber contact with an alias holds the alias here
    int32_t Id = 0;     // session id at the server, 0 while offline
    QString FirstName;
    QString Surname;
    QString Email;
    QString Address;
    uint8_t Status = psOffline;
    QString StatusText;
    uint8_t Kind = ckNative;
    std::string Jid;             // 8-bit text, Jabber contacts only
    QImage Avatar;               // null: no picture
    TAvatarDigest AvatarHash{};  // all zeros: no avatar
    uint8_t Flags = 0;
    uint32_t LastChimeTick = 0;
    int32_t GroupIndex = -1;  // into GroupList, -1 = no group
    QString Alias;
    bool CanChat = true;
    bool CanFiles = true;
    bool CanVoice = true;
    bool CanVideo = true;
    bool CanDesktop = true;
    bool CanGames = true;
    bool Badge = false;

    bool HasAvatarHash() const;
    // The capability byte of the list and presence messages: 0x01 chat, 0x02 files,
    // 0x04 voice, 0x08 video, 0x10 desktop, 0x20 games.
    void SetCapabilities(uint8_t Bits);
    // The high four bits of Flags: the icon set of a Jabber contact's network.
    int IconSet() const { return Flags >> 4; }
};

struct TGroupItem {
    std::string Name;  // 8-bit text, as the server gave it
    bool Expanded = true;
    QString Key;  // MD5 hex of the lower-cased name; the key in the group file
    int Order = 0;
};

// Entries 1..ContactCount are the contacts; entry 0 holds none.
extern std::vector<Tklient> ContactList;
extern std::vector<Tklient> PrevContactList;  // same layout, without avatar pictures
extern std::vector<TGroupItem> GroupList;
// Held by the main thread while it replaces ContactList and by every reader outside it.
extern std::mutex ContactListLock;

// The group-file key of a group name: MD5 hex of the name with ASCII letters in lower case.
QString GroupKeyOf(std::string_view Name);
// Equality of 8-bit texts that ignores the case of ASCII letters.
bool SameTextAscii(std::string_view A, std::string_view B);
// Equality of 8-bit texts that ignores letter case (Czech letters too).
bool SameTextNoCase(std::string_view A, std::string_view B);

// The name the list shows and sorts by, as 8-bit text: the alias when there is one, else
// the login.
std::string ContactName8(const Tklient& C);

// A full list replaces the old one: the old entries 1..ContactCount become PrevContactList
// (pictures dropped), NewList (entry 0 empty) and NewGroups take their place and ContactCount
// follows. Takes ContactListLock while the arrays change.
void InstallContactList(std::vector<Tklient> NewList, std::vector<TGroupItem> NewGroups);
// Empties the list (ContactCount 0); with Prev also the previous list (a connection attempt).
void ClearContactList(bool Prev);

// Lookups over entries 1..ContactCount of List; 0 when none.
int FindContactBySessionId(const std::vector<Tklient>& List, int Count, int Id);
// Under ContactListLock, for threads other than the main thread: the login of the contact
// with this session id, empty when there is none.
std::string LockedLoginOfSessionId(int Id);
