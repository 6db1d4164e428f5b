// Least forms of the sign-in steps that later features complete (see signin_later.h).
#include "session/session_state.h"
#include "ui/main/form1.h"
#include "ui/main/signin_later.h"
#include "ui/main/tray_icon.h"

void TrayTip(const QString& Tip) {
    if (!Form1 || !Form1->Tray)
        return;
    Form1->Tray->TrayTip = Tip;
    Form1->Tray->TrayIcon = Form1->Away ? TTrayPicture::Away : TTrayPicture::Present;
    Form1->Tray->UpdateTrayIcon();
}
