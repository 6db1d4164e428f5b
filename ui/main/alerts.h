// Desktop alerts: small frameless windows in the lower right corner of the desktop that stack
// one above another, never take the focus and free themselves after their display time.
#pragma once

#include <QPixmap>
#include <QStringList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/clock.h"

constexpr int AlertWidth = 210;
constexpr int AlertHeight = 47;
constexpr int AlertDisplayMs = 6000;
constexpr int AlertGap = 2;  // between stacked alerts
constexpr int AlertSlideStepMs = 15;
constexpr int AlertSlideStepPx = 6;

class TAlertWindow : public QWidget {
public:
    TAlertWindow(QWidget* Owner, const QPixmap& Picture, const QString& Caption,
                 const QString& Text, int Tag, std::function<void(TAlertWindow*)> OnClick);

    // Slides the alert to its place in the stack (a new alert comes up from below).
    void PlaceAt(const QPoint& Target);
    QPoint Target() const { return TargetPos; }

    const int Tag;  // chat window number 1..20, or -1 for none
    const QString Caption;
    const QString Text;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap Picture;
    std::function<void(TAlertWindow*)> OnClick;
    void SlideStep();

    TTimer DisplayTimer;
    TTimer SlideTimer;
    QPoint TargetPos;
    bool Placed = false;
};

// Top-left corner of the alert at stack position Index (0 is the lowest) in a desktop area.
QPoint AlertPosition(const QRect& Area, int Index);

// The stack of the alerts on the desktop; a closed alert leaves the stack and the ones above
// it move down.
class TAlertStack {
public:
    TAlertStack();
    void Add(TAlertWindow* Alert);
    // The alerts that are still there, lowest first.
    std::vector<TAlertWindow*> Alerts() const;

private:
    // Held as QWidget: an alert that is being destroyed is no longer a TAlertWindow.
    using TItems = std::vector<QPointer<QWidget>>;
    std::shared_ptr<TItems> Items;
};

class TGlobalHinter {
public:
    // Shows the alert when ofEventAlerts is on.
    void ShowAlert(const QPixmap& Picture, const QString& Caption, const QString& Text,
                   int ChatWinNo = -1);
    // Shows the alert whatever the option says.
    void ShowAlertNow(const QPixmap& Picture, const QString& Caption, const QString& Text,
                      int ChatWinNo = -1);
    // The same with a picture of the main window's image list (see PictureOf).
    void ShowAlert(int Picture, const QString& Caption, const QString& Text, int ChatWinNo = -1);
    void ShowAlertNow(int Picture, const QString& Caption, const QString& Text, int ChatWinNo = -1);
    // A click on an alert: one bound to no chat window closes; else BringUpChat runs.
    void AlertClick(TAlertWindow* Alert);

    TAlertStack AlertStack;
    QWidget* Owner = nullptr;               // the main window, owner of the alerts
    std::function<QPixmap(int)> PictureOf;  // image of the main window's image list
    std::function<void(int)> BringUpChat;   // shows chat window 1..20 (or its tab page)
    QString LastAlert;                      // "caption: text" of the last alert raised
    int AlertCount = 0;                     // alerts raised so far
};

extern TGlobalHinter GlobalHinter;

// What a picture of the main window's alert image list (ImageList2) shows.
enum class TAlertPictureKind {
    None, Present, Away, Gone, Program, ConnectionLost, Blocked, Call, Chime, Game, Desktop, Room
};
TAlertPictureKind AlertPictureKindOf(int Index);
// The icon theme's names for a kind, in order of preference; none for the status bulbs.
QStringList AlertThemeNames(TAlertPictureKind Kind);

// Picture Index of ImageList2, 32 x 32: the theme's icon of its event, or a status bulb
// drawn by the program; an empty picture for an index the client does not use.
QPixmap AlertPicture(int Index);

// A blocked contact's message, call or invitation, when ofBlockedAlerts is on.
void ShowBlockedAlert(const QString& Login, const QString& Text);
