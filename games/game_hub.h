// The program's games: one controller with the three game windows, sending through the
// session and reaching contacts and chat windows through the main window's state.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "games/rules/game_controller.h"

class TForm2;
class TPiskvorkyForm;
class TForm_reversi;
class TFourConnectForm;

// Where game frames go; SendFrame unless a test captures them.
extern std::function<void(const TBytes&)> GameFrameSink;

// The controller (created on first use, with the windows).
TGameController& Games();
TPiskvorkyForm* PiskvorkyWindow();
TForm_reversi* ReversiWindow();
TFourConnectForm* FourConnectWindow();

// An incoming mcGomoku or mcGame of the dispatcher.
void DispatchGameFrame(const uint8_t* data, int length);
// The contact menu's entries, with the contacts' list indexes (ContactList entries).
void GomokuFromContacts(const std::vector<int>& contactIndexes);
void ReversiWithContact(int contactIndex);
void Connect4WithContact(int contactIndex);
// A contact went offline: it leaves the games it plays.
void GameContactLeft(uint8_t id);
// The session ended.
void GamesSessionEnded();

// The game names as the invitation shows them.
QString GameName(uint8_t gameType);
// The notice text of a window, by language.
QString GameNoticeText(TGameNotice notice);
