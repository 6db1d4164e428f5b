/*
 * Turns marked-up help text into styled pieces in one pass over its characters. Plain text gathers
 * in run and a style name in tag, with inTag telling which of the two a character joins. A '^', a
 * '$' or an empty line closes the piece in hand.
 */
#include "lang/help_markup.h"

std::vector<THelpPiece> ParseHelpMarkup(const QString& text) {
    std::vector<THelpPiece> out;
    QString run, tag;
    bool inTag = false, newLine = false;
    int style = hsNormal;
    const auto put = [&out](const QString& piece, int s, bool paragraph) {
        out.push_back({piece, s, paragraph});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The test looks two characters back because an LF lies between: in "a", CR, LF, CR, LF
        // the CR at index 3 finds the one at index 1. That earlier CR has already added a blank,
        // so the piece is "a ".
        const bool emptyLine = c == '\r' && i >= 2 && text[i - 2] == '\r';
        if (c == '\r' && !emptyLine) {
            run += ' ';
        } else if (emptyLine) {
            if (!newLine)
                put(run, hsNormal, false);
            else
                put(run.isEmpty() ? QStringLiteral(" ") : run, hsNormal, true);
            run.clear();
            newLine = true;
        } else if (c == '\n') {
            // part of a line break
        } else if (c == '^') {
            if (!run.isEmpty()) {
                put(run, hsNormal, newLine);
                run.clear();
                newLine = false;
            }
            if (tag.isEmpty()) {
                inTag = true;
            } else {
                inTag = false;
                tag = tag.toLower();
                // In "^jump^1^zde$" the second '^' sets hsJump and reopens the tag, which collects
                // "1". The third clears it here, so no style name matches and "zde" keeps the jump
                // style.
                if (style == hsJump)
                    tag.clear();  // the jump's topic number
                if (tag == QLatin1String("heading")) {
                    style = hsHeading;
                } else if (tag == QLatin1String("subheading")) {
                    style = hsSubheading;
                } else if (tag == QLatin1String("mark")) {
                    style = hsMark;
                } else if (tag == QLatin1String("jump")) {
                    style = hsJump;
                    inTag = true;
                }
                tag.clear();
            }
        } else if (c == '$' && !inTag) {
            put(run, style, newLine);
            run.clear();
            tag.clear();
            newLine = false;
            style = hsNormal;
        } else if (inTag) {
            tag += c;
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        put(run, hsNormal, false);
    return out;
}
