/*
 * Takes the platform's configuration folder, or the personal folder when that is empty, and strips
 * trailing slashes before appending the name.
 */
#include "settings/config_folder.h"

#include <QStandardPaths>

#include "platform/folders.h"

QString UserConfigFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        base = UserFolderFor(QStringLiteral("personal"));
    }
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QStringLiteral("/Vantok");
}
