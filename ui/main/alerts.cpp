/*
 * Raises small notification windows on the primary screen and keeps them stacked as they come and
 * go. The hinter records the text, builds a window and hands it to the stack, which gives it a
 * target position; from there the window slides and closes on its own timers. Destroying a window
 * makes the stack place the rest again, through a list that the stack owns and the windows'
 * signals hold only weakly. A separate part turns picture indexes into kinds, and kinds into theme
 * icons or painted substitutes.
 */
#include "ui/main/alerts.h"

#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "settings/settings_globals.h"
#include "ui/main/theme_icons.h"

TGlobalHinter GlobalHinter;

namespace {

constexpr int BlockedAlertPicture = 8;

QRect DesktopArea() {
    // The available geometry leaves out panels and task bars. The fixed rectangle keeps positions
    // defined when there is no screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->availableGeometry();
    }
    return QRect(0, 0, 1024, 768);
}

// Drops the alerts that have gone (and Gone, which is going) and moves the rest into place.
void PlaceAll(std::vector<QPointer<QWidget>>& items, const QObject* Gone = nullptr) {
    // An entry goes when its QPointer has been cleared or when it is the object now being
    // destroyed, so the cast below does not meet the dying widget. The order of the rest is kept,
    // so the oldest alert stays lowest.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [Gone](const QPointer<QWidget>& a) {
                                   return a.isNull() || a.data() == Gone;
                               }),
                items.end());
    const QRect area = DesktopArea();
    for (size_t i = 0; i < items.size(); ++i) {
        // The cast relies on Add, which takes nothing but TAlertWindow.
        static_cast<TAlertWindow*>(items[i].data())->PlaceAt(AlertPosition(area, int(i)));
    }
}

}  // namespace

// ---- One alert ----------------------------------------------------------------------------

TAlertWindow::TAlertWindow(QWidget* Owner, const QPixmap& Picture, const QString& Caption,
                           const QString& Text, int Tag, std::function<void(TAlertWindow*)> OnClick)
    : QWidget(Owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      Tag(Tag),
      Caption(Caption),
      Text(Text),
      Picture(Picture),
      OnClick(std::move(OnClick)),
      DisplayTimer(this, AlertDisplayMs, [this] { close(); }),
      SlideTimer(this, AlertSlideStepMs, [this] { SlideStep(); }) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing must delete the window: its destroyed signal is what frees the slot in the stack. An
    // alert that was merely hidden would leave a gap.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(AlertWidth, AlertHeight);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    // The display time runs from construction, so the slide into place is part of it.
    DisplayTimer.Start();
}

// The first call sets the window one alert height below its target; later calls only change the
// target, so the alert slides on from where it stands.
void TAlertWindow::PlaceAt(const QPoint& Target) {
    TargetPos = Target;
    if (!Placed) {
        Placed = true;
        move(Target.x(), Target.y() + AlertHeight);
    }
    // A timer already running needs no restart, because SlideStep reads TargetPos afresh at each
    // tick.
    if (pos() != TargetPos && !SlideTimer.Enabled()) {
        SlideTimer.Start();
    }
}

void TAlertWindow::SlideStep() {
    const int dy = TargetPos.y() - y();
    // The move before stopping also settles a target that differs only horizontally.
    if (dy == 0) {
        move(TargetPos);
        SlideTimer.Stop();
        return;
    }
    // The clamp prevents overshooting. A new alert starts 47 pixels low and moves up seven times
    // by 6 and once by 5; the ninth tick finds dy at 0 and stops the timer.
    move(TargetPos.x(), y() + std::clamp(dy, -AlertSlideStepPx, AlertSlideStepPx));
}

void TAlertWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF4, 0xF6, 0xFA));
    p.setPen(QColor(0x70, 0x80, 0xA0));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so it is
    // shrunk to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    int left = 6;
    if (!Picture.isNull()) {
        const QPixmap pic = Picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap(left, (height() - pic.height()) / 2, pic);
        // The scaled width can be under 32 because the aspect ratio is kept. A square picture puts
        // the text at 6 + 32 + 6 = 44, which leaves 210 - 44 - 4 = 162 pixels for it.
        left += pic.width() + 6;
    }
    const QRect textArea(left, 4, width() - left - 4, height() - 8);
    QFont bold = font();
    bold.setBold(true);
    p.setPen(Qt::black);
    p.setFont(bold);
    const QFontMetrics bm(bold);
    // This drawText overload takes the baseline, not the top, hence the added ascent.
    p.drawText(textArea.left(), textArea.top() + bm.ascent(),
               bm.elidedText(Caption, Qt::ElideRight, textArea.width()));
    p.setFont(font());
    const QRect msg(textArea.left(), textArea.top() + bm.height() + 1, textArea.width(),
                    textArea.height() - bm.height() - 1);
    p.drawText(msg, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Text);
}

void TAlertWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnClick) {
        // The callback may close this alert. With WA_DeleteOnClose the deletion waits for the
        // event loop, so the object still exists when the callback returns.
        OnClick(this);
    }
}

// ---- The stack ----------------------------------------------------------------------------

QPoint AlertPosition(const QRect& Area, int Index) {
    // QRect's right and bottom are the last pixels inside, hence the + 1. In a 1024 x 768 area at
    // the origin, index 0 lands at (812, 719) and index 1 at (812, 670), 49 pixels higher.
    return QPoint(Area.right() + 1 - AlertWidth - AlertGap,
                  Area.bottom() + 1 - (Index + 1) * (AlertHeight + AlertGap));
}

TAlertStack::TAlertStack() : Items(std::make_shared<TItems>()) {}

void TAlertStack::Add(TAlertWindow* Alert) {
    Items->push_back(Alert);
    // The closure must not keep the list alive: an alert destroyed after the stack finds no list
    // and does nothing.
    std::weak_ptr<TItems> weak = Items;
    QObject::connect(Alert, &QObject::destroyed, [weak](QObject* gone) {
        if (auto items = weak.lock()) {
            PlaceAll(*items, gone);
        }
    });
    PlaceAll(*Items);
}

std::vector<TAlertWindow*> TAlertStack::Alerts() const {
    std::vector<TAlertWindow*> out;
    for (const auto& a : *Items) {
        if (!a.isNull()) {
            out.push_back(static_cast<TAlertWindow*>(a.data()));
        }
    }
    return out;
}

// ---- The hinter ---------------------------------------------------------------------------

void TGlobalHinter::ShowAlert(const QPixmap& Picture, const QString& Caption, const QString& Text,
                              int ChatWinNo) {
    if (ofEventAlerts) {
        ShowAlertNow(Picture, Caption, Text, ChatWinNo);
    }
}

void TGlobalHinter::ShowAlertNow(const QPixmap& Picture, const QString& Caption,
                                 const QString& Text, int ChatWinNo) {
    // The record is made before the desktop check, so an alert counts as raised even in a program
    // without a QApplication.
    LastAlert = Caption + QStringLiteral(": ") + Text;
    ++AlertCount;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;  // no desktop to show it on
    }
    // The stack does not own the window; it is freed by its own close or by its Owner. The click
    // callback captures the hinter, which must outlive its alerts.
    auto* alert = new TAlertWindow(Owner, Picture, Caption, Text, ChatWinNo,
                                   [this](TAlertWindow* a) { AlertClick(a); });
    // Placing comes before showing, so the window does not flash at a default position.
    AlertStack.Add(alert);
    alert->show();
}

void TGlobalHinter::ShowAlert(int Picture, const QString& Caption, const QString& Text,
                              int ChatWinNo) {
    if (ofEventAlerts) {
        ShowAlertNow(Picture, Caption, Text, ChatWinNo);
    }
}

void TGlobalHinter::ShowAlertNow(int Picture, const QString& Caption, const QString& Text,
                                 int ChatWinNo) {
    // Without PictureOf the alert gets a null pixmap and its text starts at the left margin.
    ShowAlertNow(PictureOf ? PictureOf(Picture) : QPixmap(), Caption, Text, ChatWinNo);
}

// An alert bound to a chat is not closed here; unless BringUpChat closes it, it stays until its
// display time ends.
void TGlobalHinter::AlertClick(TAlertWindow* Alert) {
    if (Alert->Tag <= 0) {
        Alert->close();
        return;
    }
    if (BringUpChat) {
        BringUpChat(Alert->Tag);
    }
}

TAlertPictureKind AlertPictureKindOf(int Index) {
    // Native statuses 0 present, 3 away, 1 gone; the Jabber icon sets: rows of present, away
    // and gone (5/10/13/16/20/22, 7/12/15/18, 6/11/14/17/21/23).
    switch (Index) {
        case 0: case 5: case 10: case 13: case 16: case 20: case 22:
            return TAlertPictureKind::Present;
        case 3: case 7: case 12: case 15: case 18:
            return TAlertPictureKind::Away;
        case 1: case 6: case 11: case 14: case 17: case 21: case 23:
            return TAlertPictureKind::Gone;
        case 2:
            return TAlertPictureKind::Program;
        case 4:
            return TAlertPictureKind::ConnectionLost;
        case BlockedAlertPicture:
            return TAlertPictureKind::Blocked;
        case 9:
            return TAlertPictureKind::Call;
        case 19:
            return TAlertPictureKind::Chime;
        case 24:
            return TAlertPictureKind::Game;
        case 25:
            return TAlertPictureKind::Desktop;
        case 26:
            return TAlertPictureKind::Room;
        default:
            return TAlertPictureKind::None;
    }
}

