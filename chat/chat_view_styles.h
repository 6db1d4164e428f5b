// Text styles of a chat view and the chat's date and time formats.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <vector>

#include "settings/settings_globals.h"

struct TChatTextStyle {
    QString FontName = QStringLiteral("Arial");
    QColor Color = Qt::black;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int Size = 10;  // points
    bool operator==(const TChatTextStyle&) const = default;
};

// A TChatMod (colour 0x00BBGGRR, style bits) as a view style, and back.
TChatTextStyle ChatModToStyle(const TChatMod& Mod);
TChatMod StyleToChatMod(const TChatTextStyle& Style);
// A colour setting (0x00BBGGRR) as a QColor.
QColor ChatColor(int BGR);

// Styles 0 to 9: 0 to 2 from MsgTextStyle, OutHeadStyle and InHeadStyle, the others fixed.
std::vector<TChatTextStyle> DefaultChatStyles();

// The chat's date and time formats, in the program's format notation (d, m, yyyy, h, nn,
// ss, AM/PM; "/" and ":" stand for the separators).
struct TChatFormatSettings {
    QChar DateSeparator = u'.';
    QString ShortDateFormat = QStringLiteral("d.m.yyyy");
    QString LongDateFormat = QStringLiteral("d.m.yyyy");
    QChar TimeSeparator = u':';
    QString ShortTimeFormat = QStringLiteral("h:nn:ss");
    QString LongTimeFormat = QStringLiteral("h:nn:ss");
};

// The formats by DateFormatIndex and TimeFormatIndex.
void GetChatFormatSettings(TChatFormatSettings& Settings);

// Formats When by Format (tokens yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, AM/PM, "/"
// and ":" for the separators; any other character is copied). With AM/PM the hours count
// 12 to 11.
QString FormatChatDateTime(const QString& Format, const QDateTime& When,
                           const TChatFormatSettings& Settings);
// Short date and long time of the current settings.
QString ChatDateText(const QDate& Date);
QString ChatTimeText(const QTime& Time);
