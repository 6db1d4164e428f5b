// The sign-in window: server, login and password, the remembered password, the switch to
// the registration face and the alternative-port dialog.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm11 : public QDialog {
    Q_OBJECT
public:
    explicit TForm11(QWidget* parent = nullptr);

    // The connect button's "not connected" branch: disables the main window and shows the
    // window in front (the window enables the main window again when it closes).
    static void ShowSignIn();

    void FormShow();
    void sBitBtn1Click();  // OK
    void sBitBtn2Click();  // switch between sign-in and registration
    void sBitBtn3Click();  // close
    void sBitBtn4Click();  // alternative port
    void FormClose();
    void sCheckBox1Click();
    void Retranslate();

    // Shows a login and server without counting it as the user's edit (automatic sign-in).
    void SetAccountTexts(const QString& login, const QString& server);
    QString LoginText() const;
    // The window shown again after a refusal: the face asked for, the login and server as
    // typed, the password fields empty.
    void ShowAgain(const QString& login, const QString& server, bool registration);
    QString ServerText() const;

    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr;
    QComboBox* sComboBox2 = nullptr;  // server
    QComboBox* sComboBox1 = nullptr;  // login
    QLineEdit* sEdit1 = nullptr;      // password
    QLineEdit* sEdit2 = nullptr;      // password again (registration face)
    QCheckBox* sCheckBox1 = nullptr;  // remember password
    QPushButton* sBitBtn1 = nullptr;  // OK
    QPushButton* sBitBtn3 = nullptr;  // close
    QLabel* Image1 = nullptr;         // proxy picture
    QPushButton* sBitBtn2 = nullptr;  // switch
    QPushButton* sBitBtn4 = nullptr;  // port

    bool PasswordEdited = false;
    // The password field shows the remembered-password placeholder (not a typed password).
    bool PasswordPlaceholder = false;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyFace();
    void FocusAsOnShow();
    void ComboEdited();
    void ClearPlaceholder();
    bool Filling = false;
};

extern TForm11* Form11;
