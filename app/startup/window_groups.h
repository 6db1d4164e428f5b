// The windows that live from start-up to the end of the program, created in a fixed order;
// those that signing in does not need (the chat windows, the smiley picker, the sign-in,
// licence, language, server-terms, port and update windows) are made when first used.
#pragma once

// The first group; the main window comes first and becomes the application's main window.
void CreateFirstWindowGroup();

// The second group, after the first-start questions; the options window comes last and its
// creation ends with the sign-in decision, so a connection finds every window in place.
void CreateSecondWindowGroup();

// Frees every window created above, the last created first.
void FreeStartupWindows();
