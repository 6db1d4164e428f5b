// The index of record places: the last lines read through it equal those of a full load,
// whether they come from the sidecar, from records appended after it or from both, and a
// sidecar that does not belong to the file (replaced, rewritten, damaged) is never trusted.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

#include "chat/history_file.h"
#include "chat/history_index.h"
#include "chat/recent_history.h"

namespace {

const std::string kKey = "ME";

class HistoryIndex : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        File = Dir.filePath(QStringLiteral("me_history.vhx"));
    }
    void Append(const QString& name, const std::string& text, double when = 45000) {
        AppendHistoryRecord(name, false, text, when, File, kKey.data(), int(kKey.size()));
    }
    // Adam's records are "adam <i>", Eva's "eva <i>", interleaved.
    void AppendBoth(int from, int to) {
        for (int i = from; i < to; ++i) {
            Append(QStringLiteral("adam"), "adam " + std::to_string(i), 45000 + i);
            if (i % 3 == 0) {
                Append(QStringLiteral("eva"), "eva " + std::to_string(i), 45000 + i);
            }
        }
    }
    std::vector<std::string> Last(const QString& name, int count) const {
        std::vector<std::string> out;
        for (const auto& m : LoadLastHistoryRecords(File, kKey.data(), int(kKey.size()), name, count)) {
            out.push_back(m.Raw);
        }
        return out;
    }
    std::vector<std::string> FullTail(const QString& name, int count) const {
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(File, name);
        std::vector<std::string> out;
        const int from = std::max(0, h.Count() - count);
        for (int i = from; i < h.Count(); ++i) {
            out.push_back(h.Records[size_t(i)].Raw);
        }
        return out;
    }
    bool Build() {
        std::atomic<bool> stop{false};
        return BuildHistoryIndex(File, stop);
    }
    QTemporaryDir Dir;
    QString File;
};

