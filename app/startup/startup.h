// Pieces of the program's start-up sequence that run before and around the windows.
#pragma once

#include <QString>

class QWidget;

// The bilingual message for a processor without MMX or a platform outside the NT family;
// empty when both are met.
QString PlatformCheckFailure(bool hasMmx, bool isNtFamily);

// Checks the processor and the platform; on a failure shows the message and returns false.
bool CheckPlatform();

// Takes the -nosplash flag of this start and, without it, creates and shows the splash.
void ShowSplashUnlessDisabled();
// Closes the splash while another window asks the user something.
void HideSplash();
// Shows and paints the splash again after HideSplash.
void ShowSplashAgain();
// Closes and frees the splash at the end of start-up.
void FreeSplash();

// True when this start can show a window that someone can answer: a display, or a Qt
// platform other than the offscreen and minimal ones.
bool WindowsCanBeShown();

// Shows the main window at the end of start-up unless the settings start it hidden.
void ShowMainWindowUnlessHidden();

// Ends the message loop once a close of the main window has run its shutdown; a close that
// only hides the window or is refused leaves the program running.
void QuitWhenMainWindowCloses(QWidget* mainWindow);
