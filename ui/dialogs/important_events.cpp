/*
 * Keeps the important events and decides how they are announced. AddEvent stores an event and then
 * either refreshes the open window or shows the tray icon and starts it blinking. A left click on
 * the icon opens the window, a right click dismisses the notice, and both showing and closing the
 * window take the icon away. The timers and the icon live in the window object, whose ticks and
 * clicks come back to the methods here.
 */
#include "ui/dialogs/important_events.h"

#include <QApplication>
#include <QListWidget>
#include <QSystemTrayIcon>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/important_events_window.h"

TForm23 Form23;

QString LostEventText(int Kind) {
    switch (Kind) {
        case 1:
            return LangText("Došlo k výpadku spojení se serverem.",
                            "Connection to server was lost.");
        case 2:
            return LangText("Spojení se serverem bylo obnoveno.",
                            "Connection to server was restored.");
        case 3:
            // Ends in a colon because the window draws the caller's name after it, from the
            // event's own Text.
            return LangText("Zmeškaný VoIP hovor, volal: ", "Lost VoIP call, caller: ");
        case 4:
            return LangText("Zmeškaný videohovor, volal: ", "Lost videocall, caller: ");
        default:
            return QString();
    }
}

QColor LostEventColour(int Kind) {
    switch (Kind) {
        case 1:
            return QColor(0xEE, 0x80, 0x80);
        case 2:
            return QColor(0xC0, 0xDC, 0xC0);  // money green
        case 3:
        case 4:
            return QColor(0xFF, 0xFF, 0x00);
        default:
            return QColor(Qt::white);
    }
}

TForm23::TForm23() = default;

TForm23::~TForm23() {
    // Past the application's end the widgets are gone with it.
    if (QCoreApplication::instance() && Form) {
        delete Form.data();
    }
}

TForm23Window* TForm23::Window() {
    // The cast fails for an application without widgets, so callers must be ready for null. Form
    // is a QPointer: it turns null if the window is destroyed, and the next call makes a new one.
    if (!Form && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        Form = new TForm23Window(*this);
    }
    return Form.data();
}

bool TForm23::WindowVisible() const {
    return Form && Form->isVisible();
}

bool TForm23::IconShown() const {
    return Form && EventsIconShown;
}

bool TForm23::Blinking() const {
    return Form && Form->Timer1.Enabled();
}

QString TForm23::TrayTip() const {
    return LangText("Důležité upozornění", "Important events");
}

void TForm23::AddEvent(int Kind, const QString& Text) {
    {
        // Held only while the event is appended, not while it is announced.
        std::lock_guard<std::mutex> lock(EventsLock);
        LostEvents.push_back({QDateTime::currentDateTime(), uint8_t(Kind), Text});
    }
    // Connection events are always kept but announced only with ofLogDrops.
    if (!ofLogDrops && Kind != 3 && Kind != 4) {
        return;
    }
    TForm23Window* w = Window();
    if (!w) {
        return;
    }
    if (w->isVisible()) {
        // The window is already open, so no icon is needed; this starts the delayed refresh that
        // adds the new row.
        Shown();
    } else {
        AddIcon();
        w->Timer1.Start();
    }
}

void TForm23::ClearEvents() {
    // The mutex is not recursive, so nothing called from here may take EventsLock again. Rows and
    // events are cleared together to keep their numbers matching.
    std::lock_guard<std::mutex> lock(EventsLock);
    if (Form) {
        Form->ListBox1->clear();
    }
    LostEvents.clear();
    RemoveIcon();
    StopBlink();
}

void TForm23::AddIcon() {
    TForm23Window* w = Window();
    if (!w) {
        return;
    }
    // Starts with the picture of the current phase, so the next blink switches to the other one.
    w->EventsIcon->setIcon(w->BlinkImages[BlinkPhase]);
    w->EventsIcon->setToolTip(TrayTip());
    w->EventsIcon->show();
    EventsIconShown = true;
}

void TForm23::RemoveIcon() {
    if (Form) {
        Form->EventsIcon->hide();
    }
    EventsIconShown = false;
}

void TForm23::StopBlink() {
    if (Form) {
        Form->Timer1.Stop();
    }
}

void TForm23::Timer1Timer() {
    // Alternates between 0 and 1, the two indexes of BlinkImages.
    BlinkPhase = 1 - BlinkPhase;
    if (Form && EventsIconShown) {
        Form->EventsIcon->setIcon(Form->BlinkImages[BlinkPhase]);
        Form->EventsIcon->setToolTip(TrayTip());
    }
}

void TForm23::Timer2Timer() {
    if (!Form) {
        return;
    }
    QListWidget* list = Form->ListBox1;
    const int count = int(LostEvents.size());
    // Rows are mere placeholders, as the delegate paints from LostEvents. With 3 rows and 5
    // events, two are added.
    while (list->count() < count) {
        list->addItem(QStringLiteral("-"));
    }
    list->viewport()->update();
    // Selecting the last row brings the newest event into view.
    if (list->count() > 0) {
        list->setCurrentRow(list->count() - 1);
    }
}

void TForm23::TrayCallback(int MouseEvent) {
    if (MouseEvent == 0x202) {
        ShowWindow();
        // If the window was already visible, no show event follows, so the blinking and the icon
        // are ended here as well.
        StopBlink();
        RemoveIcon();
    } else if (MouseEvent == 0x205) {
        // Dismisses the notice without opening the list; the events themselves are kept.
        StopBlink();
        RemoveIcon();
        CloseWindow();
    }
}

void TForm23::ShowWindow() {
    if (TForm23Window* w = Window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void TForm23::CloseWindow() {
    if (Form) {
        Form->close();
    }
}

// Reached from the window's show event and from AddEvent when the window is already open. Timer2
// fills the list shortly afterwards.
void TForm23::Shown() {
    if (Form) {
        Form->Timer2.Start();
        Form->Timer1.Stop();
    }
    RemoveIcon();
}

void TForm23::Closed() {
    StopBlink();
    RemoveIcon();
}
