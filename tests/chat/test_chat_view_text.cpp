// Chat view text without widgets: the link rule, smiley codes, message formatting, the date
// and time formats and the informational lines.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

#include "chat/chat_view_items.h"
#include "chat/chat_view_lines.h"
#include "chat/chat_view_styles.h"
#include "chat/smileys.h"
#include "lang/ui_texts.h"
#include "settings/settings_globals.h"

namespace {

// "/" marks an item that starts a new line; text as style{text}, pictures as p<index>.
std::string Describe(const TChatItems& Items) {
    QStringList parts;
    for (const TChatItem& it : Items) {
        QString s = it.NewLine ? QStringLiteral("/") : QString();
        switch (it.Kind) {
            case TChatItem::ikText:
                s += QStringLiteral("%1{%2}").arg(it.Style).arg(it.Text);
                break;
            case TChatItem::ikPicture:
                // The status list gets the prefix "st" and another list gets "p", so picture 2
                // reads st2 in one case and p2 in the other.
                s +=
                    (it.List == TImageList::Status16 ? QStringLiteral("st") : QStringLiteral("p")) +
                    QString::number(it.Picture);
                break;
            case TChatItem::ikBreak:
                s += QStringLiteral("--");
                break;
        }
        parts << s;
    }
    return parts.join(QLatin1Char('|')).toStdString();
}

TEST(ChatViewText, LinkRule) {
    struct Case {
        const char* Text;
        const char* Url;
    } cases[] = {
        {"see http://www.abc.cz now", "http://www.abc.cz"},
        {"www.abc.cz", "www.abc.cz"},
        {"WWW.Abc.CZ", "WWW.Abc.CZ"},
        {"HTTPS://secure.example.org/a?b=c", "HTTPS://secure.example.org/a?b=c"},
        {"ftp://files.host.org/x", "ftp://files.host.org/x"},
        {"ftps://a.bc", "ftps://a.bc"},
        {"line\r\nwww.x.org\r\n", "www.x.org"},
        {"www.a.cz www.b.cz", "www.a.cz"},
        {"https://a.b", ""},  // one character after the full stop
        {"www.abc", ""},      // no full stop after the prefix
        {"http://", ""},      // nothing after the prefix
        {"www.", ""},
        {"xhttp://a.bcd", ""},  // the prefix must begin the word
        {"mailto:a@b.cz", ""},
        {"file:///etc/pass.wd", ""},
        {"javascript:x.yy()", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindUrl(QString::fromUtf8(c.Text)).toStdString(), c.Url) << c.Text;
    }
}

// MatchSmiley looks for a code that begins exactly at the given position and returns its picture,
// or -1. Case can matter: ":O" and ":o" both give 3, but ":d" gives 5 and ":D" gives 6. A leading
// O changes the face as well: "O:-)" is picture 13 with length 4, while ":-)" is picture 0.
TEST(ChatViewText, SmileyCodes) {
    struct Case {
        const char* Text;
        int Pos;
        int Picture;
        int Len;
    } cases[] = {
        {":)", 0, 0, 2},       {":-)", 0, 0, 3},  {"8:O", 0, 3, 3},   {"8-O", 0, 3, 3},
        {":o", 0, 3, 2},       {":O", 0, 3, 2},   {"O:-)", 0, 13, 4}, {"O:)", 0, 13, 3},
        {":II", 0, 9, 3},      {":-II", 0, 9, 4}, {":'(", 0, 11, 3},  {":`(", 0, 11, 3},
        {"\u00A7)", 0, 18, 2}, {":d", 0, 5, 2},   {":D", 0, 6, 2},    {":-S", 0, 15, 3},
        {";(", 0, 19, 2},      {":J", 0, 20, 2},  {"ab:)", 2, 0, 2},  {":I", 0, -1, 0},
        {":s", 0, -1, 0},      {"x", 0, -1, 0},   {":", 0, -1, 0},    {":)", 2, -1, 0},
        {":)", -1, -1, 0},
    };
    for (const Case& c : cases) {
        int len = 0;
        // Positions 2 and -1 for ":)" lie outside the text and must give -1 instead of reading
        // there.
        EXPECT_EQ(MatchSmiley(QString::fromUtf8(c.Text), c.Pos, &len), c.Picture) << c.Text;
        // The length is compared only for a match, so what a failed call leaves in len is not part
        // of the contract tested here.
        if (c.Picture >= 0) {
            EXPECT_EQ(len, c.Len) << c.Text;
        }
    }
    // Several codes share one picture, which is why there are more codes than the 21 pictures.
    EXPECT_EQ(SmileyCodes().size(), 44u);
}

// The picker offers one code for each picture. Each code must match in full from position 0,
// otherwise the inserted text would turn into another smiley or leave characters behind it.
TEST(ChatViewText, PickerCodesGiveTheirPictures) {
    const auto& entries = SmileyPickerEntries();
    ASSERT_EQ(entries.size(), 21u);
    // Sets drop repeats, so comparing their sizes with the 21 entries is enough to find a
    // duplicate.
    QSet<int> pictures;
    QSet<QPair<int, int>> places;
    for (const TPickerEntry& e : entries) {
        int len = 0;
        EXPECT_EQ(MatchSmiley(e.Code, 0, &len), e.Picture) << e.Code.toStdString();
        EXPECT_EQ(len, e.Code.size());
        pictures.insert(e.Picture);
        places.insert({e.Column, e.Row});
    }
    EXPECT_EQ(pictures.size(), 21);  // every picture once
    EXPECT_EQ(places.size(), 21);    // no two entries on one place
}

TEST(ChatViewText, SmileyPicturesAreDistinct) {
    const auto& pics = SmileyPictures();
    ASSERT_EQ(pics.size(), 21u);
    for (size_t i = 0; i < pics.size(); ++i) {
        EXPECT_EQ(pics[i].size(), QSize(19, 19));
        // j stays below i, so each pair is compared once and no picture with itself: 21 pictures
        // give 210 comparisons.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(pics[i], pics[j]) << i << " " << j;
        }
    }
    // Valid indexes run from 0 to 20; the neighbours on both sides give a null picture.
    EXPECT_TRUE(SmileyPicture(21).isNull());
    EXPECT_TRUE(SmileyPicture(-1).isNull());
}

