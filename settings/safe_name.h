// Texts from outside (logins, server hosts) that become part of a file name.
#pragma once

#include <QString>

// The text with every character that could leave the folder or break the name encoded as
// "%XX" (hex of its code): "/", "\", "%" itself, NUL and other control characters; a text made
// only of dots ("." or "..") has its dots encoded too. Ordinary logins and hosts stay as they
// are; the encoding is one-to-one, so two different texts never give the same name.
QString SafeFileNamePart(const QString& text);
