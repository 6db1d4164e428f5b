// The stepped clock: timers on it run in order of due time as the test advances it, each at
// its due time, and a handler may stop, restart or re-time timers on the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/clock.h"
#include "tests/support/core_app.h"

namespace {

class SteppedClockTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureCoreApp(); }
    // A timer whose handler logs "name@now" and then runs then().
    std::unique_ptr<TTimer> Logged(const QString& name, int intervalMs,
                                   std::function<void()> then = {}) {
        return std::make_unique<TTimer>(nullptr, intervalMs, [this, name, then] {
            Log << name + '@' + QString::number(Clock ? Clock->Now() : GetTickCount64());
            if (then)
                then();
        });
    }
    std::unique_ptr<TSteppedClock> Clock = std::make_unique<TSteppedClock>(1000);
    QStringList Log;
};

TEST_F(SteppedClockTest, TimersRunInOrderOfDueTimeAtTheirDueTimes) {
    auto a = Logged("a", 300), b = Logged("b", 100), c = Logged("c", 250);
    a->Start();
    b->Start();
    c->Start();
    Clock->Advance(99);
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_EQ(GetTickCount64(), 1099u);
    Clock->Advance(501);
    // Equal due times run in the order the timers were armed for them.
    EXPECT_EQ(Log, QStringList({"b@1100", "b@1200", "c@1250", "a@1300", "b@1300", "b@1400",
                                "c@1500", "b@1500", "a@1600", "b@1600"}));
    EXPECT_EQ(Clock->Now(), 1600u);
    EXPECT_EQ(Clock->NextDueIn(), 100);
}

TEST_F(SteppedClockTest, HandlersStopRestartAndRetimeOnTheWay) {
    std::unique_ptr<TTimer> a, b, once;
    a = Logged("a", 100, [&] {
        if (Clock->Now() == 1200)
            b->Stop();  // b was due at 1200 too, after a
    });
    b = Logged("b", 100);
    once = Logged("once", 50, [&] { once->Stop(); });
    a->Start();
    b->Start();
    once->Start();
    Clock->Advance(250);
    EXPECT_EQ(Log, QStringList({"once@1050", "a@1100", "b@1100", "a@1200"}));
    EXPECT_FALSE(b->Enabled());
    EXPECT_FALSE(once->Enabled());

    // A new interval or a restart starts the period afresh from now (1250).
    Log.clear();
    a->SetInterval(400);
    b->Restart();
    Clock->Advance(400);
    EXPECT_EQ(Log, QStringList({"b@1350", "b@1450", "b@1550", "a@1650", "b@1650"}));

    // A timer destroyed while armed is gone from the clock.
    Log.clear();
    a.reset();
    Clock->Advance(100);
    EXPECT_EQ(Log, QStringList({"b@1750"}));
    EXPECT_FALSE(Clock->RunNext(99));
    EXPECT_EQ(Clock->Now(), 1750u);
    EXPECT_TRUE(Clock->RunNext(100));
    EXPECT_EQ(Log.last(), "b@1850");
}

TEST_F(SteppedClockTest, WithoutTheClockTimersAndTicksAreRealAgain) {
    auto a = Logged("a", 20);
    a->Start();
    Clock.reset();
    EXPECT_FALSE(a->Enabled());  // its manual arming ended with the clock
    const uint64_t before = GetTickCount64();
    a->Start();
    EXPECT_TRUE(a->Enabled());
    QElapsedTimer t;
    t.start();
    while (Log.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(Log.isEmpty());
    EXPECT_GE(GetTickCount64(), before);
}

}  // namespace
