// The main window's side of the chat codes: HandleChatMessage(TForm1&) (session/dispatcher.h)
// and the chat windows' part of the session teardown.
#pragma once

// The session ended: pending messages leave the windows, which show themselves offline.
void ChatWindowsDisconnected();
