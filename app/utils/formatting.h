// Sizes and durations as the windows show them.
#pragma once

#include <cstdint>

#include <QLocale>
#include <QString>

// "<n> B" below 1024 (negative sizes too), else KB or MB with one decimal in the locale's
// decimal separator and no digit grouping; MB is the largest unit (5 GiB is "5120.0 MB").
QString FormatByteSize(int64_t Size, const QLocale& Locale);
// The same with the user's locale (QLocale::system()).
QString FormatByteSize(int64_t Size);

// "h:mm:ss", hours unpadded: 3725 gives "1:02:05".
QString SecondsToTimeStr(int Seconds);
