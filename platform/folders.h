// The user's standard folders (XDG) under the names the program asks for.
#pragma once

#include <QString>

// The folder that the shell-folder name Name (case ignored: "appdata", "local appdata",
// "personal", "desktop", "my music", "my pictures", "my video", "fonts", "cache") stands for,
// without a trailing separator; empty for any other name or when the system names none.
QString UserFolderFor(const QString& Name);

// The system's temporary folder without a trailing separator.
QString SystemTempFolder();
