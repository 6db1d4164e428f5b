// The engine's two failures as the user sees them: the error text in the user's language, and
// the window's close ends the session.
#include <gtest/gtest.h>

#include "lang/ui_texts.h"
#include "session/desktop_signalling.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/form1.h"

// Runs both failure reports in both languages on a window shown for a sharer, then checks the
// message, the hidden window and the cleared session. Closing the window is what resets Role and
// PeerId, so each round has to set them again before it shows the window.
TEST(DesktopReports, MessageAndTheSessionEnds) {
    EnsureTestApp();
    CreateMessageWindows();
    ResetSettingsToDefaults();
    auto form = std::make_unique<TForm1>();
    // The window is expected to exist once TForm1 has been built.
    ASSERT_NE(DesktopWindow(), nullptr);
    struct {
        void (*Report)(TForm13&);
        int Language;
        const char* Text;
    } cases[] = {
        {ReportPeerSilent, 1, "Shared desktop ended, remote user is not responding, connection terminated."},
        {ReportPeerSilent, 0, "Sdílená plocha ukončena, vzdálený účastník neodpovídá, spojení přerušeno."},
        {ReportHeaderFailure, 1, "Initialization failed. Parameters of shared desktop cannot be transferred, probably connection is terminated."},
        {ReportHeaderFailure, 0, "Inicializace selhala. Nepodařilo se přenést parametry sdílené plochy, pravděpodobně došlo k přerušení spojení."},
    };
    for (auto& c : cases) {
        LanguageIndex = c.Language;
        TDesktopState& s = DesktopSignalling()->State();
        s.Role = drSharer;
        s.PeerId = 9;
        // An id of 0 means no hot key was registered, so the test holds none on the display.
        DesktopWindow()->RegisterHotKey = [] { return 0; };
        DesktopWindow()->ShowOfferSent();
        c.Report(*DesktopWindow());
        EXPECT_EQ(DlgWin.LastText(), QString::fromUtf8(c.Text));
        EXPECT_FALSE(DesktopWindow()->isVisible());
        EXPECT_EQ(s.Role, drNone) << "closing the window ended the session";
        EXPECT_EQ(s.PeerId, 0);
    }
    LanguageIndex = 1;
    // Empties the message queue, which is global and would otherwise carry these texts into later
    // tests.
    while (DlgWin.Queue.PopFront()) {
    }
}
