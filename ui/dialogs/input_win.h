// The one-line input box.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TInputWin : public QDialog {
    Q_OBJECT
public:
    explicit TInputWin(QWidget* parent = nullptr);

    // Modal input starting with Value; true and Value replaced by the typed text when closed
    // with OK (or Enter); else Value stays as it was. Main thread only.
    bool Execute(const QString& Caption, const QString& Prompt, QString& Value);

    QLabel* sLabel1 = nullptr;
    QLineEdit* TntEdit1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // OK, the default button
    QPushButton* sBitBtn2 = nullptr;  // close

protected:
    void showEvent(QShowEvent* e) override;
};

extern TInputWin* InputWin;
