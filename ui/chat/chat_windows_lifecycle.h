// The chat lifecycle applied to the windows: the disconnect cleanup, the day separator's date
// lines and bringing a window up.
#pragma once

#include <QString>

#include <vector>

#include "chat/day_separator.h"

// Step of the disconnect cleanup: the unsent-messages window takes the pending messages of
// the chat windows (LostLogin/LostServer from the ended session), the windows go offline.
void ChatWindowsAfterDisconnect(const QString& OwnLogin, const QString& ServerHost);
// The day-separator timer's work: a date line into every window in use when the day changed.
// Returns the windows written to.
std::vector<int> WriteDateLines(TDaySeparator& Separator);
// Shows chat window Number and brings it to the front (a click on its desktop alert).
void BringUpChatWindow(int Number);
