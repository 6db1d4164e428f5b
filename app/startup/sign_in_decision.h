// The end of start-up: the options from the settings and the decision how to sign in.
#pragma once

#include "ui/main/update_flow.h"

// The options window's creation: takes the option and sound flags from the settings read by
// the main window, creates the options window (Form5) when none exists, then makes the
// sign-in decision. Before it, a development build offered on the command line; then the tray
// icon.
void ApplyOptionsAndSignIn();
// Start-up ended with a development build fetched: the main window is not shown.
extern bool StartupEndedByDevBuild;
// The fetch of the development build's texts (libcurl when empty).
extern TFetchText DevBuildFetch;

// With ofLoginDialog the sign-in window opens; else with ofAutoLogin and a saved password
// that passes its check the connection starts (a failed check turns ofAutoLogin off and opens
// the sign-in window; no stored password does nothing); else the program waits for the user.
void SignInDecision();
