// The last history lines of a new chat window: the last N records of one contact, in order,
// the same as the tail of a full load, and the header text of each line.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "chat/history_file.h"
#include "chat/recent_history.h"
#include "settings/settings_globals.h"

namespace {

// Checks that a short read of one contact's last records agrees with a full load of the same file.
// The fixture writes an interleaved history into a temporary directory, then the tests read it
// through LoadLastHistoryRecords and through THistoryFile and compare the two tails record by
// record. The full load is the reference; only the first test also spells out the expected texts.
// The header test stands apart: it needs no file, just the global format settings.
const std::string kKey = "ME";

class RecentHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        File = Dir.filePath(QStringLiteral("me_history.vhx"));
        // Ten messages with adam among five with eva; the texts tell them apart.
        for (int i = 0; i < 10; ++i) {
            // Records 0, 3, 6 and 9 are own, so a tail of four (6 to 9) holds both directions and
            // a mixed-up Own flag shows.
            Append(QStringLiteral("Adam"), i % 3 == 0, "adam " + std::to_string(i), 45000 + i);
            if (i % 2 == 0) {
                Append(QStringLiteral("eva"), false, "eva " + std::to_string(i), 45000 + i);
            }
        }
    }
    void Append(const QString& name, bool own, const std::string& text, double when) {
        AppendHistoryRecord(name, own, text, when, File, kKey.data(), int(kKey.size()));
    }
    std::vector<TChatMess> Last(const QString& name, int count) const {
        return LoadLastHistoryRecords(File, kKey.data(), int(kKey.size()), name, count);
    }
    std::vector<TChatMess> All(const QString& name) const {
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(File, name);
        return h.Records;
    }
    // Expects got to be the last n records of all, or the whole of all when n is larger. The size
    // check comes first because it stops the helper on a mismatch, which keeps the subtraction
    // below from wrapping around.
    static void ExpectTail(const std::vector<TChatMess>& got, const std::vector<TChatMess>& all,
                           size_t n) {
        ASSERT_EQ(got.size(), std::min(n, all.size()));
        const size_t from = all.size() - got.size();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Raw, all[from + i].Raw) << i;
            EXPECT_EQ(got[i].Own, all[from + i].Own) << i;
            EXPECT_EQ(got[i].When, all[from + i].When) << i;
            EXPECT_EQ(got[i].Name, all[from + i].Name) << i;
        }
    }
    QTemporaryDir Dir;
    QString File;
};

TEST_F(RecentHistory, LastNInFileOrder) {
    // Stored as "Adam" and asked for as "ADAM": the letter case of the name must not matter.
    const auto last4 = Last(QStringLiteral("ADAM"), 4);
    ASSERT_EQ(last4.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(last4[i].Raw, "adam " + std::to_string(6 + i));
        EXPECT_EQ(last4[i].Text, QString::fromStdString("adam " + std::to_string(6 + i)));
    }
    const auto all = All(QStringLiteral("adam"));
    // 10 is the exact number of adam's records; 11 and 1000000 ask for more and must give those
    // ten.
    for (int n : {1, 6, 10, 11, 1000000}) {
        ExpectTail(Last(QStringLiteral("adam"), n), all, size_t(n));
    }
    ExpectTail(Last(QStringLiteral("eva"), 3), All(QStringLiteral("eva")), 3);
    EXPECT_TRUE(Last(QStringLiteral("adam"), 0).empty());
    EXPECT_TRUE(Last(QStringLiteral("nobody"), 4).empty());
    EXPECT_TRUE(LoadLastHistoryRecords(Dir.filePath(QStringLiteral("none.vhx")), kKey.data(),
                                       int(kKey.size()), QStringLiteral("adam"), 4)
                    .empty());
}

TEST_F(RecentHistory, TruncatedFileGivesTheTailOfTheWholeRecords) {
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    // Every cut shortens the same file further, so the sizes have to descend. Both readers see the
    // same cut file, so the expected tail shrinks with it.
    for (qint64 cut : {size - 1, size - 9, size / 2, qint64(40), qint64(31), qint64(10)}) {
        ASSERT_TRUE(f.resize(cut));
        ExpectTail(Last(QStringLiteral("adam"), 3), All(QStringLiteral("adam")), 3);
    }
}

TEST(HistoryLineHeader, FormatsByTheSettings) {
    // The formats are globals shared with other tests, so they are put back at the end. The loop
    // uses EXPECT, which lets a failed case still reach that point.
    const int oldDate = DateFormatIndex, oldTime = TimeFormatIndex, oldLang = LanguageIndex;
    const TDateTime afternoon = ToTDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const TDateTime midnight = ToTDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    struct Case {
        int Date, Time, Lang;
        bool Own;
        TDateTime When;
        const char* Want;
    };
    // The last case has a time of exactly midnight, for which the header shows the date alone.
    const Case cases[] = {
        {0, 0, 0, true, afternoon, "Já (5.3.2024 14:07:09) :"},
        {0, 1, 1, true, afternoon, "Me (5.3.2024 14:07) :"},
        {1, 2, 1, false, afternoon, "petr (3.5.2024 2:07:09 PM) :"},
        {2, 3, 0, false, afternoon, "petr (3/5/2024 2:07 PM) :"},
        {0, 0, 0, false, midnight, "petr (5.3.2024) :"},
    };
    for (const auto& c : cases) {
        DateFormatIndex = c.Date;
        TimeFormatIndex = c.Time;
        LanguageIndex = c.Lang;
        TChatMess m;
        m.Own = c.Own;
        m.When = c.When;
        EXPECT_EQ(HistoryLineHeader(m, QStringLiteral("petr")), QString::fromUtf8(c.Want));
    }
    DateFormatIndex = oldDate;
    TimeFormatIndex = oldTime;
    LanguageIndex = oldLang;
}

}  // namespace
