/*
 * Keeps the state of contact groups and the stored rooms in two ini files beside the settings
 * file. Changes go through UpdateSideFile, which loads, edits and saves in one call, while the
 * read functions load the file afresh; nothing is cached between calls. Both files use
 * AccountSectionName for their sections, so accounts on one computer stay apart. Room passwords
 * pass through ProtectText on the way in and DecodeRoomValue on the way out, whereas the
 * NoRoomPassword marker and the empty value are stored as they are.
 */
#include "settings/side_files.h"

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "settings/ini_text.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"

namespace {

QString GroupFilePath() {
    return SideFilePath(QStringLiteral(".grp"));
}

QString RoomFilePath() {
    return SideFilePath(QStringLiteral(".dcr"));
}

// Loads the side file, lets change() edit it and writes it back when it changed.
template <typename F>
bool UpdateSideFile(const QString& path, F change) {
    TIniText ini;
    // A failed load ends the call before change() runs; saving after it could replace the existing
    // entries with the few just written.
    if (path.isEmpty() || !ini.LoadFromFile(path)) {
        return false;
    }
    change(ini);
    // An edit that changed nothing counts as success and leaves the disk alone.
    return !ini.Modified() || ini.SaveToFile(path);
}

QString RoomKey(int64_t roomId) {
    return QString::number(roomId);
}

// The marker has to be tested first: its twelve letters are also well-formed Base64, so the
// older-form decoding could take it for an encoded password.
QString DecodeRoomValue(const QString& stored) {
    if (stored == NoRoomPassword) {
        return NoRoomPassword;
    }
    return UnprotectText(stored, TOlderForm::Base64);
}

}  // namespace

// Login "user1" on "host" hashes the bytes of "USER1HOST", so any spelling in upper or lower case
// finds the same section. Changing the order, the code page or the case rule would leave existing
// sections unreachable.
QString AccountSectionName(const QString& ownLogin, const QString& serverHost) {
    const std::string bytes = ToCp1250(ownLogin.toUpper()) + ToCp1250(serverHost.toUpper());
    return QString::fromStdString(Md5Hex(bytes));
}

bool WriteGroupFile(const QString& ownLogin, const QString& serverHost,
                    const std::vector<TGroupState>& groups) {
    const QString section = AccountSectionName(ownLogin, serverHost);
    return UpdateSideFile(GroupFilePath(), [&](TIniText& ini) {
        for (const TGroupState& g : groups) {
            // An empty key would give a nameless entry and a bare "OrderOf" shared by all such
            // groups.
            if (g.Key.isEmpty()) {
                continue;
            }
            ini.WriteBool(section, g.Key, g.Expanded);
            ini.WriteInteger(section, QStringLiteral("OrderOf") + g.Key, g.Order);
        }
    });
}

// Groups missing from the file are set to expanded and order 0, overwriting what the caller had.
// With no settings path the function returns earlier and the groups keep the values they came
// with.
void ReadGroupFile(const QString& ownLogin, const QString& serverHost,
                   std::vector<TGroupState>& groups) {
    const QString path = GroupFilePath();
    TIniText ini;
    if (path.isEmpty()) {
        return;
    }
    ini.LoadFromFile(path);
    const QString section = AccountSectionName(ownLogin, serverHost);
    for (TGroupState& g : groups) {
        g.Expanded = ini.ReadBool(section, g.Key, true);
        g.Order = ini.ReadInteger(section, QStringLiteral("OrderOf") + g.Key, 0);
    }
}

// Reads eight bytes, the last one first, so id[0] ends lowest: 01 02 followed by zeros gives 2,
// then 2 * 256 + 1 = 513. The shifts are done unsigned and converted at the end; eight FF bytes
// become -1.
int64_t RoomIdFromBytes(const uint8_t* id) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | id[i];
    }
    return static_cast<int64_t>(v);
}

