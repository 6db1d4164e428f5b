/*
 * Tests two helpers: ReadFFString, which takes one field ended by 0xFF out of a buffer and moves
 * the position behind it, and HasSwitch, which looks up a command-line parameter without regard to
 * case. The position rules matter most, since callers loop on them to walk through a frame.
 */
#include "app/utils/fields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Pos and Last count from 1, and Last is included in the range.
struct FieldCase {
    const char* Name;
    std::string Buf;  // position 1 is Buf[0]
    int Pos, Last;
    std::string Want;
    int WantPos;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the case name and
// range.
void PrintTo(const FieldCase& C, std::ostream* Out) {
    *Out << C.Name << " Pos " << C.Pos << " Last " << C.Last;
}

class ReadFFStringTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ReadFFStringTest, ReadsFieldAndMovesPos) {
    const FieldCase& C = GetParam();
    int Pos = C.Pos;
    // The old text proves that the result replaces S, even where the field is empty.
    std::string S = "old";
    ReadFFString(std::string_view(C.Buf), Pos, C.Last, S);
    EXPECT_EQ(S, C.Want);
    EXPECT_EQ(Pos, C.WantPos);
}

// Split into two literals because c and d are hex digits and "\xFFcd" would be read as one escape.
const std::string Two =
    "ab\xFF"
    "cd\xFF";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFFStringTest,
    testing::Values(FieldCase{"FirstField", Two, 1, 6, "ab", 4},
                    FieldCase{"SecondField", Two, 4, 6, "cd", 7},
                    FieldCase{"ImmediateFF", "\xFFxy", 1, 3, "", 2},
                    FieldCase{"FFAtLast", "ab\xFF", 1, 3, "ab", 4},
                    // No 0xFF up to Last: all bytes to Last, Pos just past Last.
                    FieldCase{"NoFFRunsToLast", "hello", 2, 5, "ello", 6},
                    FieldCase{"FFBeyondLastIgnored", "abc\xFF", 1, 2, "ab", 3},
                    FieldCase{"LastBeforePos", "abc", 3, 2, "", 3},
                    FieldCase{"LastPastBufferIsCut", "abc", 1, 100, "abc", 4},
                    FieldCase{"PosPastBuffer", "abc", 9, 100, "", 9},
                    FieldCase{"PosBelowOneReadsFromOne", "ab\xFF", 0, 3, "ab", 4},
                    FieldCase{"EmptyBuffer", "", 1, 10, "", 1},
                    FieldCase{"HighBytesKept", "\xE8\xFE\xFF", 1, 3, "\xE8\xFE", 4}),
    [](const testing::TestParamInfo<FieldCase>& Info) { return std::string(Info.param.Name); });

TEST(ReadFFString, LoopOverFieldsAlwaysEnds) {
    // A frame whose last field runs to the end without 0xFF.
    const std::vector<uint8_t> Frame = {0x20, 'a', 0xFF, 0xFF, 'b', 'c'};
    std::vector<std::string> Fields;
    // Starts behind the leading 0x20 byte. The fields then move Pos from 2 to 4, to 5 for the
    // empty one, and to 7 at the end.
    int Pos = 2;
    const int Last = static_cast<int>(Frame.size());
    // The limit of ten fields turns a position that stops moving into a failed test instead of an
    // endless loop.
    while (Pos <= Last && Fields.size() < 10) {
        std::string S;
        ReadFFString(std::span<const uint8_t>(Frame), Pos, Last, S);
        Fields.push_back(S);
    }
    EXPECT_EQ(Fields, (std::vector<std::string>{"a", "", "bc"}));
    EXPECT_EQ(Pos, Last + 1);
}

TEST(HasSwitch, ComparesParametersInLowerCase) {
    // The program path ends in "-nosplash" on purpose: searching all entries by substring would
    // find it.
    const char* Argv[] = {"/usr/bin/-nosplash", "-NoSkin", "-update", "/tmp/target"};
    SetCommandLine(4, Argv);
    EXPECT_TRUE(HasSwitch("-noskin"));
    EXPECT_TRUE(HasSwitch("-NOSKIN"));
    EXPECT_TRUE(HasSwitch("-UPDATE"));
    EXPECT_TRUE(HasSwitch("/tmp/target"));
    // The program name is not a parameter.
    EXPECT_FALSE(HasSwitch("-nosplash"));
    EXPECT_FALSE(HasSwitch("-ravudoz"));
    // A mere beginning of "-noskin" must not match.
    EXPECT_FALSE(HasSwitch("-noski"));

    // The second call replaces the first list, so "-noskin" is gone afterwards.
    SetCommandLine(QStringList{"vantok", "-nosplash"});
    EXPECT_TRUE(HasSwitch("-NoSplash"));
    EXPECT_FALSE(HasSwitch("-noskin"));
}

}  // namespace
