// The reversi window: the 8 x 8 board with dots on the own legal cells, the flip animation,
// both players with their stone counts, the score, New game and Exit.
#pragma once

#include "games/game_window_parts.h"

class TForm_reversi : public TDuelWindow {
public:
    explicit TForm_reversi(TGameController& games, QWidget* parent = nullptr);

    static constexpr int CellPixels = 40;
    void Refresh() override;

    QLabel* sLabel_login_black = nullptr;
    QLabel* sLabel_black_count = nullptr;
    QLabel* sLabel_login_white = nullptr;
    QLabel* sLabel_white_count = nullptr;

protected:
    void closeEvent(class QCloseEvent* e) override;

private:
    void PaintBoard(class QPainter& p);
};
