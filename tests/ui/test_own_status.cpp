// The own status: the mcSetStatus frames of the status commands and the custom status, what
// each change shows, and the automatic away driven by a fake pointer and the scaled clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/main/own_status.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Builds the expected bytes: 0xAA, the session id 7 that SetUp stores in OwnSessionId, the status,
// then the text without its closing NUL. With no text the frame is just three bytes.
TBytes Frame(uint8_t status, const char* utf8 = "") {
    TBytes f{0xAA, 7, status};
    for (const char* p = utf8; *p; ++p)
        f.push_back(static_cast<uint8_t>(*p));
    return f;
}

// Records what TOwnStatus sends and shows through the host callbacks, and lets a test change
// connection, call and pointer between ticks by writing plain fields.
class OwnStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        OwnSessionId = 7;
        // State 2 is what SignedIn below asks for, together with Connected; a test leaves the
        // signed-in state by changing either one.
        SessionState = 2;
        CallState = 0;
        // Index 0 is the five-minute limit, so the tick counts in the tests are built around 300
        // seconds.
        AwayTimeIndex = 0;
        LanguageIndex = 0;
        DateFormatIndex = 0;
        TimeFormatIndex = 1;
        AssignUiTexts(0);
        TOwnStatusHost h;
        h.Connected = [this] { return Connected; };
        h.SignedIn = [this] { return Connected && SessionState == 2; };
        h.Send = [this](const TBytes& f) { Sent.push_back(f); };
        h.Show = [this](const TOwnStatusDisplay& d) { Shown.push_back(d); };
        h.PointerPos = [this] { return Pointer; };
        h.LoginName = [] { return QStringLiteral("alice"); };
        // A fixed time makes the stamp in the tray tip predictable; the nine seconds do not appear
        // in it.
        h.Now = [] { return QDateTime(QDate(2026, 12, 21), QTime(15, 42, 9)); };
        // Six pixels a character keeps label widths independent of the fonts installed on the
        // machine.
        h.LabelWidth = [](const QString& s) { return int(s.size()) * 6; };
        h.InCall = [this] { return InCall; };
        // TOwnStatus changes Away and Text in place, so the tests read the outcome from these
        // fields and may also preset them.
        Status = std::make_unique<TOwnStatus>(Away, Text, h);
    }
    // These globals outlive the fixture, and a time scale left at 0.001 would speed up the timers
    // of later tests.
    void TearDown() override {
        SessionState = 0;
        CallState = 0;
        LanguageIndex = -1;
        SetTimeScale(1.0);
    }
    // Ticks with the pointer still; returns the frames sent meanwhile.
    std::vector<TBytes> Ticks(int n) {
        // Remembers where the new frames start, since Sent also holds those of earlier steps and
        // is not emptied here.
        const size_t from = Sent.size();
        for (int i = 0; i < n; ++i)
            Status->MouseActTimerTimer();
        return {Sent.begin() + static_cast<long>(from), Sent.end()};
    }

    bool Connected = true;
    bool InCall = false;  // the phone's call or the video window's
    bool Away = false;
    QString Text;
    // An empty optional stands for a pointer position that cannot be read.
    std::optional<QPoint> Pointer = QPoint(100, 200);
    std::vector<TBytes> Sent;
    std::vector<TOwnStatusDisplay> Shown;
    // Declared last and therefore destroyed first, while the fields its callbacks use still exist.
    std::unique_ptr<TOwnStatus> Status;
};

TEST(OwnStatusPlain, FramesAndMinutes) {
    EXPECT_EQ(SetStatusFrame(7, 2, QString()), Frame(2));
    EXPECT_EQ(SetStatusFrame(7, 3, QStringLiteral("spím")), Frame(3, "sp\xc3\xadm"));
    // 50 Czech characters travel as UTF-8: longer than 53 bytes.
    const QString czech = QString(50, QChar(0x010D));
    // The header takes 3 bytes and each U+010D takes two in UTF-8: 3 + 50 * 2 = 103.
    EXPECT_EQ(SetStatusFrame(7, 2, czech).size(), 103u);

    // An index outside 0 to 5, such as 6 or -1, falls back to 20 minutes, the same as index 2.
    const std::pair<int, int> minutes[] = {{0, 5},  {1, 10}, {2, 20}, {3, 30},
                                           {4, 45}, {5, 60}, {6, 20}, {-1, 20}};
    for (auto [index, m] : minutes)
        EXPECT_EQ(AwayMinutes(index), m) << index;
}

