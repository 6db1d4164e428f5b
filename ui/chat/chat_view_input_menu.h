// The input box menu of the chat windows: font, colour, default look, copy and paste. The
// look applies to every input box that has the menu.
#pragma once

#include "settings/settings_globals.h"

class QMenu;
class QPlainTextEdit;

// Gives Box the look of InputBoxStyle and InputBoxColor and its context menu "memopopup"
// (owned by Box); the box joins the boxes that the menu's look entries change.
QMenu* AttachInputBoxMenu(QPlainTextEdit* Box);

// Sets InputBoxStyle or InputBoxColor and applies it to every box with the menu.
void ApplyInputBoxStyle(const TChatMod& Style);
void ApplyInputBoxColor(int BGR);
// Arial 10 regular black on white.
void RestoreInputBoxDefaults();
// The current InputBoxStyle and InputBoxColor on one box.
void ApplyInputBoxLook(QPlainTextEdit* Box);
