// Settings, group and room files are written for their owner's eyes only.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "settings/ini_text.h"

namespace {

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST(SettingsFileModes, NewAndExistingFilesEndReadableByTheOwnerOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t oldMask = ::umask(022);
    for (const char* name : {"Vantok.ini", "Vantok.grp", "Vantok.dcr"}) {
        const QString path = dir.filePath(name);
        TIniText ini;
        ini.WriteString("Section", "Key", "1");
        ASSERT_TRUE(ini.SaveToFile(path));
        EXPECT_EQ(ModeOf(path), mode_t(0600)) << name << " (new)";
        // One left readable by others (an older version, a copy) is tightened on saving.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        ini.WriteString("Section", "Key", "2");
        ASSERT_TRUE(ini.SaveToFile(path));
        EXPECT_EQ(ModeOf(path), mode_t(0600)) << name << " (existing)";
    }
    ::umask(oldMask);
}
