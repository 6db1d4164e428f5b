#include "localserver/login_rules.h"

#include "app/utils/wire_text.h"
#include "session/wire/login_chars.h"

TLoginVerdict CheckLoginText(const QString& login) {
    if (login.size() < MinLoginChars) {
        return TLoginVerdict::TooShort;
    }
    if (login.toUtf8().size() > MaxLoginUtf8Bytes) {
        return TLoginVerdict::TooLong;
    }
    for (QChar c : login) {
        if (IsIllegalLoginChar(c)) {
            return TLoginVerdict::IllegalCharacters;
        }
    }
    for (qsizetype i = 0; i < 3; ++i) {
        if (IsBadLoginStartChar(login[i])) {
            return TLoginVerdict::BadStart;
        }
    }
    return TLoginVerdict::Ok;
}

TLoginVerdict CheckLogin(std::string_view login8bit) {
    // Every byte has a character in code page 1250, so the count of characters is the count
    // of bytes; the UTF-8 size needs the characters.
    return CheckLoginText(FromCp1250(login8bit));
}

std::string LoginKey(std::string_view login8bit) {
    return FromCp1250(login8bit).toCaseFolded().toStdString();
}
