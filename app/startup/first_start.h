// The first-start questions: the language, then the licence conditions.
#pragma once

// Without a chosen language asks for one; without accepted licence conditions asks for
// them. The splash closes while a question shows. False when the conditions were refused.
bool RunFirstStartSteps();

// Ends a start whose licence conditions were refused: the splash and every window are freed
// without the main window's shutdown, so nothing is written to the settings file.
void EndAfterRefusal();
