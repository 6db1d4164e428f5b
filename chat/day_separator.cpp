/*
 * Remembers the last day number seen and reports each change once; an empty Today function counts
 * as day 0.
 */
#include "chat/day_separator.h"

TDaySeparator::TDaySeparator(std::function<QDate()> Today) : Today(std::move(Today)) {}

void TDaySeparator::Reset() {
    Day = Today ? Today().day() : 0;
}

bool TDaySeparator::DayChanged() {
    const int now = Today ? Today().day() : 0;
    if (now == Day) {
        return false;
    }
    Day = now;
    return true;
}
