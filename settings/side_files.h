// The two files beside the settings file, one section per account and server: the group
// file (".grp": expanded state and order of the contact-list groups) and the room file
// (".dcr": rooms of steady membership with their passwords).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// MD5 hex of the upper-case login followed by the upper-case server host.
QString AccountSectionName(const QString& ownLogin, const QString& serverHost);

// ---- Group file ----------------------------------------------------------------------------

struct TGroupState {
    QString Key;  // TGroupItem.Key: MD5 hex of the lower-cased group name
    bool Expanded = true;
    int Order = 0;
};
// Writes Key = Expanded and "OrderOf"+Key = Order for each group. False when nothing could
// be written (no settings path, unreadable or unwritable file).
bool WriteGroupFile(const QString& ownLogin, const QString& serverHost,
                    const std::vector<TGroupState>& groups);
// Fills Expanded (default true) and Order (default 0) of each group by its Key.
void ReadGroupFile(const QString& ownLogin, const QString& serverHost,
                   std::vector<TGroupState>& groups);

// ---- Room file -----------------------------------------------------------------------------

// The value of a room without a stored password.
inline const QString NoRoomPassword = QStringLiteral("NULLNULLNULL");

// The 8-byte room id as the signed 64-bit little-endian number that names its key.
int64_t RoomIdFromBytes(const uint8_t* id);
void RoomIdToBytes(int64_t roomId, uint8_t* id);

// Stores the room with its password (protected; NoRoomPassword or empty: without one).
bool StoreRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId,
               const QString& password);
bool ForgetRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId);
// The stored password of the room; NoRoomPassword when the room is not stored or has none.
QString StoredRoomPassword(const QString& ownLogin, const QString& serverHost, int64_t roomId);

struct TStoredRoom {
    int64_t RoomId = 0;
    QString Password;  // NoRoomPassword: none
};
// Every stored room of the account; keys that are not decimal integers are skipped.
std::vector<TStoredRoom> ReadStoredRooms(const QString& ownLogin, const QString& serverHost);

// A room of steady membership: its password protected; a room without a password is kept
// under an empty value, which still marks it stored.
bool StoreSteadyRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId,
                     const QString& password);
// The room's key holds a value other than NoRoomPassword.
bool IsRoomStored(const QString& ownLogin, const QString& serverHost, int64_t roomId);
// Values of the older plain Base64 form are written again protected; the number rewritten.
int ProtectOlderRoomPasswords(const QString& ownLogin, const QString& serverHost);
