// The login rules of the sign-in window, applied again by the server to what a client sends,
// and the case-insensitive key under which a login is unique.
#pragma once

#include <string>
#include <string_view>

#include <QString>

enum class TLoginVerdict {
    Ok,
    TooShort,           // fewer than 4 characters
    TooLong,            // more than 20 bytes in UTF-8
    IllegalCharacters,  // \ / ' space, 0x00, 0xFF-character, " - ! ? % ^ ( ) [ ] { } , and
                        // control characters
    BadStart,           // one of the first three characters a digit, ! - or _
};

constexpr int MinLoginChars = 4;
constexpr int MaxLoginUtf8Bytes = 20;

// The checks on a login as typed, in the window's order: length, UTF-8 size, characters,
// start.
TLoginVerdict CheckLoginText(const QString& login);
// The same checks on a login as it travels (8-bit text, code page 1250).
TLoginVerdict CheckLogin(std::string_view login8bit);

// A login (UTF-8) for a log line or the operator's terminal: control characters and
// backslashes as \xNN escapes, everything else as it is.
std::string PrintableLogin(std::string_view utf8);

// Key for comparing logins without regard to case (UTF-8 of the case-folded text).
std::string LoginKey(std::string_view login8bit);
