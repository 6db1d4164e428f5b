/*
 * Holds the user's own status and turns commands, timer ticks and reconnects into a status frame
 * and a display record for the window. A status command does nothing unless the session is signed
 * in; otherwise it sends the frame through Host.Send and hands a TOwnStatusDisplay to Host.Show.
 * Away and CustomStatusText hold the user's own choice, while AutoAwayOn marks an away set by the
 * timer, so the timer can take back its own change without touching the user's. KeepForReconnect
 * has to run before Reset, which clears the values it saves.
 */
#include "ui/main/own_status.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>

#include <algorithm>

#include "platform/pointer_position.h"
#include "session/contacts/contact_record.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

#include "lang/ui_texts.h"
#include "platform/clock.h"

namespace {

QString PresentTip(const QString& login) {
    return QStringLiteral("Vantok (") + login + QStringLiteral(")");
}

}  // namespace

int AwayMinutes(int awayTimeIndex) {
    static constexpr int Minutes[] = {5, 10, 20, 30, 45, 60};
    // The table has six entries: index 5 gives 60 minutes, while -1 or 6 must not reach it.
    if (awayTimeIndex < 0 || awayTimeIndex >= 6)
        return 20;
    return Minutes[awayTimeIndex];
}

QString StatusStamp(const QDateTime& when, int dateFormatIndex, int timeFormatIndex) {
    QString date;
    switch (dateFormatIndex) {
        case 1:
            date = QStringLiteral("M.d.");
            break;
        case 2:
            date = QStringLiteral("M/d");
            break;
        default:
            date = QStringLiteral("d.M.");
            break;
    }
    const QString time = (timeFormatIndex == 2 || timeFormatIndex == 3) ? QStringLiteral("h:mm AP")
                                                                        : QStringLiteral("H:mm");
    // The C locale keeps AM and PM in English whatever the system's language. For 5 March 14:07,
    // date index 1 and time index 2 give "3.5. 2:07 PM".
    return QLocale::c().toString(when, date + QLatin1Char(' ') + time);
}

std::vector<uint8_t> SetStatusFrame(uint8_t ownSessionId, uint8_t status, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The size counts UTF-8 bytes, not characters: "pryč" has four characters but five bytes, so
    // its frame is 8 bytes long. An empty text leaves just the three header bytes.
    std::vector<uint8_t> frame(3 + static_cast<size_t>(utf8.size()));
    frame[0] = mcSetStatus;
    frame[1] = ownSessionId;
    frame[2] = status;
    std::copy(utf8.begin(), utf8.end(), frame.begin() + 3);
    return frame;
}

QString CustomStatusLabel(const QString& text, int language,
                          const std::function<int(const QString&)>& width, int maxWidth) {
    if (text.isEmpty())
        return language == 0   ? QStringLiteral(" Připojeno")
               : language == 1 ? QStringLiteral(" Logged in")
                               : QString();
    const QString head = QStringLiteral(" Status: \"");
    int taken = 0;
    // The dots and the closing quote are measured with each candidate, so a text that would fit
    // only without the dots is cut too. At 6 pixels a character, 168 pixels hold 28 characters;
    // the head takes 10 and the tail 5, which leaves 13 for the text.
    while (taken < text.size() &&
           width(head + text.left(taken + 1) + QStringLiteral("...\" ")) <= maxWidth)
        ++taken;
    return head + text.left(taken) +
           (taken < text.size() ? QStringLiteral("...\"") : QStringLiteral("\""));
}

TOwnStatusHost ProgramOwnStatusHost() {
    TOwnStatusHost h;
    // Form1 is looked up at each call, so the host may be built before the main window exists.
    h.Connected = [] { return Form1 && Form1->ClientConnected(); };
    h.SignedIn = [] { return Form1 && Form1->ClientConnected() && SessionState == 2; };
    h.Send = [](const std::vector<uint8_t>& f) { SendFrame(f.data(), static_cast<int>(f.size())); };
    h.PointerPos = []() -> std::optional<QPoint> {
        if (auto pos = GetPointerPosition())
            return pos;
        // No X11 display of our own: Qt's pointer, except on xcb (the pointer is on another
        // screen) and Wayland (where Qt knows it only over our own windows).
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
            return std::nullopt;
        return QCursor::pos();
    };
    h.LoginName = [] { return Form1 ? Form1->LoginName : QString(); };
    h.Now = [] { return CurrentDateTime(); };
    h.InCall = [] { return PhoneInCall(); };
    return h;
}

// Away and CustomStatusText are kept as references, so the caller's variables must outlive this
// object. Host functions may be left empty; they are tested before each call.
TOwnStatus::TOwnStatus(bool& away, QString& customStatusText, TOwnStatusHost host)
    : Away(away), CustomStatusText(customStatusText), Host(std::move(host)) {}

// A language other than 0 or 1 leaves caption and tray tip unset, so only the icon changes.
void TOwnStatus::ShowAway(TOwnStatusDisplay& d) const {
    const QString login = Host.LoginName ? Host.LoginName() : QString();
    const QString stamp =
        StatusStamp(Host.Now ? Host.Now() : CurrentDateTime(), DateFormatIndex, TimeFormatIndex);
    if (LanguageIndex == 0) {
        d.Caption = QStringLiteral("Vantok (pryč)");
        d.TrayTip = QStringLiteral("Vantok (") + login + QStringLiteral(" - pryč od ") + stamp +
                    QStringLiteral(")");
    } else if (LanguageIndex == 1) {
        d.Caption = QStringLiteral("Vantok (away)");
        d.TrayTip = QStringLiteral("Vantok (") + login + QStringLiteral(" - away since ") + stamp +
                    QStringLiteral(")");
    }
    d.AwayIcon = true;
}

