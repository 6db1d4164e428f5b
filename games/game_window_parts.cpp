/*
 * Provides the board widget, the player label styling and the common frame of the two-player
 * windows. The board holds no game state: painting and left clicks go to functions set by its
 * owner. A derived window must call AddPanelFoot before it is first shown, because showEvent
 * writes to the buttons made there.
 */
#include "games/game_window_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "games/rules/game_controller.h"
#include "settings/settings_globals.h"

void TBoardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An unset function would throw when called, so a board without a painter stays blank.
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
    // Starts from the label's own font, so a size set earlier is kept.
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

TPlayerLook DuelPlayerLook(const TDuelSide& d, bool own, bool turnsShown, bool toMove) {
    // Departure outranks turns and readiness, but only on the opponent's label.
    if (!own && d.OpponentGone) {
        return TPlayerLook::Left;
    }
    if (turnsShown) {
        return toMove ? TPlayerLook::ToMove : TPlayerLook::Waiting;
    }
    return (own ? d.OwnReady : d.OpponentReady) ? TPlayerLook::Ready : TPlayerLook::NotReady;
}

TDuelWindow::TDuelWindow(TGameController& games, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), G(games) {}

void TDuelWindow::AddPanelFoot(QWidget* panel, QVBoxLayout* side) {
    sLabel_score = new QLabel(QStringLiteral("0 : 0"), panel);
    sLabel_score->setAlignment(Qt::AlignCenter);
    QFont sf = sLabel_score->font();
    sf.setPixelSize(20);
    sf.setBold(true);
    sLabel_score->setFont(sf);
    side->addWidget(sLabel_score);
    side->addStretch(1);
    // The text is set in showEvent, and the click is connected by the derived window.
    sbutton_newgame = new QPushButton(panel);
    sBitBtn1 = new QPushButton(panel);
    side->addWidget(sbutton_newgame);
    side->addWidget(sBitBtn1);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

void TDuelWindow::showEvent(QShowEvent* e) {
    // Set at each show, so a changed language appears when the window is next opened.
    sbutton_newgame->setText(GameText("Nová hra", "New game"));
    sBitBtn1->setText(GameText("Konec", "Exit"));
    Refresh();
    QWidget::showEvent(e);
}