TEST(ChatViewText, FormatRichText) {
    struct Case {
        const char* Text;
        int Flag;
        bool Smileys;
        const char* Items;
    } cases[] = {
        {"hello", 0, true, "/0{hello }"},
        {"hello", 1, true, "0{hello }"},
        {"", 0, true, "/0{ }"},
        // A leading smiley: a new line with Flag 0, behind the header with Flag 1.
        {":) hi", 0, true, "/p0|0{ hi }"},
        {":) hi", 1, true, "p0|0{ hi }"},
        {"a :)", 0, true, "/0{a }|p0|0{ }"},
        {"O:-)", 0, true, "/p13|0{ }"},
        {"8:O", 0, true, "/p3|0{ }"},
        {":):(", 0, true, "/p0|p2|0{ }"},
        {"a:)b", 0, true, "/0{a}|p0|0{b }"},
        {":) hi", 0, false, "/0{:) hi }"},
        {"www.a.cz :)", 0, false, "/4{www.a.cz}|0{ :) }"},
        // Lines: no empty lines at the end, two breaks give one empty line.
        {"a\r\n\r\nb", 0, true, "/0{a}|/0{ }|/0{b }"},
        {"hi  \r\n \r\n", 0, true, "/0{hi }"},
        {"a\r\nb", 1, true, "0{a}|/0{b }"},
        {":)\r\nb", 0, true, "/p0|/0{b }"},
        // A lone LF (peers on other systems) and a lone CR break the line as CR LF does.
        {"a\nb", 0, true, "/0{a}|/0{b }"},
        {"a\rb", 0, true, "/0{a}|/0{b }"},
        {"a\n\nb", 0, true, "/0{a}|/0{ }|/0{b }"},
        {"www.a.cz\nx", 0, true, "/4{www.a.cz}|/0{x }"},
        // The scheme colon never becomes ":/".
        {"http://a.bc/x", 0, true, "/4{http://a.bc/x}|0{ }"},
        {"smb://x", 0, true, "/0{smb://x }"},
        {"go ftp://f.org/p", 0, true, "/0{go }|4{ftp://f.org/p}|0{ }"},
        // Inside a link word no smiley is recognised.
        {"www.abc.cz:)", 0, true, "/4{www.abc.cz:)}|0{ }"},
        {"www.a.cz :)", 0, true, "/4{www.a.cz}|0{ }|p0|0{ }"},
        // Trailing punctuation before a blank is not part of the link; at a line end it is.
        {"www.abc.cz. next", 0, true, "/4{www.abc.cz}|0{.}|0{ next }"},
        {"www.abc.cz, ok", 0, true, "/4{www.abc.cz}|0{,}|0{ ok }"},
        {"see www.abc.cz!", 0, true, "/0{see }|4{www.abc.cz}|0{!}|0{ }"},
        {"www.abc.cz.\r\nx", 0, true, "/4{www.abc.cz.}|/0{x }"},
        {"www.a.cz", 1, true, "4{www.a.cz}|0{ }"},
        // Two links on one line stay on that line.
        {"www.a.cz www.b.cz", 0, true, "/4{www.a.cz}|0{ }|4{www.b.cz}|0{ }"},
        {"x www.a.cz y\r\nz", 0, true, "/0{x }|4{www.a.cz}|0{ y}|/0{z }"},
        {"www.ab.c", 0, true, "/0{www.ab.c }"},  // not a link yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(FormatRichText(QString::fromUtf8(c.Text), c.Flag, c.Smileys)), c.Items)
            << c.Text << " flag " << c.Flag;
    }
}

