/*
 * Checks the conversions between Qt strings and the byte strings of the wire, in code page 1250
 * and in UTF-8. Text is sent there and back, and FromUtf8Field is also given bytes that are not
 * valid UTF-8, which it must read as code page 1250 instead.
 */
#include "app/utils/wire_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const Czech = "Příliš žluťoučký kůň úpěl ďábelské ódy";

TEST(WireText, Cp1250RoundTripOfCzech) {
    const QString Text = QString::fromUtf8(Czech);
    const std::string Bytes = ToCp1250(Text);
    // One byte per letter, in code page 1250.
    EXPECT_EQ(Bytes.substr(0, 20), std::string("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2"));
    // In UTF-8 the accented letters would take two bytes each, so equal sizes show that one byte
    // was written per character.
    EXPECT_EQ(Bytes.size(), static_cast<size_t>(Text.size()));
    EXPECT_EQ(FromCp1250(Bytes), Text);
}

TEST(WireText, Cp1250EdgeBytes) {
    EXPECT_TRUE(FromCp1250("").isEmpty());
    EXPECT_EQ(ToCp1250(QString()), "");
    EXPECT_EQ(FromCp1250("\x80"), QString(QChar(0x20AC)));  // euro sign
    EXPECT_EQ(ToCp1250(QString(QChar(0x4E2D))), "\x1A");    // not in the code page
    // Every byte decodes to one character and encodes back to itself.
    std::string All;
    // The round trip covers even the bytes the code page leaves unassigned, such as 0x81, so each
    // needs a character of its own. Zero is left out, which makes 255 characters.
    for (int B = 1; B < 256; ++B) {
        All.push_back(static_cast<char>(B));
    }
    const QString Decoded = FromCp1250(All);
    EXPECT_EQ(Decoded.size(), 255);
    EXPECT_EQ(ToCp1250(Decoded), All);
}

TEST(WireText, Utf8FieldFallsBackToEightBitText) {
    struct Case {
        const char* Name;
        std::string Bytes;
        QString Want;
    };
    // 0x8A cannot begin a UTF-8 sequence and 0xC5 lacks its second byte, so both fall back to the
    // code page and give "Šč" and "Ĺ".
    const Case Cases[] = {
        {"Utf8", Czech, QString::fromUtf8(Czech)},
        {"Ascii", "Jana", QStringLiteral("Jana")},
        {"Empty", "", QString()},
        {"Blank", " ", QStringLiteral(" ")},
        {"NotUtf8", "\x8A\xE8", QString::fromUtf8("Šč")},
        {"TruncatedUtf8", "\xC5", QString::fromUtf8("Ĺ")},
        {"TwoBlanks", "  ", QStringLiteral("  ")},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(FromUtf8Field(C.Bytes), C.Want) << C.Name;
    }
    EXPECT_EQ(ToUtf8(QString::fromUtf8(Czech)), Czech);
    EXPECT_EQ(FromUtf8Field(ToUtf8(QString::fromUtf8(Czech))), QString::fromUtf8(Czech));
}

}  // namespace
