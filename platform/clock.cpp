#include "platform/clock.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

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
    return s.NominalAtScale + realMs / s.Scale;
}

}  // namespace

uint64_t GetTickCount64() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    return static_cast<uint64_t>(NominalNowLocked(s));
}

uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

void SetTimeScale(double scale) {
    scale = std::clamp(scale, 0.0001, 100.0);
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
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

TTimer::TTimer(QObject* owner, int intervalMs, std::function<void()> onTimer)
    : Timer(std::make_unique<QTimer>()), IntervalMs(intervalMs), OnTimer(std::move(onTimer)) {
    if (owner)
        Timer->moveToThread(owner->thread());
    QObject::connect(Timer.get(), &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms) {
    IntervalMs = ms;
    if (Timer->isActive())
        Timer->start(ScaledMs(IntervalMs));
}

void TTimer::SetEnabled(bool on) {
    if (on) {
        if (!Timer->isActive())
            Timer->start(ScaledMs(IntervalMs));
    } else
        Timer->stop();
}

bool TTimer::Enabled() const {
    return Timer->isActive();
}
