// Arbitrary bytes as the settings file (Vantok.ini), the group file (.grp) and the room file
// (.dcr), read the way the client reads them at start-up and sign-in; the side files are
// written back once through the room update.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "settings/ini_text.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "settings/side_files.h"

namespace {

QTemporaryDir* Folder = nullptr;

void Put(const QString& name, const uint8_t* data, size_t size) {
    QFile f(Folder->filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_settings_files";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    Folder = new QTemporaryDir();
    Put(QStringLiteral("Vantok.ini"), nullptr, 0);
    LocateSettingsFile(Folder->path());  // the portable file: side files beside it
    // A fixed key: nothing of the user's own machine is read.
    TPasswordKey key{};
    key.fill(7);
    SetSavedPasswordKey(key);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const char* const names[] = {"Vantok.ini", "Vantok.grp", "Vantok.dcr"};
    const QString file = QString::fromLatin1(names[data[0] % 3]);
    Put(file, data + 1, size - 1);

    TIniText ini;
    ini.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    ini.ToBytes();
    ResetSettingsToDefaults();
    ReadSettings();
    ReadUsersServers();
    ParseOptions2();
    ParseSoundString(false);
    CheckSavedPassword();

    std::vector<TGroupState> groups(3);
    groups[0].Key = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    groups[1].Key = QStringLiteral("Expanded");
    ReadGroupFile(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), groups);
    for (const TStoredRoom& r : ReadStoredRooms(QStringLiteral("alice"), QStringLiteral("127.0.0.1")))
        StoredRoomPassword(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), r.RoomId);
    if (data[0] & 0x80) {
        StoreRoom(QStringLiteral("alice"), QStringLiteral("127.0.0.1"), 42, QStringLiteral("pw"));
    }
    // The files are written again for the next input.
    for (const char* n : names)
        QFile::remove(Folder->filePath(QString::fromLatin1(n)));
    Put(QStringLiteral("Vantok.ini"), nullptr, 0);
    return 0;
}
