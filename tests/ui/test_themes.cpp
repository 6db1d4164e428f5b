// Themes: every palette keeps its text readable, choosing one in the options window changes
// every open window at once, and the options window's tab colours follow the theme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <cmath>
#include <memory>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/controls/is_tab_control.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/themes.h"

namespace {

// Each channel is scaled from 0..255 to 0..1 and linearised before weighting. The weights add up
// to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& c) {
    const auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// The larger luminance goes on top, so the order of the two colours does not matter. Equal colours
// give 1 and black on white gives 1.05 / 0.05 = 21; the 0.05 also keeps black from dividing by
// zero.
double Contrast(const QColor& a, const QColor& b) {
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(Themes, EveryPaletteIsReadable) {
    for (int i = 0; i < ThemeCount; ++i) {
        const TTheme& t = ThemeAt(i);
        const QPalette p = ThemePalette(t);
        SCOPED_TRACE(t.English);
        EXPECT_GE(Contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)), 7.0);
        EXPECT_GE(Contrast(p.color(QPalette::Text), p.color(QPalette::Base)), 7.0);
        EXPECT_GE(Contrast(p.color(QPalette::ButtonText), p.color(QPalette::Button)), 4.5);
        EXPECT_GE(Contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 3.0);
        EXPECT_GE(Contrast(t.ActiveTab, t.Window), 3.0) << "active tab";
        // The disabled text is measured against the ordinary window background, with a much lower
        // limit than normal text.
        EXPECT_GE(Contrast(p.color(QPalette::Disabled, QPalette::WindowText),
                           p.color(QPalette::Window)), 1.8) << "disabled text still visible";
    }
}

TEST(Themes, IndexOutsideTheListGivesTheFirst) {
    EXPECT_EQ(ThemeAt(25).English, ThemeAt(0).English);
    EXPECT_EQ(ThemeAt(-1).English, ThemeAt(0).English);
    EXPECT_EQ(ThemeAt(11).Window, ThemeAt(0).Window);  // Orient: the standard look
}

class ThemeChoice : public ::testing::Test {
protected:
    // The application must exist before any widget is made, and the settings are reset before the
    // options window is built from them. Other is an unrelated top-level window that shows whether
    // a choice reaches beyond the options window.
    void SetUp() override {
        EnsureTestApp();
        ResetSettingsToDefaults();
        ApplyCzechTexts();
        Win = std::make_unique<TForm5>();
        Other = std::make_unique<QLabel>(QStringLiteral("another window"));
        Other->show();
        Win->show();
    }
    // Skins, themes and the applied theme are process-wide, so they are put back here for the
    // tests that follow.
    void TearDown() override {
        SkinsEnabled = true;
        SetThemesOn(true);
        ApplyTheme(0);
        Win.reset();
        Other.reset();
    }
    // setCurrentIndex does not emit activated, which Qt keeps for a user's own choice, so the
    // signal is emitted by hand.
    void Choose(int item) {
        Win->sComboBox4->setCurrentIndex(item);
        emit Win->sComboBox4->activated(item);
    }
    std::unique_ptr<TForm5> Win;
    std::unique_ptr<QLabel> Other;
};

TEST_F(ThemeChoice, AppliesAtOnceToEveryWindowWithTheTabColours) {
    struct Case {
        int Item;
        QColor Active;
        // True where the tab text must be silver (C0C0C0) instead of the theme's skin colour.
        bool Silver;
    };
    const Case cases[] = {{13, QColor(0xFF, 0xFF, 0), false},
                          {16, QColor(0xFF, 0xFF, 0), true},
                          {4, QColor(0x80, 0, 0), false},
                          {18, QColor(0xFF, 0xFF, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Item);
        Choose(c.Item);
        EXPECT_EQ(SkinIndex, c.Item);
        EXPECT_EQ(CurrentTheme(), c.Item);
        const QColor window = ThemeAt(c.Item).Window;
        EXPECT_EQ(Other->palette().color(QPalette::Window), window);
        EXPECT_EQ(Win->palette().color(QPalette::Window), window);
        EXPECT_EQ(Win->ISTabControl1->ActiveColor, c.Active);
        EXPECT_EQ(Win->ISTabControl1->TabTextColor,
                  c.Silver ? QColor(0xC0, 0xC0, 0xC0) : GetSkinColor());
    }
}

// Started with "-noskin": the options window turns the themes off; the stored theme keeps them
// off, another one chosen turns them on.
TEST_F(ThemeChoice, WithoutSkinsThePlatformLookStaysUntilAnotherThemeIsChosen) {
    // Both globals are set before a second options window is built, because the one from SetUp was
    // made with skins enabled.
    SkinsEnabled = false;
    SkinIndex = 13;
    Win = std::make_unique<TForm5>();
    Win->show();
    // Taken from the style, not from the application's palette, which a theme would have changed.
    const QColor platform = QApplication::style()->standardPalette().color(QPalette::Window);
    EXPECT_FALSE(ThemesOn());
    EXPECT_EQ(Other->palette().color(QPalette::Window), platform);
    EXPECT_EQ(GetSkinColor(), QColor(Qt::black));
    EXPECT_EQ(Win->ISTabControl1->TabTextColor, QColor(Qt::black));
    // 13 is already the stored index, so picking it again must not switch the themes on; 4 below
    // differs and does.
    Choose(13);
    EXPECT_FALSE(ThemesOn());
    EXPECT_EQ(Other->palette().color(QPalette::Window), platform);
    Choose(4);
    EXPECT_TRUE(ThemesOn());
    EXPECT_EQ(Other->palette().color(QPalette::Window), ThemeAt(4).Window);
    EXPECT_EQ(GetSkinColor(), ThemeAt(4).Text);
}

TEST_F(ThemeChoice, PaddingItemSelectsTheFirstTheme) {
    // The window is already open, so its show handler is called directly to meet the out-of-range
    // index.
    SkinIndex = 25;
    Win->FormShow();
    Choose(22);
    EXPECT_EQ(SkinIndex, 0);
    EXPECT_EQ(Win->sComboBox4->currentIndex(), 0);
    EXPECT_EQ(CurrentTheme(), 0);
}

}  // namespace
