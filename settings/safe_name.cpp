/*
 * Percent-encodes characters unfit for a file name, after a first pass that decides whether the
 * text is only dots.
 */
#include "settings/safe_name.h"

namespace {

// Only characters below 0x100 are ever encoded.
void AppendEncoded(QString& out, QChar c) {
    out += QLatin1Char('%') +
           QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Encoding the percent sign keeps results apart: "/" becomes "%2F", while a literal "%2F" becomes
// "%252F".
bool NeedsEncoding(QChar c) {
    const char16_t u = c.unicode();
    return u == '/' || u == '\\' || u == '%' || u < 0x20 || u == 0x7F;
}

}  // namespace

QString SafeFileNamePart(const QString& text) {
    bool onlyDots = !text.isEmpty();
    for (QChar c : text) {
        if (c != QLatin1Char('.')) {
            onlyDots = false;
            break;
        }
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (onlyDots || NeedsEncoding(c)) {
            AppendEncoded(out, c);
        } else {
            out += c;
        }
    }
    return out;
}
