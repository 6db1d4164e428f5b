// The window of the important-events list.
#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

#include "platform/clock.h"

class QListWidget;
class QPushButton;
class QSystemTrayIcon;
class TForm23;

class TForm23Window : public QWidget {
public:
    explicit TForm23Window(TForm23& Events);

    // What the entry of a row shows: date and time, the kind's text, the caller (may be empty).
    QStringList EntryLines(int Row) const;

    TForm23& Events;
    QListWidget* ListBox1 = nullptr;
    QPushButton* OkButton = nullptr;
    QSystemTrayIcon* EventsIcon = nullptr;
    QIcon BlinkImages[2];  // ImageList1
    TTimer Timer1;         // blink, 500 ms
    TTimer Timer2;         // list refresh, 50 ms once

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Retranslate();
};
