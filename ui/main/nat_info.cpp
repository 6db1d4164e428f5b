// The main window's side of mcNatInfo: the warning picture and the desktop alert.
#include <QLabel>

#include <algorithm>

#include "app/utils/local_interfaces.h"
#include "session/nat_info.h"
#include "settings/settings_globals.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

void HandleNatInfo(TForm1& f) {
    const size_t Len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    const TNatInfoResult Result =
        ApplyNatInfo({f.RecvBuffer.data(), Len}, f.ClientConnected(), LanguageIndex,
                     [](std::string_view Ip) { return IsOwnAddress(Ip); });
    if (Result.ShowWarning && f.Image5) {
        // The hint of an earlier proxy session would not fit this warning.
        f.Image5->setToolTip(NatWarningHint(LanguageIndex));
        f.Image5->show();
    }
    if (Result.Alert)
        GlobalHinter.ShowAlert(2, Result.AlertCaption, Result.AlertText);
}
