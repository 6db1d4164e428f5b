// Small helpers shared by the message, question and input windows.
#pragma once

class QString;
class QWidget;

namespace dialogs {

// Tahoma, Central European where the font offers it.
void UseDialogFont(QWidget* w);
// Centres the window on the screen it belongs to.
void CentreOnScreen(QWidget* w);
// Widest text a message line may take: the screen width minus 120 pixels.
int MaxMsgLineWidth(QWidget* w);
// Width a window needs so that the desktop shows its whole title beside its buttons.
int TitleFitWidth(const QString& title);

}  // namespace dialogs
