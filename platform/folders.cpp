/*
 * Looks up shell-folder names in a small table, asks Qt for the matching user folder, and returns
 * it, like the temporary folder, without trailing slashes.
 */
#include "platform/folders.h"

#include <QDir>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace {

using Location = QStandardPaths::StandardLocation;

// Windows shell-folder value names and the XDG folder that takes their place.
constexpr std::array<std::pair<const char*, Location>, 9> ShellFolders = {{
    {"appdata", QStandardPaths::GenericDataLocation},
    {"local appdata", QStandardPaths::GenericDataLocation},
    {"personal", QStandardPaths::DocumentsLocation},
    {"desktop", QStandardPaths::DesktopLocation},
    {"my music", QStandardPaths::MusicLocation},
    {"my pictures", QStandardPaths::PicturesLocation},
    {"my video", QStandardPaths::MoviesLocation},
    {"fonts", QStandardPaths::FontsLocation},
    {"cache", QStandardPaths::GenericCacheLocation},
}};

// The size check keeps the root folder: "/" stays "/", while "/tmp//" becomes "/tmp". An empty
// path stays empty.
QString WithoutTrailingSeparator(QString Path) {
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/'))) {
        Path.chop(1);
    }
    return Path;
}

}  // namespace

QString UserFolderFor(const QString& Name) {
    for (const auto& [Key, Where] : ShellFolders) {
        if (Name.compare(QLatin1String(Key), Qt::CaseInsensitive) == 0) {
            return WithoutTrailingSeparator(QStandardPaths::writableLocation(Where));
        }
    }
    // An unlisted name gives an empty string, the same result as a listed folder for which Qt has
    // no location.
    return {};
}

QString SystemTempFolder() {
    return WithoutTrailingSeparator(QDir::tempPath());
}
