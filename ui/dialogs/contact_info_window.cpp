#include "ui/dialogs/contact_info_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

TForm8* Form8 = nullptr;

QString WrapStatusText(const QString& text, const std::function<int(const QString&)>& width,
                       int maxWidth) {
    QString out;
    QString line;
    for (QChar c : text) {
        if (c == ' ' && width(line) > maxWidth) {
            out += line + '\r';
            line.clear();
            continue;
        }
        line += c;
    }
    return out + line;
}

QString ContactStatusName(uint8_t status, int language) {
    if (language == 0) {
        switch (status) {
            case psPresent:
                return QString::fromUtf8("Přítomen");
            case psAway:
                return QString::fromUtf8("Pryč");
            case psOffline:
                return QStringLiteral("Offline");
            default:
                return {};
        }
    }
    if (language == 1) {
        switch (status) {
            case psPresent:
                return QStringLiteral("Online");
            case psAway:
                return QStringLiteral("Away");
            case psOffline:
                return QStringLiteral("Offline");
            default:
                return {};
        }
    }
    return {};
}

TForm8::TForm8(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    for (QLabel** l : {&Label1, &Label14, &Label10, &Label11, &Label12, &Label13, &Label2,
                       &Label3, &Label4, &Label5, &Image2})
        *l = new QLabel(this);
    QFont big = Label1->font();
    big.setPixelSize(13);
    big.setBold(true);
    Label1->setFont(big);
    Image2->setFixedSize(73, 73);
    Image2->setScaledContents(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Label14, 1, 0, 1, 2);
    grid->addWidget(Label10, 2, 0, 1, 2);
    grid->addWidget(Label11, 3, 0, 1, 2);
    grid->addWidget(Label12, 4, 0, 1, 2);
    grid->addWidget(Label13, 5, 0, 1, 2);
    grid->addWidget(Label2, 6, 0);
    grid->addWidget(Label3, 6, 1);
    grid->addWidget(Label4, 7, 0);
    grid->addWidget(Label5, 7, 1);
    grid->addWidget(Image2, 0, 2, 4, 1, Qt::AlignTop);
}

void TForm8::ShowContactInfo(int x, int y, const QString& login, const QString& alias,
                             const QString& firstName, const QString& surname,
                             const QString& email, const QString& address, uint8_t status,
                             const QString& statusText, const QImage& avatar) {
    Label1->setText(login);
    const QString shownAlias = alias == login ? QString() : alias;
    Label14->setText(shownAlias.isEmpty() ? QString() : shownAlias + ' ');
    Label14->setVisible(!shownAlias.isEmpty());
    Label10->setText(firstName);
    Label11->setText(surname);
    Label12->setText(email);
    Label13->setText(address);
    Label2->setText(LanguageIndex == 1 ? QStringLiteral("Status:") : QStringLiteral("Stav:"));
    Label4->setText(LanguageIndex == 1 ? QStringLiteral("Message:")
                                       : QString::fromUtf8("Zpráva:"));
    const QString name = ContactStatusName(status, LanguageIndex);
    if (!name.isEmpty())
        Label3->setText(name);
    const QFontMetrics fm(Label5->font());
    Label5->setText(WrapStatusText(
                        statusText, [&fm](const QString& s) { return fm.horizontalAdvance(s); })
                        .replace('\r', '\n'));
    if (avatar.isNull())
        Image2->clear();
    else
        Image2->setPixmap(QPixmap::fromImage(avatar));
    adjustSize();
    move(x, y);
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
}

void TForm8::mousePressEvent(QMouseEvent*) {
    close();
}

void TForm8::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        close();
    QWidget::changeEvent(e);
}
