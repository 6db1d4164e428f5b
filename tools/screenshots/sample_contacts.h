// A populated contact list for the main window's picture: two groups, contacts present, away
// and offline, a status text and an avatar, in either language.
#pragma once

// Fills the main window's list the way a full list from the server does (parsed, installed,
// the avatar decoded into its entry); nothing is sent and no file is written. Language: 0
// Czech, 1 English (groups and status text).
void FillSampleContactList(int Language);
// Empties the list again.
void ClearSampleContactList();
