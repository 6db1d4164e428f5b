// The own status: present or away, the custom status text and the automatic away after a
// time without pointer movement. Plain code; the main window supplies the host functions
// and shows what TOwnStatusDisplay says.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include "session/wire/message_codes.h"

constexpr int CustomStatusMaxChars = 50;
constexpr int StatusLabelMaxWidth = 168;

// Minutes until the automatic away for the AwayTime setting (any unknown value gives 20).
int AwayMinutes(int awayTimeIndex);
// "d.m." / "m.d." / "m/d", a blank, then "h:nn" or "h:nn AM/PM" by the format settings.
QString StatusStamp(const QDateTime& when, int dateFormatIndex, int timeFormatIndex);
// [AA][own session id][psPresent or psAway][text as UTF-8].
std::vector<uint8_t> SetStatusFrame(uint8_t ownSessionId, uint8_t status, const QString& text);
// The status label for a custom text: " Připojeno" / " Logged in" for an empty text, else
// " Status: \"" and as many leading characters as keep it within maxWidth pixels
// (measured by width) with "...\"" after a cut.
QString CustomStatusLabel(const QString& text, int language,
                          const std::function<int(const QString&)>& width,
                          int maxWidth = StatusLabelMaxWidth);

enum class TStatusChecks { Present, Away, None };

// What a status change shows; a field left empty stays as it is.
struct TOwnStatusDisplay {
    std::optional<QString> Caption;
    std::optional<QString> TrayTip;
    bool AwayIcon = false;                       // the away picture, else the application's icon
    TStatusChecks Checks = TStatusChecks::None;  // main menu and tray status items
    std::optional<QString> StatusLabel;
    bool LabelSkinColour = false;  // the label takes the skin's font colour
    bool CloseCustomWindow = false;
};

struct TOwnStatusHost {
    std::function<bool()> Connected;
    std::function<bool()> SignedIn;  // connected and SessionState 2
    std::function<void(const std::vector<uint8_t>&)> Send;
    std::function<void(const TOwnStatusDisplay&)> Show;
    std::function<std::optional<QPoint>()> PointerPos;  // nothing: unknown
    std::function<QString()> LoginName;
    std::function<QDateTime()> Now;
    std::function<int(const QString&)> LabelWidth;  // pixels in the main window's font
    std::function<bool()> InCall;  // a call or video call is set up or runs: no automatic away
};

// The host of the running program: SendFrame, the real pointer, the clock and Form1's
// connection, session state and login. Show and LabelWidth are left to the window.
TOwnStatusHost ProgramOwnStatusHost();

class TOwnStatus {
public:
    // away and customStatusText are the main window's TForm1::Away and CustomStatusText.
    TOwnStatus(bool& away, QString& customStatusText, TOwnStatusHost host);

    // The status commands; byUser false is the inactivity timer's change.
    void StavOnline1Click(bool byUser);
    void StavPry1Click(bool byUser);
    // One tick of MouseActTimer; returns whether the timer stays enabled.
    bool MouseActTimerTimer();
    // A full contact list or the options window's OK (with the timer's new enabled state).
    void ResetIdle();
    // Connect and disconnect: present, no text, no automatic away.
    void Reset();
    // "Nastavit" of the custom status window; nothing unless signed in.
    void SetCustomStatus(const QString& editText, bool present);
    // The present button of the custom status window.
    void SetPlainPresent();
    // A lost connection keeps the user's away and custom text for the automatic reconnect;
    // the next sign-in's full contact list sends them again. Forget drops what was kept.
    void KeepForReconnect();
    void ForgetKept();
    void RestoreKept();

    bool AutoAway() const { return AutoAwayOn; }
    int IdleSeconds() const { return Idle; }

private:
    void ShowAway(TOwnStatusDisplay& d) const;

    bool& Away;
    QString& CustomStatusText;
    TOwnStatusHost Host;
    int Idle = 0;
    std::optional<QPoint> LastCursorPos;
    bool AutoAwayOn = false;  // away was set by the inactivity timer
    struct TKept {
        bool Away = false;
        QString Text;
    };
    std::optional<TKept> Kept;
};
