#include "session/ui_standins.h"

TGlobalHinter GlobalHinter;
TForm23 Form23;

void TGlobalHinter::ShowAlert(int, const QString& Caption, const QString& Text, int) {
    LastAlert = Caption + ": " + Text;
    ++AlertCount;
}

void TForm23::AddEvent(int Kind, const QString&) {
    Kinds.append(Kind);
}
void TForm23::ClearEvents() {
    Kinds.clear();
}
