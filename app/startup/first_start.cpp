/*
 * Asks the first-start questions in order, each only while its setting is still unanswered; after
 * a refusal the windows are freed with the shutdown already marked as done.
 */
#include "app/startup/first_start.h"

#include "ui/dialogs/licence_window.h"
#include "app/startup/startup.h"
#include "app/startup/window_groups.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/language_window.h"

bool RunFirstStartSteps() {
    if (LanguageIndex < 0) {
        HideSplash();
        AskFirstStartLanguage();
    }
    if (!EulaAccepted) {
        HideSplash();
        if (!Form27) {
            Form27 = new TForm27();
        }
        Form27->ShowModal();
    }
    // Read from the setting, not from the window, so earlier acceptance passes without a question.
    return EulaAccepted;
}

void EndAfterRefusal() {
    FreeSplash();
    ShutdownDone = true;  // the main window's close then skips its shutdown
    FreeStartupWindows();
}
