/*
 * Checks the text forms of byte sizes and durations. Sizes are tested with locales passed in, and
 * once with the system locale, which a static initializer sets to Czech before main() runs.
 */
#include "app/utils/formatting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The user's locale for this test program: Czech, with a decimal comma. Set before Qt first
// reads the system locale.
const bool CzechSystemLocale = [] {
    setenv("LC_ALL", "cs_CZ.UTF-8", 1);
    return true;
}();

struct SizeCase {
    int64_t Size;
    const char* English;
    const char* Czech;
};

TEST(FormatByteSize, UnitsAndDecimalSeparator) {
    // Negative sizes stay in bytes however large, and MB is the highest unit: INT64_MAX divided by
    // 2^20 rounds to 2^43, or 8796093022208. No thousands separators appear in either language.
    const SizeCase Cases[] = {
        {0, "0 B", "0 B"},
        {-5, "-5 B", "-5 B"},
        {-5000, "-5000 B", "-5000 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1.0 KB", "1,0 KB"},
        {1536, "1.5 KB", "1,5 KB"},
        {1048575, "1024.0 KB", "1024,0 KB"},  // rounds up, still below the MB step
        {1048576, "1.0 MB", "1,0 MB"},
        {5LL * 1024 * 1024 * 1024, "5120.0 MB", "5120,0 MB"},
        {INT64_MAX, "8796093022208.0 MB", "8796093022208,0 MB"},
    };
    const QLocale English(QLocale::English, QLocale::UnitedStates);
    const QLocale Czech(QLocale::Czech, QLocale::CzechRepublic);
    for (const SizeCase& C : Cases) {
        EXPECT_EQ(FormatByteSize(C.Size, English).toStdString(), C.English) << C.Size;
        EXPECT_EQ(FormatByteSize(C.Size, Czech).toStdString(), C.Czech) << C.Size;
    }
}

TEST(FormatByteSize, UsesTheUserLocale) {
    // Confirms that the initializer above has run, as the expected comma depends on it.
    ASSERT_TRUE(CzechSystemLocale);
    EXPECT_EQ(FormatByteSize(1536).toStdString(), "1,5 KB");
    EXPECT_EQ(FormatByteSize(1023).toStdString(), "1023 B");
}

TEST(SecondsToTimeStr, HoursMinutesSeconds) {
    // 3725 is 1 * 3600 + 2 * 60 + 5, hence "1:02:05". Hours are neither padded nor wrapped into
    // days.
    const std::pair<int, const char*> Cases[] = {
        {0, "0:00:00"},    {59, "0:00:59"},   {60, "0:01:00"},     {3599, "0:59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {36000, "10:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [Seconds, Want] : Cases) {
        EXPECT_EQ(SecondsToTimeStr(Seconds).toStdString(), Want) << Seconds;
    }
}

}  // namespace
