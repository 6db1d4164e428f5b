// Least working forms of the windows and texts that later features build: the message
// window, the yes/no question, the desktop alert, the important-events list and the UI text
// globals the session shows. Each keeps the name and arguments its feature uses, so the real
// window replaces it without touching the session code.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "ui/dialogs/dlg_win.h"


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

// Sign-in window: the stand-in signs in again with the last login and server of this run.
class TForm11 {
public:
    static void ShowSignIn();
};
