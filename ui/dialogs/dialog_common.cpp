#include "ui/dialogs/dialog_common.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace dialogs {

namespace {

QScreen* ScreenOf(QWidget* w) {
    QScreen* screen = w->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void UseDialogFont(QWidget* w) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    w->setFont(font);
}

void CentreOnScreen(QWidget* w) {
    if (QScreen* screen = ScreenOf(w)) {
        const QRect area = screen->geometry();
        w->move(area.center().x() - w->width() / 2, area.center().y() - w->height() / 2);
    }
}

int MaxMsgLineWidth(QWidget* w) {
    QScreen* screen = ScreenOf(w);
    return screen ? screen->geometry().width() - 120 : 0;
}

}  // namespace dialogs
