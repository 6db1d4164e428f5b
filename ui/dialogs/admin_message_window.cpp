/*
 * Shows the server operator's notice in one reused window, together with its receipt time.
 * HandleAdminMessage creates the window at the first notice and passes the decoded text, the
 * formatted time and the encryption flag to ShowNotice. That flag decides both the caption,
 * through Unverified and Retranslate, and whether the window takes the focus.
 */
#include "ui/dialogs/admin_message_window.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/utils/wire_text.h"
#include "platform/clock.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"

TForm12* Form12 = nullptr;

TForm12::TForm12(QWidget* parent) : QWidget(parent, Qt::Window) {
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    sLabel1 = new QLabel(this);
    sLabel2 = new QLabel(this);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Memo1);
    auto* row = new QHBoxLayout;
    row->addWidget(sLabel1);
    row->addWidget(sLabel2, 1);
    row->addWidget(sBitBtn1);
    v->addLayout(row);
    resize(360, 220);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

void TForm12::Retranslate() {
    QString caption;
    if (LanguageIndex == 0) {
        caption = QStringLiteral("Zpráva administrátora serveru");
        if (Unverified)
            caption += QStringLiteral(" (neověřená)");
        sLabel1->setText(QStringLiteral("Přijato:"));
    } else if (LanguageIndex == 1) {
        caption = QStringLiteral("Message from server administrator");
        if (Unverified)
            caption += QStringLiteral(" (unverified)");
        sLabel1->setText(QStringLiteral("Time:"));
    }
    // A LanguageIndex other than 0 or 1 leaves the caption empty, and the title and label then
    // keep their previous texts.
    if (!caption.isEmpty()) {
        setWindowTitle(caption);
        setMinimumWidth(dialogs::TitleFitWidth(caption));
    }
}

void TForm12::ShowNotice(const QString& text, const QString& receivedAt, bool encrypted) {
    sLabel2->setText(receivedAt);
    Memo1->setPlainText(text);
    // Must be set before Retranslate, which reads it to build the caption.
    Unverified = !encrypted;
    Retranslate();
    if (encrypted) {
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        show();
        raise();
        activateWindow();
    } else {
        // Qt applies WA_ShowWithoutActivating when a window is shown, so one that is already open
        // is closed first to make the next show() count.
        close();
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
    }
    // A duration of 0 keeps the taskbar entry flashing until the window becomes active.
    QApplication::alert(this, 0);
    QApplication::beep();
}

QString AdminMessageText(std::span<const uint8_t> payload) {
    // Byte 0 is the message code, so a payload of one byte has no text: 6 bytes give 5 characters
    // of CP1250 text, 1 byte gives an empty string.
    if (payload.size() < 2)
        return QString();
    return FromCp1250(std::string_view(reinterpret_cast<const char*>(payload.data() + 1),
                                       payload.size() - 1));
}

void HandleAdminMessage(std::span<const uint8_t> payload, bool encrypted) {
    if (payload.empty())
        return;
    if (!Form12)
        Form12 = new TForm12();
    const QString when = QLocale().toString(CurrentDateTime().date(), QLocale::ShortFormat) +
                         QStringLiteral(" ") +
                         QLocale().toString(CurrentDateTime().time(), QLocale::LongFormat);
    Form12->ShowNotice(AdminMessageText(payload), when, encrypted);
}
