/*
 * Checks the path helpers: splitting a path into folder, name and extension, telling folders from
 * files, and finding the user's standard folders. The splitting cases are tables of plain strings
 * that need no such files on disk, while the folder cases compare with Qt's own answers or with a
 * temporary directory.
 */
#include "app/utils/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// One input with the results expected from the three splitting functions.
struct PathCase {
    const char* Path;
    const char* Name;
    const char* Folder;
    const char* NoTrailing;
};

TEST(Paths, FileNameFolderAndTrailingSeparator) {
    // The split is at the last slash, which belongs to neither part: "/c/a/" gives the folder
    // "/c/a" and an empty name, and "/b.txt" gives an empty folder rather than "/".
    const PathCase Cases[] = {
        {"/c/a/b.txt", "b.txt", "/c/a", "/c/a/b.txt"},
        {"/c/a/", "", "/c/a", "/c/a"},
        {"/c/a", "a", "/c", "/c/a"},
        {"b.txt", "b.txt", "", "b.txt"},
        {"/b.txt", "b.txt", "", "/b.txt"},
        {"/", "", "", ""},
        {"", "", "", ""},
        {"/c/a//", "", "/c/a/", "/c/a/"},  // only one separator goes
    };
    for (const PathCase& C : Cases) {
        EXPECT_EQ(GetFileNamePart(C.Path), QString(C.Name)) << C.Path;
        EXPECT_EQ(GetFolderPart(C.Path), QString(C.Folder)) << C.Path;
        EXPECT_EQ(RemoveTrailingBackslash(C.Path), QString(C.NoTrailing)) << C.Path;
    }
}

TEST(Paths, ExtensionWithoutDot) {
    // Only a dot after the last slash counts, so "/a.b/noext" has no extension. A leading dot
    // counts too, which makes "hidden" the extension of ".hidden".
    const std::pair<const char*, const char*> Cases[] = {
        {"photo.jpg", "jpg"},  {"/a/b/photo.JPG", "JPG"}, {"archive.tar.gz", "gz"}, {"noext", ""},
        {"name.", ""},         {"/a.b/noext", ""},        {"/a.b/c.txt", "txt"},    {"", ""},
        {".hidden", "hidden"},
    };
    for (const auto& [Name, Ext] : Cases) {
        EXPECT_EQ(GetExtNoDot(Name), QString(Ext)) << Name;
    }
}

TEST(Paths, IsDirectory) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString File = Dir.filePath("f.txt");
    QFile F(File);
    // Opening for writing creates the file; without it the check on File below would only repeat
    // the missing-path case.
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.close();
    EXPECT_TRUE(IsDirectory(Dir.path()));
    EXPECT_TRUE(IsDirectory(Dir.path() + "/"));
    EXPECT_FALSE(IsDirectory(File));
    EXPECT_FALSE(IsDirectory(Dir.filePath("missing")));
    EXPECT_FALSE(IsDirectory(""));
}

TEST(Paths, ShellFoldersMapToUserFolders) {
    const QString Data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString Docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(GetShellFolder("appdata"), Data);
    EXPECT_EQ(GetShellFolder("AppData"), Data);
    // Both application data names lead to the same folder here, and letter case does not matter.
    EXPECT_EQ(GetShellFolder("local appdata"), Data);
    EXPECT_EQ(GetShellFolder("personal"), Docs);
    EXPECT_EQ(GetShellFolder("Personal"), Docs);
    EXPECT_EQ(GetShellFolder("desktop"),
              QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    EXPECT_FALSE(GetShellFolder("appdata").endsWith('/'));
    EXPECT_TRUE(GetShellFolder("no such folder").isEmpty());
    EXPECT_TRUE(GetShellFolder("").isEmpty());
}

TEST(Paths, TempFolderEndsWithSeparator) {
    const QString Temp = GetTempFolder();
    ASSERT_TRUE(Temp.endsWith('/'));
    EXPECT_FALSE(Temp.endsWith("//"));
    // Canonical paths remove the trailing slash and resolve links, so only the place itself is
    // compared.
    EXPECT_EQ(QDir(Temp).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    // Two missing folders would both have an empty canonical path and compare equal above; this
    // rules that out.
    EXPECT_TRUE(IsDirectory(Temp));
}

}  // namespace
