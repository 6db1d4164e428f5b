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
        // Control characters would reach terminals and logs that print the login.
        if (IsIllegalLoginChar(c) || c.category() == QChar::Other_Control) {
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

std::string PrintableLogin(std::string_view utf8) {
    static const char* const Hex = "0123456789ABCDEF";
    std::string out;
    const auto escape = [&out](unsigned v) {
        out += "\\x";
        out += Hex[(v >> 4) & 15];
        out += Hex[v & 15];
    };
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
        if (b < 0x20 || b == 0x7F || b == '\\') {
            escape(b);
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(next);  // U+0080..U+009F
            ++i;
        } else {
            out += char(b);
        }
    }
    return out;
}
