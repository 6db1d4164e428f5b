// The connect-four window: 7 x 6 holes, the falling stone, both players, the score,
// New game and Exit.
#pragma once

#include "games/game_window_parts.h"

class TFourConnectForm : public TDuelWindow {
public:
    explicit TFourConnectForm(TGameController& games, QWidget* parent = nullptr);

    static constexpr int CellPixels = 49;
    void Refresh() override;

    QLabel* sLabel_login_blue = nullptr;
    QLabel* sLabel_login_red = nullptr;

protected:
    void closeEvent(class QCloseEvent* e) override;

private:
    void PaintBoard(class QPainter& p);
};