TEST(OwnStatusPlain, Stamps) {
    const QDateTime at(QDate(2026, 3, 4), QTime(15, 7));
    const QDateTime morning(QDate(2026, 3, 4), QTime(0, 5));
    // Date 0 puts the day first, 1 and 2 the month. Times 2 and 3 use the 12-hour clock, so five
    // past midnight is 12:05 AM. The unknown index 9 gives the same result as 0 for both.
    struct {
        int Date, Time;
        QDateTime When;
        const char* Want;
    } cases[] = {
        {0, 0, at, "4.3. 15:07"},         {1, 1, at, "3.4. 15:07"}, {2, 2, at, "3/4 3:07 PM"},
        {0, 3, morning, "4.3. 12:05 AM"}, {9, 9, at, "4.3. 15:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusStamp(c.When, c.Date, c.Time), QString::fromUtf8(c.Want)) << c.Want;
}

TEST(OwnStatusPlain, LabelCutWithinWidth) {
    auto width = [](const QString& s) { return int(s.size()) * 6; };  // 168 px = 28 chars
    EXPECT_EQ(CustomStatusLabel(QString(), 0, width), QStringLiteral(" Připojeno"));
    EXPECT_EQ(CustomStatusLabel(QString(), 1, width), QStringLiteral(" Logged in"));
    EXPECT_EQ(CustomStatusLabel(QStringLiteral("pracuju"), 1, width),
              QStringLiteral(" Status: \"pracuju\""));
    const QString cut = CustomStatusLabel(QString(40, QLatin1Char('x')), 0, width);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("...\"")));
    EXPECT_LE(width(cut), 168);
    // The opening part has 10 characters and the ending 4, so 13 x's make 27 characters or 162 px.
    // A fourteenth would make exactly 168, and the expected cut stops before that.
    EXPECT_EQ(cut, QStringLiteral(" Status: \"") + QString(13, QLatin1Char('x')) +
                       QStringLiteral("...\""));
}

TEST_F(OwnStatusTest, MenuCommandsSendAndShow) {
    Status->StavPry1Click(true);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], Frame(3));
    EXPECT_TRUE(Away);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(*Shown[0].Caption, QStringLiteral("Vantok (pryč)"));
    EXPECT_EQ(*Shown[0].TrayTip, QStringLiteral("Vantok (alice - pryč od 21.12. 15:42)"));
    EXPECT_TRUE(Shown[0].AwayIcon);
    EXPECT_EQ(Shown[0].Checks, TStatusChecks::Away);

    LanguageIndex = 1;
    TimeFormatIndex = 3;
    DateFormatIndex = 2;
    // Already away, the command still shows its result again, which is how the new language and
    // formats reach the caption and the tip.
    Status->StavPry1Click(true);
    EXPECT_EQ(*Shown.back().Caption, QStringLiteral("Vantok (away)"));
    EXPECT_EQ(*Shown.back().TrayTip, QStringLiteral("Vantok (alice - away since 12/21 3:42 PM)"));

    Status->StavOnline1Click(true);
    EXPECT_EQ(Sent.back(), Frame(2));
    EXPECT_FALSE(Away);
    EXPECT_EQ(*Shown.back().Caption, QStringLiteral("Vantok"));
    EXPECT_EQ(*Shown.back().TrayTip, QStringLiteral("Vantok (alice)"));
    EXPECT_FALSE(Shown.back().AwayIcon);
    EXPECT_EQ(Shown.back().Checks, TStatusChecks::Present);

    // Another language leaves caption and tip as they are.
    LanguageIndex = 2;
    Status->StavPry1Click(true);
    // An optional without a value tells the host to leave that text alone, which differs from an
    // empty string.
    EXPECT_FALSE(Shown.back().Caption.has_value());
    EXPECT_FALSE(Shown.back().TrayTip.has_value());
}

