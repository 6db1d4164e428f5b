// The contact information popup TForm8: login, own name, account fields, status and avatar of
// one contact; a click or its deactivation closes it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

// The status text broken into lines: before each character the line so far is measured; a
// blank after a line wider than maxWidth ends the line (the blank dropped, a CR begins the
// next one).
QString WrapStatusText(const QString& text, const std::function<int(const QString&)>& width,
                       int maxWidth = 200);
// "Přítomen" / "Online" and the others by LanguageIndex; empty for other values.
QString ContactStatusName(uint8_t status, int language);

// What the popup's size and place follow, in its own pixels.
struct TContactInfoMeasures {
    int StatusRight = 0;      // right edge of the status (after "Stav:")
    int StatusTextRight = 0;  // right edge of the status text (after "Zpráva:")
    int NamesRight = 0;       // the rightmost edge of login, alias, first name and surname
    int EmailRight = 0, AddressRight = 0;
    int StatusTextBottom = 0;
};
struct TContactInfoPlace {
    QRect Frame;       // on the screen
    int AvatarLeft = 0;  // the avatar picture's left edge, 81 pixels from the right edge
};
// The popup's frame at (x, y): wide enough for every line and the avatar, high enough for the
// status text; moved left to end at the screen's right edge, and up to end 30 pixels above
// its bottom, where it would pass them.
TContactInfoPlace ContactInfoPlace(const TContactInfoMeasures& m, int x, int y,
                                   const QRect& screen);

class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    void ShowContactInfo(int x, int y, const QString& login, const QString& alias,
                         const QString& firstName, const QString& surname, const QString& email,
                         const QString& address, uint8_t status, const QString& statusText,
                         const QImage& avatar, const QPixmap& statusPicture = QPixmap());

    QLabel* Label1 = nullptr;   // login
    QLabel* Label14 = nullptr;  // alias
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label2 = nullptr;  // "Stav:"
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;  // "Zpráva:"
    QLabel* Label5 = nullptr;
    QLabel* Image1 = nullptr;  // status picture, 25 x 25
    QLabel* Image2 = nullptr;  // avatar, 73 x 73
    QPixmap Image3;            // the default avatar

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
};

extern TForm8* Form8;
