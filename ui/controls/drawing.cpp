#include "ui/controls/drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

QPoint DrawWideText(QPainter& Canvas, int X, int Y, const QString& Text) {
    const QFontMetrics Metrics = Canvas.fontMetrics();
    Canvas.drawText(QPoint(X, Y + Metrics.ascent()), Text);
    return {X + Metrics.horizontalAdvance(Text), Y};
}

int WideTextWidth(QPainter& Canvas, const QString& Text) {
    return Canvas.fontMetrics().horizontalAdvance(Text);
}

// The height of a line of text in the font; the same for every text, as on the old canvas.
int WideTextHeight(QPainter& Canvas, const QString& /*Text*/) {
    return Canvas.fontMetrics().height();
}

void SetMainAlpha(QWidget* Form, uint8_t Alpha) {
    if (Form == nullptr || !Form->isVisible() || Form->isMinimized()) {
        return;
    }
    Form->setWindowOpacity(Alpha < 255 ? Alpha / 255.0 : 1.0);
}
