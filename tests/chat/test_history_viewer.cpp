// The history viewer's model over a real history file: several contacts, days across a year
// boundary, Czech text; the filters, labels, selection and search; deleting safely (a
// read-only or foreign file is left whole, a damaged tail is never cut off).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "chat/history_edit.h"
#include "chat/history_file.h"
#include "chat/history_index.h"
#include "chat/history_view_model.h"
#include "settings/settings_globals.h"

namespace {

// Drives the history viewer's model through the sequence a window would use: Prepare picks the
// contact and file, SetDay and the direction flags choose what to show, and Refill builds the
// items that Selection and Search then work on. The model keeps its filters and search position
// between calls, so the order of steps within a test matters. The deletion tests compare the
// file's bytes before and after, since the model's own counts can't show what happened to other
// data in the file.
const std::string kKey = "ME";

// Seconds are zero, which is why the expected times below end in ":00".
TDateTime At(int y, int m, int d, int h, int min) {
    return ToTDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

struct TRec {
    const char* Who;
    bool Own;
    const char* Text;
    TDateTime When;
};

class HistoryViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        File = Dir.filePath(QStringLiteral("me_history.vhx"));
        // The expected labels depend on these globals. One test changes the language and date
        // format, and setting them here gives the next test of this fixture the same start.
        DateFormatIndex = 0;
        TimeFormatIndex = 0;
        LanguageIndex = 0;
        // Five records are adam's, three incoming and two own; two are eva's. Three of adam's fall
        // on 1 January 2026, one on each of the two days before, so a day filter and a contact
        // filter give different counts.
        const TRec recs[] = {
            {"adam", false, "Ahoj, jak se máš?", At(2025, 12, 30, 10, 0)},
            {"eva", false, "eva one", At(2025, 12, 31, 9, 0)},
            {"adam", true, "Dobře, ČAU", At(2025, 12, 31, 23, 59)},
            {"adam", false, "šťastný nový rok http://example.com", At(2026, 1, 1, 0, 1)},
            {"eva", true, "eva two", At(2026, 1, 1, 8, 0)},
            {"adam", true, "ahoj znovu", At(2026, 1, 1, 12, 30)},
            {"adam", false, "čau", At(2026, 1, 1, 13, 0)},
        };
        for (const TRec& r : recs) {
            AppendHistoryRecord(QString::fromLatin1(r.Who), r.Own, r.Text, r.When, File,
                                kKey.data(), int(kKey.size()));
        }
        // A fixed day instead of the clock keeps "today" and "yesterday" on either side of the new
        // year whenever the test runs.
        Today = At(2026, 1, 1, 18, 0);
    }
    std::vector<QString> Texts() const {
        std::vector<QString> out;
        for (const auto& i : Model.Items()) {
            out.push_back(i.Text);
        }
        return out;
    }
    // Gives an empty array when the file can't be opened, so a failed read looks like an empty
    // file.
    QByteArray Bytes() const {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
    QString File;
    TDateTime Today = 0;
    THistoryViewModel Model;
};

TEST_F(HistoryViewer, FiltersAndLabelsOverTheYearBoundary) {
    // The total is known after Prepare, but the items appear only with Refill. The name is given
    // as "Adam" while the records say "adam".
    ASSERT_TRUE(Model.Prepare(QStringLiteral("Adam"), QStringLiteral("me"), File, kKey, Today));
    Model.Refill();
    EXPECT_EQ(Model.TotalLabel(), QStringLiteral("Celkem zpráv: 5"));
    // Newest first, today only.
    EXPECT_EQ(Texts(), (std::vector<QString>{QStringLiteral("čau"), QStringLiteral("ahoj znovu"),
                                             QStringLiteral("šťastný nový rok http://example.com")}));
    EXPECT_EQ(Model.Items()[0].Label, QStringLiteral("1.1.26 13:00:00"));
    // "<-" marks an own message and "->" an incoming one. The hour has no leading zero: one minute
    // past midnight is "0:01:00".
    EXPECT_EQ(Model.Items()[1].Header, QStringLiteral("<- 12:30:00"));
    EXPECT_EQ(Model.Items()[2].Header, QStringLiteral("-> 0:01:00"));
    EXPECT_EQ(Model.DayLabel(), QStringLiteral("Za 1.1.26: 3"));

    struct TCase {
        THistoryDay Day;
        TDateTime Picked;
        bool In, Out;
        size_t Count;
        const char* Label;
    };
    // The day label counts the items that pass every filter, so switching both directions off
    // gives 0 even for today, while the total stays 5. With all days shown the label is empty.
    // Yesterday has one item because eva's message of that day belongs to another contact.
    const TCase cases[] = {
        {THistoryDay::Yesterday, 0, true, true, 1, "Za 31.12.25: 1"},
        {THistoryDay::Date, At(2025, 12, 30, 0, 0), true, true, 1, "Za 30.12.25: 1"},
        {THistoryDay::Date, At(2024, 5, 5, 0, 0), true, true, 0, "Za 5.5.24: 0"},
        {THistoryDay::All, 0, true, true, 5, ""},
        {THistoryDay::All, 0, true, false, 3, ""},
        {THistoryDay::All, 0, false, true, 2, ""},
        {THistoryDay::All, 0, false, false, 0, ""},
        {THistoryDay::Today, 0, false, false, 0, "Za 1.1.26: 0"},
    };
    for (const TCase& c : cases) {
        // Day and directions stay set in the model, so each case sets them all rather than inherit
        // from the one before.
        Model.SetDay(c.Day, Today, c.Picked);
        Model.Incoming = c.In;
        Model.Outgoing = c.Out;
        Model.Refill();
        EXPECT_EQ(Model.Items().size(), c.Count) << c.Label;
        EXPECT_EQ(Model.DayLabel(), QString::fromUtf8(c.Label));
        EXPECT_EQ(Model.TotalLabel(), QStringLiteral("Celkem zpráv: 5"));
    }
    LanguageIndex = 1;
    DateFormatIndex = 2;
    // Both directions are still off from the last case, hence 0 although yesterday has one
    // message. The new language and date format take effect without another Prepare.
    Model.SetDay(THistoryDay::Yesterday, Today);
    Model.Refill();
    EXPECT_EQ(Model.DayLabel(), QStringLiteral("For 12/31/25: 0"));
    EXPECT_EQ(Model.TotalLabel(), QStringLiteral("Total Messages: 5"));
}

TEST_F(HistoryViewer, SelectionWithAndWithoutMultiView) {
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    Model.SetDay(THistoryDay::All, Today);
    Model.Refill();
    ASSERT_EQ(Model.Items().size(), 5u);
    auto texts = [](const std::vector<THistoryEntry>& e) {
        std::vector<QString> out;
        for (const auto& x : e) {
            out.push_back(x.Text);
        }
        return out;
    };
    // With MultiView on, a single selected row also brings the two after it: row 1 gives rows 1, 2
    // and 3. Row 4 is the last, so it comes alone.
    EXPECT_EQ(texts(Model.Selection({1})),
              (std::vector<QString>{QStringLiteral("ahoj znovu"),
                                    QStringLiteral("šťastný nový rok http://example.com"),
                                    QStringLiteral("Dobře, ČAU")}));
    EXPECT_EQ(texts(Model.Selection({4})), std::vector<QString>{QStringLiteral("Ahoj, jak se máš?")});
    // Several selected rows are taken as they are, with no neighbours added, and come in list
    // order, not in the order of selection: 4, 0, 2 gives 0, 2, 4.
    EXPECT_EQ(texts(Model.Selection({4, 0, 2})),
              (std::vector<QString>{QStringLiteral("čau"), QStringLiteral("šťastný nový rok http://example.com"),
                                    QStringLiteral("Ahoj, jak se máš?")}));
    EXPECT_TRUE(Model.Selection({}).empty());
    Model.MultiView = false;
    EXPECT_EQ(texts(Model.Selection({1})), std::vector<QString>{QStringLiteral("ahoj znovu")});
    EXPECT_TRUE(Model.Selection({1})[0].Own);
}

TEST_F(HistoryViewer, SearchFoldsOnlyAsciiLetters) {
    struct TCase {
        const char* Hay;
        const char* Needle;
        bool Found;
    };
    // Only A to Z match their small letters. "Čau" is found in "ČAU" because just "au" needs
    // folding, while "čau" is not, as č and Č stay different. An empty needle finds nothing. The
    // "?" cases make sure that accented letters are not turned into question marks before
    // comparing.
    const TCase cases[] = {
        {"ahoj znovu", "AHOJ", true},     {"Dobře, ČAU", "čau", false},
        {"Dobře, ČAU", "ČAU", true},       {"Dobře, ČAU", "Čau", true},
        {"čau", "ČAU", false},             {"šťastný", "ŠŤASTNÝ", false},
        {"šťastný", "ŠťASTNÝ", false},     {"šťastný", "šťASTNý", true},
        {"abc", "", false},                {"ab", "abc", false},
        {"Příliš žluťoučký kůň", "ŽLUŤ", false}, {"x ? y", "?", true}, {"žluť", "?", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ContainsFoldingAscii(QString::fromUtf8(c.Hay), QString::fromUtf8(c.Needle)), c.Found)
            << c.Hay << " / " << c.Needle;
    }
}

TEST_F(HistoryViewer, SearchWalksThroughTheMatches) {
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    Model.SetDay(THistoryDay::All, Today);
    Model.Refill();
    // Items: 0 čau, 1 ahoj znovu, 2 šťastný..., 3 Dobře ČAU, 4 Ahoj jak se máš.
    const QString needle = QStringLiteral("AHOJ");
    EXPECT_EQ(Model.Search(needle), 1);
    EXPECT_EQ(Model.Search(needle), 4);  // the last item: the next search starts at the top
    EXPECT_EQ(Model.Search(needle), 1);
    const QString au = QStringLiteral("au");
    // A new needle goes on from the last match instead of starting over: after row 1 the next "au"
    // is in row 3, although row 0 has one too. A search that finds nothing returns -1 and sends
    // the following one back to the top.
    EXPECT_EQ(Model.Search(au), 3);
    EXPECT_EQ(Model.Search(au), -1);  // nothing after it
    EXPECT_EQ(Model.Search(au), 0);   // "čau" from the top
    EXPECT_EQ(Model.Search(QString()), -1);
    EXPECT_EQ(Model.Search(QStringLiteral("nic takového")), -1);
}

TEST_F(HistoryViewer, DeleteAllRewritesTheFile) {
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    Model.Refill();
    // Deletes the records of every contact, not just the one shown: only the header is left and
    // eva can no longer be prepared. The items and both labels are up to date without another
    // Refill.
    EXPECT_EQ(Model.DeleteAll(), THistoryRewrite::Done);
    EXPECT_TRUE(Model.Items().empty());
    EXPECT_EQ(Model.TotalLabel(), QStringLiteral("Celkem zpráv: 0"));
    EXPECT_EQ(Model.DayLabel(), QStringLiteral("Za 1.1.26: 0"));
    EXPECT_EQ(Bytes().size(), HistoryHeaderSize);
    THistoryViewModel other;
    // Prepare returns false when the file has no record of the contact.
    EXPECT_FALSE(other.Prepare(QStringLiteral("eva"), QStringLiteral("me"), File, kKey, Today));
    EXPECT_EQ(QFile(File).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // New messages go on after the rewrite, also through the index.
    AppendHistoryRecord(QStringLiteral("eva"), false, "again", Today, File, kKey.data(), int(kKey.size()));
    EXPECT_TRUE(other.Prepare(QStringLiteral("eva"), QStringLiteral("me"), File, kKey, Today));
    EXPECT_EQ(other.Total(), 1);
}

TEST_F(HistoryViewer, DeleteOfAReadOnlyFileKeepsTheRecords) {
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    Model.Refill();
    const QByteArray before = Bytes();
    ASSERT_TRUE(QFile::setPermissions(File, QFileDevice::ReadOwner));
    // A refused deletion must leave the model as it was too: all five records, and the three of
    // today still listed.
    EXPECT_EQ(Model.DeleteAll(), THistoryRewrite::ReadOnly);
    EXPECT_EQ(Model.Total(), 5);
    EXPECT_EQ(Model.Items().size(), 3u);
    QFile::setPermissions(File, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(HistoryViewer, DamagedOrForeignFilesAreNeverCut) {
    // A last record cut short: the viewer shows the whole ones.
    AppendHistoryRecord(QStringLiteral("adam"), false, "cut short", Today, File, kKey.data(), int(kKey.size()));
    {
        QFile f(File);
        // Takes off fewer bytes than the record has, so a partial one remains at the end.
        ASSERT_TRUE(f.resize(f.size() - 4));
    }
    const QByteArray before = Bytes();
    // The bytes after the last whole record. There must be some, or the comparisons of the tail
    // below would compare nothing.
    const qsizetype tail = before.size() - qsizetype(IndexedHistoryEnd(File));
    ASSERT_GT(tail, 0);
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    EXPECT_EQ(Model.Total(), 5);
    // Dropping eva keeps adam's records and the damaged bytes after them.
    EXPECT_EQ(RewriteHistoryWithout(File, EncryptedHistoryName(kKey.data(), int(kKey.size()),
                                                               QStringLiteral("eva"))),
              THistoryRewrite::Done);
    const QByteArray after = Bytes();
    EXPECT_EQ(after.right(tail), before.right(tail));
    EXPECT_LT(after.size(), before.size());
    // The rewrite above went past the model, so it has to load the file again before its total
    // means anything.
    ASSERT_TRUE(Model.Prepare(QStringLiteral("adam"), QStringLiteral("me"), File, kKey, Today));
    EXPECT_EQ(Model.Total(), 5);
    THistoryViewModel eva;
    EXPECT_FALSE(eva.Prepare(QStringLiteral("eva"), QStringLiteral("me"), File, kKey, Today));
    // Deleting all keeps the header and the damaged bytes only.
    EXPECT_EQ(Model.DeleteAll(), THistoryRewrite::Done);
    EXPECT_EQ(Bytes().size(), HistoryHeaderSize + tail);
    EXPECT_EQ(Bytes().right(tail), before.right(tail));
    EXPECT_EQ(Model.Total(), 0);

    // A file of another program is left alone.
    const QString foreign = Dir.filePath(QStringLiteral("other.vhx"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Another program's file, long enough to hold a header of ours.");
    }
    const qint64 foreignSize = QFile(foreign).size();
    // Foreign and Missing are separate results, so a caller can tell a file it must not touch from
    // one that isn't there.
    EXPECT_EQ(RewriteHistoryWithout(foreign, std::string()), THistoryRewrite::Foreign);
    EXPECT_EQ(QFile(foreign).size(), foreignSize);
    EXPECT_EQ(RewriteHistoryWithout(Dir.filePath(QStringLiteral("none.vhx")), std::string()),
              THistoryRewrite::Missing);
}

}  // namespace
