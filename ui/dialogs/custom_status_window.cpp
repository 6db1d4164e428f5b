/*
 * Takes a status text, typed or picked from a list, together with a present or away choice, and
 * writes both to a TOwnStatus object. The constructor builds the controls, ties their signals to
 * the click handlers and lets Retranslate fill in the texts and the list. A single click in the
 * list just copies its text to the edit field, while the set button, Return and a double click all
 * go through sBitBtn1Click. Target picks the object to write to, so the same window can serve
 * Form1's status or one given in Status.
 */
#include "ui/dialogs/custom_status_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "lang/languages.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/main/form1.h"
#include "ui/main/own_status.h"

TForm17* Form17 = nullptr;

QStringList CustomStatusPresets(int language) {
    if (language == 0)
        return {QStringLiteral("mám jídlo"),
                QStringLiteral("sleduju TV"),
                QStringLiteral("spím"),
                QStringLiteral("pracuju"),
                QStringLiteral("učím se"),
                QStringLiteral("hraju hry"),
                QStringLiteral("jsem na nákupech"),
                QStringLiteral("za chvíli jsem zpět"),
                QStringLiteral("meeting")};
    if (language == 1)
        return {QStringLiteral("having meal"), QStringLiteral("watching TV"),
                QStringLiteral("sleeping"),    QStringLiteral("working"),
                QStringLiteral("studying"),    QStringLiteral("playing games"),
                QStringLiteral("shopping"),    QStringLiteral("be right back"),
                QStringLiteral("meeting")};
    return {};
}

TForm17::TForm17(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    // Set here as well as in Retranslate, which returns early for a language other than 0 or 1 and
    // would leave the window without a title.
    setWindowTitle(QStringLiteral("Vlastní zpráva pro status"));
    sLabel1 = new QLabel(this);
    sEdit1 = new QLineEdit(this);
    // QLineEdit also cuts text given by setText to this length, so a ready-made text copied from
    // the list keeps to the limit too.
    sEdit1->setMaxLength(CustomStatusMaxChars);
    sListBox1 = new QListWidget(this);
    sRadioButton1 = new QRadioButton(this);
    sRadioButton2 = new QRadioButton(this);
    // The two radio buttons share a parent, so Qt unchecks one when the other is checked. Away is
    // the starting choice.
    sRadioButton2->setChecked(true);
    sBitBtn1 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(sLabel1, 0, 0, 1, 2);
    grid->addWidget(sEdit1, 1, 0, 1, 2);
    grid->addWidget(sListBox1, 2, 0, 1, 2);
    grid->addWidget(sRadioButton1, 3, 0);
    grid->addWidget(sRadioButton2, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn3);
    buttons->addWidget(sBitBtn2);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(sListBox1, &QListWidget::itemClicked, this, [this] { sListBox1Click(); });
    connect(sListBox1, &QListWidget::itemDoubleClicked, this, [this] { sListBox1DblClick(); });
    connect(sEdit1, &QLineEdit::returnPressed, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });

    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

void TForm17::Retranslate() {
    const int lang = LanguageIndex;
    // Must come before the list is cleared: for another language CustomStatusPresets gives
    // nothing, and the list would end up empty instead of keeping its texts.
    if (lang != 0 && lang != 1)
        return;
    setWindowTitle(LangText("Vlastní zpráva pro status", "My own status message"));
    sLabel1->setText(LangText("Zpráva zobrazená u vašeho jména:", "Message shown by your name:"));
    sRadioButton1->setText(LangText("Přítomen", "Online"));
    sRadioButton2->setText(LangText("Pryč", "Away"));
    sBitBtn1->setText(LangText("Nastavit", "Set"));
    sBitBtn3->setText(LangText("Přítomen bez zprávy", "Online, no message"));
    sBitBtn2->setText(LangText("Zavřít", "Close"));
    sListBox1->clear();
    sListBox1->addItems(CustomStatusPresets(lang));
    sListBox1->setCurrentRow(-1);
}

void TForm17::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    FormShow();
}

void TForm17::FormShow() {
    sEdit1->setFocus();
}

// Status wins over Form1's own status. The result is null when there is neither, so callers test
// it.
TOwnStatus* TForm17::Target() const {
    if (Status)
        return Status;
    return Form1 ? &Form1->OwnStatus : nullptr;
}

void TForm17::sListBox1Click() {
    if (QListWidgetItem* item = sListBox1->currentItem())
        sEdit1->setText(item->text());
}

void TForm17::sListBox1DblClick() {
    if (!sListBox1->currentItem())
        return;
    // Copies the text itself, so the double click does not rely on an earlier itemClicked.
    sListBox1Click();
    // A double click means away whatever was chosen before. It has to be set before sBitBtn1Click,
    // which reads the radio buttons.
    sRadioButton2->setChecked(true);
    sBitBtn1Click();
}

void TForm17::sBitBtn1Click() {
    // A SignedIn callback replaces the whole default test. When not signed in, the handler returns
    // without closing, so the typed text stays in the window.
    const bool signedIn =
        SignedIn ? SignedIn() : Form1 && Form1->ClientConnected() && SessionState == 2;
    TOwnStatus* status = Target();
    if (!signedIn || !status)
        return;
    status->SetCustomStatus(sEdit1->text(), sRadioButton1->isChecked());
    close();
}

void TForm17::sBitBtn3Click() {
    // The controls are brought in line with the status being set, so the next show does not offer
    // the old text. The window closes even if Target gives null.
    sEdit1->clear();
    sRadioButton1->setChecked(true);
    if (TOwnStatus* status = Target())
        status->SetPlainPresent();
    close();
}

void TForm17::sBitBtn2Click() {
    close();
}