void TOwnStatus::StavOnline1Click(bool byUser) {
    if (!Host.SignedIn || !Host.SignedIn())
        return;
    if (byUser) {
        Away = false;
        CustomStatusText.clear();
        AutoAwayOn = false;
    }
    // The timer's change sends the custom text again, so it survives an automatic away and the
    // return from it; a user's command has just cleared it.
    const QString text = byUser ? QString() : CustomStatusText;
    if (Host.Send)
        Host.Send(SetStatusFrame(OwnSessionId, psPresent, text));
    TOwnStatusDisplay d;
    d.Checks = TStatusChecks::Present;
    d.Caption = QStringLiteral("Vantok");
    d.StatusLabel = sStatusLoggedIn;
    d.LabelSkinColour = true;
    d.AwayIcon = false;
    d.TrayTip = PresentTip(Host.LoginName ? Host.LoginName() : QString());
    if (Host.Show)
        Host.Show(d);
}

void TOwnStatus::StavPry1Click(bool byUser) {
    if (!Host.SignedIn || !Host.SignedIn())
        return;
    if (byUser) {
        Away = true;
        CustomStatusText.clear();
        AutoAwayOn = false;
    }
    const QString text = byUser ? QString() : CustomStatusText;
    if (Host.Send)
        Host.Send(SetStatusFrame(OwnSessionId, psAway, text));
    TOwnStatusDisplay d;
    d.Checks = TStatusChecks::Away;
    d.StatusLabel = sStatusLoggedIn;
    d.LabelSkinColour = true;
    ShowAway(d);
    if (Host.Show)
        Host.Show(d);
}

bool TOwnStatus::MouseActTimerTimer() {
    const std::optional<QPoint> pos = Host.PointerPos ? Host.PointerPos() : std::nullopt;
    // An unknown position counts as movement, so the automatic away never starts.
    if (pos && LastCursorPos && *pos == *LastCursorPos)
        ++Idle;
    else
        Idle = 0;
    LastCursorPos = pos;

    // Idle counts ticks, taken as seconds: index 0 gives 5 * 60 = 300 ticks in a row with an
    // unmoved pointer.
    const int limit = AwayMinutes(AwayTimeIndex) * 60;
    // A call only holds back the change. Idle goes on counting, so the away can start on the first
    // tick after the call.
    const bool inCall = CallState != 0 || (Host.InCall && Host.InCall());
    if (Idle >= limit && !inCall && !AutoAwayOn && !Away) {
        StavPry1Click(false);
        // StavPry1Click does nothing when not signed in, so the flag is set only if the away
        // really went out. Otherwise the next tick tries again.
        AutoAwayOn = Host.SignedIn && Host.SignedIn();
    } else if (Idle < limit && AutoAwayOn && !Away) {
        // StavOnline1Click clears this flag only for a user's command, so it is cleared here; left
        // set, it would send the present status again at each tick.
        AutoAwayOn = false;
        StavOnline1Click(false);
    }
    return Host.Connected && Host.Connected();
}

// With an automatic away running, the next tick finds Idle below the limit and returns to present.
void TOwnStatus::ResetIdle() {
    Idle = 0;
}

// Nothing is sent or shown, and Kept stays for RestoreKept. Without a last position the next tick
// counts as movement.
void TOwnStatus::Reset() {
    Away = false;
    CustomStatusText.clear();
    AutoAwayOn = false;
    Idle = 0;
    LastCursorPos.reset();
}

void TOwnStatus::SetCustomStatus(const QString& editText, bool present) {
    if (!Host.SignedIn || !Host.SignedIn())
        return;
    const QString text = editText.left(CustomStatusMaxChars);
    if (Host.Send)
        Host.Send(SetStatusFrame(OwnSessionId, present ? psPresent : psAway, text));
    Away = !present;
    CustomStatusText = text;
    AutoAwayOn = false;

    TOwnStatusDisplay d;
    d.Checks = TStatusChecks::None;
    if (present) {
        d.Caption = QStringLiteral("Vantok");
        d.TrayTip = PresentTip(Host.LoginName ? Host.LoginName() : QString());
        d.AwayIcon = false;
    } else {
        ShowAway(d);
    }
    d.CloseCustomWindow = true;
    if (SessionState == 2) {
        // Without a measuring function each width is 0, so the label is never cut.
        const auto width =
            Host.LabelWidth ? Host.LabelWidth
                            : std::function<int(const QString&)>([](const QString&) { return 0; });
        d.StatusLabel = CustomStatusLabel(text, LanguageIndex, width);
        d.LabelSkinColour = false;
    }
    if (Host.Show)
        Host.Show(d);
}

void TOwnStatus::SetPlainPresent() {
    StavOnline1Click(true);
}

void TOwnStatus::KeepForReconnect() {
    // An automatic away alone is not kept, because it leaves Away false.
    if (Away || !CustomStatusText.isEmpty())
        Kept = TKept{Away, CustomStatusText};
    else
        Kept.reset();
}

void TOwnStatus::ForgetKept() {
    Kept.reset();
}

void TOwnStatus::RestoreKept() {
    if (!Kept || !Host.SignedIn || !Host.SignedIn())
        return;
    const TKept kept = *Kept;
    // Emptied before sending, so one lost connection restores the status once. If not signed in,
    // the return above leaves it kept for a later call.
    Kept.reset();
    SetCustomStatus(kept.Text, !kept.Away);
}
