// The two-field input box.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TTwoEditBox : public QDialog {
    Q_OBJECT
public:
    explicit TTwoEditBox(QWidget* parent = nullptr);

    // Modal input: caption, labels and button captions are set, the edits start with Value1
    // and Value2. True and both values replaced when closed with the first button; Value2 is
    // 8-bit text, so characters outside Windows-1250 come back as U+001A. Main thread only.
    bool Execute(const QString& Caption, const QString& Label1Text, const QString& Label2Text,
                 const QString& Button1Text, const QString& Button2Text, QString& Value1,
                 QString& Value2);

    QLabel* sLabel1 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* TntEdit1 = nullptr;
    QLineEdit* TntEdit2 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // result Yes
    QPushButton* sBitBtn2 = nullptr;  // cancel
};

extern TTwoEditBox* TwoEditBox;
