// Updater mode: copying the own file over a target and starting it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include "app/startup/updater.h"
#include "app/utils/fields.h"
#include "tests/support/files.h"

namespace {

// Runs the updater against real files in a temporary folder, with a small shell script as the
// "own" program where a start matters. Two tests check how the command line is read; the others
// call RunUpdater with a target path and check the outcome, the files left behind and what was
// started. The command line handed to SetCommandLine is shared by the whole process, so tests that
// set it put it back afterwards. These short timings let a refused write run through its retries
// quickly.
const TUpdaterTiming kQuick{20, 200};

// Permissions are set explicitly after the write, so the umask doesn't affect them. A failed
// ASSERT here leaves only this helper; the calling test goes on.
void WriteFile(const QString& path, const QByteArray& data,
               QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
    f.close();
    ASSERT_TRUE(f.setPermissions(perms));
}

// Waits until the file exists and is not empty.
QByteArray WaitForFile(const QString& path, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QByteArray data = ReadAll(path);
        // The final newline is the completion mark: the script writes it after its last argument,
        // even when there are none.
        if (data.endsWith('\n')) {
            return data;
        }
        QThread::msleep(20);
    }
    // On timeout the caller gets whatever can be read now, so its comparison fails and shows that
    // content.
    return ReadAll(path);
}

class UpdaterTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { SetCommandLine(QStringList{QStringLiteral("vantok")}); }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A target that, when started, writes each of its arguments on a line of argsFile.
    QByteArray ArgsWriterScript(const QString& argsFile) const {
        // The loop's redirection creates the .tmp file even without arguments, echo adds the
        // closing newline, and mv within one folder makes the result appear whole. Arguments
        // -nosplash and -noskin give "-nosplash|-noskin|" and a newline. The path stands in single
        // quotes, so it must not contain one.
        return "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >'" +
               QFile::encodeName(argsFile) + ".tmp'\necho >>'" + QFile::encodeName(argsFile) +
               ".tmp'\nmv '" + QFile::encodeName(argsFile) + ".tmp' '" +
               QFile::encodeName(argsFile) + "'\n";
    }

    QTemporaryDir dir;
};

// The switch must match as a whole word in any case, stand directly after the program name and be
// followed by a target; otherwise the mode is None.
TEST(UpdaterMode, RecognisedOnlyAsFirstParameterWithATarget) {
    struct Case {
        QStringList args;
        TUpdaterMode mode;
    };
    const Case cases[] = {
        {{"vantok", "-update", "/x/vantok"}, TUpdaterMode::Update},
        {{"vantok", "-UPDATE", "/x/vantok"}, TUpdaterMode::Update},
        {{"vantok", "-UpdateRun", "/x/vantok", "-nosplash"}, TUpdaterMode::UpdateRun},
        {{"vantok", "-update"}, TUpdaterMode::None},
        {{"vantok", "-nosplash", "-update", "/x/vantok"}, TUpdaterMode::None},
        {{"vantok", "-updater", "/x/vantok"}, TUpdaterMode::None},
        {{"vantok"}, TUpdaterMode::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdaterModeOf(c.args), c.mode) << c.args.join(' ').toStdString();
    }
}

// The result follows the order -ravudoz, -nosplash, -noskin, not the order typed, and comes out in
// lower case. Unknown switches and words without the dash are dropped.
TEST(UpdaterMode, PassedOnSwitchesKeepTheirFixedOrderWhateverTheCase) {
    struct Case {
        QStringList args;
        QStringList passed;
    };
    const Case cases[] = {
        {{"vantok", "-updaterun", "/x", "-NOSKIN", "-nosplash"}, {"-nosplash", "-noskin"}},
        {{"vantok", "-updaterun", "/x", "-noskin", "-RavuDoz", "-x"}, {"-ravudoz", "-noskin"}},
        {{"vantok", "-updaterun", "/x", "-nosplash", "-noskin", "-ravudoz"},
         {"-ravudoz", "-nosplash", "-noskin"}},
        {{"vantok", "-updaterun", "/x", "-alfaweb", "nosplash"}, {}},
        {{"-nosplash", "-updaterun", "/x"}, {}},  // the program's own name is not a switch
    };
    for (const Case& c : cases) {
        SetCommandLine(c.args);
        EXPECT_EQ(PassedOnSwitches(), c.passed) << c.args.join(' ').toStdString();
    }
    // A plain TEST has no fixture TearDown, so the shared command line is reset here.
    SetCommandLine(QStringList{QStringLiteral("vantok")});
}

