/*
 * Converts text styles between the settings form and the view form, supplies the default view
 * styles, and formats dates and times. GetChatFormatSettings turns the format indexes into format
 * strings, and FormatChatDateTime walks such a string token by token. ChatDateText and
 * ChatTimeText join both steps and read the settings on each call, so a changed setting applies to
 * the next text.
 */
#include "chat/chat_view_styles.h"

// Red sits in the lowest byte, the reverse of the usual RGB order: 0x000080 gives red 128, a
// maroon. Bits above the lower 24 are ignored.
QColor ChatColor(int BGR) {
    return QColor(BGR & 0xFF, (BGR >> 8) & 0xFF, (BGR >> 16) & 0xFF);
}

TChatTextStyle ChatModToStyle(const TChatMod& Mod) {
    TChatTextStyle s;
    // An empty font name or a size of zero or less counts as not set and gets the default, so the
    // view has a usable font.
    s.FontName = Mod.FontName.isEmpty() ? QStringLiteral("Arial") : Mod.FontName;
    s.Color = ChatColor(Mod.Color);
    s.Bold = (Mod.Style & csBold) != 0;
    s.Italic = (Mod.Style & csItalic) != 0;
    s.Underline = (Mod.Style & csUnderline) != 0;
    s.Size = Mod.Size > 0 ? Mod.Size : 10;
    return s;
}

// Defaults filled in by ChatModToStyle are written out as real values: a setting with no font name
// and size 0 comes back as Arial 10. Style bits other than bold, italic and underline are lost on
// the way.
TChatMod StyleToChatMod(const TChatTextStyle& Style) {
    TChatMod m;
    m.FontName = Style.FontName;
    m.Color = Style.Color.red() | (Style.Color.green() << 8) | (Style.Color.blue() << 16);
    m.Style = (Style.Bold ? csBold : 0) | (Style.Italic ? csItalic : 0) |
              (Style.Underline ? csUnderline : 0);
    m.Size = Style.Size;
    return m;
}

std::vector<TChatTextStyle> DefaultChatStyles() {
    auto fixed = [](QColor color, bool bold, bool italic, bool underline,
                    QString font = QStringLiteral("Arial"), int size = 10) {
        TChatTextStyle s;
        s.FontName = font;
        s.Color = color;
        s.Bold = bold;
        s.Italic = italic;
        s.Underline = underline;
        s.Size = size;
        return s;
    };
    // The position in this list is the style number passed to AddText, so entries must not be
    // reordered or removed.
    return {
        ChatModToStyle(MsgTextStyle),
        ChatModToStyle(OutHeadStyle),
        ChatModToStyle(InHeadStyle),
        fixed(QColor(0x80, 0, 0), false, false, false),        // 3 notes, maroon
        fixed(QColor(0, 0, 0x80), false, false, true),         // 4 web links, navy
        fixed(QColor(0, 0x80, 0), false, false, true),         // 5 command links, green
        fixed(Qt::black, false, false, false, "MS Serif", 8),  // 6 spacer
        fixed(QColor(0x80, 0x80, 0), true, true, false),       // 7 history, olive
        fixed(QColor(0x80, 0, 0x80), true, false, false),      // 8 info lines, purple
        fixed(Qt::black, false, false, false),                 // 9
    };
}

void GetChatFormatSettings(TChatFormatSettings& Settings) {
    // Starting from the defaults means that an index outside the known values gives d.m.yyyy and
    // h:nn:ss rather than what the caller's record held before.
    Settings = TChatFormatSettings();
    switch (DateFormatIndex) {
        case 0:
            Settings.ShortDateFormat = QStringLiteral("d.m.yyyy");
            break;
        case 1:
            Settings.ShortDateFormat = QStringLiteral("m.d.yyyy");
            break;
        case 2:
            Settings.ShortDateFormat = QStringLiteral("m/d/yyyy");
            Settings.DateSeparator = u'/';
            break;
        default:
            break;
    }
    Settings.LongDateFormat = Settings.ShortDateFormat;
    static const char* const kTimes[] = {"h:nn:ss", "h:nn", "h:nn:ss AM/PM", "h:nn AM/PM"};
    if (TimeFormatIndex >= 0 && TimeFormatIndex <= 3) {
        Settings.ShortTimeFormat = QString::fromLatin1(kTimes[TimeFormatIndex]);
    }
    Settings.LongTimeFormat = Settings.ShortTimeFormat;
}

QString FormatChatDateTime(const QString& Format, const QDateTime& When,
                           const TChatFormatSettings& Settings) {
    // The whole format is searched beforehand because the hour usually stands before the AM/PM
    // mark that decides how to write it.
    const bool twelve = Format.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
    const QDate d = When.date();
    const QTime t = When.time();
    auto num = [](int v, int width) { return QString::number(v).rightJustified(width, u'0'); };
    QString out;
    int i = 0;
    const int n = static_cast<int>(Format.size());
    // Counts how often the letter repeats from position i, ignoring case, without moving i; the
    // step at the end of the loop skips the counted characters.
    auto run = [&](QChar c) {
        int len = 0;
        while (i + len < n && Format[i + len].toLower() == c) {
            ++len;
        }
        return len;
    };
    while (i < n) {
        const QChar c = Format[i].toLower();
        // This test must come before the single letters: otherwise the A would be copied, the
        // slash replaced by the date separator and each M read as the month.
        if (Format.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        int len = 0;
        if (c == u'y') {
            len = run(c);
            // Three or more y give the full year, fewer give two digits: 2024 becomes 24.
            out += len >= 3 ? num(d.year(), 4) : num(d.year() % 100, 2);
        } else if (c == u'm') {
            // m is the month wherever it stands; minutes are written with n.
            len = run(c);
            out += num(d.month(), len >= 2 ? 2 : 1);
        } else if (c == u'd') {
            len = run(c);
            out += num(d.day(), len >= 2 ? 2 : 1);
        } else if (c == u'h') {
            len = run(c);
            int h = t.hour();
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1, so 0:05 in format h:nn AM/PM
                // reads 12:05 AM.
                h = h % 12 == 0 ? 12 : h % 12;
            }
            out += num(h, len >= 2 ? 2 : 1);
        } else if (c == u'n') {
            len = run(c);
            out += num(t.minute(), len >= 2 ? 2 : 1);
        } else if (c == u's') {
            len = run(c);
            out += num(t.second(), len >= 2 ? 2 : 1);
        } else if (c == u'/') {
            len = 1;
            out += Settings.DateSeparator;
        } else if (c == u':') {
            len = 1;
            out += Settings.TimeSeparator;
        } else {
            len = 1;
            out += Format[i];
        }
        i += len;
    }
    return out;
}

QString ChatDateText(const QDate& Date) {
    TChatFormatSettings fs;
    GetChatFormatSettings(fs);
    // Midnight is just a filler, as the short date formats hold no time tokens. With
    // DateFormatIndex 2, 5 March 2024 gives 3/5/2024.
    return FormatChatDateTime(fs.ShortDateFormat, QDateTime(Date, QTime(0, 0)), fs);
}

QString ChatTimeText(const QTime& Time) {
    TChatFormatSettings fs;
    GetChatFormatSettings(fs);
    // The date is a filler too; the time formats do not show it.
    return FormatChatDateTime(fs.LongTimeFormat, QDateTime(QDate(2000, 1, 1), Time), fs);
}
