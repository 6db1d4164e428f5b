// The sign-in window's OK button as plain code: the field checks in their order and the
// saved-password choice of the sign-in face.
#pragma once

#include <QString>

#include <cstdint>

enum class TSignInFault {
    None,
    PasswordTooShort,      // fewer than 6 characters
    LoginTooShort,         // fewer than 4 characters
    LoginTooLong,          // more than 20 bytes in UTF-8
    IllegalCharacters,     // \ / ' space, NUL, the character of byte 255, " - ! ? % ^ ( ) [ ] { } ,
    LoginBadStart,         // one of the first three characters a digit, ! - or _
    EnterAccountPassword,  // the remembered-password placeholder without a remembered sign-in
    PasswordsDiffer,       // registration: the two passwords are not equal
};

// What the window holds when OK is pressed.
struct TSignInFields {
    uint8_t Mode = 1;  // SignInDialogMode: 1 sign-in face, 2 registration face
    QString Server, Login, Password, Password2;
    bool Placeholder = false;  // the password field shows the remembered-password placeholder
    bool Remember = false;     // the remember box
    bool PasswordEdited = false;
};

// Checks 1 to 5, common to both faces.
TSignInFault CheckSignInFields(const QString& login, const QString& password);

// The whole OK button up to the start of the attempt: the common checks, then for the sign-in
// face ofAutoLogin, UseSavedPassword and SavedPasswordHash (steps 6 to 8), for the registration
// face the password comparison. None: the attempt may start.
TSignInFault SignInOkChecks(const TSignInFields& f);

// The text of a fault in the current language (empty for None).
QString SignInFaultText(TSignInFault fault);

// The login has characters whose UTF-8 form differs from their 8-bit form.
bool LoginHasNationalChars(const QString& login);

// Server texts that stand for the official server: empty, "Oficiální server", "Official server"
// or DefaultServerHost.
bool IsOfficialServer(const QString& server);
