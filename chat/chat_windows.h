// The pool of 20 chat windows: created once at start-up (after the main window, the smiley
// picker and the contact menu), freed when the program ends.
#pragma once

#include <array>

#include "chat/chat_pool.h"

class TForm2;
class QWidget;
struct TIncomingResult;

// Windows 1..20 at entries 0..19; all nullptr before CreateChatWindows.
extern std::array<TForm2*, ChatPoolSize> ChatWindows;

// Creates the 20 windows (a second call does nothing) and points Form7 at their input boxes.
void CreateChatWindows();
void FreeChatWindows();

// Window Number (1..20); nullptr outside the range or before creation.
TForm2* ChatWindow(int Number);
// The number (1..20) of the window that holds Widget, 0 for none.
int ChatWindowNumberOf(const QWidget* Widget);
// The input box of window Number, for the smiley picker; nullptr when none.
QWidget* ChatInputBoxOf(int Number);
// Renders an incoming message in the window it picked (TIncomingAction::Shown only).
void ShowIncomingMessage(const TIncomingResult& R);
