/*
 * Defines the text globals and fills or searches them through one table. The same two lists are
 * expanded twice, first as variable definitions and then as table rows, so a new list entry gets
 * both without further code here.
 */
#include "lang/ui_texts.h"

#define UI_TEXT(name, czech, english) QString name;
#include "lang/ui_text_captions.inc"
#include "lang/ui_text_messages.inc"
#undef UI_TEXT

const std::vector<TUiText>& UiTextTable() {
#define UI_TEXT(name, czech, english) {#name, &name, czech, english},
    static const std::vector<TUiText> Table = {
#include "lang/ui_text_captions.inc"
#include "lang/ui_text_messages.inc"
    };
#undef UI_TEXT
    return Table;
}

void AssignUiTexts(int language) {
    if (language != 0 && language != 1) {
        return;
    }
    for (const TUiText& t : UiTextTable()) {
        *t.Global = QString::fromUtf8(language == 0 ? t.Czech : t.English);
    }
}

QString UiTextInLanguage(const QString& shown, int language) {
    if (shown.isEmpty() || (language != 0 && language != 1)) {
        return shown;
    }
    // If several entries share a text, the first in table order decides the translation.
    for (const TUiText& t : UiTextTable()) {
        if (shown == QString::fromUtf8(t.Czech) || shown == QString::fromUtf8(t.English)) {
            return QString::fromUtf8(language == 0 ? t.Czech : t.English);
        }
    }
    return shown;
}
