// The characters a login may hold, shared by the sign-in window and the server, so that a
// crafted client cannot create what the window refuses.
#pragma once

#include <QChar>

// Characters no login may hold (incl. the one code page 1250 puts at byte 0xFF, which ends
// wire fields).
bool IsIllegalLoginChar(QChar c);
// Characters a login may not start with (the window checks the first three positions).
bool IsBadLoginStartChar(QChar c);
