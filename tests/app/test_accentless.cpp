/*
 * Checks that CompareAccentless orders code-page 1250 strings with case and Czech accents folded,
 * returning exactly -1, 0 or 1. The table goes through ToCp1250, while the other tests pass raw
 * bytes and so do not depend on that conversion.
 */
#include "app/utils/accentless.h"

#include <gtest/gtest.h>

#include <string>

#include "app/utils/wire_text.h"

namespace {

// Test names are written in UTF-8 and compared as the code-page 1250 bytes they travel as.
int Compare(const char* A, const char* B) {
    return CompareAccentless(ToCp1250(QString::fromUtf8(A)), ToCp1250(QString::fromUtf8(B)));
}

struct CompareCase {
    const char* A;
    const char* B;
    int Want;
};

TEST(CompareAccentless, OrderIgnoresCaseAndCzechAccents) {
    // When one name is a prefix of the other, the shorter sorts first. The pair "a{" and "A["
    // differs just in bit 0x20, so folding case by masking that bit for all bytes would wrongly
    // make them equal.
    const CompareCase Cases[] = {
        {"Čáp", "cap", 0},
        {"Ab", "abc", -1},
        {"abc", "Ab", 1},
        {"Zdeněk", "ZDENEK", 0},
        {"Zdeněk", "Zden", 1},
        {"ZDENEK", "Zden", 1},
        {"Zden", "Zdeněk", -1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"ábc", "abd", -1},
        {"Příliš žluťoučký kůň", "PRILIS ZLUTOUCKY KUN", 0},
        {"ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ", "acdeeinorstuuyz", 0},
        {"áčďéěíňóřšťúůýž", "ACDEEINORSTUUYZ", 0},
        {"Ö", "O", 1},    // not folded: 0xD6 after 'O'
        {"ä", "A", 1},    // not folded
        {"Ľ", "L", 1},    // not folded: 0xBC
        {"a{", "A[", 1},  // only letters are upper-cased
        {"Ř", "S", -1},
    };
    for (const CompareCase& C : Cases) {
        EXPECT_EQ(Compare(C.A, C.B), C.Want) << C.A << " vs " << C.B;
    }
}

TEST(CompareAccentless, ExamplesAsRawBytes) {
    // A hex escape runs on over following hex digits; it ends here because p is not one.
    EXPECT_EQ(CompareAccentless("\xC8\xE1p", "cap"), 0);  // Čáp
    EXPECT_EQ(CompareAccentless("Ab", "abc"), -1);
    EXPECT_EQ(CompareAccentless("Zden\xECk", "ZDENEK"), 0);  // Zdeněk
    EXPECT_EQ(CompareAccentless("Zden\xECk", "Zden"), 1);
    EXPECT_EQ(CompareAccentless("ZDENEK", "Zden"), 1);
    EXPECT_EQ(CompareAccentless("\x8A\x9A\x8D\x9D\x8E\x9E", "SSTTZZ"), 0);  // Šš Ťť Žž
}

TEST(CompareAccentless, BytesCompareUnsigned) {
    EXPECT_EQ(CompareAccentless("\x7F", "\x80"), -1);
    // As a signed char 0xFF would be -1 and sort before 'a'.
    EXPECT_EQ(CompareAccentless("\xFF", "a"), 1);
    // The explicit length keeps the zero byte inside the string; a comparison stopping there would
    // return 0.
    EXPECT_EQ(CompareAccentless(std::string("a\0b", 3), std::string("a\0c", 3)), -1);
}

}  // namespace
