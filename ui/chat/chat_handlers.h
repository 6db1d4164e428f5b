// The main window's side of the chat codes: HandleChatMessage(TForm1&) (ui/main/frame_handlers.h)
// and the chat windows' part of the session teardown.
#pragma once

// The session ended: pending messages leave the windows for the unsent-messages window, and
// the windows show themselves offline (chat/chat_lifecycle.cpp).
void ChatWindowsDisconnected();

// The user opens a chat with ContactList[Index] (double click on the contact list): the
// window bound to the contact, else a fresh or free one, shown and brought up. Returns the
// window number, 0 when none could be had (the user is told).
int OpenChatWithContact(int Index);
