// The main window's options entry.
#include "ui/dialogs/options_window.h"
#include "ui/main/form1.h"

// Shows the options window and disables the main window; without Form5 nothing happens.
void TForm1::Nastaven1Click() {
    if (!Form5) {
        return;
    }
    Form5->show();
    setEnabled(false);
    Form5->raise();
    Form5->activateWindow();
    Form5->setFocus();
}
