/*
 * Draws the reversi board and side panel from the controller's state and sends clicks on the board
 * to it. Refresh sets labels, stone counts, score and the New game button, while PaintBoard draws
 * tiles, stones, the running flip and the dots for legal moves. During a flip the timer advances
 * the controller's animation and repaints the board until the animation is no longer active. The
 * own player can have either colour, so labels are chosen by colour and not by a fixed side.
 */
#include "games/reversi_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "games/game_window_parts.h"
#include "games/rules/game_controller.h"

namespace {

// The index is the column's parity plus 2 on odd rows. Cells (0,0) and (1,1) give 0 and 3, both
// dark; (1,0) and (0,1) give 1 and 2, both light.
const QColor Tiles[4] = {QColor(30, 120, 50), QColor(40, 135, 60), QColor(40, 135, 60),
                         QColor(30, 120, 50)};

// x and y are the top left corner of a 40-pixel square. The full radius of 17 leaves 3 pixels free
// on each side, and a smaller scale shrinks the stone around the same centre.
void DrawStone(QPainter& p, int x, int y, bool black, double scale = 1.0) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(black ? QColor(15, 15, 15) : QColor(245, 245, 245));
    const double r = 17.0 * scale;
    p.drawEllipse(QPointF(x + 20, y + 20), r, r);
    p.restore();
}

QPixmap StonePicture(bool black) {
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawStone(p, 0, 0, black);
    return pm;
}

}  // namespace

TForm_reversi::TForm_reversi(TGameController& games, QWidget* parent) : TDuelWindow(games, parent) {
    setObjectName(QStringLiteral("TForm_reversi"));
    setWindowTitle(QStringLiteral("Reversi"));
    setFixedSize(457, 320);
    Image_desk = new TBoardView(this);
    Image_desk->setGeometry(0, 0, 320, 320);
    Image_desk->Paint = [this](QPainter& p) { PaintBoard(p); };
    Image_desk->Pressed = [this](int x, int y) {
        // Refresh runs only if the controller reports that the click had an effect.
        if (G.ReversiClick(x / CellPixels, y / CellPixels)) {
            Refresh();
        }
    };
    auto* panel = new QWidget(this);
    panel->setGeometry(320, 0, 137, 320);
    auto* side = new QVBoxLayout(panel);
    // Takes the pointers by reference, so each call fills three member fields and adds their rows
    // to the panel.
    auto addPlayer = [&](QLabel*& login, QLabel*& picture, QLabel*& count, bool black) {
        login = new QLabel(panel);
        login->setAlignment(Qt::AlignCenter);
        picture = new QLabel(panel);
        picture->setPixmap(StonePicture(black));
        count = new QLabel(QStringLiteral("2"), panel);
        auto* row = new QHBoxLayout();
        row->addWidget(picture);
        row->addWidget(count, 1);
        side->addWidget(login);
        side->addLayout(row);
    };
    addPlayer(sLabel_login_black, Image_A, sLabel_black_count, true);
    addPlayer(sLabel_login_white, Image_B, sLabel_white_count, false);
    // Has to precede the connection below and the first Refresh, as it creates the New game button
    // and the score label.
    AddPanelFoot(panel, side);
    connect(sbutton_newgame, &QPushButton::clicked, this, [this] {
        G.ReversiNewGame();
        Refresh();
    });
    connect(&Timer1, &QTimer::timeout, this, [this] {
        // The step comes before the test, so the timer stops on the very tick that ends the
        // animation, and the repaint below then shows the stones at full size.
        G.ReversiTick();
        if (!G.Flip().Active()) {
            Timer1.stop();
        }
        Image_desk->update();
    });
    Refresh();
}

