// The window that imports a Jabber account into the transport: id, password and the SSL
// choice; Activate sends mcJabberImport. The password is not kept after the window closes.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm21 : public QDialog {
    Q_OBJECT
public:
    explicit TForm21(QWidget* parent = nullptr);

    // How the frame goes out (SendFrame by default) and what the main window does once it
    // went: the menu entry disabled and the status line.
    std::function<void(const void* Buf, int Len)> Send;
    std::function<void()> ImportSent;

    void FormShow();
    void sBitBtn1Click();  // Activate
    void sBitBtn2Click();  // Close

    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr;
    QLineEdit *sEdit1 = nullptr, *sEdit2 = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Retranslate();
    void FitNotice();
};

extern TForm21* Form21;
// Shows the import window (made on first use) and brings it to the front.
void ShowJabberImportWindow(QWidget* parent, std::function<void()> importSent);
