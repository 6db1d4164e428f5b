#include "ui/dialogs/dialog_common.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QString>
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

int TitleFitWidth(const QString& title) {
    // The title bar's font is the desktop's: the application font in bold, plus room for the
    // window's icon and its three buttons.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + 130;
}

}  // namespace dialogs
