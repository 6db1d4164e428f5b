/*
 * Looks up icons by a list of names in the desktop's icon theme. Both lookups run UseIconTheme
 * first, which sets up search paths and theme name once per process, so callers needn't.
 */
#include "ui/main/theme_icons.h"

#include <QIcon>
#include <QStandardPaths>

void UseIconTheme() {
    // A theme name set after the first call is left alone.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Some platforms (the offscreen one) search only the program's resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    const QString named = QIcon::themeName();
    // The hicolor theme is only the common fallback, so it counts as no choice.
    if (named.isEmpty() || named == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
}

QIcon ThemeIcon(const QStringList& Names) {
    UseIconTheme();
    for (const QString& name : Names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return QIcon();
}

QPixmap ThemePicture(const QStringList& Names, int Size) {
    UseIconTheme();
    for (const QString& name : Names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            const QPixmap pm = icon.pixmap(Size, Size);
            // An icon can exist yet give no picture at this size; the next name is then tried.
            if (!pm.isNull())
                return pm;
        }
    }
    return QPixmap();
}
