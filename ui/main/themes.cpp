/*
 * Colours the whole application from a table of themes. ApplyTheme turns a table row into a
 * palette, sets it with the Fusion style and a small style sheet, and remembers the index;
 * SetThemesOn switches between that look and the platform's own. The shared state is the current
 * index, the on/off switch and the name of the style to go back to. The index is kept while themes
 * are off, so switching them on restores the last choice.
 */
#include "ui/main/themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace {

constexpr QColor Maroon{0x80, 0, 0};
constexpr QColor Yellow{0xFF, 0xFF, 0};

// The table's values carry no alpha; fromRgb ignores that byte and makes the colour opaque.
QColor C(unsigned rgb) {
    return QColor::fromRgb(rgb);
}

// The row number is the index that ApplyTheme takes and returns, so inserting or reordering rows
// changes which theme a given index means. Row 0 is the fallback for a bad index. Rows with a dark
// window colour use Yellow, the others Maroon.
const TTheme Themes[ThemeCount] = {
    {"Standardní Vantok", "Standard Vantok", C(0xECE9D8), C(0xFFFFFF), C(0x1C1C1C), C(0xE3DFCF), C(0x3169C6), Maroon, false},
    {"Tmavé sklo", "Dark glass", C(0xC9CDD3), C(0xF4F5F7), C(0x16181C), C(0xB7BCC4), C(0x4A5668), Maroon, false},
    {"Neutrální modrá", "Neutral blue", C(0xDCE4EE), C(0xFFFFFF), C(0x12233A), C(0xC9D6E6), C(0x2F6DB5), Maroon, false},
    {"Zimní mlha", "Winter fog", C(0xE4E8EC), C(0xFBFCFD), C(0x26303A), C(0xD4DAE1), C(0x6F8FAF), Maroon, false},
    {"Sněhový lesk", "Snowy glint", C(0xF2F5FA), C(0xFFFFFF), C(0x1A2230), C(0xE2E9F3), C(0x4A7FCF), Maroon, false},
    {"Kovově šedá", "Metal gray", C(0xD0D0D0), C(0xF0F0F0), C(0x101010), C(0xBEBEBE), C(0x5A5A5A), Maroon, false},
    {"Soumrak", "Nightfall", C(0x2E2A36), C(0x3A3544), C(0xECE8F2), C(0x46405A), C(0x8A6FC0), Yellow, false},
    {"Polární noc", "Polar night", C(0x1F2A36), C(0x283645), C(0xE4EEF7), C(0x33465A), C(0x4F8CC9), Yellow, false},
    {"Letní nebe", "Summer sky", C(0xD8EEFA), C(0xFFFFFF), C(0x0E2A3C), C(0xBFE2F5), C(0x2A8FD0), Maroon, false},
    {"Avanturín", "Aventurine", C(0x1C241C), C(0x243024), C(0xE2F2DA), C(0x2F3F2C), C(0x7CC242), Yellow, false},
    {"Oáza", "Oasis", C(0xEAF3E2), C(0xFFFFFF), C(0x1E2E16), C(0xD6E8C6), C(0x5C9A3A), Maroon, false},
    {"Orient", "Orient", C(0xECE9D8), C(0xFFFFFF), C(0x1C1C1C), C(0xE3DFCF), C(0x3169C6), Maroon, false},
    {"Vodní hladina", "Lake", C(0xDDE9EC), C(0xF7FBFC), C(0x142A30), C(0xC6DCE1), C(0x3A8A9C), Maroon, false},
    {"Obsidián", "Obsidian", C(0x1A1A1E), C(0x232328), C(0xE8E8EE), C(0x2E2E35), C(0x6A6AD0), Yellow, false},
    {"Modrá Vantok", "Blue Vantok", C(0xD6E2F4), C(0xFFFFFF), C(0x0F1E38), C(0xBFD2EE), C(0x2058B8), Maroon, false},
    {"Láva", "Magma", C(0x2A1714), C(0x361E1A), C(0xF5E4DE), C(0x45261F), C(0xD0522E), Yellow, false},
    {"Safír", "Sapphire", C(0x141C3A), C(0x1C2648), C(0xE2E8FA), C(0x26325C), C(0x4F6FE0), Yellow, true},
    {"Hlubiny oceánu", "Deep ocean", C(0xCFDDE6), C(0xF4F8FA), C(0x0C2230), C(0xB6CCD9), C(0x1E6A8E), Maroon, false},
    {"Pískovec", "Sandstone", C(0x3A3024), C(0x463A2C), C(0xF4EAD8), C(0x54462F), C(0xC89A4A), Yellow, true},
};

// Stays -1 until the first ApplyTheme, which tells SetThemesOn that there is nothing to restore.
int Current = -1;
bool On = true;
// Empty also means that the theme style isn't in place, so the next theme has to save the current
// style and install Fusion.
QString PlatformStyle;  // the style before the first theme