TEST_F(UpdaterTest, UpdateReplacesAGoodTargetWithTheOwnFile) {
    // 204817 bytes, not a multiple of 1024, so a block-wise copy must also get a short last block
    // right. The old file has 307200 bytes; overwriting it without truncation would leave 102383
    // old bytes at the end.
    const QByteArray newBuild(200 * 1024 + 17, 'n');
    WriteFile(Path("own"), newBuild,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // ReadGroup is missing from the own file's permissions, so the later check can tell kept
    // permissions from copied ones.
    WriteFile(Path("vantok"), QByteArray(300 * 1024, 'o'),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadGroup);
    const QFileDevice::Permissions before = QFileInfo(Path("vantok")).permissions();

    const QStringList args{"vantok", "-update", Path("vantok")};
    SetCommandLine(args);
    const TUpdaterOutcome r = RunUpdater(args, Path("own"), kQuick);
    EXPECT_TRUE(r.Replaced);
    EXPECT_FALSE(r.Started);
    EXPECT_TRUE(r.Error.isEmpty());
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(ReadAll(Path("vantok")), newBuild);  // the longer old file left nothing behind
    // The target keeps its permissions, and no temporary file stays beside it.
    EXPECT_EQ(QFileInfo(Path("vantok")).permissions(), before);
    // Just "own" and "vantok"; Hidden also catches a leftover whose name starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(UpdaterTest, ReplacementIsARenameSoAnOpenOldCopyStaysWhole) {
    WriteFile(Path("own"), "new build");
    WriteFile(Path("vantok"), "old build, still running");
    // The open handle stays with the old file's data after a rename, whereas writing in place
    // would show through it.
    QFile running(Path("vantok"));
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));

    const QStringList args{"vantok", "-update", Path("vantok")};
    const TUpdaterOutcome r = RunUpdater(args, Path("own"), kQuick);
    ASSERT_TRUE(r.Replaced);
    EXPECT_EQ(ReadAll(Path("vantok")), QByteArray("new build"));
    EXPECT_EQ(running.readAll(), QByteArray("old build, still running"));
}

// No file exists at the target path, so there are no earlier permissions to keep.
TEST_F(UpdaterTest, NewTargetGetsTheOwnFilesPermissions) {
    const auto exe = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    WriteFile(Path("own"), "#!/bin/sh\n", exe);
    const QStringList args{"vantok", "-update", Path("fresh")};
    ASSERT_TRUE(RunUpdater(args, Path("own"), kQuick).Replaced);
    EXPECT_TRUE(QFileInfo(Path("fresh")).permissions() & QFileDevice::ExeOwner);
}

TEST_F(UpdaterTest, UnwritableTargetFailsAfterTheRetriesAndStartsNothing) {
    // The own file is a working script, so a wrongly started copy would betray itself by writing
    // "args".
    WriteFile(Path("own"), ArgsWriterScript(Path("args")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("adir"));
    // Without the write bit, files in the folder can be looked up but not created.
    QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = geteuid() == 0;  // root writes into read-only folders anyway

    struct Case {
        const char* what;
        QString target;
        bool meaningful;
    };
    const Case cases[] = {
        {"folder that does not exist", Path("missing/vantok"), true},
        {"target that is a folder", Path("adir"), true},
        {"read-only folder", Path("ro/vantok"), !root},
    };
    for (const Case& c : cases) {
        if (!c.meaningful) {
            continue;
        }
        SCOPED_TRACE(c.what);
        const QStringList args{"vantok", "-updaterun", c.target, "-nosplash"};
        SetCommandLine(args);
        QElapsedTimer t;
        t.start();
        const TUpdaterOutcome r = RunUpdater(args, Path("own"), kQuick);
        // Giving up sooner would mean the retry period was cut short.
        EXPECT_GE(t.elapsed(), kQuick.GiveUpAfterMs);
        EXPECT_GT(r.Attempts, 2);
        EXPECT_FALSE(r.Replaced);
        EXPECT_FALSE(r.Started);
        EXPECT_EQ(r.Error,
                  QString::fromUtf8(
                      "Nelze aktualizovat aplikaci Vantok v daném umístění. Zápis odmítnut!"));
    }
    // Restores write access so that the temporary folder's cleanup can delete anything inside
    // "ro".
    QFile::setPermissions(Path("ro"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A started program would run as a separate process, so its missing output proves something
    // only after a pause.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(Path("args")));
    EXPECT_TRUE(QDir(Path("adir")).exists());
}

// Here the source is missing rather than the target refused, and the error text differs from the
// refusal message. The single remaining file shows that no temporary copy was left.
TEST_F(UpdaterTest, UnreadableOwnFileLeavesTheTargetAloneAndStartsNothing) {
    WriteFile(Path("vantok"), "old build");
    const QStringList args{"vantok", "-updaterun", Path("vantok")};
    const TUpdaterOutcome r = RunUpdater(args, Path("no-such-own-file"), kQuick);
    EXPECT_FALSE(r.Replaced);
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_TRUE(r.Error.contains("Updating Vantok failed"));
    EXPECT_EQ(ReadAll(Path("vantok")), QByteArray("old build"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(UpdaterTest, UpdateRunStartsTheTargetWithExactlyThePassedOnSwitches) {
    struct Case {
        QStringList extra;
        QByteArray expected;  // the started program's arguments, each followed by "|"
    };
    const Case cases[] = {
        {{"-NOSKIN", "-foo bar", "-nosplash"}, "-nosplash|-noskin|\n"},
        {{"-ravudoz", "-alfaweb"}, "-ravudoz|\n"},
        {{}, "\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        // Both names use the same n, which is raised only in the second line: args0 with
        // installed0, then args1 with installed1. Fresh names keep an earlier round's output from
        // satisfying WaitForFile.
        const QString argsFile = Path("args") + QString::number(n);
        const QString target = Path("installed") + QString::number(n++);
        // The output path is embedded in the script, so the own file is rewritten each round.
        WriteFile(Path("own"), ArgsWriterScript(argsFile),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WriteFile(target, "old",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QStringList args = QStringList{"vantok", "-updaterun", target} + c.extra;
        SetCommandLine(args);
        const TUpdaterOutcome r = RunUpdater(args, Path("own"), kQuick);
        EXPECT_TRUE(r.Replaced);
        EXPECT_TRUE(r.Started);
        EXPECT_EQ(WaitForFile(argsFile), c.expected);
    }
}

}  // namespace
