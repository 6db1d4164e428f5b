// Pieces of paths and the user's folders. Paths split at the platform separator "/".
#pragma once

#include <QString>

// The text after the last separator; the whole Path when it holds none.
QString GetFileNamePart(const QString& Path);
// The text before the last separator, without it; empty when Path holds none.
QString GetFolderPart(const QString& Path);
// Path without one trailing separator.
QString RemoveTrailingBackslash(const QString& Path);
// The extension after the last dot of the file name, without the dot; empty when there is none.
QString GetExtNoDot(const QString& FileName);
// The path exists and is a directory.
bool IsDirectory(const QString& Path);
// The user's folder named Name ("appdata", "personal", "local appdata", "desktop", ...), without
// a trailing separator; empty for an unknown name.
QString GetShellFolder(const QString& Name);
// The system's temporary folder with a trailing separator.
QString GetTempFolder();
