/*
 * Lays out message text and gives the height and caption for its window. LayoutMsgLines adds one
 * character at a time and measures the growing line through the callback, so it needs no font or
 * widget of its own.
 */
#include "ui/dialogs/msg_layout.h"

#include "settings/settings_globals.h"

QStringList LayoutMsgLines(const QString& text, bool keepLineFeed, int maxWidth,
                           const std::function<int(const QString&)>& measure) {
    QStringList lines;
    QString line;
    for (const QChar ch : text) {
        if (lines.size() >= MaxMsgLines) {
            break;
        }
        if (ch == u'\r') {
            lines << line;
            line.clear();
            continue;
        }
        if (ch == u'\n' && !keepLineFeed) {
            continue;
        }
        line += ch;
        // A single character is never broken off, however narrow maxWidth is, so each line makes
        // progress.
        if (maxWidth <= 0 || !measure || line.size() < 2 || measure(line) <= maxWidth) {
            continue;
        }
        // Over-wide: break at the last blank, else move the overflowing character on.
        QString rest;
        if (ch == u' ') {
            line.chop(1);
        } else {
            // The search starts before the newest character. If eight characters fit, "one two t"
            // breaks into "one two" and the rest "t".
            const qsizetype blank = line.lastIndexOf(u' ', line.size() - 2);
            if (blank > 0) {
                rest = line.mid(blank + 1);
                line.truncate(blank);
            } else {
                rest = QString(ch);
                line.chop(1);
            }
        }
        lines << line;
        line = rest;
    }
    if (lines.size() < MaxMsgLines) {
        // Empty text still yields one empty line.
        lines << line;
    }
    return lines;
}

int MsgWindowHeight(int lastLine) {
    // Both branches meet at two lines, 16 * 2 + 88 = 120; three lines give 136.
    return lastLine <= 2 ? 120 : 16 * lastLine + 88;
}

QString MsgKindCaption(uint8_t kind) {
    static const char* const Czech[] = {"Dotaz", "Informace", "Upozornění", "Chyba"};
    static const char* const English[] = {"Question", "Information", "Warning", "Error"};
    if (kind < 1 || kind > 4 || (LanguageIndex != 0 && LanguageIndex != 1)) {
        return QString();
    }
    return QString::fromUtf8(LanguageIndex == 0 ? Czech[kind - 1] : English[kind - 1]);
}
