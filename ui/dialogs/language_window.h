// The small window that asks for the language at first start.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TForm28 : public QDialog {
    Q_OBJECT
public:
    explicit TForm28(QWidget* parent = nullptr);

    QLabel* sLabel1 = nullptr;
    QComboBox* sComboBox1 = nullptr;  // 0 "Česky (Czech)", 1 "English (Anglicky)"
    QPushButton* sBitBtn1 = nullptr;  // OK

    // Sets LanguageIndex to 0: closing the window without OK leaves Czech.
    void FormShow();
    // Sets LanguageIndex to the chosen item (0 for an index out of range) and closes.
    void sBitBtn1Click();

protected:
    void showEvent(QShowEvent* e) override;
};

extern TForm28* Form28;

// Shows the window modally and returns the chosen LanguageIndex (0 or 1). Creates Form28
// when it does not exist yet. Main thread only.
int AskFirstStartLanguage();
