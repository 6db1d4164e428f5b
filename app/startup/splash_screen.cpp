/*
 * Draws the start-up picture with painter calls alone, so no image has to be loaded. ShowNow puts
 * it on the screen while start-up still keeps the event loop from running, and paintEvent redraws
 * the whole picture from back to front.
 */
#include "app/startup/splash_screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

TSplashScreen* SplashScreen = nullptr;

TSplashScreen::TSplashScreen()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(PictureWidth, PictureHeight);
    setWindowTitle(QStringLiteral("Vantok"));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a free area of 1920 x 1040 at the origin this gives (959, 519) - (205, 117) = (754,
        // 402).
        move(area.center() - rect().center());
    }
}

void TSplashScreen::ShowNow() {
    show();
    raise();
    // Paints at once, where update() would wait for the event loop.
    repaint();
    QApplication::processEvents();
}

void TSplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0.0, QColor(0x1d, 0x4e, 0x89));
    sky.setColorAt(1.0, QColor(0x0b, 0x1f, 0x3a));
    p.fillRect(rect(), sky);

    // Two overlapping speech bubbles.
    auto bubble = [&p](const QRectF& body, const QPointF& tail, const QColor& colour) {
        QPainterPath path;
        path.addRoundedRect(body, 14, 14);
        QPainterPath tip;
        // The tail's base runs from 25 to 45 percent of the width, one pixel inside the body so
        // that the shapes join. For the first bubble that is x 57 to 75.4 at y 119.
        tip.moveTo(body.left() + body.width() * 0.25, body.bottom() - 1);
        tip.lineTo(tail);
        tip.lineTo(body.left() + body.width() * 0.45, body.bottom() - 1);
        tip.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // United into one outline, so a translucent colour is not laid on twice where tail and
        // body overlap.
        p.drawPath(path.united(tip));
    };
    bubble(QRectF(34, 58, 92, 62), QPointF(44, 138), QColor(0x5f, 0xc3, 0xe4));
    bubble(QRectF(72, 96, 84, 56), QPointF(140, 172), QColor(0xf2, 0xf6, 0xfa, 230));

    QFont title = font();
    title.setPixelSize(54);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(176, 70, width() - 186, 80), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Vantok"));

    p.setPen(QPen(QColor(0x5f, 0xc3, 0xe4), 3));
    p.drawLine(180, 150, width() - 24, 150);

    p.setPen(QPen(QColor(0x0b, 0x1f, 0x3a), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the
    // shrinking the right and bottom edges would be cut off.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
