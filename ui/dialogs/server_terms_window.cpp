/*
 * A modal dialog that shows a server's conditions of use and a code picture during registration
 * and tells whether the user agreed in time. ShowModal runs it; each showing goes through
 * FormShow, which reads the server's texts and picture from globals, resets the countdown and
 * picks a language. The two checkboxes act as a pair in which one replaces the other, with Filling
 * holding back their handlers while code sets them. A countdown that runs out drops the connection
 * and ends the dialog as a refusal.
 */
#include "ui/dialogs/server_terms_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

TForm36* Form36 = nullptr;

namespace {

constexpr int TermsSeconds = 170;

bool HasLanguage(uint8_t lang) {
    for (const TSEULAs& e : ServerEulas)
        if (e.Lang == lang)
            return true;
    return false;
}

}  // namespace

TForm36::TForm36(QWidget* parent) : QDialog(parent), Timer1(this, 1000, [this] { Timer1Timer(); }) {
    dialogs::UseDialogFont(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    sLabel2 = new QLabel(this);
    sLabel3 = new QLabel(this);
    NameValue = new QLabel(this);
    OwnerValue = new QLabel(this);
    sCheckBox1 = new QCheckBox(QString::fromUtf8("Česky"), this);
    sCheckBox2 = new QCheckBox(QStringLiteral("English"), this);
    sMemo1 = new QPlainTextEdit(this);
    sMemo1->setReadOnly(true);
    sMemo1->setMinimumSize(460, 220);
    Image1 = new QLabel(this);
    Image1->setMinimumSize(160, 50);
    sLabel1 = new QLabel(this);
    sEdit1 = new QLineEdit(this);
    sEdit1->setMaxLength(16);
    TimeLeft = new QLabel(this);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    // With autoDefault off on both buttons, Enter in the code field presses neither, so typing the
    // code cannot submit the window.
    sBitBtn1->setAutoDefault(false);
    sBitBtn2->setAutoDefault(false);

    auto* info = new QGridLayout;
    info->addWidget(sLabel2, 0, 0);
    info->addWidget(NameValue, 0, 1);
    info->addWidget(sLabel3, 1, 0);
    info->addWidget(OwnerValue, 1, 1);
    info->setColumnStretch(1, 1);
    auto* langs = new QHBoxLayout;
    langs->addWidget(sCheckBox1);
    langs->addWidget(sCheckBox2);
    langs->addStretch();
    auto* code = new QHBoxLayout;
    code->addWidget(Image1);
    code->addWidget(sLabel1);
    code->addWidget(sEdit1);
    code->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(TimeLeft);
    buttons->addStretch();
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(info);
    layout->addLayout(langs);
    layout->addWidget(sMemo1);
    layout->addLayout(code);
    layout->addLayout(buttons);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { accept(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(sCheckBox1, &QCheckBox::toggled, this, [this] { sCheckBox1Click(); });
    connect(sCheckBox2, &QCheckBox::toggled, this, [this] { sCheckBox2Click(); });
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
}

// Refusing, closing the window and running out of time all count as false.
bool TForm36::ShowModal() {
    return exec() == QDialog::Accepted;
}

void TForm36::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TForm36::hideEvent(QHideEvent* e) {
    // Each way out hides the window, so stopping the timer here covers them together.
    FormClose();
    QDialog::hideEvent(e);
}

void TForm36::FormClose() {
    Timer1.Stop();
}

void TForm36::Retranslate() {
    setWindowTitle(LangText("Server - Podmínky užití - ", "Server - Conditions of use - ") +
                   ServerEulaTitle);
    sLabel1->setText(LangText("Kód:", "Code:"));
    sLabel2->setText(LangText("Název serveru:", "Server name:"));
    sLabel3->setText(LangText("Vlastník:", "Owner:"));
    sBitBtn1->setText(LangText("Souhlasím, zaregistrovat", "Agree, register me"));
    sBitBtn2->setText(LangText("Odmítám", "Refuse"));
}

void TForm36::FormShow() {
    SecondsLeft = TermsSeconds;
    // The title ends with ServerEulaTitle, so it is set again for the server at hand.
    Retranslate();
    NameValue->setText(ServerEulaTitle);
    OwnerValue->setText(ServerEulaText2);
    QPixmap picture;
    // If the bytes do not decode as JPG, the pixmap stays null and the label shows no picture.
    picture.loadFromData(RegImage.data(), static_cast<uint>(RegImage.size()), "JPG");
    Image1->setPixmap(picture);
    sEdit1->clear();
    sEdit1->setFocus();
    Timer1.Start();
    sBitBtn1->setEnabled(true);
    sBitBtn2->setEnabled(true);
    TimeLeft->hide();

    // Both boxes are cleared silently first, so the setChecked(true) at the end is a real change:
    // it emits toggled with Filling off, and that handler loads the text.
    Filling = true;
    const bool cz = HasLanguage(1), en = HasLanguage(2);
    sCheckBox1->setEnabled(cz);
    sCheckBox2->setEnabled(en);
    sCheckBox1->setChecked(false);
    sCheckBox2->setChecked(false);
    Filling = false;
    // The program's language wins if the server has it, else the other one is picked: an English
    // program (1) with only Czech terms gives !en = true and so Czech.
    const bool czFirst = LanguageIndex == 1 ? !en : cz;
    (czFirst ? sCheckBox1 : sCheckBox2)->setChecked(true);
}

void TForm36::ShowLanguage(uint8_t lang) {
    for (const TSEULAs& e : ServerEulas)
        if (e.Lang == lang) {
            sMemo1->setPlainText(QString(e.Text).replace(QStringLiteral("\r\n"), "\n"));
            return;
        }
}

void TForm36::sCheckBox1Click() {
    if (Filling)
        return;
    // setChecked below emits toggled on the other box at once; without the flag the two handlers
    // would answer each other.
    Filling = true;
    if (sCheckBox1->isChecked()) {
        sCheckBox2->setChecked(false);
        ShowLanguage(1);
    } else if (!sCheckBox2->isEnabled()) {
        sCheckBox1->setChecked(true);  // the only language cannot be unchecked
    } else {
        sCheckBox2->setChecked(true);
        ShowLanguage(2);
    }
    Filling = false;
}

// Same rule as sCheckBox1Click with the languages swapped: unchecking English falls back to Czech
// if the server has it.
void TForm36::sCheckBox2Click() {
    if (Filling)
        return;
    Filling = true;
    if (sCheckBox2->isChecked()) {
        sCheckBox1->setChecked(false);
        ShowLanguage(2);
    } else if (!sCheckBox1->isEnabled()) {
        sCheckBox2->setChecked(true);
    } else {
        sCheckBox1->setChecked(true);
        ShowLanguage(1);
    }
    Filling = false;
}

void TForm36::Timer1Timer() {
    --SecondsLeft;
    // Counting from 170, the label first appears at the 111th tick with 59 seconds; the 170th tick
    // ends the registration.
    if (SecondsLeft < 60) {
        TimeLeft->setText(LangText("Zbývající čas: ", "Remaining time: ") +
                          QString::number(SecondsLeft) + QStringLiteral("s"));
        TimeLeft->show();
    }
    if (SecondsLeft > 0)
        return;
    // Stopped before the message so that no further tick can bring the timeout up again.
    Timer1.Stop();
    sBitBtn1->setEnabled(false);
    if (Form1)
        Form1->DisconnectClient();
    DlgWin.ShowMsg(4, false,
                   LangText("Vypršel časový limit pro registraci účtu.\rProces ukončen.",
                            "Registration timeout occured.\rProcess terminated."));
    reject();
}
