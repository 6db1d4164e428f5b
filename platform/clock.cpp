/*
 * Turns real time into the program's nominal time and runs its timers on it. Tick counts are
 * steady-clock time divided by the time scale, unless a stepped clock is installed; then they read
 * a number that moves only when that clock is advanced. Enabling a timer either starts its QTimer
 * with a scaled interval or puts it on the stepped clock's armed list. The stepped clock picks the
 * earliest armed timer, moves the time to it and calls its handler in the caller's thread. The
 * scale and the wall clock each have a mutex; the armed list has none.
 */
#include "platform/clock.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// ScaleSince, NominalAtScale and Scale describe one straight line of nominal time, so they change
// together under Lock.
struct ClockState {
    std::mutex Lock;
    SteadyClock::time_point Start = SteadyClock::now();
    SteadyClock::time_point ScaleSince = Start;  // real time of the last scale change
    double NominalAtScale = 0;                   // nominal ms at that moment
    double Scale = 1.0;
};

ClockState& State() {
    static ClockState state;
    return state;
}

double NominalNowLocked(ClockState& s) {
    const double realMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - s.ScaleSince).count();
    // With Scale 0.01, 50 real ms since the last change count as 5000 nominal ms.
    return s.NominalAtScale + realMs / s.Scale;
}

struct ManualState {
    std::atomic<bool> Installed{false};
    std::atomic<uint64_t> Now{0};
    uint64_t Seq = 0;
    std::vector<TTimer*> Armed;  // main-thread only
};

ManualState& Manual() {
    static ManualState m;
    return m;
}

}  // namespace

uint64_t GetTickCount64() {
    if (Manual().Installed.load())
        return Manual().Now.load();
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    return static_cast<uint64_t>(NominalNowLocked(s));
}

uint32_t GetTickCount() {
    // Wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(GetTickCount64());
}

void SetTimeScale(double scale) {
    scale = std::clamp(scale, 0.0001, 100.0);
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    // The time so far is banked at the old scale before the new one is stored; otherwise the tick
    // count would jump.
    s.NominalAtScale = NominalNowLocked(s);
    s.ScaleSince = SteadyClock::now();
    s.Scale = scale;
}

double TimeScale() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Scale;
}

int ScaledMs(int nominalMs) {
    if (nominalMs <= 0)
        return 0;
    const double real = nominalMs * TimeScale();
    // The cap keeps the cast within int; 250 ms at scale 0.001 is 0.25 and becomes 1.
    return std::max(1, static_cast<int>(std::min(real, 2.0e9)));
}

namespace {

std::mutex WallClockLock;
std::function<QDateTime()>& WallClock() {
    static std::function<QDateTime()> now;
    return now;
}

}  // namespace

QDateTime CurrentDateTime() {
    std::function<QDateTime()> now;
    {
        std::lock_guard<std::mutex> guard(WallClockLock);
        // Copied under the lock but called outside it, so the function may itself call
        // SetWallClock.
        now = WallClock();
    }
    return now ? now() : QDateTime::currentDateTime();
}

QDate CurrentDate() {
    return CurrentDateTime().date();
}

QTime CurrentTime() {
    return CurrentDateTime().time();
}

void SetWallClock(std::function<QDateTime()> now) {
    std::lock_guard<std::mutex> guard(WallClockLock);
    WallClock() = std::move(now);
}

void SleepMs(int nominalMs) {
    if (nominalMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(nominalMs)));
}

TSteppedClock::TSteppedClock(uint64_t startMs) {
    ManualState& m = Manual();
    m.Now = startMs;
    m.Armed.clear();
    m.Installed = true;
}

TSteppedClock::~TSteppedClock() {
    ManualState& m = Manual();
    // Timers still armed end up stopped; they do not carry on with their QTimer.
    for (TTimer* t : m.Armed)
        t->OnManual = false;
    m.Armed.clear();
    m.Installed = false;
}

uint64_t TSteppedClock::Now() const {
    return Manual().Now.load();
}

TTimer* TSteppedClock::NextDue() {
    TTimer* next = nullptr;
    for (TTimer* t : Manual().Armed)
        if (!next || t->DueMs < next->DueMs ||
            (t->DueMs == next->DueMs && t->ArmedSeq < next->ArmedSeq))
            next = t;
    return next;
}

int64_t TSteppedClock::NextDueIn() const {
    ManualState& m = Manual();
    TTimer* next = NextDue();
    if (!next)
        return -1;
    return next->DueMs > m.Now ? int64_t(next->DueMs - m.Now) : 0;
}

bool TSteppedClock::RunNext(uint64_t limitMs) {
    ManualState& m = Manual();
    TTimer* next = NextDue();
    if (!next || next->DueMs > m.Now + limitMs)
        return false;
    if (next->DueMs > m.Now)
        m.Now = next->DueMs;
    // Periodic like a form timer: the next period is armed before the handler runs, which may
    // stop, restart or destroy the timer.
    next->DueMs = m.Now + uint64_t(std::max(1, next->IntervalMs));
    // A fresh number puts the timer behind others due at the same time.
    next->ArmedSeq = ++m.Seq;
    if (next->OnTimer) {
        // The copy keeps the running function alive if it destroys its own timer.
        const std::function<void()> handler = next->OnTimer;
        handler();
    }
    return true;
}

void TSteppedClock::Advance(uint64_t ms) {
    ManualState& m = Manual();
    const uint64_t target = m.Now + ms;
    // From 1000, Advance(100) runs a 40 ms timer armed at 1000 at 1040 and 1080, then stops at
    // 1100.
    while (RunNext(target - m.Now)) {
    }
    m.Now = target;
}

TTimer::TTimer(QObject* owner, int intervalMs, std::function<void()> onTimer)
    : Timer(std::make_unique<QTimer>()), IntervalMs(intervalMs), OnTimer(std::move(onTimer)) {
    // A QTimer must be started and stopped in its own thread, here the owner's.
    if (owner)
        Timer->moveToThread(owner->thread());
    QObject::connect(Timer.get(), &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
}

TTimer::~TTimer() {
    Stop();
}

void TTimer::SetInterval(int ms) {
    IntervalMs = ms;
    if (OnManual) {
        // Re-arming gives a new due time and a new place in the order.
        SetEnabled(false);
        SetEnabled(true);
    } else if (Timer->isActive()) {
        Timer->start(ScaledMs(IntervalMs));
    }
}

void TTimer::SetEnabled(bool on) {
    ManualState& m = Manual();
    if (on) {
        // Enabling a running timer leaves its current period alone.
        if (Enabled())
            return;
        if (m.Installed) {
            OnManual = true;
            DueMs = m.Now + uint64_t(std::max(1, IntervalMs));
            ArmedSeq = ++m.Seq;
            m.Armed.push_back(this);
        } else {
            Timer->start(ScaledMs(IntervalMs));
        }
    } else {
        if (OnManual) {
            OnManual = false;
            m.Armed.erase(std::remove(m.Armed.begin(), m.Armed.end(), this), m.Armed.end());
        }
        Timer->stop();
    }
}

bool TTimer::Enabled() const {
    return OnManual || Timer->isActive();
}
