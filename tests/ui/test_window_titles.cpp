// Small windows are wide enough for their whole title in either language: a title bar cuts
// what does not fit beside its icon and buttons.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/admin_message_window.h"
#include "ui/dialogs/alt_port_window.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/dialog_common.h"

namespace {

TEST(WindowTitles, SmallWindowsShowTheirWholeTitle) {
    EnsureTestApp();
    TForm25 port;
    TForm12 notice;
    TForm13 desktop;
    desktop.RegisterHotKey = [] { return 0; };  // no grabs on the test's display
    struct TCase {
        const char* Name;
        QWidget* Window;
        std::function<void()> Show;
    };
    const TCase cases[] = {
        {"server port", &port, [&] { port.show(); }},
        {"administrator's message", &notice,
         [&] { notice.ShowNotice(QStringLiteral("Restart tonight."), QStringLiteral("02:00"), true); }},
        {"shared desktop bar", &desktop,
         [&] {
             desktop.SetLanguage(LanguageIndex);
             desktop.ShowOfferSent();
             desktop.ShowConnecting();
             desktop.ApplyDesktopUiCode(10);
         }},
    };
    for (void (*apply)() : {ApplyCzechTexts, ApplyEnglishTexts}) {
        apply();
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (LanguageIndex == 0 ? " in Czech" : " in English"));
            c.Show();
            QApplication::processEvents();
            EXPECT_GE(c.Window->width(), dialogs::TitleFitWidth(c.Window->windowTitle()));
            c.Window->hide();
        }
    }
    desktop.CloseQuietly();
    ApplyCzechTexts();
}

}  // namespace
