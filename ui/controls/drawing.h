// Unicode text on a painter and the main window's transparency.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QString>

class QPainter;
class QWidget;

// Draws Text with the painter's font and pen, the top left of its cell at (X, Y), and returns
// the pen position after it, (X + width, Y): where the next piece of text goes. Painter
// coordinates are never mirrored in Qt, so a right-to-left layout only sets the text direction.
QPoint DrawWideText(QPainter& Canvas, int X, int Y, const QString& Text);

// Width and height of Text in the painter's font.
int WideTextWidth(QPainter& Canvas, const QString& Text);
int WideTextHeight(QPainter& Canvas, const QString& Text);

// Only for a visible window that is not minimized: opacity Alpha / 255, fully opaque at 255.
void SetMainAlpha(QWidget* Form, uint8_t Alpha);
