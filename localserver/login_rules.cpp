#include "localserver/login_rules.h"

#include "app/utils/wire_text.h"

namespace {

// The character that code page 1250 puts at byte 0xFF (it ends wire fields).
constexpr char16_t Cp1250Byte255 = u'\u02D9';

bool IsIllegalLoginChar(QChar c) {
    static constexpr std::u16string_view illegal = u"\\/' \"-!?%^()[]{},";
    const char16_t u = c.unicode();
    return u == 0 || u == Cp1250Byte255 || illegal.find(u) != std::u16string_view::npos;
}

bool IsBadStartChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'!' || u == u'-' || u == u'_';
}

}  // namespace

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
        if (IsBadStartChar(login[i])) {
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
