// "Vantok.ini": where it lies, reading every key into the globals, writing them back in the
// same format, damaged files and the packed flag strings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

#include "settings/ini_text.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "tests/support/files.h"

namespace {

// A fixture that cannot be opened is reported here, but the function still returns, with an empty
// array: ASSERT cannot be used in a function that returns a value.
QByteArray FixtureBytes() {
    // The source folder comes from the build: __FILE__ may be relative to the build folder.
    const auto path =
        std::filesystem::path(VANTOK_SOURCE_DIR) / "tests" / "settings" / "fixtures" / "Vantok.ini";
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

// Parses in memory; neither the disk nor the settings globals are touched.
TIniText FromText(const QByteArray& text) {
    TIniText ini;
    ini.LoadFromBytes(text);
    return ini;
}

// The reads of start-up in their order (main window, then the options window's creation).
void StartUpRead() {
    // The order matters. CheckDownloadDir may change SettingOptions2, so it needs the settings
    // read and has to run before ParseOptions2 turns that string into flags. ParseOptions2 also
    // looks at AutoLogon, which is kept in [Users], so the users come before it too.
    ReadSettings();
    CheckDownloadDir();
    ReadUsersServers();
    ParseOptions2();
    ParseSoundString(true);
    CheckSavedPassword();
}

// Gives each test its own temporary folder, default globals and a known password key. The settings
// are process-wide globals, so they are reset before and after each test.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // The old value is kept for TearDown; qgetenv gives a null array when the variable is not
        // set.
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        // Sends the configuration folder into the temporary one, so a test that finds no portable
        // file does not end up in the user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        ResetSettingsToDefaults();
        // With a known key a test can encrypt a value itself and expect the start-up reads to
        // decrypt it.
        SetSavedPasswordKey(TPasswordKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        ProgramDir = Dir.filePath("program");
        // The folder exists but holds no settings file until a test calls Portable.
        QDir().mkpath(ProgramDir);
    }
    void TearDown() override {
        ResetSettingsToDefaults();
        ResetSavedPasswordKey();
        // Null means the variable was not set, while an empty value was set and is put back as
        // empty; isEmpty would mix the two up.
        if (OldConfig.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", OldConfig);
        }
    }
    // A portable settings file beside the program holding bytes.
    QString Portable(const QByteArray& bytes) {
        const QString path = ProgramDir + "/Vantok.ini";
        // The file has to exist before LocateSettingsFile runs, as the program folder is chosen
        // only when it holds one. Nothing is read into the globals here; the tests call
        // StartUpRead for that.
        WriteAll(path, bytes);
        LocateSettingsFile(ProgramDir);
        return path;
    }

    QTemporaryDir Dir;
    QByteArray OldConfig;
    QString ProgramDir;
};

}  // namespace

