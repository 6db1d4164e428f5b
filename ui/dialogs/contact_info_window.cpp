/*
 * Fills, sizes and places a small popup that describes one contact. ShowContactInfo sets the texts
 * first, shrinks each label to its text and lays the labels out, and only then measures their
 * edges, because ContactInfoPlace derives the frame and the avatar's position from those
 * measurements. The text and placement helpers work on their arguments alone and need no window.
 * The popup closes itself on a click or when it stops being the active window.
 */
#include "ui/dialogs/contact_info_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

TForm8* Form8 = nullptr;

QString WrapStatusText(const QString& text, const std::function<int(const QString&)>& width,
                       int maxWidth) {
    // Width is tested only at blanks, so a word is never split and a line may run past maxWidth by
    // the word that crossed it. With 200, a line of 195 goes on at a blank; one of 230 ends there.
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

TContactInfoPlace ContactInfoPlace(const TContactInfoMeasures& m, int x, int y,
                                   const QRect& screen) {
    // The avatar takes 73 pixels plus 8 up to the right edge, hence 81 below; 89 keeps another 8
    // between it and the names. NamesRight 150 with shorter other lines gives width 239 and
    // AvatarLeft 158.
    int width = std::max({m.StatusRight + 16, m.StatusTextRight + 16, m.NamesRight + 89});
    width = std::max({width, m.EmailRight + 16, m.AddressRight + 16});
    const int height = m.StatusTextBottom + 8;
    if (x + width > screen.left() + screen.width())
        x = screen.left() + screen.width() - width;
    // left() + width() is one past the last pixel, unlike QRect::right(). On a screen from 0 to
    // 1080, y 1000 with height 160 would end at 1160, so y becomes 890.
    if (y + height > screen.top() + screen.height())
        y = screen.top() + screen.height() - 30 - height;
    return {QRect(x, y, width, height), width - 81};
}

namespace {

// A grey head and shoulders for contacts without an avatar.
QPixmap DefaultAvatar() {
    QPixmap p(73, 73);
    p.fill(QColor(230, 230, 230));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(160, 160, 160));
    g.drawEllipse(QRect(24, 10, 25, 27));
    // drawChord counts angles in sixteenths of a degree; 0 to 180 * 16 keeps the upper half of the
    // ellipse, cut flat at y 70.
    g.drawChord(QRect(10, 40, 53, 60), 0, 180 * 16);
    return p;
}

}  // namespace

TForm8::TForm8(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    for (QLabel** l : {&Label1, &Label14, &Label10, &Label11, &Label12, &Label13, &Label2,
                       &Label3, &Label4, &Label5, &Image1, &Image2})
        *l = new QLabel(this);
    QFont big = Label1->font();
    big.setPixelSize(13);
    big.setBold(true);
    Label1->setFont(big);
    Image1->setFixedSize(25, 25);
    Image2->setFixedSize(73, 73);
    Image2->setScaledContents(true);
    Image3 = DefaultAvatar();
    setAutoFillBackground(true);
}

void TForm8::ShowContactInfo(int x, int y, const QString& login, const QString& alias,
                             const QString& firstName, const QString& surname,
                             const QString& email, const QString& address, uint8_t status,
                             const QString& statusText, const QImage& avatar,
                             const QPixmap& statusPicture) {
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
    // The metrics come from Label5's own font so that the breaks suit what it draws; the CR marks
    // then become newlines, at which QLabel breaks.
    const QFontMetrics fm(Label5->font());
    Label5->setText(WrapStatusText(
                        statusText, [&fm](const QString& s) { return fm.horizontalAdvance(s); })
                        .replace('\r', '\n'));
    Image1->setPixmap(statusPicture);
    if (avatar.isNull())
        Image2->setPixmap(Image3);
    else
        Image2->setPixmap(QPixmap::fromImage(avatar));

    // Login and alias beside the status picture, the account lines under them, then the
    // status and its text each after its caption.
    for (QLabel* l : {Label1, Label14, Label10, Label11, Label12, Label13, Label2, Label3, Label4,
                      Label5})
        l->adjustSize();
    Image1->move(6, 10);
    Label1->move(36, shownAlias.isEmpty() ? 16 : 10);
    Label14->move(36, 30);
    // The four account rows stand at 48, 64, 80 and 96 even when a text is empty, which puts the
    // status at 116 and the message at 134.
    int top = 48;
    for (QLabel* l : {Label10, Label11, Label12, Label13}) {
        l->move(8, top);
        top += 16;
    }
    top += 4;
    Label2->move(8, top);
    Label3->move(Label2->x() + Label2->width() + 6, top);
    top += 18;
    Label4->move(8, top);
    Label5->move(Label4->x() + Label4->width() + 6, top);

    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the edge. A
    // hidden alias label is left out so that it cannot widen the frame.
    TContactInfoMeasures m;
    m.StatusRight = Label3->geometry().right() + 1;
    m.StatusTextRight = Label5->geometry().right() + 1;
    for (QLabel* l : {Label1, Label14, Label10, Label11})
        if (l != Label14 || !shownAlias.isEmpty())
            m.NamesRight = std::max(m.NamesRight, l->geometry().right() + 1);
    m.EmailRight = Label12->geometry().right() + 1;
    m.AddressRight = Label13->geometry().right() + 1;
    m.StatusTextBottom = Label5->geometry().bottom() + 1;
    // When no screen is found, this huge area leaves the popup where it was asked for.
    QRect screen(0, 0, 1 << 20, 1 << 20);
    if (QScreen* s = QGuiApplication::screenAt(QPoint(x, y)))
        screen = s->availableGeometry();
    else if (QScreen* p = QGuiApplication::primaryScreen())
        screen = p->availableGeometry();
    const TContactInfoPlace place = ContactInfoPlace(m, x, y, screen);
    Image2->move(place.AvatarLeft, 8);
    setFixedSize(place.Frame.size());
    move(place.Frame.topLeft());
    // Set before show() so that the popup appears without taking activation from the window in
    // use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
}

void TForm8::mousePressEvent(QMouseEvent*) {
    close();
}

void TForm8::changeEvent(QEvent* e) {
    // ActivationChange arrives on gaining activation too; isActiveWindow() lets only the loss
    // close the popup.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        close();
    QWidget::changeEvent(e);
}
