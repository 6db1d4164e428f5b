// The reversi window: the 8 x 8 board with dots on the own legal cells, the flip animation,
// both players with their stone counts, the score, New game and Exit.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class TBoardView;
class TGameController;

class TForm_reversi : public QWidget {
public:
    explicit TForm_reversi(TGameController& games, QWidget* parent = nullptr);

    static constexpr int CellPixels = 40;
    void Refresh();
    void StartAnimation(int intervalMs);

    TBoardView* Image_desk = nullptr;
    QLabel* sLabel_login_black = nullptr;
    QLabel* sLabel_black_count = nullptr;
    QLabel* sLabel_login_white = nullptr;
    QLabel* sLabel_white_count = nullptr;
    QLabel* Image_A = nullptr;
    QLabel* Image_B = nullptr;
    QLabel* sLabel_score = nullptr;
    QPushButton* sbutton_newgame = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QTimer Timer1;

protected:
    void closeEvent(class QCloseEvent* e) override;
    void showEvent(class QShowEvent* e) override;

private:
    void PaintBoard(class QPainter& p);
    TGameController& G;
};