TEST_F(OwnStatusTest, NothingWhileNotSignedIn) {
    // State 2 is left out because it is the signed-in one; in the others the commands must neither
    // send, show nor touch Away.
    for (uint8_t state : {0, 1, 3}) {
        SessionState = state;
        Status->StavOnline1Click(true);
        Status->StavPry1Click(true);
        Status->SetCustomStatus(QStringLiteral("spím"), false);
    }
    Connected = false;
    SessionState = 2;
    Status->StavPry1Click(true);
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(Shown.empty());
    EXPECT_FALSE(Away);
    // A false result is the timer owner's signal to stop; TimerOnScaledClock acts on it.
    EXPECT_FALSE(Status->MouseActTimerTimer());  // the timer stops without a connection
}

TEST_F(OwnStatusTest, AutoAwayOnceAndPresentOnceOnMovement) {
    // Five minutes are 300 seconds at one tick each. The first tick has nothing to compare with,
    // so 300 ticks make 299 idle seconds and the 301st reaches the limit.
    EXPECT_TRUE(Ticks(300).empty());  // the first tick only stores the position
    auto away = Ticks(1);
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0], Frame(3));
    EXPECT_FALSE(Away);  // automatic away is not the user's choice
    EXPECT_TRUE(Status->AutoAway());
    EXPECT_TRUE(Ticks(500).empty());

    // One pixel is enough to count as movement.
    Pointer = QPoint(101, 200);
    auto back = Ticks(1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], Frame(2));
    EXPECT_EQ(*Shown.back().Caption, QStringLiteral("Vantok"));
    // The idle time began again with the movement, and 200 ticks stay below the limit.
    EXPECT_TRUE(Ticks(200).empty());
}

TEST_F(OwnStatusTest, AutoAwayKeepsItsOwnFlagWhateverTheCaption) {
    // With a language whose caption never changes, away is still sent only once.
    LanguageIndex = 2;
    EXPECT_EQ(Ticks(301).size(), 1u);
    EXPECT_TRUE(Ticks(100).empty());
    Pointer = QPoint(0, 0);
    // The first of the five ticks sees the movement and sends present; the other four add nothing.
    EXPECT_EQ(Ticks(5).size(), 1u);
}

TEST_F(OwnStatusTest, NoAutoAwayDuringCallChosenAwayOrUnknownPointer) {
    CallState = 3;
    // 1000 ticks are well past the limit of 300, so it is the call that holds the away back.
    EXPECT_TRUE(Ticks(1000).empty());
    CallState = 0;
    InCall = true;  // the phone rings or a video call runs
    EXPECT_TRUE(Ticks(1000).empty());
    InCall = false;
    // A single tick is enough because the idle time went on counting while the call blocked the
    // away.
    EXPECT_EQ(Ticks(1).size(), 1u);  // away once the call is over
    Pointer = QPoint(1, 1);
    EXPECT_EQ(Ticks(1).size(), 1u);  // present again on movement
    Pointer = QPoint(100, 200);

    Status->StavPry1Click(true);
    // Drops the frame of the menu command itself, so that what follows counts automatic ones
    // alone.
    Sent.clear();
    EXPECT_TRUE(Ticks(1000).empty());
    Pointer = QPoint(5, 5);
    EXPECT_TRUE(Ticks(2).empty());  // a chosen away is left only by the user

    Status->StavOnline1Click(true);
    Sent.clear();
    // Without a position there is no proof that the user is idle, so no away may be sent.
    Pointer.reset();
    EXPECT_TRUE(Ticks(1000).empty());
}

TEST_F(OwnStatusTest, CustomTextSurvivesAutoAwayUntilMenuPresent) {
    // The second argument chooses the status sent with the text: true gives present (2), false
    // gives away (3).
    Status->SetCustomStatus(QStringLiteral("pracuju"), true);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], Frame(2, "pracuju"));
    EXPECT_EQ(*Shown.back().StatusLabel, QStringLiteral(" Status: \"pracuju\""));
    EXPECT_TRUE(Shown.back().CloseCustomWindow);
    // A custom text matches neither menu item, so neither is checked.
    EXPECT_EQ(Shown.back().Checks, TStatusChecks::None);

    auto away = Ticks(301);
    ASSERT_EQ(away.size(), 1u);
    // The automatic change swaps the status byte and keeps the text, and coming back does the
    // same.
    EXPECT_EQ(away[0], Frame(3, "pracuju"));
    Pointer = QPoint(1, 1);
    auto back = Ticks(1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], Frame(2, "pracuju"));

    Status->StavOnline1Click(true);
    EXPECT_EQ(Sent.back(), Frame(2));
    EXPECT_TRUE(Text.isEmpty());
}

