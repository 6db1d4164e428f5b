// The UI text globals: the message texts that the windows show, each holding the text of the
// current language (empty before the first language procedure runs).
#pragma once

#include <QString>
#include <vector>

#define UI_TEXT(name, czech, english) extern QString name;
#include "lang/ui_text_captions.inc"
#include "lang/ui_text_messages.inc"
#undef UI_TEXT

struct TUiText {
    const char* Name;
    QString* Global;
    const char* Czech;    // UTF-8
    const char* English;  // UTF-8
};

// Every UI text global with its two texts: the messages, then the captions.
const std::vector<TUiText>& UiTextTable();

// Assigns every UI text global its text in the language (0 Czech, 1 English); any other
// index leaves them as they are.
void AssignUiTexts(int language);

// A text shown in either language (a UI text's Czech or English form) in the given language;
// any other text comes back unchanged.
QString UiTextInLanguage(const QString& shown, int language);
