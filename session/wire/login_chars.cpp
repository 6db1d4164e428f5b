/*
 * Each test judges a single UTF-16 unit without knowing its position; the caller walks the login
 * and picks which positions to check.
 */
#include "session/wire/login_chars.h"

#include <string_view>

namespace {

// The character that code page 1250 puts at byte 0xFF.
constexpr char16_t Cp1250Byte255 = u'\u02D9';

}  // namespace

bool IsIllegalLoginChar(QChar c) {
    static constexpr std::u16string_view illegal = u"\\/' \"-!?%^()[]{},";
    const char16_t u = c.unicode();
    // The list is built from a literal and stops before its NUL, so zero needs its own test.
    return u == 0 || u == Cp1250Byte255 || illegal.find(u) != std::u16string_view::npos;
}

bool IsBadLoginStartChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'!' || u == u'-' || u == u'_';
}
