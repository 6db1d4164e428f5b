#include "games/game_window_parts.h"

#include <QMouseEvent>
#include <QPainter>

#include "settings/settings_globals.h"

void TBoardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (Paint) {
        Paint(p);
    }
}

void TBoardView::mousePressEvent(QMouseEvent* e) {
    if (Pressed && e->button() == Qt::LeftButton) {
        Pressed(int(e->position().x()), int(e->position().y()));
    }
}

void ApplyPlayerLook(QLabel* label, TPlayerLook look, bool bold) {
    QFont f = label->font();
    f.setBold(bold);
    f.setItalic(look == TPlayerLook::ToMove);
    f.setStrikeOut(look == TPlayerLook::Left);
    label->setFont(f);
    const char* colour = "black";
    switch (look) {
        case TPlayerLook::NotReady:
        case TPlayerLook::Left:
            colour = "red";
            break;
        case TPlayerLook::Ready:
            colour = "green";
            break;
        case TPlayerLook::ToMove:
            colour = "blue";
            break;
        case TPlayerLook::Waiting:
            break;
    }
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

QString GameText(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}
