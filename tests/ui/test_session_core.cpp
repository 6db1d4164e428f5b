// The session core without a server: the clock factory, the code table against the wire's
// list, the dispatcher's phases and gates, the frame sender's refusals, ping and kick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>
#include <vector>

#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/dispatcher.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

namespace {

// Feeds hand-made byte frames to the session layer in this process and reads the outcome from the
// globals it changes, such as SessionState, OwnSessionId and ConnectionBroken. Those globals
// outlive a test, so the dispatcher fixture sets them and builds a fresh TForm1 before each of its
// tests. The clock tests change a time scale and a wall clock that are global as well, and put
// them back at their end. Where a result needs the event loop, Pump turns it until a condition
// holds or the time is up.
void EnsureApp() {
    EnsureTestApp();
}

// The condition is tested before the first round, so one that already holds returns without
// processing events. With a condition that is never true this is a plain wait of ms real
// milliseconds during which timers still fire.
bool Pump(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more after the loop, so an event handled in the last round before the deadline
    // still counts.
    return pred();
}

TEST(Clock, ScaledTimersKeepTheirNominalIntervals) {
    EnsureApp();
    // The scale is real time over nominal time: the 15000 ms timer below fires after about 150
    // real ms.
    SetTimeScale(0.01);
    int fired = 0;
    TTimer timer(qApp, 15000, [&] { ++fired; });
    timer.Start();
    EXPECT_EQ(timer.Interval(), 15000);
    // Read after Start, so the measured span may fall a little short of 15000; the bound of 14000
    // leaves 1000 nominal ms, which is 10 real ms. The unsigned difference also holds if the tick
    // counter wraps.
    const uint32_t before = GetTickCount();
    QElapsedTimer real;
    real.start();
    EXPECT_TRUE(Pump([&] { return fired >= 1; }, 2000));
    EXPECT_LT(real.elapsed(), 1000);
    EXPECT_GE(GetTickCount() - before, 14000u);  // nominal time ran a hundred times faster
    // The timer is still running here, and Interval must give back the nominal 3000, not the 30 ms
    // it really lasts.
    timer.SetInterval(3000);
    EXPECT_EQ(timer.Interval(), 3000);
    timer.Stop();
    EXPECT_FALSE(timer.Enabled());
    // The scale holds for the whole process, so later tests would run too fast without this.
    SetTimeScale(1.0);
    EXPECT_EQ(ScaledMs(200), 200);
    EXPECT_EQ(ScaledMs(0), 0);
}

TEST(Clock, RestartBeginsThePeriodAfreshWhereStartKeepsIt) {
    EnsureApp();
    SetTimeScale(0.05);  // 1000 nominal ms last 50 ms
    int fired = 0;
    TTimer timer(qApp, 1000, [&] { ++fired; });
    QElapsedTimer real;
    real.start();
    timer.Start();
    // Restarted every 5 ms for 150 ms, a 50 ms timer never fires.
    while (real.elapsed() < 150) {
        timer.Restart();
        Pump([] { return false; }, 5);
    }
    EXPECT_EQ(fired, 0);
    // Start on a running timer leaves its period alone.
    real.restart();
    // If Start began the period again, as Restart does, calls every 5 ms would hold the timer back
    // until the 1000 ms limit and fired would stay 0.
    while (real.elapsed() < 1000 && fired == 0) {
        timer.Start();
        Pump([] { return false; }, 5);
    }
    EXPECT_GE(fired, 1);
    timer.Stop();
    SetTimeScale(1.0);
}

TEST(Clock, WallClockCanBeSetAndGivenBack) {
    // A leap day two seconds before midnight; date and time are then read separately and must both
    // come from this one moment.
    const QDateTime fixed(QDate(2024, 2, 29), QTime(23, 59, 58));
    SetWallClock([fixed] { return fixed; });
    EXPECT_EQ(CurrentDateTime(), fixed);
    EXPECT_EQ(CurrentDate(), QDate(2024, 2, 29));
    EXPECT_EQ(CurrentTime(), QTime(23, 59, 58));
    SetWallClock(nullptr);
    // The two clocks are read one after the other, so a small difference is allowed.
    EXPECT_LE(qAbs(CurrentDateTime().secsTo(QDateTime::currentDateTime())), 2);
}

// The comparison works both ways: an encrypted code without a handler fails, and so does a handler
// for a code that is unknown or belongs to the plaintext phase.
TEST(CodeTable, EveryIncomingCodeOfTheEncryptedPhaseHasAHandler) {
    int handled = 0;
    for (int code = 0; code < 256; ++code) {
        const TIncomingCode* wire = FindIncomingCode(static_cast<uint8_t>(code));
        // An unknown code has no wire entry, and the null test makes it count as not encrypted.
        const bool wireEncrypted = wire && wire->Encrypted;
        EXPECT_EQ(FindDispatchEntry(static_cast<uint8_t>(code)) != nullptr, wireEncrypted)
            << IncomingCodeName(static_cast<uint8_t>(code));
        handled += FindDispatchEntry(static_cast<uint8_t>(code)) != nullptr;
    }
    // The total is pinned because a code dropped from both tables at once would pass the
    // comparison above.
    EXPECT_EQ(handled, 78);
    EXPECT_EQ(FindDispatchEntry(mcKeyOffer), nullptr);
    EXPECT_EQ(FindDispatchEntry(mcServerHello), nullptr);
}

class DispatcherTest : public ::testing::Test {
protected:
    // The application must exist before any window is created. The language is fixed because the
    // kick test compares shown texts.
    void SetUp() override {
        EnsureApp();
        CreateMessageWindows();
        ResetSettingsToDefaults();
        LanguageIndex = 1;
        AssignUiTexts(1);
        Form = std::make_unique<TForm1>();
        SessionState = 0;
        LoginMode = 1;
        OwnSessionId = 0;
        SessionAccepted = false;
        ChannelEncrypted = false;
        ConnectionBroken = false;
        QuitRequested = false;
    }
    void TearDown() override {
        Form.reset();
        ChannelEncrypted = false;
        ConnectionBroken = false;
    }
    // The first byte of the payload is the message code; taking a vector by value lets a test
    // write the frame as a braced list.
    void Dispatch(std::vector<uint8_t> payload) { DispatchTo(*Form, payload); }
    std::unique_ptr<TForm1> Form;
};

TEST_F(DispatcherTest, LoginAcceptedOnlyWhileWaitingForIt) {
    ChannelEncrypted = true;
    Dispatch({mcLoginAccepted, 9});
    EXPECT_FALSE(SessionAccepted);  // SessionState 0
    // State 1 is the one in which an acceptance is taken; a valid one moves it on to 3, which also
    // shuts out the second acceptance below.
    SessionState = 1;
    Dispatch({mcLoginAccepted});  // too short: dropped
    EXPECT_FALSE(SessionAccepted);
    Dispatch({mcLoginAccepted, 9});
    EXPECT_TRUE(SessionAccepted);
    EXPECT_EQ(OwnSessionId, 9);
    EXPECT_EQ(SessionState, 3);
    Dispatch({mcLoginAccepted, 12});  // a second acceptance is ignored
    EXPECT_EQ(OwnSessionId, 9);
}

TEST_F(DispatcherTest, CodesOfTheOtherPhaseAreIgnored) {
    // With the state already right, only the unencrypted channel can be the reason for the
    // refusal.
    SessionState = 1;
    Dispatch({mcLoginAccepted, 9});  // plaintext phase
    EXPECT_FALSE(SessionAccepted);
    ChannelEncrypted = true;
    Dispatch({mcKeyOffer, 0x04, 0x00, 0x00});  // would be a security error in plaintext
    EXPECT_FALSE(QuitRequested);
}

TEST_F(DispatcherTest, KicksInBothPhasesShowTheirTexts) {
    struct Case {
        std::vector<uint8_t> Frame;
        bool Encrypted;
        bool HasReason;
        uint8_t Reason;
    };
    // The reason byte is optional, and the last row shows that a byte after it is ignored. The
    // phase goes into the expected text, so the two frames without a reason are tried in both
    // phases.
    const Case cases[] = {
        {{mcKicked, krLoggedInElsewhere}, false, true, 1},
        {{mcKicked, krAuthFailed}, true, true, 0xFF},
        {{mcKicked}, false, false, 0},
        {{mcKicked}, true, false, 0},
        {{mcKicked, 3, 4}, true, true, 3},
    };
    for (const Case& c : cases) {
        ChannelEncrypted = c.Encrypted;
        // These three start as the opposite of what is expected afterwards, so each row proves
        // that the kick itself stops the reconnecting.
        NoAutoReconnect = false;
        AutoReconnecting = true;
        Form->AutoReconnecter.Start();
        Dispatch(c.Frame);
        EXPECT_TRUE(
            Pump([&] { return DlgWin.LastText() == KickText(c.HasReason, c.Reason, c.Encrypted); },
                 1000));
        EXPECT_TRUE(NoAutoReconnect);
        EXPECT_FALSE(AutoReconnecting);
        EXPECT_FALSE(Form->AutoReconnecter.Enabled());
    }
}

TEST_F(DispatcherTest, PingNeedsFiveBytes) {
    ChannelEncrypted = true;
    Dispatch({mcPing, 1, 2, 3});
    EXPECT_FALSE(ConnectionBroken);  // dropped before any send
    // Code plus four bytes is the shortest ping that gets an answer. The attempt to send that
    // answer is what sets ConnectionBroken, so the flag tells a handled ping from a dropped one.
    Dispatch({mcPing, 1, 2, 3, 4});
    EXPECT_TRUE(ConnectionBroken);  // the pong found no keyed channel
}

TEST(FrameSender, RefusesBadLengthsAndUnkeyedChannels) {
    EnsureApp();
    auto form = std::make_unique<TForm1>();
    ConnectionBroken = false;
    // One byte more than the longest frame that SendFrame takes, 65533.
    std::vector<uint8_t> big(65534, 1);
    SendFrame(big.data(), 0);
    SendFrame(big.data(), 65534);
    EXPECT_FALSE(ConnectionBroken);
    // A closed session drops even a frame of good length without marking the connection broken.
    form->SessionClosed = true;
    SendFrame(big.data(), 1);
    EXPECT_FALSE(ConnectionBroken);
    form->SessionClosed = false;
    // The greatest allowed length passes the length check, so the failure here comes from the
    // channel.
    SendFrameCopy(big.data(), 65533);  // no connection and no keys
    EXPECT_TRUE(ConnectionBroken);
    ConnectionBroken = false;
}

}  // namespace
