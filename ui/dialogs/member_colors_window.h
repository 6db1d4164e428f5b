// The member-colour window: one row per room member colour (MemberColors), rows added and
// removed at the end, and the font of incoming headers; OK gives every chat window its
// member styles again.
#pragma once

#include <QDialog>

#include <vector>

#include "settings/settings_globals.h"

class QLabel;
class QPushButton;

class TForm39 : public QDialog {
    Q_OBJECT
public:
    explicit TForm39(QWidget* parent = nullptr);

    void sBitBtn1Click();  // OK
    void sBitBtn2Click();  // "Určit další..."
    void sBitBtn3Click();  // "Smazat poslední"
    void sBitBtn4Click();  // "Font"
    void usercolorbtnClick(int row);

    struct TRow {
        QLabel* Label = nullptr;
        QPushButton* Panel = nullptr;
    };
    std::vector<TRow> Rows;
    QLabel* sLabel1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QPushButton* sBitBtn4 = nullptr;
    TChatMod Working;  // the incoming-header font being edited

protected:
    void showEvent(QShowEvent* e) override;

private:
    void AddRow(int color);
    void PlaceButtons();
    void PaintRow(size_t i);
    bool RoomForAnother() const;
};

extern TForm39* Form39;
// Opens the window (made on first use).
void OpenMemberColors();
