/*
 * Displays the gomoku game held by the controller and passes the user's clicks and choices back to
 * it. Refresh reads the whole state again and sets sizes, visibility, labels and buttons from it;
 * PaintField draws the cells from the same rules object. The window keeps no copy of the game, so
 * Refresh has to follow a change of state before the display is right. The founder's settings
 * panel lies over the board until players are invited.
 */
#include "games/gomoku_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/utils/wire_text.h"
#include "games/game_window_parts.h"
#include "games/rules/game_controller.h"

namespace {

// Indexed by player number minus one.
const QColor SymbolColours[4] = {QColor(200, 0, 0), QColor(0, 0, 200), QColor(0, 140, 0),
                                 QColor(0, 0, 0)};

// 19 pixels is the size PaintField uses on the board, so the panel shows the symbols exactly as
// they appear there.
QPixmap SymbolPicture(int number) {
    QPixmap pm(19, 19);
    pm.fill(Qt::white);
    QPainter p(&pm);
    TPiskvorkyForm::DrawSymbol(p, number, 0, 0, 19);
    return pm;
}

}  // namespace

void TPiskvorkyForm::DrawSymbol(QPainter& p, int number, int x, int y, int size) {
    // Numbers outside 1 to 4 draw nothing, which lets PaintField pass every cell value without a
    // test. It also protects the colour table index.
    if (number < 1 || number > 4) {
        return;
    }
    // Saved and restored so that the caller's pen, brush and render hints survive.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(SymbolColours[number - 1], 2.5));
    p.setBrush(Qt::NoBrush);
    // A margin of 3 pixels on each side: size 19 leaves a symbol of 13 by 13.
    const QRectF r(x + 3, y + 3, size - 6, size - 6);
    switch (number) {
        case 1:
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
            break;
        case 2:
            p.drawEllipse(r);
            break;
        case 3: {
            const QPointF tri[3] = {{r.center().x(), r.top()}, r.bottomRight(), r.bottomLeft()};
            p.drawPolygon(tri, 3);
            break;
        }
        default:
            p.drawRect(r);
            break;
    }
    p.restore();
}

