/*
 * Lets the user choose the server port kept in AltServerPort, either typed in or set back to
 * DefaultServerPort. CheckAltPort judges the typed text, and a refused text shows its error and
 * leaves the dialog open. Both successful paths end in accept(), which runs through done() to
 * FormClose, where the sign-in window's button is brought in line with the port.
 */
#include "ui/dialogs/alt_port_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/sign_in_window.h"

TForm25* Form25 = nullptr;

// Exactly one part of the result is meaningful: a port with an empty error, or no port with the
// text to show. Empty or non-numeric text fails in toInt, 0 and 65536 fail the range test, and
// 38961 is in range but reserved.
TAltPortCheck CheckAltPort(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 1 || v > 65535)
        return {std::nullopt, LangText("Chybně zadané číslo portu. Povolený rozsah: 1-65535",
                                       "Incorrect port number. Allowed range: 1-65535")};
    if (v == 38961 || v == 38962)
        return {std::nullopt,
                LangText("Porty 38962 a 38961 jsou vyhrazené pro účely sítě Vantok",
                         "Ports 38962 and 38961 are reserved for Vantok network purposes.")};
    return {uint16_t(v), QString()};
}

TForm25::TForm25(QWidget* parent) : QDialog(parent) {
    dialogs::UseDialogFont(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    sLabel1 = new QLabel(this);
    sEdit1 = new QLineEdit(this);
    sEdit1->setMaxLength(5);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn2 = new QPushButton(this);
    // QDialog presses an auto-default button on Enter. With that off, Enter in the port field
    // reaches sBitBtn1Click through returnPressed alone.
    sBitBtn1->setAutoDefault(false);
    sBitBtn2->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(sEdit1);
    row->addWidget(sBitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sLabel1);
    layout->addLayout(row);
    layout->addWidget(sBitBtn2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sEdit1, &QLineEdit::returnPressed, this, [this] { sBitBtn1Click(); });
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
}

void TForm25::Retranslate() {
    setWindowTitle(LangText("Alternativní port serveru", "Alternative port of server"));
    // The fixed-size layout is as wide as its widest row: the label's row holds the title.
    const QMargins m = layout()->contentsMargins();
    // The margins lie outside the label, so they come off the title's width: 300 with margins of 9
    // on both sides leaves 282 for the label.
    sLabel1->setMinimumWidth(dialogs::TitleFitWidth(windowTitle()) - m.left() - m.right());
    sLabel1->setText(LangText("Port serveru pro připojení:", "Server port for connection:"));
    sBitBtn2->setText(LangText("Použít standardní", "Use default"));
}

void TForm25::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TForm25::FormShow() {
    if (Form11 && Form11->isVisible()) {
        const QRect g = Form11->frameGeometry();
        // Centred under the sign-in window with a small gap: a window at left 100, 400 wide, puts
        // a 200 wide dialog at 200.
        move(g.left() + (g.width() - frameGeometry().width()) / 2, g.bottom() + 5);
    }
    Retranslate();
}

void TForm25::sBitBtn1Click() {
    const TAltPortCheck c = CheckAltPort(sEdit1->text());
    if (!c.Port) {
        DlgWin.ShowMsg(4, true, c.Error);
        return;
    }
    AltServerPort = *c.Port;
    accept();
}

void TForm25::sBitBtn2Click() {
    AltServerPort = DefaultServerPort;
    accept();
}

// QDialog ends accept() and reject() here, so FormClose also runs when the dialog is cancelled.
void TForm25::done(int r) {
    QDialog::done(r);
    FormClose();
}

void TForm25::FormClose() {
    // Zero counts as no alternative port, so the button is hidden for it just as for the default
    // port.
    if (Form11)
        Form11->sBitBtn4->setVisible(AltServerPort != 0 && AltServerPort != DefaultServerPort);
}