QStringList AlertThemeNames(TAlertPictureKind Kind) {
    switch (Kind) {
        case TAlertPictureKind::Program:
            return {QStringLiteral("dialog-information")};
        case TAlertPictureKind::ConnectionLost:
            return {QStringLiteral("network-disconnect"), QStringLiteral("network-offline")};
        case TAlertPictureKind::Blocked:
            return {QStringLiteral("dialog-cancel"), QStringLiteral("process-stop")};
        case TAlertPictureKind::Call:
            return {QStringLiteral("call-stop"), QStringLiteral("call-start")};
        case TAlertPictureKind::Chime:
            return {QStringLiteral("preferences-desktop-notification-bell"),
                    QStringLiteral("notifications")};
        case TAlertPictureKind::Game:
            return {QStringLiteral("applications-games")};
        case TAlertPictureKind::Desktop:
            return {QStringLiteral("krdc"), QStringLiteral("video-display")};
        case TAlertPictureKind::Room:
            return {QStringLiteral("system-users"), QStringLiteral("group")};
        default:
            return {};  // the status bulbs are drawn
    }
}

QPixmap AlertPicture(int Index) {
    const TAlertPictureKind kind = AlertPictureKindOf(Index);
    // The application check comes before any pixmap is made, because QPixmap needs a running
    // QGuiApplication.
    if (kind == TAlertPictureKind::None ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QPixmap();
    }
    // The status kinds pass an empty name list, so their bulbs are drawn only if ThemePicture
    // returns a null pixmap for it.
    const QPixmap themed = ThemePicture(AlertThemeNames(kind), 32);
    if (!themed.isNull())
        return themed;
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const auto bulb = [&p](const QColor& c) {
        // The gradient's centre lies up and left of the disc's centre at (16, 16), which makes the
        // disc look lit from that side.
        QRadialGradient g(QPointF(12, 11), 18);
        g.setColorAt(0, c.lighter(170));
        g.setColorAt(1, c);
        p.setPen(QPen(c.darker(160), 1.5));
        p.setBrush(g);
        p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    };
    switch (kind) {
        case TAlertPictureKind::Present:
            bulb(QColor(0x2e, 0xa0, 0x43));
            return pm;
        case TAlertPictureKind::Away:
            bulb(QColor(0xe8, 0xa3, 0x17));
            return pm;
        case TAlertPictureKind::Gone:
            bulb(QColor(0xc8, 0x3a, 0x2f));
            return pm;
        default:
            break;
    }
    // Without a theme: a sign of the event on a disc.
    QString mark;
    switch (kind) {
        case TAlertPictureKind::Program: mark = QStringLiteral("i"); break;
        case TAlertPictureKind::ConnectionLost: mark = QStringLiteral("!"); break;
        case TAlertPictureKind::Blocked: mark = QString::fromUtf8("×"); break;
        case TAlertPictureKind::Call: mark = QString::fromUtf8("☎"); break;
        case TAlertPictureKind::Chime: mark = QString::fromUtf8("♪"); break;
        case TAlertPictureKind::Game: mark = QString::fromUtf8("♞"); break;
        case TAlertPictureKind::Desktop: mark = QString::fromUtf8("▣"); break;
        // Only Room arrives here: None and the three status kinds have already returned.
        default: mark = QString::fromUtf8("☺"); break;
    }
    bulb(QColor(0x2f, 0x6f, 0xc8));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, mark);
    return pm;
}

void ShowBlockedAlert(const QString& Login, const QString& Text) {
    if (!ofBlockedAlerts) {
        return;
    }
    QString caption;
    // Index 0 gives the Czech caption and 1 the English one; with another index no alert is
    // raised.
    if (LanguageIndex == 0) {
        caption = QStringLiteral("Blokován: ") + Login;
    } else if (LanguageIndex == 1) {
        caption = QStringLiteral("Blocked: ") + Login;
    } else {
        return;
    }
    // ofBlockedAlerts has already decided, so the variant that ignores ofEventAlerts is used. The
    // -1 makes a click close the alert.
    GlobalHinter.ShowAlertNow(BlockedAlertPicture, caption, Text, -1);
}