// Exact inverse of RoomIdFromBytes: 513 gives 01 02 and six zeros. The caller provides room for
// eight bytes.
void RoomIdToBytes(int64_t roomId, uint8_t* id) {
    const auto v = static_cast<uint64_t>(roomId);
    for (int i = 0; i < 8; ++i) {
        id[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

bool StoreRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId,
               const QString& password) {
    const QString section = AccountSectionName(ownLogin, serverHost);
    QString value = NoRoomPassword;
    if (!password.isEmpty() && password != NoRoomPassword) {
        // Protected before the file is opened, so a failure here leaves the old entry as it was.
        value = ProtectText(password);
        if (value.isEmpty()) {
            return false;  // no key to protect it with: not stored in the clear
        }
    }
    return UpdateSideFile(RoomFilePath(), [&](TIniText& ini) {
        const QString old = ini.ReadString(section, RoomKey(roomId), QString());
        // Comparing the decoded text lets an unchanged password skip the save. A value in the
        // older form fails the first test and is written again protected, even when the password
        // is the same.
        if (IsProtectedText(old) && DecodeRoomValue(old) == password) {
            return;  // same password already stored
        }
        ini.WriteString(section, RoomKey(roomId), value);
    });
}

// Removes the key itself, so ReadStoredRooms no longer lists the room; a room stored with
// NoRoomPassword would still be listed.
bool ForgetRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId) {
    const QString section = AccountSectionName(ownLogin, serverHost);
    return UpdateSideFile(RoomFilePath(),
                          [&](TIniText& ini) { ini.DeleteKey(section, RoomKey(roomId)); });
}

QString StoredRoomPassword(const QString& ownLogin, const QString& serverHost, int64_t roomId) {
    const QString path = RoomFilePath();
    if (path.isEmpty()) {
        return NoRoomPassword;
    }
    TIniText ini;
    ini.LoadFromFile(path);
    const QString stored =
        ini.ReadString(AccountSectionName(ownLogin, serverHost), RoomKey(roomId), NoRoomPassword);
    return DecodeRoomValue(stored);
}

std::vector<TStoredRoom> ReadStoredRooms(const QString& ownLogin, const QString& serverHost) {
    std::vector<TStoredRoom> rooms;
    const QString path = RoomFilePath();
    if (path.isEmpty()) {
        return rooms;
    }
    TIniText ini;
    ini.LoadFromFile(path);
    const QString section = AccountSectionName(ownLogin, serverHost);
    for (const QString& key : ini.SectionKeys(section)) {
        bool ok = false;
        // Room ids are signed, so a key such as "-1" is valid and is accepted here.
        const qlonglong id = key.toLongLong(&ok, 10);
        if (!ok) {
            continue;
        }
        rooms.push_back({id, DecodeRoomValue(ini.ReadString(section, key, NoRoomPassword))});
    }
    return rooms;
}

// An empty password cannot go through StoreRoom, which would write NoRoomPassword and make
// IsRoomStored answer false.
bool StoreSteadyRoom(const QString& ownLogin, const QString& serverHost, int64_t roomId,
                     const QString& password) {
    if (!password.isEmpty()) {
        return StoreRoom(ownLogin, serverHost, roomId, password);
    }
    const QString section = AccountSectionName(ownLogin, serverHost);
    return UpdateSideFile(RoomFilePath(), [&](TIniText& ini) {
        ini.WriteString(section, RoomKey(roomId), QString());
    });
}

// Looks at the raw value without decoding it, so an empty value counts as stored. A missing key
// takes the default and counts as not stored.
bool IsRoomStored(const QString& ownLogin, const QString& serverHost, int64_t roomId) {
    const QString path = RoomFilePath();
    if (path.isEmpty()) {
        return false;
    }
    TIniText ini;
    ini.LoadFromFile(path);
    return ini.ReadString(AccountSectionName(ownLogin, serverHost), RoomKey(roomId),
                          NoRoomPassword) != NoRoomPassword;
}

int ProtectOlderRoomPasswords(const QString& ownLogin, const QString& serverHost) {
    const QString section = AccountSectionName(ownLogin, serverHost);
    int rewritten = 0;
    UpdateSideFile(RoomFilePath(), [&](TIniText& ini) {
        for (const QString& key : ini.SectionKeys(section)) {
            const QString stored = ini.ReadString(section, key, NoRoomPassword);
            // Empty values and the marker carry meaning of their own and must not be encoded.
            // Skipping protected values makes the function repeatable: a second run finds nothing
            // left to convert among them.
            if (stored.isEmpty() || stored == NoRoomPassword || IsProtectedText(stored)) {
                continue;
            }
            const QString value = ProtectText(UnprotectText(stored, TOlderForm::Base64));
            if (value.isEmpty()) {
                continue;  // no key: the older form stays rather than the password going
            }
            ini.WriteString(section, key, value);
            ++rewritten;
        }
    });
    return rewritten;
}