TEST_F(SettingsFile, PortableFileWinsElseConfigFolderIsCreated) {
    // The program folder is still empty, so the search falls back to the configuration folder and
    // creates it.
    LocateSettingsFile(ProgramDir);
    const QString config = Dir.filePath("config/Vantok");
    EXPECT_EQ(IniPath, config + "/Vantok.ini");
    EXPECT_EQ(ProfileDir, config + "/");
    // The mask in the check below keeps the owner (0x7000), group (0x0070) and other (0x0007)
    // bits. It leaves out Qt's 0x0700 bits, which describe the current user and not the owner.
    EXPECT_TRUE(QFileInfo(config).isDir());
    // Settings and histories lie there: owner-only whatever the umask.
    EXPECT_EQ(QFileInfo(config).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(SettingsFolderFailed);
    // Side files take the name and folder of the settings file with another extension, so they
    // move with it when a portable file is chosen.
    EXPECT_EQ(SideFilePath(".grp"), config + "/Vantok.grp");

    const QString portable = Portable("[Settings]\r\nLang=0\r\n");
    // The configuration folder made above still exists, yet the file beside the program wins.
    EXPECT_EQ(IniPath, portable);
    EXPECT_EQ(ProfileDir, ProgramDir + "/");
    EXPECT_EQ(SideFilePath(".dcr"), ProgramDir + "/Vantok.dcr");

    // A configuration folder that cannot be made: defaults, the path is kept.
    WriteAll(Dir.filePath("blocked"), "file, not a folder");
    // A folder cannot be created below a regular file, and "nowhere" holds no portable file, so
    // both places fail.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("blocked")));
    LocateSettingsFile(Dir.filePath("nowhere"));
    EXPECT_TRUE(SettingsFolderFailed);
    EXPECT_FALSE(IniPath.isEmpty());
    StartUpRead();
    // The portable file with Lang=0 was located but never read, so -1 is the default.
    EXPECT_EQ(LanguageIndex, -1);
    EXPECT_FALSE(WriteSettings());
}

TEST_F(SettingsFile, FixtureReadsEveryKeyAndWritesBackByteForByte) {
    const QByteArray original = FixtureBytes();
    // Stops here when the fixture could not be read, since everything below depends on its
    // content.
    ASSERT_FALSE(original.isEmpty());
    const QString path = Portable(original);
    StartUpRead();

    EXPECT_EQ(DownloadDir, "/tmp/");
    EXPECT_EQ(AwayTimeIndex, 3);
    EXPECT_EQ(ProxyHost, "proxy.example");
    EXPECT_EQ(ProxyPort, 3128);
    EXPECT_FALSE(rsOwnName);
    EXPECT_TRUE(rsPeerName);
    EXPECT_FALSE(rsDateTime);
    EXPECT_EQ(SoundFiles[1], QString::fromUtf8("/home/user/sounds/zpráva.wav"));
    EXPECT_TRUE(vfOutputLevel);
    EXPECT_FALSE(vfInputLevel);
    EXPECT_TRUE(vfVoiceActivation);
    EXPECT_EQ(MicLineName, QString::fromUtf8("Mikrofón"));
    EXPECT_EQ(OutputLevel, 150);
    EXPECT_EQ(MicLevel, 80);
    EXPECT_EQ(VadThreshold, 900);
    EXPECT_EQ(ShareQuality, 7);
    EXPECT_EQ(ShareFrameRate, 4);
    EXPECT_EQ(RecordDir, QString::fromUtf8("/home/user/Záznamy"));
    EXPECT_EQ(VideoResolution, "352 x 288");
    EXPECT_EQ(VideoDevice, QString::fromUtf8("Kamera Čočka"));
    EXPECT_EQ(SoundVolumes[5], 20);
    EXPECT_TRUE(sjMessage);
    EXPECT_FALSE(sjContactOnline);
    EXPECT_EQ(FileTransferPort, 40000);
    EXPECT_EQ(CallPort, 40010);
    EXPECT_EQ(AltServerPort, 443);
    EXPECT_EQ(LanguageIndex, 1);
    EXPECT_TRUE(MainWinPlace.HasLeft && MainWinPlace.HasTop && MainWinPlace.HasHeight &&
                MainWinPlace.HasWidth);
    EXPECT_EQ(MainWinPlace.Left, 100);
    EXPECT_EQ(MainWinPlace.Width, 300);
    EXPECT_TRUE(MainWinPlace.Visible);
    EXPECT_EQ(MicDeviceIndex, 255);
    EXPECT_EQ(UpdatePriority, 1);
    EXPECT_EQ(WindowAlpha, 200);
    EXPECT_EQ(SkinIndex, 3);
    EXPECT_TRUE(EulaAccepted);
    EXPECT_EQ(DefaultServerHost, "chat.vantok.example");
    EXPECT_EQ(WebSiteHost, "web.vantok.example");
    EXPECT_EQ(SupportEmail, "help@vantok.example");
    EXPECT_EQ(BugReportAddress, "bugs@vantok.example");
    EXPECT_EQ(HistoryLinesShown, 5);
    EXPECT_EQ(ChatTextPanelHeight, 150);
    // Colours are stored as decimal numbers: 15790320 is 0xF0F0F0.
    EXPECT_EQ(InputBoxColor, 15790320);
    EXPECT_EQ(OutHeadStyle.FontName, "Tahoma");
    EXPECT_EQ(OutHeadStyle.Size, 12);
    EXPECT_EQ(MsgTextStyle.Style, csItalic);
    EXPECT_EQ(InputBoxStyle.FontName, "Courier New");
    EXPECT_EQ(InputBoxStyle.Size, 9);
    EXPECT_EQ(TimeFormatIndex, 2);
    EXPECT_EQ(TimeLagHours, 1);
    EXPECT_EQ(RoomColorChain, "MjU1DQoxNjcxMTY4MA0K");
    EXPECT_EQ(RecentLogins, QStringList({"alice", "bob"}));
    EXPECT_EQ(RecentServers, QStringList({"10.0.0.5", "chat.other.example"}));
    EXPECT_EQ(LastLogin, "bob");
    EXPECT_TRUE(LastServer.isEmpty());
    EXPECT_FALSE(AutoLogon);
    EXPECT_TRUE(ofLoginDialog);
    EXPECT_FALSE(ofEnterSends);
    EXPECT_TRUE(ofPerUserSubfolder);
    EXPECT_TRUE(sfSoundSystem);
    EXPECT_FALSE(sfMessageOwnFile);
    EXPECT_TRUE(sfCallRingOwnFile);
    EXPECT_FALSE(sfVideoRingOwnFile);

    // Both writers work on the same file, so the comparison has to wait until both have run.
    ASSERT_TRUE(WriteUsersServers());
    ASSERT_TRUE(WriteSettings());
    // Comparing bytes and not values also catches a changed line ending, key order, number format
    // or text encoding, and keys that got lost or were added.
    EXPECT_EQ(ReadAll(path), original);
}

TEST_F(SettingsFile, FixtureWithSavedPasswordWritesBackByteForByte) {
    // SetUp has stored a key, so there is a value to dereference.
    const TPasswordKey key = *SavedPasswordKey();
    const QString hash = "0123456789abcdef0123456789abcdef";
    QByteArray original = FixtureBytes();
    original.replace("AutoLogon=0", "AutoLogon=1");
    // The pattern includes the line end, so it matches only while the fixture's value is empty. If
    // the fixture ever gets a value here, nothing is replaced and the checks below fail.
    original.replace("LogPass=\r\n", "LogPass=" + EncryptLogPass(hash, key).toLatin1() + "\r\n");
    original.replace("RecPass=\r\n", "RecPass=" + ProtectText("rec", key).toLatin1() + "\r\n");
    // 9 is the length of "Options2=", so the index is that of the first flag. Position 1 (sign-in
    // window) becomes F and position 17 (automatic sign-in) T. With AutoLogon=1 these are the
    // flags the program itself writes, and any others would break the comparison of bytes.
    const qsizetype options = original.indexOf("Options2=") + 9;
    original[options] = 'F';
    original[options + 16] = 'T';
    const QString path = Portable(original);
    StartUpRead();
    EXPECT_TRUE(ofAutoLogin);
    EXPECT_FALSE(ofLoginDialog);
    EXPECT_TRUE(UseSavedPassword);
    EXPECT_EQ(SavedPasswordHash, hash);
    EXPECT_EQ(RecordPassword, "rec");
    ASSERT_TRUE(WriteUsersServers());
    ASSERT_TRUE(WriteSettings());
    // The encrypted values have to come out exactly as they went in, too.
    EXPECT_EQ(ReadAll(path), original);
}

TEST_F(SettingsFile, ChangedGlobalsAreWrittenInTheFileFormat) {
    const QString path = Portable(FixtureBytes());
    StartUpRead();

    LanguageIndex = 0;
    ofEnterSends = true;
    ofAutoLogin = true;  // no saved password: written off
    ofLoginDialog = true;
    rsOwnName = true;
    vfOutputLevel = false;
    sjContactOnline = true;
    AntiVirusCheck = true;
    MainWinPlace.Visible = false;
    MainWinPlace.Left = -5;
    OutHeadStyle = {"Tahoma", 0x00FF00, csBold | csUnderline, 14};
    // One name fewer than the fixture has, to see what happens to the key of the second.
    RecentLogins = QStringList({"carol"});
    // This label is not stored as a name: the file gets an empty Last, as checked below.
    LastServer = QString::fromUtf8("Oficiální server");
    SoundFiles[1].clear();
    sfMessageOwnFile = true;  // no file: turned off by the rebuild
    sfVideoRingOn = false;
    // Packs the sound flags into the string that is written, so it has to follow the changes to
    // the flags and files and come before WriteSettings.
    RebuildSoundString();
    DownloadDir = QString::fromUtf8("/data/příjem");
    ASSERT_TRUE(WriteUsersServers());
    ASSERT_TRUE(WriteSettings());

    const TIniText ini = FromText(ReadAll(path));
    // Gives the stored bytes without decoding them, and makes a missing key look different from
    // one with an empty value.
    const auto raw = [&](const char* section, const char* key) {
        return ini.RawValue(section, key).value_or("<missing>");
    };
    EXPECT_EQ(raw("Settings", "Lang"), "0");
    // Position 1 is T and position 17 is F: automatic sign-in was dropped before the flags were
    // packed, so the sign-in window stays on.
    EXPECT_EQ(raw("Settings", "Options2"), "TFTFTFTTFFTFTTTTFFTTTTFFTTTTTTTTFTTTFTT");
    EXPECT_EQ(raw("Settings", "RecSetts"), "TTF");
    EXPECT_EQ(raw("Settings", "VoIP1"), "FFT");
    EXPECT_EQ(raw("Settings", "SndForJabber"), "TTT");
    EXPECT_EQ(raw("Settings", "AntiVirTest"), "T");
    // Positions 2 and 3 are the message sound and its own file, here T and F because the file name
    // was cleared. Positions 14 and 15 belong to the video ring, which was switched off.
    EXPECT_EQ(raw("Settings", "Sound"), "TTFTFTFTFTTTFFF");
    EXPECT_EQ(raw("Settings", "Snd1"), "");
    EXPECT_EQ(raw("Settings", "WinUP"), "0");
    EXPECT_EQ(raw("Settings", "WinX"), "-5");
    EXPECT_EQ(raw("Settings", "FileExBehave"), "4");
    EXPECT_EQ(raw("Settings", "PreDir"), QByteArray("/data/p\xf8\xedjem"));  // code page 1250
    EXPECT_EQ(raw("ChatWins", "OutHeadFont"), "Tahoma");
    EXPECT_EQ(raw("ChatWins", "OutHeadColor"), "65280");
    // Size and style share one number, the size in the high byte: 14 * 256 + 5 = 3589, where 5 is
    // bold (1) plus underline (4).
    EXPECT_EQ(raw("ChatWins", "OutHeadAtt"), QByteArray::number(14 * 256 + 5));
    EXPECT_EQ(raw("Users", "Name_U1"), "carol");
    EXPECT_EQ(raw("Users", "Name_U2"), "bob");  // beyond the count: left as it was
    EXPECT_EQ(raw("Users", "AutoLogon"), "0");
    EXPECT_EQ(raw("Users", "LogPass"), "");
    EXPECT_EQ(raw("Servers", "Last"), "");
    // Writing also clears the flag in memory, so the globals agree with the file.
    EXPECT_FALSE(ofAutoLogin);
    // Installation settings stay as the file has them.
    EXPECT_EQ(raw("Settings", "DefaultServerHost"), "chat.vantok.example");
}

TEST_F(SettingsFile, MissingKeysAreAddedToTheirOwnSections) {
    // Has neither [Settings] nor [Servers], so the writers have to create both and fill up the two
    // sections that exist.
    const QString path = Portable("[Users]\r\nLast=x\r\n\r\n[ChatWins]\r\nLastMsgs=2\r\n");
    StartUpRead();
    ParseOptions2();
    // Only a coordinate marked as known is written; HasTop stays false, which is why WinY must not
    // appear.
    MainWinPlace.HasLeft = true;
    MainWinPlace.Left = 10;
    ASSERT_TRUE(WriteUsersServers());
    ASSERT_TRUE(WriteSettings());
    const QByteArray out = ReadAll(path);
    // New keys go to the end of their section, before the blank line that separates it from the
    // next, and the lines already there keep their place.
    EXPECT_TRUE(
        out.startsWith("[Users]\r\nLast=x\r\nAutoLogon=0\r\nLogPass=\r\n\r\n"
                       "[ChatWins]\r\nLastMsgs=2\r\nPrefTextPanel=133\r\n"));
    const TIniText ini = FromText(out);
    EXPECT_EQ(ini.ReadString("Settings", "WinX", ""), "10");
    EXPECT_FALSE(ini.HasKey("Settings", "WinY"));  // never known: not invented
    EXPECT_EQ(ini.ReadString("Settings", "Lang", ""), "-1");
    // The fallback "x" tells an existing empty key, which gives "", from a missing one.
    EXPECT_EQ(ini.ReadString("Settings", "RecPass", "x"), "");
    EXPECT_FALSE(ini.HasKey("Settings", "DefaultServerHost"));
    EXPECT_EQ(ini.ReadString("Servers", "Last", "x"), "");
}

TEST_F(SettingsFile, DamagedFilesKeepWhatIsReadable) {
    const QByteArray fixture = FixtureBytes();

    // Truncated in the middle of "VoIP4=150".
    const qsizetype cut = fixture.indexOf("VoIP4=15") + 8;
    QString path = Portable(fixture.left(cut));
    StartUpRead();
    EXPECT_EQ(ProxyPort, 3128);
    EXPECT_EQ(MicLineName, QString::fromUtf8("Mikrofón"));
    // A cut number cannot be told from a complete one, so 15 is taken as it stands; the keys lost
    // behind it get their defaults.
    EXPECT_EQ(OutputLevel, 15);
    EXPECT_EQ(MicLevel, 100);
    EXPECT_EQ(LanguageIndex, -1);
    EXPECT_EQ(HistoryLinesShown, 4);
    EXPECT_TRUE(RecentLogins.isEmpty());
    EXPECT_EQ(ReadAll(path), fixture.left(cut));  // reading never rewrites the file

    // Binary garbage in the middle: the lines around it still count.
    ResetSettingsToDefaults();
    SetSavedPasswordKey(TPasswordKey{});
    QByteArray garbled = fixture;
    QByteArray junk;
    for (int i = 0; i < 300; ++i) {
        // 131 is odd, so 256 steps in a row give every byte value once and 300 cover them all,
        // with zero bytes, line breaks, brackets and equals signs among them. The junk is the same
        // in every run.
        junk.append(static_cast<char>((i * 131 + 7) % 256));
    }
    // The added line end keeps the [ChatWins] header at the start of its own line; otherwise the
    // section would not be recognised. SkinIndex and ChatWinWidth below check the two sections on
    // either side of the junk.
    garbled.insert(garbled.indexOf("[ChatWins]"), junk + "\r\n");
    path = Portable(garbled);
    StartUpRead();
    EXPECT_EQ(SkinIndex, 3);
    EXPECT_EQ(ChatWinWidth, 520);
    EXPECT_EQ(LastLogin, "bob");

    // Pure garbage and a file without the Settings and ChatWins sections: defaults.
    for (const QByteArray& bytes : {junk, QByteArray("[Users]\r\nLast=amy\r\n")}) {
        ResetSettingsToDefaults();
        SetSavedPasswordKey(TPasswordKey{});
        Portable(bytes);
        StartUpRead();
        EXPECT_EQ(AwayTimeIndex, 2);
        EXPECT_EQ(FileTransferPort, 38964);
        EXPECT_EQ(ChatWinHeight, 450);
        EXPECT_EQ(InHeadStyle.FontName, "Arial");
        EXPECT_TRUE(ofLoginDialog);
        EXPECT_FALSE(DownloadDir.isEmpty());
    }
    // Belongs to the last file of the loop: its [Users] section is read although the other
    // sections are missing.
    EXPECT_EQ(LastLogin, "amy");
}

TEST_F(SettingsFile, NumbersOutsideTheirRangeTakeDefaults) {
    // Get is a plain function pointer, so the lambdas in the table capture nothing. They read the
    // global when called, that is after the row's text has been read, and not when the table is
    // built.
    struct Case {
        const char* Key;
        const char* Value;
        int (*Get)();
        int Expected;
    };
    // A value outside the range is replaced by the default, not moved to the nearest limit: an
    // AwayTime of 9 gives 2 while 5 is kept. Blanks around a number are ignored. The ranges differ
    // between keys: VoIP5 takes 250, and the file transfer port refuses 65000 although it would
    // fit into 16 bits.
    const Case cases[] = {
        {"Lang", "0", [] { return LanguageIndex; }, 0},
        {"Lang", "1", [] { return LanguageIndex; }, 1},
        {"Lang", " 1 ", [] { return LanguageIndex; }, 1},
        {"Lang", "2", [] { return LanguageIndex; }, -1},
        {"Lang", "-1", [] { return LanguageIndex; }, -1},
        {"Lang", "-2", [] { return LanguageIndex; }, -1},
        {"Lang", "abc", [] { return LanguageIndex; }, -1},
        {"Lang", "", [] { return LanguageIndex; }, -1},
        {"AwayTime", "abc", [] { return AwayTimeIndex; }, 2},
        {"AwayTime", "9", [] { return AwayTimeIndex; }, 2},
        {"AwayTime", "5", [] { return AwayTimeIndex; }, 5},
        {"HTTPproxyPort", "70000", [] { return int(ProxyPort); }, 0},
        {"VoIP4", "", [] { return OutputLevel; }, 100},
        {"VoIP4", "0", [] { return OutputLevel; }, 100},
        {"VoIP4", "x", [] { return OutputLevel; }, 100},
        {"VoIP5", "250", [] { return MicLevel; }, 250},
        {"VoIP6", "x", [] { return int(VadThreshold); }, 600},
        {"SHD1", "x", [] { return ShareQuality; }, 5},
        {"SHD2", "0", [] { return ShareFrameRate; }, 5},
        {"MicDevice", "", [] { return int(MicDeviceIndex); }, 255},
        {"MicDevice", "3", [] { return int(MicDeviceIndex); }, 3},
        {"PortCall", "0", [] { return CallPort; }, 38964},
        {"PortFileTransfer", "65000", [] { return FileTransferPort; }, 38964},
        {"Snd3Volume", "1000", [] { return SoundVolumes[3]; }, 0},
        {"FileExBehave", "1", [] { return FileExistsAction; }, 4},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults, so a value accepted in one row cannot hide a refusal
        // in the next.
        ResetSettingsToDefaults();
        ReadSettingsFrom(FromText(QByteArray("[Settings]\r\n") + c.Key + "=" + c.Value + "\r\n"));
        EXPECT_EQ(c.Get(), c.Expected) << c.Key << "=" << c.Value;
    }
    ResetSettingsToDefaults();
    ReadSettingsFrom(FromText(""));
    EXPECT_EQ(LanguageIndex, -1);
}

TEST_F(SettingsFile, ChatWindowValuesAndStyles) {
    struct Case {
        const char* Text;
        int Panel;
    };
    // The rows fit a panel of at least 102 and at most the window height less 126, with the upper
    // limit winning. 300 in a window of 400 becomes 274; 50 is raised to 102, but in a window of
    // 200 it ends at 200 - 126 = 74.
    for (const Case& c :
         {Case{"PrefTextPanel=300\r\nPrefWinH=400", 274}, Case{"PrefTextPanel=50", 102},
          Case{"PrefTextPanel=50\r\nPrefWinH=200", 74}}) {
        ResetSettingsToDefaults();
        ReadSettingsFrom(FromText(QByteArray("[ChatWins]\r\n") + c.Text + "\r\n"));
        EXPECT_EQ(ChatTextPanelHeight, c.Panel) << c.Text;
    }
    ResetSettingsToDefaults();
    // 3073 is 12 * 256 + 1, size 12 and bold. InHeadAtt=0 goes with a whole built-in style: the
    // font and colour given beside it are not taken either.
    ReadSettingsFrom(
        FromText("[ChatWins]\r\nOutHeadFont=Tahoma\r\nOutHeadAtt=3073\r\n"
                 "InHeadFont=Courier\r\nInHeadAtt=0\r\nInHeadColor=5\r\n"
                 "TextMsgAtt=1\r\nTimeFormat=9\r\nDateFormat=5\r\n"));
    EXPECT_EQ(OutHeadStyle.FontName, "Tahoma");
    EXPECT_EQ(OutHeadStyle.Size, 12);
    EXPECT_EQ(OutHeadStyle.Style, csBold);
    // No OutHeadColor was given, so the built-in colour stays beside the font and size that were
    // read.
    EXPECT_EQ(OutHeadStyle.Color, 0xFF0000);
    EXPECT_EQ(InHeadStyle.FontName, "Arial");
    EXPECT_EQ(InHeadStyle.Size, 10);
    EXPECT_EQ(InHeadStyle.Style, csBold);
    EXPECT_EQ(InHeadStyle.Color, 255);
    EXPECT_EQ(MsgTextStyle.Style, csBold);
    EXPECT_EQ(MsgTextStyle.Size, 10);  // size 0 in the word keeps the built-in size
    // Formats 9 and 5 do not exist, so the time and date formats fall back to their defaults.
    EXPECT_EQ(TimeFormatIndex, 3);
    EXPECT_EQ(DateFormatIndex, 2);
}

TEST_F(SettingsFile, OptionStringPositionsAndDefaults) {
    // 9 characters: every position from column A, whatever the string says.
    SettingOptions2 = "FFFFFFFFF";
    ParseOptions2();
    EXPECT_TRUE(ofLoginDialog);
    EXPECT_TRUE(ofAskLocation);
    EXPECT_FALSE(ofAlwaysSaveFolder);
    EXPECT_TRUE(ofEnterSends);
    EXPECT_FALSE(ofSilentUpdate);
    EXPECT_FALSE(ofPerUserSubfolder);

    // 10 characters: 1 to 9 from the string, 11 on from column B.
    SettingOptions2 = "FFFTFTFFTF";
    ParseOptions2();
    EXPECT_FALSE(ofLoginDialog);
    EXPECT_FALSE(ofRemoveFinished);  // never taken from the file
    EXPECT_FALSE(ofAskLocation);
    EXPECT_TRUE(ofAlwaysSaveFolder);  // the opposite of position 5
    EXPECT_TRUE(ofAutoInputDevice);
    EXPECT_TRUE(ofAutoInputDevice2);  // copy of position 9
    EXPECT_FALSE(ofEnterSends);
    EXPECT_TRUE(ofPerUserSubfolder);
    EXPECT_TRUE(ofSilentUpdate);
    EXPECT_FALSE(ofMainOnTop);

    SettingOptions2 = "TTTTTTTTTT";  // T at 5 and 6: position 6 reads False
    ParseOptions2();
    EXPECT_TRUE(ofAskLocation);
    EXPECT_FALSE(ofAlwaysSaveFolder);

    // Sign-in boxes: AutoLogon turns the sign-in window off; "T" at 1 and 17 without
    // AutoLogon leaves both off.
    const QString all(39, QLatin1Char('T'));
    SettingOptions2 = all;
    AutoLogon = true;
    ParseOptions2();
    EXPECT_FALSE(ofLoginDialog);
    EXPECT_TRUE(ofAutoLogin);
    // The same string without AutoLogon: T at 17 alone does not switch automatic sign-in on.
    AutoLogon = false;
    ParseOptions2();
    EXPECT_FALSE(ofLoginDialog);
    EXPECT_FALSE(ofAutoLogin);
    // Index 16 is position 17. With F there, the T at position 1 counts again.
    SettingOptions2 = QString(all).replace(16, 1, "F");
    ParseOptions2();
    EXPECT_TRUE(ofLoginDialog);

    // Built at close: 39 characters, position 30 always "T", no sign-in window with auto.
    ofAutoLogin = true;
    for (int i = 0; i < 2; ++i) {
        const QString built = BuildOptions2();
        ASSERT_EQ(built.size(), 39);
        EXPECT_EQ(built[29], QLatin1Char('T'));
        EXPECT_EQ(built[0], QLatin1Char('F'));
        EXPECT_EQ(built[16], QLatin1Char('T'));
    }
}

TEST_F(SettingsFile, SoundAndShortFlagStrings) {
    SoundFiles[1] = "a.wav";
    SettingSound = "FFFFFFFFFFFF";  // 12: at creation everything on, own files dropped
    // Both flags are set to the opposite of what is expected, so the checks pass only if the parse
    // really changed them.
    sfMessageOn = false;
    sfMessageOwnFile = true;
    ParseSoundString(true);
    EXPECT_TRUE(sfMessageOn);
    EXPECT_FALSE(sfMessageOwnFile);
    EXPECT_TRUE(SoundFiles[1].isEmpty());
    sfMessageOn = false;
    ParseSoundString(false);  // showing: a short string changes nothing
    EXPECT_FALSE(sfMessageOn);

    SettingSound = "TFTFTFTFTFTFT";  // 13: the video-ring flags stay on and off
    sfVideoRingOn = false;
    sfVideoRingOwnFile = true;
    // 13 characters are enough for the string to be applied, but positions 14 and 15 are missing,
    // so the video ring gets its defaults.
    ParseSoundString(true);
    EXPECT_FALSE(sfMessageOn);
    EXPECT_TRUE(sfMessageOwnFile);
    EXPECT_TRUE(sfVideoRingOn);
    EXPECT_FALSE(sfVideoRingOwnFile);

    // Unlike the full parse, this looks at the first character at whatever length, and an empty
    // string leaves the sound system on.
    for (const char* s : {"", "T", "TFF"}) {
        SettingSound = s;
        ApplySoundSystemFlag();
        EXPECT_TRUE(sfSoundSystem) << s;
    }
    SettingSound = "FTT";
    ApplySoundSystemFlag();
    EXPECT_FALSE(sfSoundSystem);

    // Too short to apply: RecSetts of 2, VoIP1 of 2; SndForJabber by position.
    ResetSettingsToDefaults();
    // The first two strings are ignored as a whole when short, so the F at their start has no
    // effect; SndForJabber is taken character by character, and only its first flag changes.
    ReadSettingsFrom(FromText("[Settings]\r\nRecSetts=FF\r\nVoIP1=FT\r\nSndForJabber=F\r\n"));
    EXPECT_TRUE(rsOwnName && rsPeerName && rsDateTime);
    EXPECT_TRUE(vfOutputLevel);
    EXPECT_FALSE(vfInputLevel);
    EXPECT_FALSE(sjMessage);
    EXPECT_TRUE(sjContactOnline && sjContactOffline);
    // Read without a reset, so the flags start from the values checked just above.
    ReadSettingsFrom(FromText("[Settings]\r\nVoIP1=xTT\r\nRecSetts=FTF\r\n"));
    EXPECT_TRUE(vfOutputLevel);  // on unless "F"
    EXPECT_TRUE(vfInputLevel && vfVoiceActivation);
    EXPECT_FALSE(rsOwnName);
    EXPECT_TRUE(rsPeerName);
    EXPECT_FALSE(rsDateTime);
}

TEST_F(SettingsFile, MissingDownloadFolderSwitchesToAsking) {
    DownloadDir = Dir.filePath("gone");
    // Position 5 is F and 6 is T, meaning files are saved to the fixed folder. Because that folder
    // was never created, the two change places: "TFTFFTTTFF" becomes "TFTFTFTTFF".
    SettingOptions2 = "TFTFFTTTFF";
    LanguageIndex = 1;
    EXPECT_EQ(CheckDownloadDir(), "Predefined directory for files \"" + DownloadDir +
                                      "\" is invalid.\rSetting is changed to \"Ask for location\"");
    EXPECT_EQ(SettingOptions2, "TFTFTFTTFF");
    // The call above changed the string, so it is put back before the next one.
    SettingOptions2 = "TFTFFTTTFF";
    LanguageIndex = 0;
    EXPECT_TRUE(CheckDownloadDir().startsWith(
        QString::fromUtf8("Přednastavený adresář pro příjem souborů \"")));
    SettingOptions2 = "TFTFFTTTFF";
    LanguageIndex = -1;
    // With no language chosen there is no message, but the setting is still switched.
    EXPECT_TRUE(CheckDownloadDir().isEmpty());
    EXPECT_EQ(SettingOptions2, "TFTFTFTTFF");
    SettingOptions2 = "TFTFFTTTFF";
    // An existing folder: neither a message nor a change to the string.
    DownloadDir = Dir.path();
    EXPECT_TRUE(CheckDownloadDir().isEmpty());
    EXPECT_EQ(SettingOptions2, "TFTFFTTTFF");
}