TEST_F(HistoryIndex, SidecarAndLaterAppendsGiveTheSameLastLines) {
    AppendBoth(0, 30);  // 30 of adam, 10 of eva in the sidecar
    ASSERT_TRUE(Build());
    EXPECT_TRUE(QFile::exists(HistoryIndexFile(File)));
    // Owner-only like the history, whatever the umask.
    EXPECT_EQ(QFile::permissions(HistoryIndexFile(File)) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    AppendBoth(30, 36);  // 6 of adam, 2 of eva after it
    // Counts inside the later part, at its edge, across it and past everything.
    for (const int count : {1, 2, 6, 7, 20, 36, 100}) {
        for (const QString& who : {QStringLiteral("adam"), QStringLiteral("EVA")}) {
            EXPECT_EQ(Last(who, count), FullTail(who, count)) << count << " " << who.toStdString();
        }
    }
    EXPECT_TRUE(Last(QStringLiteral("nobody"), 5).empty());
    // A sidecar built now covers all, and agrees as well.
    ASSERT_TRUE(Build());
    EXPECT_TRUE(HistoryIndexCurrent(File, 0));
    EXPECT_EQ(Last(QStringLiteral("adam"), 8), FullTail(QStringLiteral("adam"), 8));
}

TEST_F(HistoryIndex, SidecarOfAnotherFileIsNotTrusted) {
    AppendBoth(0, 20);
    ASSERT_TRUE(Build());
    ASSERT_EQ(Last(QStringLiteral("adam"), 3), FullTail(QStringLiteral("adam"), 3));
    const QByteArray sidecar = [&] {
        QFile f(HistoryIndexFile(File));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    struct TCase {
        const char* What;
        int Records;  // of the replacing file
    };
    // Shorter, the same length with other texts, longer: none may use the old places.
    for (const TCase c : {TCase{"shorter", 5}, TCase{"same", 20}, TCase{"longer", 40}}) {
        QFile::remove(File);
        for (int i = 0; i < c.Records; ++i) {
            Append(QStringLiteral("adam"), "new " + std::to_string(i + 100), 46000 + i);
            if (i % 3 == 0) {
                Append(QStringLiteral("eva"), "other " + std::to_string(i + 100), 46000 + i);
            }
        }
        {
            QFile f(HistoryIndexFile(File));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(sidecar);
        }
        EXPECT_EQ(Last(QStringLiteral("adam"), 4), FullTail(QStringLiteral("adam"), 4)) << c.What;
        EXPECT_EQ(Last(QStringLiteral("eva"), 2), FullTail(QStringLiteral("eva"), 2)) << c.What;
        EXPECT_FALSE(HistoryIndexCurrent(File, 0)) << c.What;
    }
}

TEST_F(HistoryIndex, DamagedSidecarFallsBackToTheFile) {
    AppendBoth(0, 20);
    ASSERT_TRUE(Build());
    QFile f(HistoryIndexFile(File));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The entries are the last bytes: point them all at the first record (one of adam's) or
    // past the file's end.
    for (const int variant : {0, 1}) {
        QByteArray damaged = bytes;
        for (qsizetype i = damaged.size() - 8 * 20; i < damaged.size(); i += 8) {
            const uint64_t at = variant == 0 ? uint64_t(HistoryHeaderSize) : uint64_t(1) << 40;
            for (int b = 0; b < 8; ++b) {
                damaged[i + b] = char(at >> (8 * b));
            }
        }
        f.seek(0);
        f.write(damaged);
        f.flush();
        EXPECT_EQ(Last(QStringLiteral("adam"), 5), FullTail(QStringLiteral("adam"), 5)) << variant;
        ASSERT_TRUE(Build());
        bytes = [&] {
            QFile g(HistoryIndexFile(File));
            return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
        }();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    }
}

TEST_F(HistoryIndex, CutLastRecordIsMendedBeforeTheNextAppend) {
    AppendBoth(0, 10);
    ASSERT_TRUE(Build());
    Append(QStringLiteral("adam"), "cut short by a crash");
    {
        QFile f(File);
        ASSERT_TRUE(f.resize(f.size() - 5));
    }
    // The sidecar ends before the cut record.
    const int64_t size = QFile(File).size();
    EXPECT_LT(IndexedHistoryEnd(File), size);
    Append(QStringLiteral("eva"), "after the crash");
    Append(QStringLiteral("adam"), "and one more");
    const auto eva = FullTail(QStringLiteral("eva"), 1);
    ASSERT_EQ(eva.size(), 1u);
    EXPECT_EQ(eva[0], "after the crash");
    EXPECT_EQ(Last(QStringLiteral("adam"), 2), FullTail(QStringLiteral("adam"), 2));
    EXPECT_EQ(FullTail(QStringLiteral("adam"), 1), std::vector<std::string>{"and one more"});
    EXPECT_EQ(IndexedHistoryEnd(File), QFile(File).size());
}

TEST_F(HistoryIndex, MissingOrForeignFile) {
    EXPECT_EQ(IndexedHistoryEnd(File), -1);
    EXPECT_TRUE(Last(QStringLiteral("adam"), 3).empty());
    std::atomic<bool> stop{false};
    EXPECT_FALSE(BuildHistoryIndex(File, stop));
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Some other program's file with enough bytes to pass a header");
    f.close();
    EXPECT_EQ(IndexedHistoryEnd(File), -1);
    EXPECT_TRUE(Last(QStringLiteral("adam"), 3).empty());
    EXPECT_FALSE(BuildHistoryIndex(File, stop));
    EXPECT_FALSE(QFile::exists(HistoryIndexFile(File)));
}

TEST_F(HistoryIndex, IndexerBuildsInTheBackgroundAndStops) {
    AppendBoth(0, 50);
    {
        THistoryIndexer indexer;
        indexer.Start(File);
        indexer.Stop();
        EXPECT_FALSE(indexer.Running());
    }
    QFile::remove(HistoryIndexFile(File));
    THistoryIndexer indexer;
    indexer.Start(File);
    for (int i = 0; i < 500 && indexer.Running(); ++i) {
        QThread::msleep(10);
    }
    EXPECT_FALSE(indexer.Running());
    EXPECT_TRUE(HistoryIndexCurrent(File, 0));
    EXPECT_EQ(Last(QStringLiteral("eva"), 4), FullTail(QStringLiteral("eva"), 4));
}

}  // namespace

namespace {

// A count in the directory one too small would give places that are all real records of the
// contact, in order, only not the last ones: the checksums must catch it.
TEST_F(HistoryIndex, ShiftedDirectoryCountIsCaught) {
    AppendBoth(0, 30);
    ASSERT_TRUE(Build());
    QFile f(HistoryIndexFile(File));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    constexpr int kHead = 8 + 8 + 16 + 4 + 4;
    ASSERT_GT(bytes.size(), kHead + 1);
    const int n = static_cast<uint8_t>(bytes[kHead]);
    const qsizetype count = kHead + 1 + n;
    ASSERT_GT(static_cast<uint8_t>(bytes[count]), 0);
    bytes[count] = char(static_cast<uint8_t>(bytes[count]) - 1);
    f.seek(0);
    f.write(bytes);
    f.close();
    DropHistoryIndexMemory(File);
    for (const QString& who : {QStringLiteral("adam"), QStringLiteral("eva")}) {
        EXPECT_EQ(Last(who, 3), FullTail(who, 3)) << who.toStdString();
    }
}

}  // namespace
