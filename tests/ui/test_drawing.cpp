/*
 * Checks the painting of wide text and the setting of window opacity. The text test draws on a
 * white image and then looks at its pixels, so the measured size, the returned pen position and
 * the painted area have to agree. The opacity test takes one widget through hidden, shown and
 * minimized and checks when a new alpha takes effect.
 */
#include "ui/controls/drawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "tests/support/test_app.h"

namespace {

bool HasInk(const QImage& Image, const QRect& Area) {
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            // Any pixel that is not pure white counts, including the pale edges of smoothed
            // letters.
            if (Image.pixelColor(X, Y) != Qt::white) {
                return true;
            }
        }
    }
    return false;
}

TEST(DrawWideText, DrawsBelowTopLeftAndReturnsPenAfterText) {
    EnsureTestApp();
    QImage Image(300, 80, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setPen(Qt::black);
    QFont Font = Painter.font();
    Font.setPixelSize(20);
    Painter.setFont(Font);

    const QString Text = QString::fromUtf8("Žluťoučký");
    const int Width = WideTextWidth(Painter, Text);
    const int Height = WideTextHeight(Painter, Text);
    EXPECT_GT(Width, 0);
    EXPECT_EQ(Height, QFontMetrics(Font).height());
    EXPECT_GT(WideTextWidth(Painter, Text + Text), Width);
    EXPECT_EQ(WideTextWidth(Painter, QString()), 0);

    const QPoint Pen = DrawWideText(Painter, 10, 30, Text);
    Painter.end();
    EXPECT_EQ(Pen, QPoint(10 + Width, 30));
    EXPECT_TRUE(HasInk(Image, QRect(10, 30, Width, Height)));
    // Nothing above the text's top or left of X.
    EXPECT_FALSE(HasInk(Image, QRect(0, 0, 300, 29)));
    EXPECT_FALSE(HasInk(Image, QRect(0, 0, 9, 80)));
}

TEST(SetMainAlpha, OnlyForAVisibleWindow) {
    EnsureTestApp();
    QWidget Form;
    SetMainAlpha(&Form, 100);
    EXPECT_DOUBLE_EQ(Form.windowOpacity(), 1.0);  // hidden: unchanged

    Form.show();
    SetMainAlpha(&Form, 128);
    // Alpha runs from 0 to 255 and opacity from 0 to 1, so 128 becomes about 0.502. The tolerance
    // allows for rounding by the platform.
    EXPECT_NEAR(Form.windowOpacity(), 128 / 255.0, 0.01);
    SetMainAlpha(&Form, 255);
    EXPECT_DOUBLE_EQ(Form.windowOpacity(), 1.0);

    SetMainAlpha(&Form, 50);
    Form.showMinimized();
    SetMainAlpha(&Form, 200);
    EXPECT_NEAR(Form.windowOpacity(), 50 / 255.0, 0.01);  // minimized: unchanged
    // Passes if a call without a window simply returns.
    SetMainAlpha(nullptr, 10);
}

}  // namespace
