// The server-terms window of a registration: the server's conditions of use in Czech and
// English, the picture with the registration code, the code field and a countdown.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/clock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TForm36 : public QDialog {
    Q_OBJECT
public:
    explicit TForm36(QWidget* parent = nullptr);

    // Modal; true when the user agreed (the code is in sEdit1).
    bool ShowModal();

    void FormShow();
    void Timer1Timer();
    void sCheckBox1Click();  // Česky
    void sCheckBox2Click();  // English
    void FormClose();
    void Retranslate();

    int SecondsLeft = 0;
    TTimer Timer1;
    QLabel* Image1 = nullptr;  // the code picture
    QLineEdit* sEdit1 = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr;  // code, name, owner
    QLabel *NameValue = nullptr, *OwnerValue = nullptr;
    QLabel* TimeLeft = nullptr;
    QPlainTextEdit* sMemo1 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QCheckBox* sCheckBox2 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // agree
    QPushButton* sBitBtn2 = nullptr;  // refuse

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void ShowLanguage(uint8_t lang);
    bool Filling = false;
};

extern TForm36* Form36;
