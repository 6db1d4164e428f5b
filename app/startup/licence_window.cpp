/*
 * Puts the licence question in a modal box and records only agreement, in the shared EulaAccepted
 * setting that the caller reads afterwards.
 */
#include "app/startup/licence_window.h"

#include <QMessageBox>
#include <QPushButton>

#include "settings/settings_globals.h"

TForm27* Form27 = nullptr;

void TForm27::ShowModal() {
    // Index 1 gives English; every other index, a negative one included, gives Czech.
    const bool english = LanguageIndex == 1;
    QMessageBox box(
        QMessageBox::NoIcon,
        english ? QStringLiteral("Licensing conditions") : QString::fromUtf8("Licenční podmínky"),
        english ? QStringLiteral("Do you agree to the licensing conditions of Vantok?")
                : QString::fromUtf8("Souhlasíte s licenčními podmínkami aplikace Vantok?"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* agree =
        box.addButton(english ? QStringLiteral("Agree") : QString::fromUtf8("Souhlasím"),
                      QMessageBox::AcceptRole);
    box.addButton(english ? QStringLiteral("Refuse") : QString::fromUtf8("Nesouhlasím"),
                  QMessageBox::RejectRole);
    box.exec();
    // Compared by button because exec() gives no usable code for custom buttons.
    if (box.clickedButton() == agree) {
        EulaAccepted = true;
    }
}
