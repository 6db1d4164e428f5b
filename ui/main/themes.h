// The visual themes of the options window's theme list: palettes of our own over the Fusion
// style, applied at once to every window.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

constexpr int ThemeCount = 19;

struct TTheme {
    const char* Czech;
    const char* English;
    QColor Window, Base, Text, Button, Highlight;
    QColor ActiveTab;      // the options window's current tab
    bool SilverTabs;       // the other tabs silver instead of the text colour
};

// The theme of a list item; an index outside 0..18 gives theme 0.
const TTheme& ThemeAt(int index);
// The palette of a theme: readable text on every role (dark themes have light text).
QPalette ThemePalette(const TTheme& t);
// Applies theme index to the application (Fusion style, palette, style sheet of the
// buttons and frames). Returns the index used (0 for one outside the list).
int ApplyTheme(int index);
// The index last applied (-1 before the first).
int CurrentTheme();
// The theme's global text colour (tabs of the options window, the main window's status);
// black while the themes are off.
QColor GetSkinColor();

// No "-noskin" on the command line: the options window turns the themes on or off to match.
extern bool SkinsEnabled;
// Whether the themes are on. Off, the windows have the platform's own style and palette and
// ApplyTheme only records its index; switching on applies the recorded theme.
bool ThemesOn();
void SetThemesOn(bool on);
