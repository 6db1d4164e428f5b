/*
 * Asks for two lines of text in one reusable modal box. The constructor makes the widgets at fixed
 * positions and wires the buttons to accept and reject. Execute then refits that layout to the
 * texts of the question at hand, centres the box and blocks in exec until it is closed. The
 * caller's two strings supply the starting contents and are written back after an accept alone.
 */
#include "ui/dialogs/two_edit_box.h"

#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>

#include "app/utils/wire_text.h"
#include "ui/dialogs/dialog_common.h"

TTwoEditBox* TwoEditBox = nullptr;

TTwoEditBox::TTwoEditBox(QWidget* parent) : QDialog(parent, Qt::Dialog) {
    dialogs::UseDialogFont(this);
    setFixedSize(330, 150);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(12, 10, 306, 16);
    sLabel1->setTextFormat(Qt::PlainText);
    TntEdit1 = new QLineEdit(this);
    TntEdit1->setGeometry(12, 28, 306, 22);
    sLabel2 = new QLabel(this);
    sLabel2->setGeometry(12, 58, 306, 16);
    sLabel2->setTextFormat(Qt::PlainText);
    TntEdit2 = new QLineEdit(this);
    TntEdit2->setGeometry(12, 76, 306, 22);
    sBitBtn1 = new QPushButton(this);
    sBitBtn1->setGeometry(72, 112, 90, 26);
    sBitBtn1->setDefault(true);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setGeometry(168, 112, 90, 26);
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(sBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TTwoEditBox::Execute(const QString& Caption, const QString& Label1Text,
                          const QString& Label2Text, const QString& Button1Text,
                          const QString& Button2Text, QString& Value1, QString& Value2) {
    setWindowTitle(Caption);
    sLabel1->setText(Label1Text);
    sLabel2->setText(Label2Text);
    sBitBtn1->setText(Button1Text);
    sBitBtn2->setText(Button2Text);
    TntEdit1->setText(Value1);
    TntEdit2->setText(Value2);
    // Wide enough for the labels and the buttons' texts in either language.
    int width = std::max({330, sLabel1->sizeHint().width() + 24, sLabel2->sizeHint().width() + 24,
                          dialogs::TitleFitWidth(Caption)});
    // The buttons never shrink below the constructor's 90 pixels, and their final widths must be
    // known before the window width below is settled.
    for (QPushButton* b : {sBitBtn1, sBitBtn2})
        b->resize(std::max(90, b->sizeHint().width()), 26);
    // The 30 pixels are two outer margins of 12 and the gap of 6 between the buttons: two buttons
    // of 180 need 390.
    width = std::max(width, sBitBtn1->width() + sBitBtn2->width() + 30);
    setFixedSize(width, 150);
    for (QWidget* w : {static_cast<QWidget*>(sLabel1), static_cast<QWidget*>(TntEdit1),
                       static_cast<QWidget*>(sLabel2), static_cast<QWidget*>(TntEdit2)})
        w->resize(width - 24, w->height());
    // The pair sits around the middle: at width 330 with 90-pixel buttons the left one starts at
    // 72 and the right one at 168.
    sBitBtn1->move(width / 2 - 3 - sBitBtn1->width(), 112);
    sBitBtn2->move(width / 2 + 3, 112);
    dialogs::CentreOnScreen(this);
    // Both references stay untouched on this path, so the caller keeps its old values.
    if (exec() != QDialog::Accepted) {
        return false;
    }
    Value1 = TntEdit1->text();
    Value2 = FromCp1250(ToCp1250(TntEdit2->text()));
    return true;
}
