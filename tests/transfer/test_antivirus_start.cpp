// The antivirus run: when it is wanted, and a real program started on files whose names a
// shell would take for commands, which must arrive as one argument and run nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/wait_until.h"
#include "transfer/antivirus_start.h"

namespace {

// The cases show that a path of 13 characters is long enough and one of 9 is not; the exact limit
// between them is left open.
TEST(Antivirus, WantedOnlyWithTheCheckAndALongEnoughPath) {
    struct Case {
        bool Check;
        const char* Program;
        bool Wanted;
    } cases[] = {
        {true, "/usr/bin/scan", true},  // 13 characters
        {true, "/bin/scan", false},     // 9 characters
        {false, "/usr/bin/scan", false},
        {true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Program);
        EXPECT_EQ(AntivirusWanted(c.Check, QString::fromUtf8(c.Program)), c.Wanted);
    }
}

// The scanner is a script that records its arguments. If a shell took a name for a command, the
// touch in it would create the file "ran", which must not appear.
TEST(Antivirus, TheFileArrivesAsOneArgumentAndNothingElseRuns) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // WaitUntil runs the event loop and needs an application object. One is made only if the
    // process has none yet, and argc outlives it because QCoreApplication keeps a reference to it.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString scanner = dir.filePath(QStringLiteral("scanner.sh"));
    {
        QFile f(scanner);
        // The script writes to a .part file and renames it at the end, so once args.txt exists its
        // content is complete.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One line per argument, then the count.
        f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out.toUtf8() +
                 ".part'; done\necho \"$#\" >> '" + out.toUtf8() + ".part'\nmv '" +
                 out.toUtf8() + ".part' '" + out.toUtf8() + "'\n"));
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString savedCurrent = QDir::currentPath();
    const QStringList names{
        QStringLiteral("report with blanks.pdf"),
        QStringLiteral("x$(touch ran).txt"),
        QStringLiteral("a\"; touch ran; \".txt"),
        QStringLiteral("-rf"),
    };
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        // The last round's result must go, or the wait below would end at once on old output.
        QFile::remove(out);
        const QString file = dir.filePath(n);
        QFile(file).open(QIODevice::WriteOnly);
        // The relative name is found here, and a stray touch run in this folder would hit the
        // marker.
        QDir::setCurrent(dir.path());
        ASSERT_TRUE(StartAntivirus(scanner, n));  // relative: made absolute
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(out); }, 10000));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // One line with the absolute path, then the count 1. Made absolute, "-rf" starts with a
        // slash and cannot pass for an option.
        EXPECT_EQ(QString::fromUtf8(f.readAll()), file + QStringLiteral("\n1\n"));
        EXPECT_FALSE(QFile::exists(marker));
    }
    EXPECT_FALSE(StartAntivirus(dir.filePath(QStringLiteral("missing")), names[0]));
    QDir::setCurrent(savedCurrent);
}

}  // namespace