void TForm_reversi::Refresh() {
    const TReversiRules& r = G.Reversi();
    const TDuelSide& d = G.ReversiSide();
    // Without a colour this is false and the own login goes to the white label, which does not
    // show because everything is hidden while have is false.
    const bool ownBlack = r.OwnColour() == TReversiRules::Black;
    const bool have = r.OwnColour() != 0;
    QLabel* ownLabel = ownBlack ? sLabel_login_black : sLabel_login_white;
    QLabel* oppLabel = ownBlack ? sLabel_login_white : sLabel_login_black;
    ownLabel->setText(FromCp1250(d.OwnLogin));
    oppLabel->setText(FromCp1250(d.OpponentLogin));
    for (QWidget* w :
         {static_cast<QWidget*>(sLabel_login_black), static_cast<QWidget*>(Image_A),
          static_cast<QWidget*>(sLabel_black_count), static_cast<QWidget*>(sLabel_login_white),
          static_cast<QWidget*>(Image_B), static_cast<QWidget*>(sLabel_white_count)}) {
        w->setVisible(have);
    }
    // After the game nobody is shown to move.
    auto look = [&](bool own) {
        const uint8_t colour = own ? r.OwnColour() : r.OpponentColour();
        // A finished game still counts as showing turns, so the players appear as waiting and not
        // as ready or not ready.
        return DuelPlayerLook(d, own, r.Running() || r.GameOver(),
                              r.Running() && r.ColourToMove() == colour);
    };
    ApplyPlayerLook(ownLabel, look(true));
    ApplyPlayerLook(oppLabel, look(false));
    sLabel_black_count->setText(QString::number(r.CountStones(TReversiRules::Black)));
    sLabel_white_count->setText(QString::number(r.CountStones(TReversiRules::White)));
    sLabel_score->setText(QStringLiteral("%1 : %2").arg(r.OwnScore()).arg(r.OpponentScore()));
    // Offered only after a finished game whose opponent is still there, and gone again once the
    // own side is ready.
    sbutton_newgame->setVisible(d.GameId != 0 && r.GameOver() && !d.OpponentGone && !d.OwnReady);
    Image_desk->update();
}

void TForm_reversi::PaintBoard(QPainter& p) {
    const TReversiRules& r = G.Reversi();
    const TFlipAnimation& anim = G.Flip();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            p.fillRect(CellPixels * x, CellPixels * y, CellPixels, CellPixels,
                       Tiles[(x % 2) + (y % 2 ? 2 : 0)]);
        }
    }
    p.setPen(QPen(Qt::black, 1));
    // Pixel 319 is the last one of the 320-pixel board, so these lines close its bottom and right
    // edges.
    p.drawLine(0, 319, 319, 319);
    p.drawLine(319, 0, 319, 319);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t c = r.Cell(x, y);
            if (c == 0) {
                continue;
            }
            const bool flipping =
                anim.Active() && std::find(anim.Cells().begin(), anim.Cells().end(),
                                           TCellPos{x, y}) != anim.Cells().end();
            if (!flipping) {
                DrawStone(p, CellPixels * x, CellPixels * y, c == TReversiRules::Black);
                continue;
            }
            // Shrinking in the old colour, growing back in the new one.
            const TFlipAnimation::TFrame f = anim.Last();
            // A Mask of 0 gives full size and 3 gives 0.4. At 5 the result would be 0, so the
            // lower limit of 0.15 below keeps a stone of about 2.5 pixels radius visible.
            const double scale = 1.0 - f.Mask / 5.0;
            // While flipping, the colour comes from the animation frame and not from the cell.
            const bool black = f.Overlay >= 0 ? false : f.Stone == 10;
            DrawStone(p, CellPixels * x, CellPixels * y, black, std::max(scale, 0.15));
        }
    }
    // Dots on the legal cells while the own colour moves.
    if (r.Running() && r.ColourToMove() == r.OwnColour() && !anim.Active()) {
        p.setRenderHint(QPainter::Antialiasing);
        const bool black = r.OwnColour() == TReversiRules::Black;
        p.setPen(black ? Qt::black : Qt::white);
        p.setBrush(black ? Qt::black : Qt::white);
        for (const TCellPos& c : r.LegalMoves(r.OwnColour())) {
            p.drawEllipse(QRect(CellPixels * c.X + 19, CellPixels * c.Y + 19, 5, 5));
        }
    }
}

void TForm_reversi::closeEvent(QCloseEvent* e) {
    // Stopped first, so no tick reaches the controller after the game has been closed.
    Timer1.stop();
    G.ReversiClose();
    Refresh();
    QWidget::closeEvent(e);
}