TEST(ChatViewText, LongWordsFormatInOnePass) {
    // A long message without blanks (a peer's flood) keeps its text in one item.
    const QString plain(60000, QLatin1Char('x'));
    const TChatItems a = FormatRichText(plain, 0, true);
    ASSERT_EQ(a.size(), 1u);
    // The 60000 characters and the one blank that FormatRichText appends.
    EXPECT_EQ(a[0].Text.size(), 60001);
    const QString link =
        QStringLiteral("www.") + QString(60000, QLatin1Char('a')) + QStringLiteral(".cz:)");
    const TChatItems b = FormatRichText(link, 0, true);
    // One item for the link and one for the appended blank. The ":)" at the end of the word stays
    // in the link, so there is no picture item.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].Style, csWebLink);
    EXPECT_EQ(b[0].Text, link);
}

// Unlike FormatRichText, TextLineItems gives all pieces the same style and appends no blank. Its
// last argument decides whether the first piece starts a new line; the pieces behind a break start
// one even when it is false, be the break CR LF or a lone LF.
TEST(ChatViewText, TextLineItems) {
    EXPECT_EQ(Describe(TextLineItems(3, QStringLiteral("a\r\nb\nc"), false)), "3{a}|/3{b}|/3{c}");
    EXPECT_EQ(Describe(TextLineItems(8, QStringLiteral("x"), true)), "/8{x}");
}

// The formats and styles come from global settings, so they are reset at both ends: a test starts
// from the defaults and leaves none of its indexes behind, even when an assertion stops it early.
class ChatFormats : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsToDefaults(); }
    void TearDown() override { ResetSettingsToDefaults(); }
};

// Each row checks two routes to the same text: FormatChatDateTime with a filled settings
// structure, and the short forms ChatTimeText and ChatDateText, which take no settings and must
// read the globals themselves. The midnight value is there for the 12-hour formats, where seven
// minutes past midnight has to read 12:07 AM and not 0:07 AM.
TEST_F(ChatFormats, DateAndTimeByIndex) {
    const QDateTime when(QDate(2024, 3, 5), QTime(15, 4, 9));
    const QDateTime midnight(QDate(2024, 12, 25), QTime(0, 7, 0));
    struct Case {
        int DateIndex, TimeIndex;
        const char *Date, *Time, *Midnight;
    } cases[] = {
        {0, 0, "5.3.2024", "15:04:09", "0:07:00"},       {1, 1, "3.5.2024", "15:04", "0:07"},
        {2, 2, "3/5/2024", "3:04:09 PM", "12:07:00 AM"}, {0, 3, "5.3.2024", "3:04 PM", "12:07 AM"},
        {7, 9, "5.3.2024", "15:04:09", "0:07:00"},  // unknown indexes keep the defaults
    };
    for (const Case& c : cases) {
        DateFormatIndex = c.DateIndex;
        TimeFormatIndex = c.TimeIndex;
        // Built anew in each row and filled after the indexes are set. For the unknown indexes 7
        // and 9 this proves that the default formats do not come from the row before.
        TChatFormatSettings fs;
        GetChatFormatSettings(fs);
        EXPECT_EQ(FormatChatDateTime(fs.ShortDateFormat, when, fs).toStdString(), c.Date);
        EXPECT_EQ(FormatChatDateTime(fs.LongTimeFormat, when, fs).toStdString(), c.Time);
        EXPECT_EQ(ChatTimeText(midnight.time()).toStdString(), c.Midnight);
        EXPECT_EQ(ChatDateText(when.date()).toStdString(), c.Date);
    }
    // Date index 2 changes the separator to a slash, while the time separator stays a colon.
    DateFormatIndex = 2;
    TChatFormatSettings fs;
    GetChatFormatSettings(fs);
    EXPECT_EQ(fs.DateSeparator, u'/');
    EXPECT_EQ(fs.TimeSeparator, u':');
}

