/*
 * Splits paths by text search alone; the directory test and the folder look-ups go to the file
 * system or the platform layer.
 */
#include "app/utils/paths.h"

#include <QFileInfo>

#include "platform/folders.h"

namespace {

constexpr QChar Separator = QLatin1Char('/');

}  // namespace

QString GetFileNamePart(const QString& Path) {
    const qsizetype At = Path.lastIndexOf(Separator);
    // A path that ends in the separator gives an empty name.
    return At < 0 ? Path : Path.mid(At + 1);
}

QString GetFolderPart(const QString& Path) {
    const qsizetype At = Path.lastIndexOf(Separator);
    // For "/file" At is 0, so the folder part is empty, just as for a bare name.
    return At < 0 ? QString() : Path.left(At);
}

QString RemoveTrailingBackslash(const QString& Path) {
    return Path.endsWith(Separator) ? Path.left(Path.size() - 1) : Path;
}

QString GetExtNoDot(const QString& FileName) {
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder name: "a.b/c" has no extension.
    if (Dot < 0 || Dot < FileName.lastIndexOf(Separator)) {
        return {};
    }
    return FileName.mid(Dot + 1);
}

bool IsDirectory(const QString& Path) {
    return !Path.isEmpty() && QFileInfo(Path).isDir();
}

QString GetShellFolder(const QString& Name) {
    return UserFolderFor(Name);
}

QString GetTempFolder() {
    const QString Folder = SystemTempFolder();
    return Folder.endsWith(Separator) ? Folder : Folder + Separator;
}
