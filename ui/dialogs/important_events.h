// The important-events list: connection lost and restored, missed voice and video calls. New
// events that matter are announced by a second, blinking tray icon; the window lists them.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

class TForm23Window;

struct TLostEvents {
    QDateTime When;
    uint8_t Kind = 0;  // 1 connection lost, 2 restored, 3 missed voice call, 4 missed video call
    QString Text;      // the caller for kinds 3 and 4
};

// The text of a kind in the current language; empty for an unknown kind or language.
QString LostEventText(int Kind);
QColor LostEventColour(int Kind);

// Owner of the events, the events tray icon with its blinking and the window (created on
// first use; without a widget application only the list is kept). Main thread.
class TForm23 {
public:
    TForm23();
    ~TForm23();
    TForm23(const TForm23&) = delete;
    TForm23& operator=(const TForm23&) = delete;

    void AddEvent(int Kind, const QString& Text = QString());
    void ClearEvents();

    // The events tray icon's mouse messages: 0x202 left button up, 0x205 right button up.
    void TrayCallback(int MouseEvent);
    void Timer1Timer();  // blink
    void Timer2Timer();  // list refresh

    void ShowWindow();
    void CloseWindow();
    bool WindowVisible() const;
    bool IconShown() const;
    bool Blinking() const;
    QString TrayTip() const;
    // The window, created when first needed; none without a widget application.
    TForm23Window* Window();

    std::vector<TLostEvents> LostEvents;
    std::mutex EventsLock;
    int BlinkPhase = 0;

private:
    friend class TForm23Window;
    void AddIcon();
    void RemoveIcon();
    void StopBlink();
    void Shown();   // the window was shown
    void Closed();  // the window was closed

    QPointer<TForm23Window> Form;
    bool EventsIconShown = false;
};

extern TForm23 Form23;
