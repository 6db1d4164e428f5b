// The custom status window TForm17: a status text of at most 50 characters, ready-made texts,
// the present or away choice, and the present button that clears the text.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class TOwnStatus;

// The ready-made texts of a language (0 Czech, 1 English; any other gives none).
QStringList CustomStatusPresets(int language);

class TForm17 : public QWidget {
    Q_OBJECT
public:
    explicit TForm17(QWidget* parent = nullptr);

    void FormShow();
    void sListBox1Click();
    void sListBox1DblClick();
    void sBitBtn1Click();  // "Nastavit"
    void sBitBtn3Click();  // present without text
    void sBitBtn2Click();  // "Zavřít"
    void Retranslate();

    QLabel* sLabel1 = nullptr;
    QLineEdit* sEdit1 = nullptr;
    QListWidget* sListBox1 = nullptr;
    QRadioButton* sRadioButton1 = nullptr;  // present
    QRadioButton* sRadioButton2 = nullptr;  // away
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn3 = nullptr;
    QPushButton* sBitBtn2 = nullptr;

    // The own status it sets (Form1->OwnStatus when none) and whether the session is signed
    // in (connected and SessionState 2; by default Form1's).
    TOwnStatus* Status = nullptr;
    std::function<bool()> SignedIn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TOwnStatus* Target() const;
};

extern TForm17* Form17;
