// Least working forms of the windows that later features build: the desktop alert and the
// important-events list. Each keeps the name and arguments its feature uses, so the real window
// replaces it without touching the session code. Also brings in the texts and the message and
// sign-in windows that the session shows.
#pragma once

#include <QList>
#include <QString>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/sign_in_window.h"

// Desktop alerts for events; the stand-in keeps the last alert.
class TGlobalHinter {
public:
    void ShowAlert(int Picture, const QString& Caption, const QString& Text, int ChatWin = 0);
    QString LastAlert;
    int AlertCount = 0;
};
extern TGlobalHinter GlobalHinter;

// Important-events list: kinds 1 connection lost, 2 restored, 3 missed voice, 4 missed video.
class TForm23 {
public:
    void AddEvent(int Kind, const QString& Text = QString());
    void ClearEvents();
    QList<int> Kinds;
};
extern TForm23 Form23;
