// The tool tips of the options window's controls in both languages, by control name.
#pragma once

#include <QString>

#include <span>

class QWidget;

struct TOptionHint {
    const char* Control;
    const char* Czech;
    const char* English;
};

std::span<const TOptionHint> OptionHints();
// A hint as a tool tip shows it.
QString OptionHintText(const char* text);
// Gives every named control of the window its hint in the current language (Czech for any
// language but English); returns how many controls were found.
int ApplyOptionHints(QWidget& window);