TEST_F(OwnStatusTest, PresentButtonAfterAwayWithTextRestoresAutoAway) {
    Status->SetCustomStatus(QStringLiteral("spím"), false);
    EXPECT_EQ(Sent.back(), Frame(3, "sp\xc3\xadm"));
    EXPECT_TRUE(Away);
    EXPECT_EQ(*Shown.back().Caption, QStringLiteral("Vantok (pryč)"));
    // Away with a text counts as the user's choice, so the timer adds nothing even past the limit.
    EXPECT_TRUE(Ticks(400).empty());

    Status->SetPlainPresent();
    EXPECT_EQ(Sent.back(), Frame(2));
    EXPECT_FALSE(Away);
    EXPECT_TRUE(Text.isEmpty());
    Sent.clear();
    // The pointer has been still since before the button, so the test fixes the number of frames
    // and not the tick that sends one.
    EXPECT_EQ(Ticks(301).size(), 1u);
}

TEST_F(OwnStatusTest, TimerOnScaledClock) {
    // The 300 idle seconds then pass in roughly 0.3 real seconds.
    SetTimeScale(0.001);  // one nominal second lasts 1 ms
    QObject owner;
    TTimer timer(&owner, 1000, [this, &timer] {
        // The callback stops its own timer; capturing timer inside its own initializer works
        // because the callback first runs after Start.
        if (!Status->MouseActTimerTimer())
            timer.Stop();
    });
    timer.Start();
    QElapsedTimer wait;
    wait.start();
    // The timer fires only while events are processed; the 10-second cap turns a missing frame
    // into a failure instead of a hang.
    while (Sent.empty() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], Frame(3));
    // More ticks may run before the loop sees the frame, so the count can be above 300.
    EXPECT_GE(Status->IdleSeconds(), 300);

    Pointer = QPoint(3, 4);
    wait.restart();
    while (Sent.size() < 2 && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1], Frame(2));

    Connected = false;
    wait.restart();
    while (timer.Enabled() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(timer.Enabled());
    // Losing the connection stops the timer without sending a frame.
    EXPECT_EQ(Sent.size(), 2u);
}

}  // namespace

// What a lost connection keeps is sent once after the next sign-in's contact list; a user's
// own sign-in, or nothing set, sends nothing.
TEST_F(OwnStatusTest, KeptStatusIsSentAgainOnceAfterTheReconnect) {
    struct Case {
        const char* Name;
        bool Away;
        const char* Text;
        bool Forget;  // the user signs in through the window meanwhile
        std::vector<TBytes> Expected;
    };
    const Case cases[] = {
        {"away with text", true, "na obědě", false, {Frame(psAway, "na obědě")}},
        {"away", true, "", false, {Frame(psAway)}},
        {"present with text", false, "v práci", false, {Frame(psPresent, "v práci")}},
        {"plain present", false, "", false, {}},
        {"own sign-in", true, "na obědě", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Writing the shared fields directly sets up the status without producing a frame that
        // would have to be removed.
        Away = c.Away;
        Text = QString::fromUtf8(c.Text);
        // Must come before Reset, which clears Away and Text and would leave nothing to keep.
        Status->KeepForReconnect();
        Status->Reset();
        EXPECT_FALSE(Away);
        EXPECT_TRUE(Text.isEmpty());
        if (c.Forget)
            Status->ForgetKept();
        // Not yet signed in: nothing goes and the kept state waits.
        SessionState = 3;
        Status->RestoreKept();
        EXPECT_TRUE(Sent.empty());
        SessionState = 2;
        Status->RestoreKept();
        Status->RestoreKept();  // a later full list sends nothing more
        // Two calls were made while signed in, so a single expected frame shows that the first
        // used up the kept state.
        EXPECT_EQ(Sent, c.Expected);
        // A restored status must also be back in the fields, not just on the wire.
        if (!c.Expected.empty()) {
            EXPECT_EQ(Away, c.Away);
            EXPECT_EQ(Text, QString::fromUtf8(c.Text));
        }
        // Each case must start with no frames and a plain present status.
        Sent.clear();
        Status->Reset();
    }
}
