// The pool of 20 chat windows: opened once at start-up (after the main window, the smiley
// picker and the contact menu), each window made when first asked for, freed when the
// program ends.
#pragma once

#include <array>

#include "chat/chat_pool.h"

class TForm2;
class QWidget;
class TChatPresenceView;
struct TIncomingResult;

// Windows 1..20 at entries 0..19; nullptr for a window not made yet.
extern std::array<TForm2*, ChatPoolSize> ChatWindows;

// Opens the pool (a second call does nothing) and points Form7 at the windows' input boxes.
void CreateChatWindows();
void FreeChatWindows();

// Window Number (1..20), made when first asked for; nullptr outside the range or before the
// pool opens.
TForm2* ChatWindow(int Number);
// Window Number only when it was made: for passes over every window that change what a
// window shows (a window made later takes its state then).
TForm2* MadeChatWindow(int Number);
// The number (1..20) of the window that holds Widget, 0 for none.
int ChatWindowNumberOf(const QWidget* Widget);
// The input box of window Number, for the smiley picker; nullptr when none.
QWidget* ChatInputBoxOf(int Number);
// Renders an incoming message in the window it picked (TIncomingAction::Shown only).
void ShowIncomingMessage(const TIncomingResult& R);
// The pool's windows as the view of presence changes.
TChatPresenceView& ChatWindowsPresenceView();
