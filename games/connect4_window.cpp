/*
 * Shows a game of four in a row between two players and passes their clicks to the game controller
 * G. The window keeps no game state of its own: Refresh reads the rules, the logins and the score
 * from G to set the side panel, and PaintBoard reads the cells and the falling stone each time the
 * board is drawn. Timer ticks advance the fall until G reports that it has ended. Whatever changes
 * the game has to be followed by Refresh, or the panel goes on showing the old state.
 */
#include "games/connect4_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/utils/wire_text.h"
#include "games/game_window_parts.h"
#include "games/rules/game_controller.h"

namespace {

// The white circle has the same centre and radius as the one in DrawStone, so a stone covers its
// hole exactly. The painter's state is saved and restored to keep the pen, brush and smoothing
// from affecting later drawing.
void DrawHole(QPainter& p, int x, int y) {
    p.fillRect(x, y, 49, 49, QColor(230, 200, 40));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 120, 20), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x + 24.5, y + 24.5), 19, 19);
    p.restore();
}

// Here y is a pixel position, not a row, so a stone can be drawn between two cells while it falls.
// Any colour other than Red is drawn blue.
void DrawStone(QPainter& p, int x, int y, uint8_t colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour == TConnect4Rules::Red ? QColor(210, 20, 20) : QColor(20, 60, 210));
    p.drawEllipse(QPointF(x + 24.5, y + 24.5), 19, 19);
    p.restore();
}

QPixmap StonePicture(uint8_t colour) {
    QPixmap pm(49, 49);
    // A new pixmap has undefined contents, so it is cleared first; the corners around the stone
    // then show the panel behind.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawStone(p, 0, 0, colour);
    return pm;
}

}  // namespace

TFourConnectForm::TFourConnectForm(TGameController& games, QWidget* parent)
    : TDuelWindow(games, parent) {
    setObjectName(QStringLiteral("TFourConnectForm"));
    setWindowTitle(QStringLiteral("4 connect"));
    setFixedSize(479, 295);
    Image_desk = new TBoardView(this);
    Image_desk->setGeometry(0, 0, 343, 294);
    Image_desk->Paint = [this](QPainter& p) { PaintBoard(p); };
    Image_desk->Pressed = [this](int x, int y) {
        const int column = x / CellPixels;
        // The clicked cell itself must be empty, but only its column is passed on, so a click high
        // up in a column plays that column. A refused move changes nothing on screen.
        if (G.Connect4().Cell(column, y / CellPixels) == 0 && G.Connect4Click(column)) {
            Refresh();
        }
    };
    auto* panel = new QWidget(this);
    panel->setGeometry(343, 0, 137, 295);
    auto* side = new QVBoxLayout(panel);
    // The label pointers are taken by reference, so the calls below set the window's own members.
    auto addPlayer = [&](QLabel*& login, QLabel*& picture, uint8_t colour) {
        login = new QLabel(panel);
        login->setAlignment(Qt::AlignCenter);
        picture = new QLabel(panel);
        picture->setPixmap(StonePicture(colour));
        picture->setAlignment(Qt::AlignCenter);
        side->addWidget(login);
        side->addWidget(picture);
    };
    addPlayer(sLabel_login_blue, Image_A, TConnect4Rules::Blue);
    addPlayer(sLabel_login_red, Image_B, TConnect4Rules::Red);
    AddPanelFoot(panel, side);
    connect(sbutton_newgame, &QPushButton::clicked, this, [this] {
        G.Connect4NewGame();
        Refresh();
    });
    connect(&Timer1, &QTimer::timeout, this, [this] {
        G.Connect4Tick();
        // The closing Refresh is needed because the new game button stays hidden while a stone
        // falls. The board is repainted on every tick, including the last.
        if (!G.Falling()) {
            Timer1.stop();
            Refresh();
        }
        Image_desk->update();
    });
    Refresh();
}

void TFourConnectForm::Refresh() {
    const TConnect4Rules& r = G.Connect4();
    const TDuelSide& d = G.Connect4Side();
    // Also false when no colour has been assigned yet; the labels then chosen do not matter, as
    // all four player widgets are hidden below.
    const bool ownBlue = r.OwnColour() == TConnect4Rules::Blue;
    const bool have = r.OwnColour() != 0;
    QLabel* ownLabel = ownBlue ? sLabel_login_blue : sLabel_login_red;
    QLabel* oppLabel = ownBlue ? sLabel_login_red : sLabel_login_blue;
    ownLabel->setText(FromCp1250(d.OwnLogin) + QLatin1Char(' '));
    oppLabel->setText(FromCp1250(d.OpponentLogin) + QLatin1Char(' '));
    for (QWidget* w : {static_cast<QWidget*>(sLabel_login_blue), static_cast<QWidget*>(Image_A),
                       static_cast<QWidget*>(sLabel_login_red), static_cast<QWidget*>(Image_B)}) {
        w->setVisible(have);
    }
    auto look = [&](bool own) {
        const uint8_t colour = own ? r.OwnColour() : r.OpponentColour();
        return DuelPlayerLook(d, own, r.Running() || r.GameOver(), r.ColourToMove() == colour);
    };
    ApplyPlayerLook(ownLabel, look(true));
    ApplyPlayerLook(oppLabel, look(false));
    sLabel_score->setText(QStringLiteral("%1 : %2").arg(r.OwnScore()).arg(r.OpponentScore()));
    sLabel_score->setVisible(r.OwnScore() + r.OpponentScore() > 0 || r.GameOver());
    // Offered only for an existing game that is over, with the opponent still there, the player
    // not yet marked ready and the last stone at rest.
    sbutton_newgame->setVisible(d.GameId != 0 && r.GameOver() && !d.OpponentGone && !d.OwnReady &&
                                !G.Falling());
    Image_desk->update();
}

void TFourConnectForm::PaintBoard(QPainter& p) {
    const TConnect4Rules& r = G.Connect4();
    const TDropAnimation& a = G.Drop();
    for (int c = 0; c < TConnect4Rules::Columns; ++c) {
        for (int row = 0; row < TConnect4Rules::Rows; ++row) {
            DrawHole(p, CellPixels * c, CellPixels * row);
            const uint8_t k = r.Cell(c, row);
            // The stone's target cell can already be filled in the rules during the fall; skipping
            // it keeps the stone from appearing in two places.
            const bool falling = a.Active() && a.Column() == c && a.Row() == row;
            if (k != 0 && !falling) {
                DrawStone(p, CellPixels * c, CellPixels * row, k);
            }
        }
    }
    // Drawn after all the holes, or the later cells would paint over the moving stone.
    if (a.Active()) {
        DrawStone(p, CellPixels * a.Column(), a.PreviousY(), a.Colour());
    }
    // The winning lines wait until the last stone has landed. The offset of 24 moves each end from
    // the cell's corner to its middle.
    if (!a.Active()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::yellow, 7, Qt::SolidLine, Qt::RoundCap));
        for (const TRun& run : r.WinningRuns()) {
            p.drawLine(CellPixels * run.First.X + 24, CellPixels * run.First.Y + 24,
                       CellPixels * run.Last.X + 24, CellPixels * run.Last.Y + 24);
        }
        p.restore();
    }
}

// The timer stops first, so no later tick advances a game that has been closed; Refresh then shows
// the state that Connect4Close leaves.
void TFourConnectForm::closeEvent(QCloseEvent* e) {
    Timer1.stop();
    G.Connect4Close();
    Refresh();
    QWidget::closeEvent(e);
}
