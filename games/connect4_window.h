// The connect-four window: 7 x 6 holes, the falling stone, both players, the score,
// New game and Exit.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class TBoardView;
class TGameController;

class TFourConnectForm : public QWidget {
public:
    explicit TFourConnectForm(TGameController& games, QWidget* parent = nullptr);

    static constexpr int CellPixels = 49;
    void Refresh();
    void StartAnimation(int intervalMs);

    TBoardView* Image_desk = nullptr;
    QLabel* sLabel_login_blue = nullptr;
    QLabel* sLabel_login_red = nullptr;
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
