// Pieces shared by the three game windows: the board widget that forwards clicks and paints
// through its owner, player labels and the language texts; the common frame of the reversi and
// connect-four windows.
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;
class TGameController;
struct TDuelSide;

// A fixed-size area painted by a function; presses give the pixel position.
class TBoardView : public QWidget {
public:
    explicit TBoardView(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(class QPainter&)> Paint;
    std::function<void(int x, int y)> Pressed;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(class QMouseEvent* e) override;
};

// The label look of a player: red (not ready), green (ready), black, blue italic (to move),
// red struck out (left).
enum class TPlayerLook { NotReady, Ready, Waiting, ToMove, Left };
void ApplyPlayerLook(QLabel* label, TPlayerLook look, bool bold = true);

// Czech or English by the current language.
QString GameText(const char* cz, const char* en);

// The look of one player of a two-player game: left, to move / waiting while the turns are
// shown, else ready or not.
TPlayerLook DuelPlayerLook(const TDuelSide& d, bool own, bool turnsShown, bool toMove);

// The frame of the reversi and connect-four windows: the board, the two stone pictures, the
// score, New game and Exit, the animation timer.
class TDuelWindow : public QWidget {
public:
    virtual void Refresh() = 0;
    void StartAnimation(int intervalMs) { Timer1.start(intervalMs); }

    TBoardView* Image_desk = nullptr;
    QLabel* Image_A = nullptr;
    QLabel* Image_B = nullptr;
    QLabel* sLabel_score = nullptr;
    QPushButton* sbutton_newgame = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QTimer Timer1;

protected:
    TDuelWindow(TGameController& games, QWidget* parent);
    // The score, a stretch, New game and Exit (which closes the window) at the foot of the
    // side panel.
    void AddPanelFoot(QWidget* panel, QVBoxLayout* side);
    void showEvent(class QShowEvent* e) override;

    TGameController& G;
};
