#include "ui/main/alerts.h"

#include <QApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "settings/settings_globals.h"

TGlobalHinter GlobalHinter;

namespace {

constexpr int BlockedAlertPicture = 8;

QRect DesktopArea() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return screen->availableGeometry();
    }
    return QRect(0, 0, 1024, 768);
}

// Drops the alerts that have gone (and Gone, which is going) and moves the rest into place.
void PlaceAll(std::vector<QPointer<QWidget>>& items, const QObject* Gone = nullptr) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [Gone](const QPointer<QWidget>& a) {
                                   return a.isNull() || a.data() == Gone;
                               }),
                items.end());
    const QRect area = DesktopArea();
    for (size_t i = 0; i < items.size(); ++i) {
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
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(AlertWidth, AlertHeight);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    DisplayTimer.Start();
}

void TAlertWindow::PlaceAt(const QPoint& Target) {
    TargetPos = Target;
    if (!Placed) {
        Placed = true;
        move(Target.x(), Target.y() + AlertHeight);
    }
    if (pos() != TargetPos && !SlideTimer.Enabled()) {
        SlideTimer.Start();
    }
}

void TAlertWindow::SlideStep() {
    const int dy = TargetPos.y() - y();
    if (dy == 0) {
        move(TargetPos);
        SlideTimer.Stop();
        return;
    }
    move(TargetPos.x(), y() + std::clamp(dy, -AlertSlideStepPx, AlertSlideStepPx));
}

void TAlertWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF4, 0xF6, 0xFA));
    p.setPen(QColor(0x70, 0x80, 0xA0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    int left = 6;
    if (!Picture.isNull()) {
        const QPixmap pic = Picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap(left, (height() - pic.height()) / 2, pic);
        left += pic.width() + 6;
    }
    const QRect textArea(left, 4, width() - left - 4, height() - 8);
    QFont bold = font();
    bold.setBold(true);
    p.setPen(Qt::black);
    p.setFont(bold);
    const QFontMetrics bm(bold);
    p.drawText(textArea.left(), textArea.top() + bm.ascent(),
               bm.elidedText(Caption, Qt::ElideRight, textArea.width()));
    p.setFont(font());
    const QRect msg(textArea.left(), textArea.top() + bm.height() + 1, textArea.width(),
                    textArea.height() - bm.height() - 1);
    p.drawText(msg, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Text);
}

void TAlertWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnClick) {
        OnClick(this);
    }
}

// ---- The stack ----------------------------------------------------------------------------

QPoint AlertPosition(const QRect& Area, int Index) {
    return QPoint(Area.right() + 1 - AlertWidth - AlertGap,
                  Area.bottom() + 1 - (Index + 1) * (AlertHeight + AlertGap));
}

TAlertStack::TAlertStack() : Items(std::make_shared<TItems>()) {}

void TAlertStack::Add(TAlertWindow* Alert) {
    Items->push_back(Alert);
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
    LastAlert = Caption + QStringLiteral(": ") + Text;
    ++AlertCount;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;  // no desktop to show it on
    }
    auto* alert = new TAlertWindow(Owner, Picture, Caption, Text, ChatWinNo,
                                   [this](TAlertWindow* a) { AlertClick(a); });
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
    ShowAlertNow(PictureOf ? PictureOf(Picture) : QPixmap(), Caption, Text, ChatWinNo);
}

void TGlobalHinter::AlertClick(TAlertWindow* Alert) {
    if (Alert->Tag <= 0) {
        Alert->close();
        return;
    }
    if (BringUpChat) {
        BringUpChat(Alert->Tag);
    }
}

QPixmap AlertPicture(int Index) {
    if (Index < 0 || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QPixmap();
    }
    // A few pictures carry their meaning; the others differ by tint.
    QString mark = QString::number(Index);
    QColor tint = QColor::fromHsv((Index * 47) % 360, 150, 200);
    switch (Index) {
        case 0:  // chat message
            mark = QStringLiteral("…");
            tint = QColor(0x2f, 0x6f, 0xc8);
            break;
        case 2:  // the program: sign-in, update
            mark = QStringLiteral("V");
            tint = QColor(0x2e, 0xa0, 0x43);
            break;
        case 4:  // connection lost or failed
            mark = QStringLiteral("!");
            tint = QColor(0xc8, 0x3a, 0x2f);
            break;
        case 5:  // Jabber message
            mark = QStringLiteral("J");
            tint = QColor(0x8a, 0x4f, 0xc8);
            break;
        case BlockedAlertPicture:
            mark = QStringLiteral("×");
            tint = QColor(0x60, 0x60, 0x60);
            break;
        default:
            break;
    }
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint.darker(150), 1.5));
    p.setBrush(tint);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(mark.size() > 1 ? 13 : 18);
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
    if (LanguageIndex == 0) {
        caption = QStringLiteral("Blokován: ") + Login;
    } else if (LanguageIndex == 1) {
        caption = QStringLiteral("Blocked: ") + Login;
    } else {
        return;
    }
    GlobalHinter.ShowAlertNow(BlockedAlertPicture, caption, Text, -1);
}
