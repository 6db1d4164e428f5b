// The alternative server port dialog, opened modally from the sign-in window.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The port a text names when the dialog accepts it; else the error to show.
struct TAltPortCheck {
    std::optional<uint16_t> Port;
    QString Error;
};
TAltPortCheck CheckAltPort(const QString& text);

class TForm25 : public QDialog {
    Q_OBJECT
public:
    explicit TForm25(QWidget* parent = nullptr);

    void FormShow();
    void sBitBtn1Click();  // OK, also Enter in the port field
    void sBitBtn2Click();  // use the standard port
    void FormClose();
    void Retranslate();

    QLabel* sLabel1 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
};

extern TForm25* Form25;
