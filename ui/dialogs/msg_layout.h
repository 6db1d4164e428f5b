// Line layout and sizes shared by the message and the question windows.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

constexpr int MaxMsgLines = 6;

// Splits a message into at most six lines. A carriage return ends a line; a line feed is
// skipped, or kept in the line when keepLineFeed. A line that grows wider than maxWidth (as
// measured by measure) is broken at its last blank, or before the character that overflows
// when it has none; no character is lost. Text after the sixth line is dropped.
QStringList LayoutMsgLines(const QString& text, bool keepLineFeed, int maxWidth,
                           const std::function<int(const QString&)>& measure);

// Window height for a layout whose last line has the given number (1-based).
int MsgWindowHeight(int lastLine);

// Caption of a message kind (1 question, 2 information, 3 warning, 4 error) in the current
// language; empty for another kind or a language index other than 0 or 1.
QString MsgKindCaption(uint8_t kind);
