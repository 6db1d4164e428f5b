// The main window's side of mcContactAvatar: the parsing and the list changes are plain code
// (session/contacts/contact_avatar.h); HandleContactAvatar applies them to the windows.
#pragma once

#include <string>
#include <vector>

#include "session/contacts/contact_avatar.h"

class TChatPool;
class TForm1;

// The pool windows (numbers 1..20) that show the avatar of the contact with this login: the
// exact login, own network, online partner and no room.
std::vector<int> ChatWindowsShowingAvatar(const TChatPool& Pool, const std::string& Login);

// The dispatcher's handler of mcContactAvatar.
void HandleContactAvatar(TForm1& f);
