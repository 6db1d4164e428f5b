/*
 * Asks the user for one line of text in a small modal dialog that stays on top. The constructor
 * lays out a default size, and each Execute call sets the texts, fits the widths to them, centres
 * the dialog and waits for the answer.
 */
#include "ui/dialogs/input_win.h"

#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>

#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"

TInputWin* InputWin = nullptr;

TInputWin::TInputWin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    dialogs::UseDialogFont(this);
    setFixedSize(330, 110);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(12, 10, 306, 16);
    // Shows a prompt that contains markup characters exactly as given.
    sLabel1->setTextFormat(Qt::PlainText);
    TntEdit1 = new QLineEdit(this);
    TntEdit1->setGeometry(12, 32, 306, 22);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setGeometry(82, 70, 80, 26);
    sBitBtn1->setDefault(true);
    sBitBtn2 = new QPushButton(
        LanguageIndex == 1 ? QStringLiteral("Cancel") : QString::fromUtf8("Zavřít"), this);
    sBitBtn2->setGeometry(168, 70, 80, 26);
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(sBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Value supplies the initial text and is overwritten only after OK; on cancel it stays untouched
// and the result is false.
bool TInputWin::Execute(const QString& Caption, const QString& Prompt, QString& Value) {
    setWindowTitle(Caption);
    sLabel1->setText(Prompt);
    TntEdit1->setText(Value);
    if (LanguageIndex == 0) {
        sBitBtn2->setText(QStringLiteral("Zavřít"));
    } else if (LanguageIndex == 1) {
        sBitBtn2->setText(QStringLiteral("Cancel"));
    }
    // Wide enough for the prompt and the buttons' texts in either language.
    int width = std::max(330, sLabel1->sizeHint().width() + 24);
    for (QPushButton* b : {sBitBtn1, sBitBtn2})
        b->resize(std::max(80, b->sizeHint().width()), 26);
    // The buttons are resized first because their widths count here. A prompt 400 wide gives 424;
    // two 80-wide buttons need only 190, so a short prompt keeps 330.
    width = std::max(width, sBitBtn1->width() + sBitBtn2->width() + 30);
    setFixedSize(width, 110);
    sLabel1->setGeometry(12, 10, width - 24, std::max(16, sLabel1->sizeHint().height()));
    TntEdit1->setGeometry(12, 32, width - 24, 22);
    // Leaves a 6-pixel gap around the middle: at width 330 the buttons start at 82 and 168.
    sBitBtn1->move(width / 2 - 3 - sBitBtn1->width(), 70);
    sBitBtn2->move(width / 2 + 3, 70);
    dialogs::CentreOnScreen(this);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    Value = TntEdit1->text();
    return true;
}

void TInputWin::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    TntEdit1->setFocus();
}
