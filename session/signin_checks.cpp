/*
 * Validates what the sign-in window holds and settles which password hash the next attempt will
 * send. SignInOkChecks runs the field checks first, so a fault there leaves the settings
 * untouched. After them registration only compares its two passwords, while the sign-in face
 * writes the settings that SendSignIn later reads to choose its hash.
 */
#include "session/signin_checks.h"

#include <string_view>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/wire/login_chars.h"
#include "settings/settings_globals.h"

namespace {

constexpr int MinPasswordChars = 6;
constexpr int MinLoginChars = 4;
constexpr int MaxLoginUtf8Bytes = 20;

}  // namespace

TSignInFault CheckSignInFields(const QString& login, const QString& password) {
    if (password.size() < MinPasswordChars)
        return TSignInFault::PasswordTooShort;
    if (login.size() < MinLoginChars)
        return TSignInFault::LoginTooShort;
    // Counted in bytes, not characters: eleven letters "č" take 22 bytes and are refused.
    if (login.toUtf8().size() > MaxLoginUtf8Bytes)
        return TSignInFault::LoginTooLong;
    for (QChar c : login)
        if (IsIllegalLoginChar(c))
            return TSignInFault::IllegalCharacters;
    // Indexing 0 to 2 needs no length test, because a login shorter than four characters has
    // already returned.
    for (int i = 0; i < 3; ++i)
        if (IsBadLoginStartChar(login[i]))
            return TSignInFault::LoginBadStart;
    return TSignInFault::None;
}

TSignInFault SignInOkChecks(const TSignInFields& f) {
    if (const TSignInFault fault = CheckSignInFields(f.Login, f.Password);
        fault != TSignInFault::None)
        return fault;
    if (f.Mode == 2)
        return f.Password == f.Password2 ? TSignInFault::None : TSignInFault::PasswordsDiffer;
    ofAutoLogin = f.Remember;
    // "Official server" in either language, the official host and an empty text are the same
    // server.
    const bool sameServer =
        f.Server == LastServer || (IsOfficialServer(f.Server) && IsOfficialServer(LastServer));
    // The stored hash is reused only for an unchanged login, server and password field; 32 is the
    // length of an MD5 in hex, so a cleared hash fails here.
    if (f.Remember && f.Login == LastLogin && sameServer && SavedPasswordHash.size() == 32 &&
        !f.PasswordEdited) {
        UseSavedPassword = true;
        return TSignInFault::None;
    }
    // The placeholder is not the password, so it must not reach the hashing below.
    if (f.Placeholder)
        return TSignInFault::EnterAccountPassword;
    if (f.Remember) {
        // Hashes the CP1250 bytes, as SendSignIn does with typed text, so both ways give the same
        // hash.
        SavedPasswordHash = QString::fromStdString(Md5Hex(ToCp1250(f.Password)));
        UseSavedPassword = true;
    } else {
        SavedPasswordHash.clear();
        UseSavedPassword = false;
    }
    return TSignInFault::None;
}

QString SignInFaultText(TSignInFault fault) {
    switch (fault) {
        case TSignInFault::None:
            return QString();
        case TSignInFault::PasswordTooShort:
            return sPasswordTooShort;
        case TSignInFault::LoginTooShort:
            return sLoginTooShort;
        case TSignInFault::LoginTooLong:
            return sLoginTooLong;
        case TSignInFault::IllegalCharacters:
            return sIllegalCharacters;
        case TSignInFault::LoginBadStart:
            return sLoginBadStart;
        case TSignInFault::EnterAccountPassword:
            return sEnterAccountPassword;
        case TSignInFault::PasswordsDiffer:
            return LangText("Zadaná hesla nejsou shodná!", "Entered passwords are different!");
    }
    return QString();
}

// Plain ASCII gives false; "č" is two bytes in UTF-8 and one in CP1250, so it gives true.
bool LoginHasNationalChars(const QString& login) {
    return login.toUtf8().toStdString() != ToCp1250(login);
}

bool IsOfficialServer(const QString& server) {
    return server.isEmpty() || server == QString::fromUtf8("Oficiální server") ||
           server == QLatin1String("Official server") || server == DefaultServerHost;
}
