// The gomoku window: the field, the players with their symbols, the settings panel of the
// founder, Start / New game and Exit. A thin view over the controller.
#pragma once

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class TBoardView;
class TGameController;

class TPiskvorkyForm : public QWidget {
public:
    explicit TPiskvorkyForm(TGameController& games, QWidget* parent = nullptr);

    static constexpr int CellPixels = 20;
    static constexpr int PanelWidth = 133;

    // Everything shown again from the controller's state.
    void Refresh();

    TBoardView* Image4 = nullptr;
    QWidget* sPanel1 = nullptr;
    std::array<QLabel*, 4> Labels{};
    std::array<QLabel*, 4> Pictures{};
    QPushButton* sBitBtn1 = nullptr;  // Start / New game
    QPushButton* sBitBtn2 = nullptr;  // Exit
    QLabel* sPanel3 = nullptr;        // status
    QWidget* sPanel2 = nullptr;       // settings
    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel13 = nullptr;
    QComboBox* sComboBox1 = nullptr;
    QComboBox* sComboBox2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;  // invite

    // The symbol of a player number (1..4), size pixels square.
    static void DrawSymbol(class QPainter& p, int number, int x, int y, int size);

protected:
    void closeEvent(class QCloseEvent* e) override;
    void showEvent(class QShowEvent* e) override;

private:
    void PaintField(class QPainter& p);
    void Clicked(int x, int y);
    void Retranslate();
    static QString LanguageText(int winLength);

    TGameController& G;
};