// Relative luminance as WCAG defines it: 0 for black, 1 for white. The channels are made linear
// first because sRGB values don't grow in proportion to light.
double Luminance(const QColor& c) {
    const auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// White or black, whichever stands out more on the given colour.
QColor TextOn(const QColor& back) {
    const double l = Luminance(back);
    // Compares the contrast ratios against white and black. For 0x3169C6 the luminance is about
    // 0.148, giving 5.3 for white and 4.0 for black, so white wins; for 0xC89A4A it is about 0.36
    // and black wins with 8.2 to 2.6. A tie goes to white.
    return (1.05 / (l + 0.05)) >= ((l + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

// Accepts any index, including the -1 from before the first theme, and returns a reference into
// the static table.
const TTheme& ThemeAt(int index) {
    return Themes[index >= 0 && index < ThemeCount ? index : 0];
}

QPalette ThemePalette(const TTheme& t) {
    QPalette p;
    // Lightness is the mean of the largest and smallest channel. 0x2E2A36 gives (54 + 42) / 2 = 48
    // and counts as dark; 0xECE9D8 gives 226 and counts as light. Shades derived below go in
    // opposite directions for the two cases.
    const bool dark = t.Window.lightness() < 128;
    const QColor highlightText = TextOn(t.Highlight);
    // Both groups get the same colours, so a window doesn't change its look when it loses the
    // focus.
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, t.Window);
        p.setColor(g, QPalette::WindowText, t.Text);
        p.setColor(g, QPalette::Base, t.Base);
        // Alternate rows must differ slightly from Base: dark themes brighten it by 15 percent,
        // light ones darken it a little.
        p.setColor(g, QPalette::AlternateBase, dark ? t.Base.lighter(115) : t.Base.darker(104));
        p.setColor(g, QPalette::Text, t.Text);
        p.setColor(g, QPalette::Button, t.Button);
        p.setColor(g, QPalette::ButtonText, t.Text);
        p.setColor(g, QPalette::Highlight, t.Highlight);
        p.setColor(g, QPalette::HighlightedText, highlightText);
        p.setColor(g, QPalette::ToolTipBase, t.Base);
        p.setColor(g, QPalette::ToolTipText, t.Text);
        p.setColor(g, QPalette::PlaceholderText, dark ? t.Text.darker(150) : t.Text.lighter(250));
        p.setColor(g, QPalette::Link, dark ? t.Highlight.lighter(150) : t.Highlight.darker(120));
        p.setColor(g, QPalette::Light, dark ? t.Button.lighter(150) : QColor(Qt::white));
        p.setColor(g, QPalette::Midlight, t.Button.lighter(120));
        p.setColor(g, QPalette::Mid, t.Button.darker(130));
        p.setColor(g, QPalette::Dark, t.Button.darker(170));
        p.setColor(g, QPalette::Shadow, Qt::black);
        p.setColor(g, QPalette::BrightText, Qt::red);
    }
    // Disabled text moves towards the background. In a light theme 0x1C1C1C has its value tripled
    // from 28 to 84, a dark grey; a dark theme dims its light text instead.
    const QColor disabled = dark ? t.Text.darker(180) : t.Text.lighter(300);
    p.setColor(QPalette::Disabled, QPalette::Window, t.Window);
    // Disabled fields take the window colour, so they don't look open for input.
    p.setColor(QPalette::Disabled, QPalette::Base, t.Window);
    p.setColor(QPalette::Disabled, QPalette::Button, t.Button);
    for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    p.setColor(QPalette::Disabled, QPalette::Light, dark ? t.Button : QColor(Qt::white));
    p.setColor(QPalette::Disabled, QPalette::Dark, t.Button.darker(170));
    return p;
}

bool SkinsEnabled = true;

// Returns the index really used, which is 0 for one out of range, so a caller can store the
// corrected value.
int ApplyTheme(int index) {
    const int used = index >= 0 && index < ThemeCount ? index : 0;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // With themes off, or before a QApplication exists, the choice is only recorded.
    if (!app || !On) {
        Current = used;
        return used;
    }
    const TTheme& t = Themes[used];
    // Saved only once per switch-on; on a second theme the current style would already be Fusion,
    // and the platform's style would be lost.
    if (PlatformStyle.isEmpty()) {
        PlatformStyle = QApplication::style()->name();
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
    }
    const QPalette pal = ThemePalette(t);
    QApplication::setPalette(pal);
    // Frames of group boxes and the focus colour follow the theme.
    app->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid %1; margin-top: 6px; }"
                                      "QLineEdit:focus, QComboBox:focus { border: 1px solid %2; }")
                           .arg(pal.color(QPalette::Mid).name(), t.Highlight.name()));
    Current = used;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->update();
    }
    return used;
}

int CurrentTheme() {
    return Current;
}

// With themes on but none applied yet, this is the text colour of row 0.
QColor GetSkinColor() {
    return On ? ThemeAt(Current).Text : QColor(Qt::black);
}

bool ThemesOn() {
    return On;
}

void SetThemesOn(bool on) {
    if (On == on) {
        return;
    }
    // Must be set before ApplyTheme runs below, since that only records the index while themes are
    // off.
    On = on;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    if (on) {
        if (Current >= 0) {
            ApplyTheme(Current);
        }
        return;
    }
    if (!PlatformStyle.isEmpty()) {
        // An unknown style name yields null, and the current style then stays in place.
        if (QStyle* style = QStyleFactory::create(PlatformStyle)) {
            QApplication::setStyle(style);
        }
        PlatformStyle.clear();  // the next theme takes Fusion again
    }
    // Read after the style has been restored, so the palette is the platform style's and not
    // Fusion's.
    QApplication::setPalette(QApplication::style()->standardPalette());
    // A sheet without rules: replacing the theme's sheet repolishes every widget with the
    // new palette (an empty one would give them back the palettes they had under it).
    app->setStyleSheet(QStringLiteral("/* platform look */"));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->update();
    }
}
