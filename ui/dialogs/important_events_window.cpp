/*
 * Builds the events window and its tray icon and passes ticks, clicks, showing and closing on to
 * the TForm23 that owns the events. The list holds only placeholder rows: TEventDelegate paints
 * row n from LostEvents[n], with the texts taken from EntryLines. Rows and events must therefore
 * keep the same order. Timer1 drives the blinking, and Timer2 makes one delayed list refresh each
 * time it is started.
 */
#include "ui/dialogs/important_events_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>

#include "settings/settings_globals.h"
#include <QVBoxLayout>

#include "lang/languages.h"
#include "ui/dialogs/important_events.h"

namespace {

// Room for two lines of text, starting 1 and 15 pixels down, and the separator at the bottom.
constexpr int ItemHeight = 32;

// Draws a disc with an exclamation mark, red for phase 0 and yellow otherwise; swapping the two
// makes the icon blink.
QIcon BlinkImage(int phase) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1));
    p.setBrush(phase == 0 ? QColor(0xFF, 0x30, 0x30) : QColor(0xFF, 0xE0, 0x40));
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(8, 4, 8, 9);
    p.drawPoint(8, 12);
    return QIcon(pm);
}

class TEventDelegate : public QStyledItemDelegate {
public:
    // The list box is the parent and so owns the delegate, which means ListBox1 must exist before
    // this is constructed.
    explicit TEventDelegate(TForm23Window& Form) : QStyledItemDelegate(Form.ListBox1), Form(Form) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), ItemHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        // A row without an event is left unpainted. The check also guarantees that EntryLines
        // returns its three strings, which are indexed below.
        if (row < 0 || row >= int(Form.Events.LostEvents.size())) {
            return;
        }
        const QStringList lines = Form.EntryLines(row);
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, LostEventColour(Form.Events.LostEvents[size_t(row)].Kind));
        p->setPen(Qt::black);
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSize(8);
        f.setBold(true);
        p->setFont(f);
        // drawText expects the baseline, so the ascent is added to the wanted top: in a row at y
        // 64 the date begins at 65 and the second line at 79.
        const int ascent = QFontMetrics(f).ascent();
        p->drawText(r.left() + 2, r.top() + 1 + ascent, lines[0]);
        // The caller stands in bold beside the event text, in a column 145 pixels in.
        if (!lines[2].isEmpty()) {
            p->drawText(r.left() + 145, r.top() + 15 + ascent, lines[2]);
        }
        f.setBold(false);
        p->setFont(f);
        p->drawText(r.left() + 2, r.top() + 15 + QFontMetrics(f).ascent(), lines[1]);
        p->setPen(Qt::blue);
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p->restore();
    }

private:
    TForm23Window& Form;
};

}  // namespace

TForm23Window::TForm23Window(TForm23& Events)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      Events(Events),
      Timer1(this, 500, [this] { this->Events.Timer1Timer(); }),
      Timer2(this, 50, [this] {
          // Stopped before the refresh, so each Start leads to a single one.
          Timer2.Stop();
          this->Events.Timer2Timer();
      }) {
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setItemDelegate(new TEventDelegate(*this));
    // Holds because sizeHint gives every row the same height, and it spares the list from
    // measuring them one by one.
    ListBox1->setUniformItemSizes(true);
    layout->addWidget(ListBox1);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    layout->addWidget(OkButton, 0, Qt::AlignHCenter);
    connect(OkButton, &QPushButton::clicked, this, &QWidget::close);

    BlinkImages[0] = BlinkImage(0);
    BlinkImages[1] = BlinkImage(1);
    // The icon stays hidden until TForm23::AddIcon shows it.
    EventsIcon = new QSystemTrayIcon(BlinkImages[0], this);
    connect(EventsIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Qt's reasons are turned into the mouse message numbers that TrayCallback
                // expects. Others, such as a double click, are ignored.
                if (reason == QSystemTrayIcon::Trigger) {
                    this->Events.TrayCallback(0x202);
                } else if (reason == QSystemTrayIcon::Context) {
                    this->Events.TrayCallback(0x205);
                }
            });
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
}

void TForm23Window::Retranslate() {
    setWindowTitle(LangText("Důležité události", "Important events"));
}

// Returns the date, the event text and the caller, or an empty list for a row out of range. The
// caller is blank for kinds other than 3 and 4, even if the event has a Text.
QStringList TForm23Window::EntryLines(int Row) const {
    if (Row < 0 || Row >= int(Events.LostEvents.size())) {
        return {};
    }
    const TLostEvents& e = Events.LostEvents[size_t(Row)];
    const bool call = e.Kind == 3 || e.Kind == 4;
    const QLocale locale(LanguageIndex == 0 ? QLocale::Czech : QLocale::English);
    return {locale.toString(e.When, QLocale::ShortFormat), LostEventText(e.Kind),
            call ? e.Text : QString()};
}

void TForm23Window::showEvent(QShowEvent* event) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres on the area free of taskbars: for a 420 by 300 window in 1920 by 1040 from the
        // origin, (959, 519) less (209, 149) gives (750, 370).
        move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
    // Stops the blinking, removes the icon and starts the list refresh.
    Events.Shown();
}

// Closing only hides the window, since it is not set to delete itself. Its timers, icon and rows
// survive for the next event.
void TForm23Window::closeEvent(QCloseEvent* event) {
    Events.Closed();
    QWidget::closeEvent(event);
}
