#include "session/ui_standins.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/main/form1.h"

TGlobalHinter GlobalHinter;
TForm23 Form23;

void TGlobalHinter::ShowAlert(int, const QString& Caption, const QString& Text, int) {
    LastAlert = Caption + ": " + Text;
    ++AlertCount;
}

void TForm23::AddEvent(int Kind, const QString&) { Kinds.append(Kind); }
void TForm23::ClearEvents() { Kinds.clear(); }

void TForm11::ShowSignIn() {
    if (!Form1) return;
    LoginMode = 1;
    AutoReconnecting = false;
    SignInFromDialog = true;
    Form1->StartConnection();
}
