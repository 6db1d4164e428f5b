#pragma once
// Pictures from the freedesktop icon theme.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The icon theme named by the desktop, or Breeze when the desktop names none.
void UseIconTheme();

// The first of Names the theme has; a null icon when it has none.
QIcon ThemeIcon(const QStringList& Names);

// The first of Names the theme has, at Size pixels; a null pixmap when it has none.
QPixmap ThemePicture(const QStringList& Names, int Size);