// The wording is taken from the language in force when a line is built, so the language is
// switched before each group of checks. The lines that take a QTime format it by the default
// settings, 9:05:01 without a leading zero for the hour. The chime lines take the time as finished
// text and put it in unchanged.
TEST_F(ChatFormats, InformationalLines) {
    const QTime t(9, 5, 1);
    LanguageIndex = 0;
    AssignUiTexts(0);
    EXPECT_EQ(MemberJoinedLineText(t, QStringLiteral("eva")),
              QString::fromUtf8("9:05:01 Uživatel \"eva\" vstoupil do místnosti"));
    EXPECT_EQ(MemberLeftLineText(t, QStringLiteral("eva")),
              QString::fromUtf8("9:05:01 Uživatel \"eva\" odešel z místnosti"));
    LanguageIndex = 1;
    AssignUiTexts(1);
    EXPECT_EQ(MemberJoinedLineText(t, QStringLiteral("eva")),
              QStringLiteral("9:05:01 User \"eva\" has joined the room"));
    EXPECT_EQ(MemberLeftLineText(t, QStringLiteral("eva")),
              QStringLiteral("9:05:01 User \"eva\" has left the room"));
    EXPECT_EQ(RoomDeletedLineText(t),
              QStringLiteral("9:05:01 Discussion room has been DELETED by its creator."));
    EXPECT_EQ(ChimeReceivedLineText(QStringLiteral("12:00")),
              QStringLiteral("12:00 User does chime and asks for attention"));
    EXPECT_EQ(ChimeSentLineText(QStringLiteral("12:00")),
              QStringLiteral("12:00 You has sent a chime"));
    EXPECT_EQ(Describe({InfoLineItem(QStringLiteral("x"))}), "/8{x}");
    // With index 1 the month comes first, so 31 January 2025 reads 1.31.2025. The date line is
    // four items: a break, a status picture, the date beside that picture and a blank on a line of
    // its own.
    DateFormatIndex = 1;
    EXPECT_EQ(Describe(DateLineItems(QDate(2025, 1, 31))), "/--|/st2|8{ 1.31.2025}|/8{ }");
}

// The three settings feed styles 0, 1 and 2 in the order message text, own header, partner header;
// the other seven are expected with their built-in looks. A stored colour keeps blue in the high
// byte and red in the low one: 0x112233 is red 0x33, green 0x22 and blue 0x11, and so 0xFF0000 is
// blue.
TEST_F(ChatFormats, StylesFromSettings) {
    MsgTextStyle = TChatMod{QStringLiteral("Verdana"), 0x112233, csItalic, 12};
    OutHeadStyle = TChatMod{QStringLiteral("Arial"), 0xFF0000, csBold, 10};
    InHeadStyle = TChatMod{QStringLiteral("Arial"), 0x0000FF, csBold | csUnderline, 11};
    const auto styles = DefaultChatStyles();
    ASSERT_EQ(styles.size(), 10u);
    struct Case {
        const char* Font;
        QColor Color;
        bool Bold, Italic, Underline;
        int Size;
    } cases[] = {
        {"Verdana", QColor(0x33, 0x22, 0x11), false, true, false, 12},
        {"Arial", QColor(0, 0, 0xFF), true, false, false, 10},     // own header blue
        {"Arial", QColor(0xFF, 0, 0), true, false, true, 11},      // partner header red
        {"Arial", QColor(0x80, 0, 0), false, false, false, 10},    // notes maroon
        {"Arial", QColor(0, 0, 0x80), false, false, true, 10},     // web links navy
        {"Arial", QColor(0, 0x80, 0), false, false, true, 10},     // command links green
        {"MS Serif", Qt::black, false, false, false, 8},           // spacer
        {"Arial", QColor(0x80, 0x80, 0), true, true, false, 10},   // history olive
        {"Arial", QColor(0x80, 0, 0x80), true, false, false, 10},  // info purple
        {"Arial", Qt::black, false, false, false, 10},
    };
    // The rows stand in style order, so the index is also the style number. The ASSERT on the size
    // above keeps it within the ten rows.
    for (size_t i = 0; i < styles.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(styles[i].FontName.toStdString(), c.Font) << i;
        EXPECT_EQ(styles[i].Color, c.Color) << i;
        EXPECT_EQ(styles[i].Bold, c.Bold) << i;
        EXPECT_EQ(styles[i].Italic, c.Italic) << i;
        EXPECT_EQ(styles[i].Underline, c.Underline) << i;
        EXPECT_EQ(styles[i].Size, c.Size) << i;
    }
    // Converting style 0 back has to give the packed colour, the flag and the size that went in;
    // swapping red and blue in just one direction would show here.
    const TChatMod back = StyleToChatMod(styles[0]);
    EXPECT_EQ(back.Color, 0x112233);
    EXPECT_EQ(back.Style, csItalic);
    EXPECT_EQ(back.Size, 12);
}

}  // namespace
