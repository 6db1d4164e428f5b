// The day separator of the chat windows: the day of the month last seen against today's.
#pragma once

#include <QDate>

#include <functional>

#include "platform/clock.h"

class TDaySeparator {
public:
    explicit TDaySeparator(std::function<QDate()> Today = CurrentDate);
    // Records today's day without a change (the main window's creation).
    void Reset();
    // The timer's check: true once per change of the day, which is then recorded.
    bool DayChanged();
    int StoredDay() const { return Day; }

private:
    std::function<QDate()> Today;
    int Day = 0;  // day of the month; 0 before Reset
};
