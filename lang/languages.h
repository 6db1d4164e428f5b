// The two language procedures and the list of windows whose fixed texts they rewrite.
#pragma once

#include <QString>
#include <functional>

class QObject;

// Each sets LanguageIndex (0 Czech, 1 English), assigns every UI text global and calls the
// retranslate function of every registered window, in the order of registration. Main
// thread only.
void ApplyCzechTexts();
void ApplyEnglishTexts();

// Runs the procedure of the stored LanguageIndex: 0 Czech, 1 English, any other value
// neither. Returns whether one ran.
bool ApplyStoredLanguage();

// Picks the literal of the current language: czech for 0, english for 1, empty otherwise.
QString LangText(const char* czech, const char* english);

// A window's function that writes its fixed texts for the current LanguageIndex.
using TRetranslateFn = std::function<void()>;

// Registers a window's retranslate function; the language procedures call it from now on.
// With a window given, the entry goes away by itself when the window is destroyed. Windows
// that take texts from another window (the chat windows copy the contact menu) register
// after it. Returns an id for UnregisterLanguageWindow. Main thread only.
int RegisterLanguageWindow(QObject* window, TRetranslateFn retranslate);
void UnregisterLanguageWindow(int id);
int LanguageWindowCount();
