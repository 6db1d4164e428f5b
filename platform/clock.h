// The program's one clock: every tick count and every timer of the product code comes from
// here. A time scale (1.0 = real time) lets a test run the program's timers and time-outs
// faster without touching their nominal values.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TTimer;

// Milliseconds since the process started, in nominal (scaled) time.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// 1.0 real time; 0.01 makes one nominal second last 10 ms. Values outside 0.0001..100 are cut.
void SetTimeScale(double scale);
double TimeScale();

// Real milliseconds for a nominal duration (at least 1 when nominal > 0).
int ScaledMs(int nominalMs);
// Sleeps for a nominal duration.
void SleepMs(int nominalMs);

// The date and time of day, read through here so that a test can set them (nullptr: the
// system's clock again).
QDateTime CurrentDateTime();
QDate CurrentDate();
QTime CurrentTime();
void SetWallClock(std::function<QDateTime()> now);

// A clock that moves only when the test advances it. While one is installed, GetTickCount
// reads it and every TTimer started meanwhile runs on it: Advance moves the time and runs the
// handlers of the timers that fall due, in order of due time (equal times in the order they
// were armed), each at its due time. Handlers run in the thread that calls Advance. SleepMs
// and CurrentDateTime are not affected. One at a time; the destructor uninstalls it.
class TSteppedClock {
public:
    explicit TSteppedClock(uint64_t startMs = 0);
    ~TSteppedClock();
    TSteppedClock(const TSteppedClock&) = delete;
    TSteppedClock& operator=(const TSteppedClock&) = delete;

    void Advance(uint64_t ms);
    // Advances to the next due timer and runs it; false (time unchanged) when none runs or
    // it is later than limitMs from now.
    bool RunNext(uint64_t limitMs);
    uint64_t Now() const;
    // Milliseconds until the next due timer (nothing armed: -1).
    int64_t NextDueIn() const;

private:
    static TTimer* NextDue();
};

// A window timer: interval in nominal milliseconds, runs its handler in the thread that owns
// it (the main thread). Like a form timer: enabling a stopped timer or changing the interval
// of a running one starts its period afresh.
class TTimer {
public:
    TTimer(QObject* owner, int intervalMs, std::function<void()> onTimer);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    void SetInterval(int ms);
    int Interval() const { return IntervalMs; }
    void SetEnabled(bool on);
    bool Enabled() const;
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    // Starts the period afresh whether it ran or not.
    void Restart() {
        Stop();
        Start();
    }
    bool isActive() const { return Enabled(); }

private:
    friend class TSteppedClock;
    std::unique_ptr<QTimer> Timer;
    int IntervalMs;
    std::function<void()> OnTimer;
    bool OnManual = false;  // armed on the manual clock
    uint64_t DueMs = 0;     // on the manual clock
    uint64_t ArmedSeq = 0;  // order of arming, for equal due times
};
