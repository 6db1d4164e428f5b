/*
 * Checks logins against a table of verdicts, in two forms: CheckLoginText gets the typed text and
 * CheckLogin the same login as code page 1250 bytes, and both must agree. Further tests put
 * forbidden and control characters at chosen places, compare the keys LoginKey makes from
 * different spellings, and check how PrintableLogin escapes a login for display.
 */
#include "localserver/login_rules.h"

#include <gtest/gtest.h>

#include "app/utils/wire_text.h"

namespace {

struct TCase {
    const char* Login;  // UTF-8 of the typed text
    TLoginVerdict Expected;
};

// "č" is one character, one byte in code page 1250 and two bytes in UTF-8.
const TCase Cases[] = {
    {"", TLoginVerdict::TooShort},
    {"abc", TLoginVerdict::TooShort},
    {"12", TLoginVerdict::TooShort},  // length is checked before the start
    {"abcd", TLoginVerdict::Ok},
    {"Petr.Novak@x", TLoginVerdict::Ok},
    {"1abcd", TLoginVerdict::BadStart},
    {"ab1cd", TLoginVerdict::BadStart},
    {"abc1d", TLoginVerdict::Ok},
    {"_abcd", TLoginVerdict::BadStart},
    {"ab_cd", TLoginVerdict::BadStart},
    {"abc_d", TLoginVerdict::Ok},
    {"a-bcd", TLoginVerdict::IllegalCharacters},  // characters before the start
    {"abcd-e", TLoginVerdict::IllegalCharacters},
    {"abc!d", TLoginVerdict::IllegalCharacters},
    {"abcdefghijklmnopqrst", TLoginVerdict::Ok},        // 20 bytes
    {"abcdefghijklmnopqrstu", TLoginVerdict::TooLong},  // 21 bytes
    {"čbcdefghijklmnopqrs", TLoginVerdict::Ok},         // 19 + 1 national = 20 bytes
    {"čbcdefghijklmnopqrst", TLoginVerdict::TooLong},   // 20 + 1 national = 21 bytes
    {"abc\xCB\x99"
     "d",
     TLoginVerdict::IllegalCharacters},  // U+02D9, byte 0xFF
    {"Čapek", TLoginVerdict::Ok},
};

}  // namespace

TEST(LoginRules, TableAsTypedAndAsSent) {
    for (const TCase& c : Cases) {
        const QString text = QString::fromUtf8(c.Login);
        EXPECT_EQ(CheckLoginText(text), c.Expected) << c.Login;
        EXPECT_EQ(CheckLogin(ToCp1250(text)), c.Expected) << c.Login << " (8-bit)";
    }
}

TEST(LoginRules, EveryIllegalCharacterAnywhere) {
    for (char c : std::string("\\/' \"-!?%^()[]{},")) {
        // Places 0 and 2 lie within the first three characters, which must be letters, and 4 lies
        // behind them. The verdict must be the same, so the character check has to come before the
        // start check.
        for (size_t pos : {0u, 2u, 4u}) {
            std::string login = "abcdef";
            login[pos] = c;
            EXPECT_EQ(CheckLogin(login), TLoginVerdict::IllegalCharacters) << login;
        }
    }
    // The explicit length of 6 keeps the zero byte and the two letters after it; a plain literal
    // would end at "abc" and be reported as too short.
    EXPECT_EQ(CheckLogin(std::string("abc\0de", 6)), TLoginVerdict::IllegalCharacters);
    EXPECT_EQ(CheckLogin("abcd\xFF"), TLoginVerdict::IllegalCharacters);
}

TEST(LoginRules, KeyIgnoresCaseOfNationalCharacters) {
    const std::string a = ToCp1250(QString::fromUtf8("Čapek"));
    const std::string b = ToCp1250(QString::fromUtf8("čAPEK"));
    // Makes sure the two spellings differ as bytes, so that equal keys are the work of LoginKey.
    ASSERT_NE(a, b);
    EXPECT_EQ(LoginKey(a), LoginKey(b));
    // Only case is folded: the accent still tells two logins apart.
    EXPECT_NE(LoginKey(a), LoginKey(ToCp1250(QString::fromUtf8("Capek"))));
}

TEST(LoginRules, ControlCharactersAreRefused) {
    for (char c : std::string("\x1B\x07\x01\x09\x0A\x0D\x1F\x7F", 8)) {
        std::string login = "abcdef";
        login[4] = c;
        EXPECT_EQ(CheckLogin(login), TLoginVerdict::IllegalCharacters) << int(c);
    }
    // C2 85 is the UTF-8 form of U+0085, a control character above the ASCII range.
    EXPECT_EQ(CheckLoginText(QString::fromUtf8("abcd\xC2\x85")), TLoginVerdict::IllegalCharacters);
}

TEST(LoginRules, PrintableLoginEscapesWhatATerminalWouldObey) {
    // The input is UTF-8, and an escape names the character, not its bytes: C2 9B is U+009B and
    // becomes one \x9B.
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"plain", "plain"},
        {"Čapek", "Čapek"},
        {"ab\x1B[2Jcd", "ab\\x1B[2Jcd"},
        {"bell\x07", "bell\\x07"},
        {"del\x7F", "del\\x7F"},
        {"c1\xC2\x9B", "c1\\x9B"},
        {"back\\slash", "back\\x5Cslash"},  // so that an escape cannot be forged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableLogin(c.In), c.Out) << c.In;
    }
}
