/*
 * Asks for the language in a modal window and leaves the answer in the global LanguageIndex, which
 * AskFirstStartLanguage returns. Showing the window presets 0, and only OK writes the chosen item,
 * so the result of exec() is not needed.
 */
#include "ui/dialogs/language_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "settings/settings_globals.h"

TForm28* Form28 = nullptr;

TForm28::TForm28(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vantok"));
    setFixedSize(240, 110);
    sLabel1 = new QLabel(QStringLiteral("Select language / Vyberte jazyk"), this);
    sLabel1->setGeometry(16, 12, 208, 16);
    sComboBox1 = new QComboBox(this);
    sComboBox1->addItem(QStringLiteral("Česky (Czech)"));
    sComboBox1->addItem(QStringLiteral("English (Anglicky)"));
    sComboBox1->setCurrentIndex(0);
    sComboBox1->setGeometry(16, 34, 208, 22);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setGeometry(80, 70, 80, 26);
    sBitBtn1->setDefault(true);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm28::sBitBtn1Click);
}

void TForm28::FormShow() {
    LanguageIndex = 0;
}

void TForm28::sBitBtn1Click() {
    const int index = sComboBox1->currentIndex();
    LanguageIndex = (index < 0 || index >= sComboBox1->count()) ? 0 : index;
    accept();
}

void TForm28::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

int AskFirstStartLanguage() {
    if (!Form28) {
        Form28 = new TForm28();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Puts the middle of the window on the middle of the screen: at 1920 by 1080 the centres
        // are (959, 539) and (119, 54), so the window moves to (840, 485).
        Form28->move(screen->geometry().center() - Form28->rect().center());
    }
    Form28->exec();
    if (LanguageIndex != 0 && LanguageIndex != 1) {
        LanguageIndex = 0;
    }
    return LanguageIndex;
}
