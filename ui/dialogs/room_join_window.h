// The join/create window of permanent discussion rooms: a name and a password; Join sends
// drJoin, Create asks and sends drCreate for a permanent room.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TForm38 : public QDialog {
    Q_OBJECT
public:
    explicit TForm38(QWidget* parent = nullptr);

    void sBitBtn1Click();  // Join
    void sBitBtn2Click();  // Cancel
    void sBitBtn3Click();  // Create
    // False (after the warning) when name or password do not pass.
    bool CheckInput();

    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* TntEdit1 = nullptr;  // name
    QLineEdit* TntEdit2 = nullptr;  // password
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;
    QPushButton* sBitBtn3 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

extern TForm38* Form38;
// "Diskuzní skupiny" of the main menu: shows TForm38 while signed in.
void Vstoupitdodiskuze1Click();
