// The modal yes/no question.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

class TDlgYesNo : public QDialog {
    Q_OBJECT
public:
    explicit TDlgYesNo(QWidget* parent = nullptr);

    // Modal question; true only when "Yes" was pressed. Main thread only.
    bool Ask(const QString& Text);

    uint8_t Answer = 0;  // 0 none, 1 Yes, 2 No

    QLabel* Image1 = nullptr;
    std::array<QLabel*, 6> Lines{};   // sLabel1..sLabel6
    QPushButton* sBitBtn1 = nullptr;  // Yes
    QPushButton* sBitBtn2 = nullptr;  // No

protected:
    void showEvent(QShowEvent* e) override;
};

extern TDlgYesNo* DlgYesNo;
