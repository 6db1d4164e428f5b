// Pieces shared by the three game windows: the board widget that forwards clicks and paints
// through its owner, player labels and the language texts.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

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
