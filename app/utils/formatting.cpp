/*
 * Turns byte counts and second counts into display text.
 */
#include "app/utils/formatting.h"

QString FormatByteSize(int64_t Size, const QLocale& Locale) {
    if (Size < 1024) {
        return QString::number(Size) + QStringLiteral(" B");
    }
    double Value = static_cast<double>(Size) / 1024.0;
    QString Unit = QStringLiteral(" KB");
    // The unit is chosen before rounding: 1536 bytes give 1.5 KB, 1048576 give 1.0 MB, and 1048575
    // still count as KB.
    if (Value >= 1024.0) {
        Value /= 1024.0;
        Unit = QStringLiteral(" MB");
    }
    QLocale Plain = Locale;
    // Without this option, values from 1000 up could get a group separator. Options already set in
    // the locale are kept.
    Plain.setNumberOptions(Plain.numberOptions() | QLocale::OmitGroupSeparator);
    return Plain.toString(Value, 'f', 1) + Unit;
}

QString FormatByteSize(int64_t Size) {
    return FormatByteSize(Size, QLocale::system());
}

QString SecondsToTimeStr(int Seconds) {
    const int Hours = Seconds / 3600;
    const int Minutes = Seconds % 3600 / 60;
    const int Secs = Seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(Hours)
        .arg(Minutes, 2, 10, QLatin1Char('0'))
        .arg(Secs, 2, 10, QLatin1Char('0'));
}