TPiskvorkyForm::TPiskvorkyForm(TGameController& games, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), G(games) {
    setObjectName(QStringLiteral("TPiskvorkyForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    Image4 = new TBoardView(this);
    Image4->Paint = [this](QPainter& p) { PaintField(p); };
    Image4->Pressed = [this](int x, int y) { Clicked(x, y); };

    sPanel1 = new QWidget(this);
    sPanel1->setFixedWidth(PanelWidth);
    auto* side = new QVBoxLayout(sPanel1);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout();
        Pictures[size_t(i)] = new QLabel(sPanel1);
        Pictures[size_t(i)]->setPixmap(SymbolPicture(i + 1));
        Labels[size_t(i)] = new QLabel(sPanel1);
        QFont f = Labels[size_t(i)]->font();
        f.setPixelSize(16);
        f.setBold(true);
        Labels[size_t(i)]->setFont(f);
        row->addWidget(Pictures[size_t(i)]);
        row->addWidget(Labels[size_t(i)], 1);
        side->addLayout(row);
    }
    side->addStretch(1);
    sPanel3 = new QLabel(sPanel1);
    sPanel3->setWordWrap(true);
    sPanel3->setFrameShape(QFrame::Panel);
    side->addWidget(sPanel3);
    sBitBtn1 = new QPushButton(sPanel1);
    sBitBtn2 = new QPushButton(sPanel1);
    side->addWidget(sBitBtn1);
    side->addWidget(sBitBtn2);

    // Created after the board, so it lies above it and can cover it.
    sPanel2 = new QWidget(this);
    sPanel2->setAutoFillBackground(true);
    auto* settings = new QVBoxLayout(sPanel2);
    sLabel1 = new QLabel(sPanel2);
    QFont tf = sLabel1->font();
    tf.setBold(true);
    tf.setItalic(true);
    tf.setPixelSize(18);
    sLabel1->setFont(tf);
    sLabel2 = new QLabel(sPanel2);
    sComboBox1 = new QComboBox(sPanel2);
    // The entries are 10, 15, 20, 25 and 30. The invite button computes the size back from the
    // index, so this range and that formula must change together.
    for (int s = 10; s <= 30; s += 5) {
        sComboBox1->addItem(QStringLiteral("%1 x %1").arg(s));
    }
    // Index 2 is 20 x 20, the same size Refresh uses while no field is shown.
    sComboBox1->setCurrentIndex(2);
    sLabel13 = new QLabel(sPanel2);
    sComboBox2 = new QComboBox(sPanel2);
    for (int w = 4; w <= 7; ++w) {
        sComboBox2->addItem(QString::number(w));
    }
    // Index 1 stands for 5 symbols, as the list starts at 4.
    sComboBox2->setCurrentIndex(1);
    sBitBtn3 = new QPushButton(sPanel2);
    settings->addWidget(sLabel1);
    settings->addWidget(sLabel2);
    settings->addWidget(sComboBox1);
    settings->addWidget(sLabel13);
    settings->addWidget(sComboBox2);
    settings->addStretch(1);
    settings->addWidget(sBitBtn3);

    connect(sBitBtn3, &QPushButton::clicked, this, [this] {
        // Both values come from the list positions: the preselected indexes 2 and 1 give 10 + 5 *
        // 2 = 20 cells and 4 + 1 = 5 symbols.
        G.GomokuInvite(10 + 5 * sComboBox1->currentIndex(), 4 + sComboBox2->currentIndex());
        Refresh();
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        G.GomokuStart();
        Refresh();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { close(); });
    Retranslate();
    // Must stay last, since it touches nearly every widget made above.
    Refresh();
}

void TPiskvorkyForm::Retranslate() {
    const QString title = GameText("Piškvorky ", "Connect Five ");
    setWindowTitle(title);
    sLabel1->setText(title);
    sBitBtn3->setText(GameText("Pozvat vybrané hráče", "Invite selected players"));
    sLabel2->setText(GameText("Velikost hrací plochy:", "Field size:"));
    sLabel13->setText(GameText("Počet symbolů pro výhru:", "Counf of win symbols:"));
    sBitBtn2->setText(GameText("Konec", "Exit"));
}

void TPiskvorkyForm::showEvent(QShowEvent* e) {
    // Repeated at each show, so the texts follow a language changed since the window was made.
    Retranslate();
    Refresh();
    QWidget::showEvent(e);
}

void TPiskvorkyForm::Refresh() {
    const TGomokuRules& r = G.Gomoku();
    const bool fieldShown = G.GomokuInvited() || G.GomokuGuest() || r.Running() || r.GameOver();
    const int cells = fieldShown ? r.FieldSize() : 20;
    // The extra pixel holds the closing grid line: 20 cells of 20 pixels need 401.
    const int side = CellPixels * cells + 1;
    Image4->setFixedSize(side, side);
    const int w = side + PanelWidth + 10;
    // The minimum height keeps room for the side panel on small fields. With 10 cells, 201 + 30 is
    // below 391 and 391 is used; with 20 cells it becomes 431.
    const int h = std::max(side + 30, 391);
    setFixedSize(w, h);
    Image4->move(0, 0);
    sPanel1->setGeometry(w - PanelWidth - 5, 0, PanelWidth, h);
    sPanel2->setGeometry(0, 0, side, side);
    // Only a founder who has not invited anyone yet sees the settings, and they cover the whole
    // board.
    sPanel2->setVisible(!fieldShown && G.GomokuIsFounder());

    const auto& players = r.PlayerList();
    for (size_t i = 0; i < 4; ++i) {
        // There are always four label rows; those beyond the current player count are hidden.
        const bool shown = i < players.size();
        Labels[i]->setVisible(shown);
        Pictures[i]->setVisible(shown);
        if (!shown) {
            continue;
        }
        const auto& p = players[i];
        Labels[i]->setText(FromCp1250(p.Login) + QLatin1Char(' '));
        Pictures[i]->setPixmap(SymbolPicture(p.Number));
        TPlayerLook look = p.Ready ? TPlayerLook::Ready : TPlayerLook::NotReady;
        // Once a game has begun, readiness no longer matters. After its end nobody is to move, so
        // every player is shown as waiting.
        if (r.Running() || r.GameOver()) {
            look = p.Number == r.CurrentTurn() && r.Running() ? TPlayerLook::ToMove
                                                              : TPlayerLook::Waiting;
        }
        ApplyPlayerLook(Labels[i], look);
    }
    // Status panel.
    if (r.GameOver()) {
        sPanel3->setText(GameText("Konec hry!", "Game over!"));
        sPanel3->show();
    } else if (r.Running()) {
        sPanel3->setText(LanguageText(r.WinLength()));
        sPanel3->show();
    } else if (G.GomokuGuest()) {
        sPanel3->setText(GameText("Čeká se na zahájení", "Waiting for start"));
        sPanel3->show();
    } else {
        sPanel3->hide();
    }
    // Start / New game: the founder's window only.
    const bool founder = G.GomokuIsFounder();
    if (!founder || r.Running()) {
        sBitBtn1->hide();
    } else if (r.GameOver()) {
        sBitBtn1->setText(GameText("Nová hra", "New game"));
        // A new game needs at least one other player still on the list.
        sBitBtn1->setVisible(r.PlayerCount() > 1);
        sBitBtn1->setEnabled(r.PlayerCount() > 1);
    } else {
        sBitBtn1->setText(QStringLiteral("Start"));
        sBitBtn1->show();
        sBitBtn1->setEnabled(G.GomokuCanStart());
    }
    // An unchanged size causes no repaint by itself, so one is requested for new stones.
    Image4->update();
}

QString TPiskvorkyForm::LanguageText(int winLength) {
    return GameText("Hra na ", "") + QString::number(winLength) +
           GameText(" symbolů", " symbols win");
}

void TPiskvorkyForm::PaintField(QPainter& p) {
    const TGomokuRules& r = G.Gomoku();
    p.fillRect(Image4->rect(), Qt::white);
    // The settings panel covers the board, so grid and symbols are not needed then.
    if (sPanel2->isVisible()) {
        return;
    }
    const int n = r.FieldSize();
    p.setPen(QPen(Qt::black, 1));
    // One line more than there are cells, to close the right and bottom edges.
    for (int i = 0; i <= n; ++i) {
        p.drawLine(0, CellPixels * i, CellPixels * n, CellPixels * i);
        p.drawLine(CellPixels * i, 0, CellPixels * i, CellPixels * n);
    }
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            // The offset of 1 and the size of 19 keep a symbol off the grid lines around its cell.
            DrawSymbol(p, r.Cell(x, y), CellPixels * x + 1, CellPixels * y + 1, CellPixels - 1);
        }
    }
    p.setPen(QPen(Qt::yellow, 7, Qt::SolidLine, Qt::RoundCap));
    for (const TRun& run : r.WinningRuns()) {
        // Adding 10 moves to the middle of a cell: a run from column 3 to column 7 is drawn from x
        // 70 to x 150. Drawn last, so it lies over the symbols.
        p.drawLine(CellPixels * run.First.X + 10, CellPixels * run.First.Y + 10,
                   CellPixels * run.Last.X + 10, CellPixels * run.Last.Y + 10);
    }
}

void TPiskvorkyForm::Clicked(int x, int y) {
    // Integer division turns pixels into a cell: x 45 is column 2.
    G.GomokuClick(x / CellPixels, y / CellPixels);
}

void TPiskvorkyForm::closeEvent(QCloseEvent* e) {
    // The controller leaves the game first, so that Refresh already shows the state after it.
    // Closing only hides the window, and the same object is shown again later.
    G.GomokuClose();
    Refresh();
    QWidget::closeEvent(e);
}
