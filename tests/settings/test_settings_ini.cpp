// The byte-preserving ini file: lookups as Windows does them and writes that touch only
// what changed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/ini_text.h"

namespace {

// Feeds TIniText with exact byte strings and checks the two sides it has to keep in step: lookups
// that give decoded, trimmed values, and ToBytes, which gives back the text with its layout.
// FromText loads the bytes straight into an object, so most tests need no file. A test of writing
// compares the whole output, so a change to a line that was not written shows up as well. The last
// test goes through the disk, from a missing file to a saved one.
TIniText FromText(const QByteArray& text) {
    TIniText ini;
    ini.LoadFromBytes(text);
    return ini;
}

}  // namespace

TEST(SettingsIni, LooksUpSectionsAndKeysWithoutCaseAndTrimsLikeWindows) {
    const TIniText ini = FromText(
        "; comment=not a key\r\n"
        "orphan=before any section\r\n"
        "[Settings]\r\n"
        "  Options2 =  TFT  \r\n"
        "Quoted=\"  spaced  \"\r\n"
        ";Hidden=1\r\n"
        "Dup=first\r\n"
        "Dup=second\r\n"
        "Cz=\xe8\x9a\r\n"  // cp1250: č š
        "[ other ]\r\n"
        "n=$1F\r\n"
        "h=0x10\r\n"
        "neg=-7\r\n"
        "bad=12abc\r\n"
        "big=99999999999\r\n");
    EXPECT_TRUE(ini.HasSection("SETTINGS"));
    EXPECT_TRUE(ini.HasSection("Other"));
    EXPECT_EQ(ini.ReadString("settings", "OPTIONS2", "x"), "TFT");
    EXPECT_EQ(ini.ReadString("Settings", "Quoted", "x"), "  spaced  ");
    EXPECT_EQ(ini.ReadString("Settings", "Hidden", "def"), "def");
    // Of two lines with the same key the first wins.
    EXPECT_EQ(ini.ReadString("Settings", "Dup", ""), "first");
    EXPECT_EQ(ini.ReadString("Settings", "Cz", ""), QString::fromUtf8("čš"));
    // A line above the first header belongs to no section, so it is not found through the section
    // that follows it.
    EXPECT_EQ(ini.ReadString("Settings", "orphan", "none"), "none");
    EXPECT_EQ(ini.ReadString("Missing", "Options2", "none"), "none");
    // A dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31. The 0x form below is read the same
    // way.
    EXPECT_EQ(ini.ReadInteger("other", "n", 0), 31);
    EXPECT_EQ(ini.ReadInteger("other", "h", 0), 16);
    EXPECT_EQ(ini.ReadInteger("other", "neg", 0), -7);
    // Trailing letters make the whole value invalid, so the default 5 comes back and not 12. The
    // next value is beyond the 32-bit maximum of 2147483647 and gives the default too.
    EXPECT_EQ(ini.ReadInteger("other", "bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("other", "big", 5), 5);
    EXPECT_TRUE(ini.ReadBool("other", "neg", false));
    EXPECT_TRUE(ini.ReadBool("other", "missing", true));
    // Keys come in file order and in the file's spelling; the commented line is left out and the
    // repeated key is listed once.
    EXPECT_EQ(ini.SectionKeys("settings"), QStringList({"Options2", "Quoted", "Dup", "Cz"}));
}

TEST(SettingsIni, WritesChangeOnlyTheirLinesAndKeepLayout) {
    const QByteArray original =
        "; head\r\n"
        "[A]\r\n"
        "Key = old\r\n"
        "Same=\"v\"\r\n"
        "\r\n"
        "[B]\n"
        "x=1\n"
        "\n"
        "[C]\r\n"
        "last=1";  // no line end
    TIniText ini = FromText(original);
    EXPECT_EQ(ini.ToBytes(), original);

    ini.WriteString("a", "SAME", "v");  // same value: untouched, quotes stay
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ini.ToBytes(), original);

    // What stands up to the equals sign is kept, the rest is replaced: "Key = old" becomes "Key
    // =new", without the space after the sign.
    ini.WriteString("a", "key", "new");
    ini.WriteInteger("A", "Added", 5);  // after the last non-blank line of [A]
    // The new line goes in before the blank line that closes [B] and ends in CR LF, although the
    // section's own lines end in LF.
    ini.WriteBool("b", "flag", true);
    // The last line had no end, so it must get one first, or the new key would run on in the same
    // line.
    ini.WriteString("C", "more", QString::fromUtf8("ž"));
    // CR and LF each turn into a space, which keeps the value on one line; otherwise its second
    // line would open a section of its own.
    ini.WriteString("D", "k", "inject\r\n[Settings]\r\nOptions2=TTT");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ini.ToBytes(), QByteArray("; head\r\n"
                                        "[A]\r\n"
                                        "Key =new\r\n"
                                        "Same=\"v\"\r\n"
                                        "Added=5\r\n"
                                        "\r\n"
                                        "[B]\n"
                                        "x=1\n"
                                        "flag=1\r\n"
                                        "\n"
                                        "[C]\r\n"
                                        "last=1\r\n"
                                        "more=\x9e\r\n"
                                        "[D]\r\n"
                                        "k=inject  [Settings]  Options2=TTT\r\n"));
    EXPECT_FALSE(ini.HasSection("Settings"));

    ini.DeleteKey("B", "X");
    EXPECT_FALSE(ini.HasKey("B", "x"));
    EXPECT_TRUE(ini.HasKey("B", "flag"));
}

TEST(SettingsIni, DamagedBytesNeverBreakReading) {
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) {
        // 7919 is odd, so 256 consecutive values of i give every byte value once; the 4096 bytes
        // run through them 16 times.
        garbage.append(static_cast<char>((i * 7919 + 13) % 256));
    }
    // The leading line end closes whatever garbage line stands there, so that the header begins a
    // line.
    garbage.insert(100, "\n[Users]\nLast=bob\n");
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end. It counts nine bytes and the closing zero.
    garbage.insert(0, QByteArray("\0\0[\0]=\r\r\n", 10));
    TIniText ini = FromText(garbage);
    EXPECT_EQ(ini.ToBytes(), garbage);
    EXPECT_EQ(ini.ReadString("Users", "Last", ""), "bob");
    ini.WriteString("Users", "Last", "eve");
    EXPECT_EQ(ini.ReadString("Users", "Last", ""), "eve");
}

TEST(SettingsIni, SavesThroughTemporaryFileAndLoadsMissingAsEmpty) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Vantok.ini");
    TIniText ini;
    EXPECT_TRUE(ini.LoadFromFile(path));  // missing: empty and fine
    EXPECT_TRUE(ini.ToBytes().isEmpty());
    ini.WriteString("Settings", "Lang", "1");
    ASSERT_TRUE(ini.SaveToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Settings]\r\nLang=1\r\n"));
    // The list holds the final name alone, so no temporary file is left under another visible
    // name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"Vantok.ini"}));
    // A folder that does not exist: the write fails, nothing is left behind.
    EXPECT_FALSE(ini.SaveToFile(dir.filePath("missing/Vantok.ini")));
}
