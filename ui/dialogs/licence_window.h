// The agreement window TForm27: the licence conditions in Czech (Memo1) and English (Memo2),
// one shown by the language. At first start it asks with Agree and Refuse; opened from the
// about window it only shows the text with Close.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TForm27 : public QDialog {
    Q_OBJECT
public:
    explicit TForm27(QWidget* parent = nullptr);

    // Asks in the current language; Agree sets EulaAccepted, Refuse or closing leaves it.
    void ShowModal();
    // Shows the text only, without blocking: Agree and Refuse hidden, Close shown.
    void ShowTextOnly();

    QPlainTextEdit* Memo1 = nullptr;  // Czech
    QPlainTextEdit* Memo2 = nullptr;  // English
    QPushButton* sBitBtn1 = nullptr;  // Agree
    QPushButton* sBitBtn2 = nullptr;  // Refuse
    QPushButton* sBitBtn3 = nullptr;  // Close
    QLabel* Image1 = nullptr;
    QPushButton* sWebLabel1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

extern TForm27* Form27;

// The licence conditions of the program in Czech and in English.
QString LicenceTextCzech();
QString LicenceTextEnglish();
