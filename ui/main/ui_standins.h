// The windows that the session shows: the texts, the message and sign-in windows, the desktop
// alerts and the important-events list.
#pragma once

#include <QString>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/sign_in_window.h"

// Desktop alerts and the important-events list.
#include "ui/dialogs/important_events.h"
#include "ui/main/alerts.h"
