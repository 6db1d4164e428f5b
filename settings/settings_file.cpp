/*
 * Moves the program's options between the text of an INI file and global variables. Reading takes
 * place in two stages: the Read functions fill plain values and keep the packed flag strings as
 * text, then the Parse functions spread those strings over single bool globals through position
 * tables. Writing goes the other way, and the text is saved when something in it changed. The
 * stages share SettingOptions2, SettingSound, AutoLogon and ofAutoLogin, so order matters:
 * AutoLogon must be read before ParseOptions2, and the users part must be written before the
 * settings part, because it can still turn ofAutoLogin off.
 */
#include "settings/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "platform/folders.h"
#include "settings/config_folder.h"
#include "settings/ini_text.h"
#include "settings/saved_password.h"
#include "settings/settings_globals.h"

namespace {

// Section names shared by the reading and writing code. Changing one makes the values already
// stored under the old name invisible to the next read.
const QString S = QStringLiteral("Settings");
const QString C = QStringLiteral("ChatWins");
const QString U = QStringLiteral("Users");
const QString V = QStringLiteral("Servers");

// The option globals by position; position 30 has none.
bool* const kOptionFlags[40] = {
    nullptr,
    &ofLoginDialog,
    &ofChatMinimized,
    &ofShowTransfers,
    &ofRemoveFinished,
    &ofAskLocation,
    &ofAlwaysSaveFolder,
    &ofConfirmReception,
    &ofRaisePriority,
    &ofAutoInputDevice,
    &ofAutoInputDevice2,
    &ofEnterSends,
    &ofStartWithWindows,
    &ofEventAlerts,
    &ofPerUserSubfolder,
    &ofNatTest,
    &ofLocalFirst,
    &ofAutoLogin,
    &ofHideOffline,
    &ofAutoReconnect,
    &ofOfferUpdates,
    &ofSmileyPictures,
    &ofShowAvatars,
    &ofMainOnTop,
    &ofMainTransparent,
    &ofBlockedAlerts,
    &ofJabberAlerts,
    &ofLogDrops,
    &ofSkipHamachi,
    &ofAutoAway,
    nullptr,
    &ofLoginMelody,
    &ofChatTabs,
    &ofEncryptRecords,
    &ofEchoCancel,
    &ofSilentUpdate,
    &ofCompactRoom,
    &ofRoomsMinimized,
    &ofRoomAlerts,
    &ofRoomSound,
};
// Highest position in Options2. The flag table has 40 entries because positions count from 1 and
// entry 0 is unused; both column strings below must hold 39 characters.
constexpr int kOptionCount = 39;

// Column A (string shorter than 10) and column B (position beyond the end of a longer
// string), position n at index n-1. Positions 6, 10 and 17 follow their own rules.
constexpr char kColumnA[] = "TFTFTFTTFFTFTFTTFFTTTTFFTTTTTTTTFTFTFTT";
// The first ten places are dashes because this column is consulted for strings of at least 10
// characters, and then for positions past their end, so 11 is the lowest position looked up. With
// a 12-character string, position 13 takes index 12, a 'T'.
constexpr char kColumnB[] = "----------FFTTTTFFTTTTFFTTTTTTTTFTTTFTT";

// Position in the Sound string to flag, counted from 1. Positions 14 and 15 were given a separate
// rule in ParseSoundString, since a string of 13 characters is accepted too.
bool* const kSoundFlags[16] = {
    nullptr,
    &sfSoundSystem,
    &sfMessageOn,
    &sfMessageOwnFile,
    &sfFileOfferOn,
    &sfFileOfferOwnFile,
    &sfContactOnlineOn,
    &sfContactOnlineOwnFile,
    &sfContactOfflineOn,
    &sfContactOfflineOwnFile,
    &sfCallRingOn,
    &sfCallRingOwnFile,
    &sfTransferDoneOn,
    &sfTransferDoneOwnFile,
    &sfVideoRingOn,
    &sfVideoRingOwnFile,
};

// Own-file flags with the SoundFiles entry each one plays.
struct TOwnSound {
    // Points at the global itself, so that loops over the table can switch the flag off.
    bool* Flag;
    int File;
};
// File is the index into SoundFiles and the number in the keys Snd1 to Snd7, not the position in
// the Sound string: sfMessageOwnFile is position 3 there but has file 1.
const TOwnSound kOwnSounds[] = {
    {&sfMessageOwnFile, 1},        {&sfFileOfferOwnFile, 2}, {&sfContactOnlineOwnFile, 3},
    {&sfContactOfflineOwnFile, 4}, {&sfCallRingOwnFile, 5},  {&sfTransferDoneOwnFile, 6},
    {&sfVideoRingOwnFile, 7},
};

// The inverse of IsT for one character; writers build the packed strings from it.
QChar Flag(bool on) {
    return on ? QLatin1Char('T') : QLatin1Char('F');
}

// Positions start at 1, so pos must not be 0. A position past the end counts as off, and so does
// anything but a capital 'T'.
bool IsT(const QString& s, int pos) {
    return pos <= s.size() && s[pos - 1] == QLatin1Char('T');
}

// Empty both for a missing key and for text that is not a number, which lets callers tell "nothing
// usable stored" from a stored 0.
std::optional<int> NumberOf(const TIniText& ini, const QString& section, const QString& key) {
    const auto raw = ini.RawValue(section, key);
    return raw ? ParseIniInteger(*raw) : std::nullopt;
}

// An integer in [lo, hi], else def.
int InRange(const TIniText& ini, const QString& section, const QString& key, int def, int lo,
            int hi) {
    // A value outside the range falls back to def and is not moved to the nearest limit:
    // AwayTime=9 gives 2, not 5. The default itself is not checked against the range, and Lang
    // relies on that with its default of -1 outside 0 to 1.
    const int v = ini.ReadInteger(section, key, def);
    return v >= lo && v <= hi ? v : def;
}

// The in-memory value of a number: empty or not a number gives def, below 1 too.
int Level(const TIniText& ini, const QString& key) {
    // There is no upper limit here: 250 stays 250, while 0 and negative numbers become 100.
    const int v = NumberOf(ini, S, key).value_or(100);
    return v < 1 ? 100 : v;
}

// The stored style counts when the font name is not empty and the attribute number is not 0;
// otherwise the built-in style is returned whole and a stored colour is ignored. The colour has
// its own default for the case where the other two are present and the colour key is missing.
TChatMod ReadStyle(const TIniText& ini, const TChatMod& builtIn, const QString& fontKey,
                   const QString& defaultFont, const QString& colorKey, int defaultColor,
                   const QString& attKey) {
    TChatMod style = builtIn;
    const QString font = ini.ReadString(C, fontKey, defaultFont);
    const int att = ini.ReadInteger(C, attKey, 0);
    if (!font.isEmpty() && att != 0) {
        style.FontName = font;
        style.Color = ini.ReadInteger(C, colorKey, defaultColor);
        // Stored bits are added to the built-in ones, so a built-in bold, as in the two heading
        // styles, stays on whatever the file says. The mask keeps the size bits out of Style.
        style.Style = builtIn.Style | (att & (csBold | csItalic | csUnderline));
        // The size sits in bits 8 to 15, above the style bits. A 0 there keeps the built-in size.
        const int size = (att >> 8) & 0xFF;
        if (size > 0) {
            style.Size = size;
        }
    }
    return style;
}

void WriteStyle(TIniText& ini, const TChatMod& style, const QString& fontKey,
                const QString& colorKey, const QString& attKey) {
    ini.WriteString(C, fontKey, style.FontName);
    ini.WriteInteger(C, colorKey, style.Color);
    // Packs what ReadStyle unpacks: size 10 without style bits gives 2560, and 2560 >> 8 is 10
    // again. Sizes from 1 to 255 survive the round trip.
    ini.WriteInteger(C, attKey,
                     style.Size * 256 + (style.Style & (csBold | csItalic | csUnderline)));
}

QString Key(const char* base, int n) {
    return QLatin1String(base) + QString::number(n);
}

// Writers start from the file's present text, so keys they do not set, such as DefaultServerHost
// or LegacySavedPasswordKey, remain in the file.
bool LoadForWrite(TIniText& ini) {
    if (IniPath.isEmpty()) {
        return false;
    }
    // An existing file that cannot be read is left as it is rather than replaced.
    return ini.LoadFromFile(IniPath);
}

}  // namespace

void LocateSettingsFile(const QString& programDir) {
    SettingsFolderFailed = false;
    const QString portable = QDir(programDir).filePath(QStringLiteral("Vantok.ini"));
    QString folder;
    // The test for an empty programDir matters because QDir takes an empty path as the current
    // directory, and a Vantok.ini lying there would be picked up as the portable one.
    if (!programDir.isEmpty() && QFileInfo(portable).isFile()) {
        folder = QFileInfo(portable).absolutePath();
    } else {
        // mkpath also succeeds when the folder already exists, so the permissions are set again at
        // each call that takes this branch. The folder of a portable file keeps the permissions it
        // has.
        folder = UserConfigFolder();
        // The folder holds the settings and the histories: owner-only.
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner)) {
            SettingsFolderFailed = true;
        }
    }
    // Both paths are set even after a failure; the reading functions look at SettingsFolderFailed
    // to stay away from the file.
    IniPath = folder + QStringLiteral("/Vantok.ini");
    // Ends in a slash so that a file name can be appended directly.
    ProfileDir = folder + QLatin1Char('/');
}

QString SideFilePath(const QString& extension) {
    if (IniPath.isEmpty()) {
        return {};
    }
    // The extension must bring its own dot: ".grp" turns Vantok.ini into Vantok.grp in the same
    // folder.
    const QFileInfo info(IniPath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + extension;
}

QString FallbackDownloadDir() {
    return QDir::homePath() + QLatin1Char('/');
}

void ReadSettings() {
    if (SettingsFolderFailed || IniPath.isEmpty()) {
        // Leaving early keeps the globals as they are, without even the fallback for DownloadDir,
        // but the sound flag must still follow SettingSound.
        ApplySoundSystemFlag();
        return;
    }
    TIniText ini;
    // The result is not needed: ReadSettingsFrom runs in either case and gives a default to what
    // it does not find.
    ini.LoadFromFile(IniPath);
    ReadSettingsFrom(ini);
}

// Two kinds of default are used. Most keys fall back to a fixed value, but some, such as VoIP2,
// RecordPath and the host names, fall back to what the global holds now, so a second read does not
// reset them when their key is gone.
void ReadSettingsFrom(const TIniText& ini) {
    SettingOptions2 = ini.ReadString(S, QStringLiteral("Options2"), QString());
    DownloadDir = ini.ReadString(S, QStringLiteral("PreDir"), QString());
    AwayTimeIndex = InRange(ini, S, QStringLiteral("AwayTime"), 2, 0, 5);
    AntiVirusPath = ini.ReadString(S, QStringLiteral("AntiVirPath"), QString());
    AntiVirusCheck =
        ini.ReadString(S, QStringLiteral("AntiVirTest"), QStringLiteral("F")) == QLatin1String("T");
    ProxyHost = ini.ReadString(S, QStringLiteral("HTTPproxyIP"), QString());
    ProxyPort =
        static_cast<uint16_t>(InRange(ini, S, QStringLiteral("HTTPproxyPort"), 0, 0, 65535));

    const QString rec = ini.ReadString(S, QStringLiteral("RecSetts"), QStringLiteral("TTT"));
    // Taken whole or not at all: with fewer than three characters the three flags keep their
    // present values.
    if (rec.size() > 2) {
        rsOwnName = IsT(rec, 1);
        rsPeerName = IsT(rec, 2);
        rsDateTime = IsT(rec, 3);
    }
    SettingSound = ini.ReadString(S, QStringLiteral("Sound"), QString());
    for (int n = 1; n <= 7; ++n) {
        SoundFiles[n] = ini.ReadString(S, Key("Snd", n), QString());
    }
    const QString voip = ini.ReadString(S, QStringLiteral("VoIP1"), QString());
    if (voip.size() >= 3) {
        // This character is read the other way round from its neighbours: anything but 'F' means
        // on, so "1TT" turns it on, while the next two need a 'T'.
        vfOutputLevel = voip[0] != QLatin1Char('F');
        vfInputLevel = IsT(voip, 2);
        vfVoiceActivation = IsT(voip, 3);
    }
    MicLineName = ini.ReadString(S, QStringLiteral("VoIP2"), MicLineName);
    MixerLineIndex = NumberOf(ini, S, QStringLiteral("VoIP3")).value_or(MixerLineIndex);
    OutputLevel = Level(ini, QStringLiteral("VoIP4"));
    MicLevel = Level(ini, QStringLiteral("VoIP5"));
    // The range is checked before the cast because 65536 would wrap to 0 in 16 bits. A missing or
    // unusable value leaves the threshold as it was.
    if (const auto vad = NumberOf(ini, S, QStringLiteral("VoIP6"));
        vad && *vad >= 0 && *vad <= 65535) {
        VadThreshold = static_cast<uint16_t>(*vad);
    }
    ShareQuality = NumberOf(ini, S, QStringLiteral("SHD1")).value_or(5);
    if (ShareQuality < 0 || ShareQuality > 12) {
        ShareQuality = 5;
    }
    ShareFrameRate = NumberOf(ini, S, QStringLiteral("SHD2")).value_or(5);
    if (ShareFrameRate < 2 || ShareFrameRate > 10) {
        ShareFrameRate = 5;
    }
    RecordDir = ini.ReadString(S, QStringLiteral("RecordPath"), RecordDir);
    VideoResolution = ini.ReadString(S, QStringLiteral("VideoRes"), QString());
    VideoDevice = ini.ReadString(S, QStringLiteral("VideoDev"), QString());
    // An older value that is not in protected form is accepted here and replaced by the protected
    // form at the next WriteSettingsTo.
    RecordPassword =
        UnprotectText(ini.ReadString(S, QStringLiteral("RecPass"), QString()), TOlderForm::AsTyped);
    for (int n = 1; n <= 7; ++n) {
        SoundVolumes[n] = InRange(
            ini, S, QLatin1String("Snd") + QString::number(n) + QLatin1String("Volume"), 0, 0, 20);
    }
    const QString sj = ini.ReadString(S, QStringLiteral("SndForJabber"), QStringLiteral("TTT"));
    // Unlike RecSetts, this string is applied character by character: "F" turns sjMessage off and
    // leaves the other two flags alone.
    if (sj.size() >= 1) {
        sjMessage = IsT(sj, 1);
    }
    if (sj.size() >= 2) {
        sjContactOnline = IsT(sj, 2);
    }
    if (sj.size() >= 3) {
        sjContactOffline = IsT(sj, 3);
    }
    FileTransferPort = InRange(ini, S, QStringLiteral("PortFileTransfer"), 38964, 1, 64999);
    CallPort = InRange(ini, S, QStringLiteral("PortCall"), 38964, 1, 64999);
    AltServerPort =
        static_cast<uint16_t>(InRange(ini, S, QStringLiteral("AlternatePort"), 0, 0, 65535));
    // -1 stands for no usable choice. CheckDownloadDir then returns no warning text, and -1 is
    // written back as it is.
    LanguageIndex = InRange(ini, S, QStringLiteral("Lang"), -1, 0, 1);

    // Reset first so that coordinates from an earlier read do not linger. The Has flags record
    // which numbers were present, and WriteSettingsTo writes just those.
    MainWinPlace = TMainWinPlace();
    if (const auto v = NumberOf(ini, S, QStringLiteral("WinX"))) {
        MainWinPlace.HasLeft = true;
        MainWinPlace.Left = *v;
    }
    if (const auto v = NumberOf(ini, S, QStringLiteral("WinY"))) {
        MainWinPlace.HasTop = true;
        MainWinPlace.Top = *v;
    }
    if (const auto v = NumberOf(ini, S, QStringLiteral("WinH"))) {
        MainWinPlace.HasHeight = true;
        MainWinPlace.Height = *v;
    }
    if (const auto v = NumberOf(ini, S, QStringLiteral("WinW"))) {
        MainWinPlace.HasWidth = true;
        MainWinPlace.Width = *v;
    }
    // A missing key counts as visible, as does any text other than "0"; the writer uses "-1" and
    // "0".
    MainWinPlace.Visible =
        ini.ReadString(S, QStringLiteral("WinUP"), QString()) != QLatin1String("0");
    MicDeviceIndex =
        static_cast<uint8_t>(InRange(ini, S, QStringLiteral("MicDevice"), 255, 0, 255));
    // The stored FileExBehave is not consulted; the value is fixed here and again before writing.
    FileExistsAction = 4;
    UpdatePriority = ini.ReadInteger(S, QStringLiteral("UpdPrior"), 0);
    WindowAlpha = InRange(ini, S, QStringLiteral("WinTransp"), 70, 0, 255);
    SkinIndex = std::max(0, ini.ReadInteger(S, QStringLiteral("SkinT2"), 0));
    EulaAccepted = ini.ReadBool(S, QStringLiteral("EulaAccepted"), false);

    // This key and the four after it are read but not written by WriteSettingsTo, so edits made to
    // them in the file stay.
    DefaultServerHost = ini.ReadString(S, QStringLiteral("DefaultServerHost"), DefaultServerHost);
    WebSiteHost = ini.ReadString(S, QStringLiteral("WebSiteHost"), WebSiteHost);
    SupportEmail = ini.ReadString(S, QStringLiteral("SupportEmail"), SupportEmail);
    BugReportAddress = ini.ReadString(S, QStringLiteral("BugReportAddress"), BugReportAddress);
    LegacySavedPasswordKey =
        ini.ReadString(S, QStringLiteral("LegacySavedPasswordKey"), LegacySavedPasswordKey);

    HistoryLinesShown = InRange(ini, C, QStringLiteral("LastMsgs"), 4, 0, 6);
    ChatWinWidth = ini.ReadInteger(C, QStringLiteral("PrefWinW"), 500);
    ChatWinHeight = ini.ReadInteger(C, QStringLiteral("PrefWinH"), 450);
    ChatTextPanelHeight = std::max(102, ini.ReadInteger(C, QStringLiteral("PrefTextPanel"), 133));
    // ChatWinHeight must already be read. This upper limit comes last and wins over the 102 above:
    // a window height of 450 allows up to 324, and a height of 200 gives 74.
    ChatTextPanelHeight = std::min(ChatTextPanelHeight, ChatWinHeight - 126);
    ChatBackground = ini.ReadInteger(C, QStringLiteral("Background"), 0xFFFFFF);
    InputBoxColor = ini.ReadInteger(C, QStringLiteral("BoxBack"), 0xFFFFFF);
    const QString arial = QStringLiteral("Arial");
    InHeadStyle = ReadStyle(ini, {arial, 255, csBold, 10}, QStringLiteral("InHeadFont"), arial,
                            QStringLiteral("InHeadColor"), 255, QStringLiteral("InHeadAtt"));
    OutHeadStyle =
        ReadStyle(ini, {arial, 0xFF0000, csBold, 10}, QStringLiteral("OutHeadFont"), arial,
                  QStringLiteral("OutHeadColor"), 0xFF0000, QStringLiteral("OutHeadAtt"));
    MsgTextStyle = ReadStyle(ini, {arial, 0, 0, 10}, QStringLiteral("TextMsgFont"), arial,
                             QStringLiteral("TextMsgColor"), 0, QStringLiteral("TextMsgAtt"));
    // The two font names serve different cases: without a usable TextBoxAtt the box gets the
    // built-in Arial, and with one but no TextBoxFont it gets MS Sans Serif.
    InputBoxStyle = ReadStyle(ini, {arial, 0, 0, 10}, QStringLiteral("TextBoxFont"),
                              QStringLiteral("MS Sans Serif"), QStringLiteral("TextBoxColor"), 0,
                              QStringLiteral("TextBoxAtt"));
    // Here a value outside the range moves to the nearest limit, so 7 becomes 3, unlike the
    // numbers read through InRange.
    TimeFormatIndex = std::clamp(ini.ReadInteger(C, QStringLiteral("TimeFormat"), 0), 0, 3);
    DateFormatIndex = std::clamp(ini.ReadInteger(C, QStringLiteral("DateFormat"), 0), 0, 2);
    TimeLagHours = InRange(ini, C, QStringLiteral("TimeLag"), 255, -32768, 32767);
    RoomColorChain = ini.ReadString(C, QStringLiteral("GPColorChain"), QString());

    // Done before CheckDownloadDir runs, so that check sees a real folder path instead of an empty
    // one.
    if (DownloadDir.isEmpty()) {
        DownloadDir = FallbackDownloadDir();
    }
    ApplySoundSystemFlag();
}

void ApplySoundSystemFlag() {
    // The test for empty comes first because it also guards the access to character 0.
    sfSoundSystem = SettingSound.isEmpty() || SettingSound[0] == QLatin1Char('T');
}

// Works on the string, not on the flags, so it has to run before ParseOptions2 for the switch to
// reach ofAskLocation and ofAlwaysSaveFolder. Indexes 4 and 5 are positions 5 and 6, and the
// length test keeps both in bounds.
QString CheckDownloadDir() {
    if (SettingOptions2.size() <= 5 || SettingOptions2[5] != QLatin1Char('T') ||
        QFileInfo(DownloadDir).isDir()) {
        return {};
    }
    SettingOptions2[4] = QLatin1Char('T');
    SettingOptions2[5] = QLatin1Char('F');
    const QChar q = QLatin1Char('"');
    if (LanguageIndex == 0) {
        return QStringLiteral("Přednastavený adresář pro příjem souborů ") + q + DownloadDir + q +
               QStringLiteral(" je neplatný.\rNastavení automaticky změněno na ") + q +
               QStringLiteral("Nabídnout možnost výběru") + q;
    }
    if (LanguageIndex == 1) {
        return QStringLiteral("Predefined directory for files ") + q + DownloadDir + q +
               QStringLiteral(" is invalid.\rSetting is changed to ") + q +
               QStringLiteral("Ask for location") + q;
    }
    return {};
}

void ReadUsersServers() {
    // The lists are emptied before the early return, so they hold no old entries when there is no
    // file to read; LastLogin, LastServer, AutoLogon and LogPass keep their values in that case.
    RecentLogins.clear();
    RecentServers.clear();
    if (SettingsFolderFailed || IniPath.isEmpty()) {
        return;
    }
    TIniText ini;
    ini.LoadFromFile(IniPath);
    ReadUsersServersFrom(ini);
}

void ReadUsersServersFrom(const TIniText& ini) {
    RecentLogins.clear();
    RecentServers.clear();
    // Empty numbers are skipped and the lists close up: with Name_U1 and Name_U3 filled, the
    // second login in the list is the one from Name_U3.
    for (int n = 1; n <= MaxRecentEntries; ++n) {
        const QString login = ini.ReadString(U, Key("Name_U", n), QString());
        if (!login.isEmpty()) {
            RecentLogins.append(login);
        }
        const QString server = ini.ReadString(V, Key("IP_S", n), QString());
        if (!server.isEmpty()) {
            RecentServers.append(server);
        }
    }
    LastLogin = ini.ReadString(U, QStringLiteral("Last"), QString());
    LastServer = ini.ReadString(V, QStringLiteral("Last"), QString());
    AutoLogon = ini.ReadBool(U, QStringLiteral("AutoLogon"), false);
    // CheckSavedPassword goes by the length of LogPass, so stray blanks around it would make a
    // good value count as not stored.
    LogPass = ini.ReadString(U, QStringLiteral("LogPass"), QString()).trimmed();
}

// A string shorter than 10 is ignored completely and column A supplies the flags; a longer one is
// read as far as it goes and column B fills the rest. Position 30 has no flag and is skipped.
// AutoLogon must have been read before this call.
void ParseOptions2() {
    const QString& s = SettingOptions2;
    const bool shortString = s.size() < 10;
    for (int pos = 1; pos <= kOptionCount; ++pos) {
        bool* flag = kOptionFlags[pos];
        if (!flag) {
            continue;
        }
        if (shortString) {
            *flag = kColumnA[pos - 1] == 'T';
        } else if (pos <= 9 || pos <= s.size()) {
            *flag = IsT(s, pos);
        } else {
            *flag = kColumnB[pos - 1] == 'T';
        }
    }
    // These flags follow from others, whatever their own characters say: "F" at position 5 turns
    // ofAlwaysSaveFolder on even if position 6 is "F" as well.
    ofAlwaysSaveFolder = !ofAskLocation;
    ofAutoInputDevice2 = ofAutoInputDevice;
    ofRemoveFinished = false;
    // The sign-in boxes exclude each other: ticking automatic sign-in (from position 17 of a
    // long enough string, then from AutoLogon) clears the sign-in window box.
    const bool tickedByString = shortString ? AutoLogon : IsT(s, 17);
    if (tickedByString || AutoLogon) {
        ofLoginDialog = false;
    }
    // AutoLogon alone decides this flag. With "T" at position 17 but AutoLogon false, both
    // ofLoginDialog and ofAutoLogin end up off.
    ofAutoLogin = AutoLogon;
}

// Fewer than 13 characters count as no usable string: at creation the sounds are switched on with
// their own files removed, and at a later showing the flags stay as they are. sfSoundSystem is not
// touched in that case and keeps what ApplySoundSystemFlag gave it.
void ParseSoundString(bool atCreation) {
    const QString& s = SettingSound;
    if (s.size() < 13) {
        if (atCreation) {
            sfMessageOn = sfFileOfferOn = sfContactOnlineOn = sfContactOfflineOn = true;
            sfCallRingOn = sfTransferDoneOn = sfVideoRingOn = true;
            for (const TOwnSound& own : kOwnSounds) {
                *own.Flag = false;
                // The name goes too, so the next WriteSettingsTo stores an empty Snd entry for
                // this sound.
                SoundFiles[own.File].clear();
            }
        }
        return;
    }
    for (int pos = 1; pos <= 13; ++pos) {
        *kSoundFlags[pos] = IsT(s, pos);
    }
    // Positions 14 and 15 count as a pair: in a string of 14 characters the last one is ignored,
    // and the video ring gets its defaults at creation.
    if (s.size() >= 15) {
        sfVideoRingOn = IsT(s, 14);
        sfVideoRingOwnFile = IsT(s, 15);
    } else if (atCreation) {
        sfVideoRingOn = true;
        sfVideoRingOwnFile = false;
    }
}

// Changes a global as well as returning the string. The result has 39 characters, so a later
// ParseOptions2 finds a character for each position and needs neither column.
QString BuildOptions2() {
    if (ofAutoLogin) {
        ofLoginDialog = false;
    }
    QString s;
    s.reserve(kOptionCount);
    for (int pos = 1; pos <= kOptionCount; ++pos) {
        // The unused position 30 gets a fixed 'T' as a placeholder; leaving it out would shift the
        // positions after it by one.
        s += kOptionFlags[pos] ? Flag(*kOptionFlags[pos]) : QLatin1Char('T');
    }
    return s;
}

// The flags are corrected before the string is built from them. WriteSettingsTo stores
// SettingSound as it stands, so changed sound flags reach the file only if this was called first.
void RebuildSoundString() {
    for (const TOwnSound& own : kOwnSounds) {
        if (SoundFiles[own.File].isEmpty()) {
            *own.Flag = false;
        }
    }
    QString s;
    for (int pos = 1; pos <= 15; ++pos) {
        s += Flag(*kSoundFlags[pos]);
    }
    SettingSound = s;
}

void WriteUsersServersTo(TIniText& ini) {
    // The lists may be longer than the number of keys that are read back, so the surplus at the
    // end is not written.
    const int logins = std::min<int>(RecentLogins.size(), MaxRecentEntries);
    for (int n = 1; n <= logins; ++n) {
        ini.WriteString(U, Key("Name_U", n), RecentLogins[n - 1]);
    }
    const int servers = std::min<int>(RecentServers.size(), MaxRecentEntries);
    for (int n = 1; n <= servers; ++n) {
        ini.WriteString(V, Key("IP_S", n), RecentServers[n - 1]);
    }
    // Either language's label for the official server is stored as an empty name, so the file does
    // not depend on the display language.
    if (LastServer == QStringLiteral("Oficiální server") ||
        LastServer == QLatin1String("Official server")) {
        LastServer.clear();
    }
    ini.WriteString(U, QStringLiteral("Last"), LastLogin);
    ini.WriteString(V, QStringLiteral("Last"), LastServer);
    QString stored;
    // BuildLogPass encrypts a hash of 32 characters; any other length means there is no password
    // to store.
    if (ofAutoLogin && SavedPasswordHash.size() == 32) {
        stored = BuildLogPass();
    }
    // Keeps flag and password together: automatic sign-in is not stored as on without a LogPass.
    // This also covers a missing key, where BuildLogPass returns an empty text. BuildOptions2
    // reads the corrected flag later, which is why this function must run before WriteSettingsTo.
    if (stored.isEmpty()) {
        ofAutoLogin = false;
    }
    LogPass = stored;
    ini.WriteBool(U, QStringLiteral("AutoLogon"), ofAutoLogin);
    ini.WriteString(U, QStringLiteral("LogPass"), LogPass);
    // Brings the value used by ParseOptions2 in line with what was stored.
    AutoLogon = ofAutoLogin;
}

void WriteSettingsTo(TIniText& ini) {
    // Rebuilt from the flags, so a direct change to SettingOptions2 is lost here unless
    // ParseOptions2 has taken it over.
    SettingOptions2 = BuildOptions2();
    ini.WriteString(S, QStringLiteral("Options2"), SettingOptions2);
    ini.WriteString(S, QStringLiteral("PreDir"), DownloadDir);
    ini.WriteString(S, QStringLiteral("AwayTime"), QString::number(AwayTimeIndex));
    ini.WriteString(S, QStringLiteral("AntiVirPath"), AntiVirusPath);
    ini.WriteString(S, QStringLiteral("AntiVirTest"), Flag(AntiVirusCheck));
    ini.WriteString(S, QStringLiteral("HTTPproxyIP"), ProxyHost);
    ini.WriteInteger(S, QStringLiteral("HTTPproxyPort"), ProxyPort);
    // The empty QString comes first so that + joins the characters as text.
    ini.WriteString(S, QStringLiteral("RecSetts"),
                    QString() + Flag(rsOwnName) + Flag(rsPeerName) + Flag(rsDateTime));
    ini.WriteString(S, QStringLiteral("Sound"), SettingSound);
    for (int n = 1; n <= 7; ++n) {
        ini.WriteString(S, Key("Snd", n), SoundFiles[n]);
    }
    ini.WriteString(S, QStringLiteral("VoIP1"),
                    QString() + Flag(vfOutputLevel) + Flag(vfInputLevel) + Flag(vfVoiceActivation));
    ini.WriteString(S, QStringLiteral("VoIP2"), MicLineName);
    ini.WriteString(S, QStringLiteral("VoIP3"), QString::number(MixerLineIndex));
    ini.WriteString(S, QStringLiteral("VoIP4"), QString::number(OutputLevel));
    ini.WriteString(S, QStringLiteral("VoIP5"), QString::number(MicLevel));
    ini.WriteString(S, QStringLiteral("VoIP6"), QString::number(VadThreshold));
    ini.WriteString(S, QStringLiteral("SHD1"), QString::number(ShareQuality));
    ini.WriteString(S, QStringLiteral("SHD2"), QString::number(ShareFrameRate));
    ini.WriteString(S, QStringLiteral("RecordPath"), RecordDir);
    ini.WriteString(S, QStringLiteral("VideoRes"), VideoResolution);
    ini.WriteString(S, QStringLiteral("VideoDev"), VideoDevice);
    // A stored value that still holds the same password is kept, so the file does not change
    // at every close (the protected form has a fresh IV each time).
    const QString oldRec = ini.ReadString(S, QStringLiteral("RecPass"), QString());
    // The test for the protected form comes first on purpose: an older readable value also equals
    // RecordPassword, and without that test it would be kept unencrypted in the file.
    if (!(IsProtectedText(oldRec) &&
          UnprotectText(oldRec, TOlderForm::AsTyped) == RecordPassword)) {
        ini.WriteString(S, QStringLiteral("RecPass"), ProtectText(RecordPassword));
    }
    for (int n = 1; n <= 7; ++n) {
        ini.WriteInteger(S, QLatin1String("Snd") + QString::number(n) + QLatin1String("Volume"),
                         SoundVolumes[n]);
    }
    ini.WriteString(S, QStringLiteral("SndForJabber"),
                    QString() + Flag(sjMessage) + Flag(sjContactOnline) + Flag(sjContactOffline));
    ini.WriteInteger(S, QStringLiteral("PortFileTransfer"), FileTransferPort);
    ini.WriteInteger(S, QStringLiteral("PortCall"), CallPort);
    ini.WriteInteger(S, QStringLiteral("AlternatePort"), AltServerPort);
    ini.WriteInteger(S, QStringLiteral("Lang"), LanguageIndex);
    // A coordinate that was never known leaves its key untouched instead of storing a made-up 0.
    if (MainWinPlace.HasLeft) {
        ini.WriteInteger(S, QStringLiteral("WinX"), MainWinPlace.Left);
    }
    if (MainWinPlace.HasTop) {
        ini.WriteInteger(S, QStringLiteral("WinY"), MainWinPlace.Top);
    }
    if (MainWinPlace.HasHeight) {
        ini.WriteInteger(S, QStringLiteral("WinH"), MainWinPlace.Height);
    }
    if (MainWinPlace.HasWidth) {
        ini.WriteInteger(S, QStringLiteral("WinW"), MainWinPlace.Width);
    }
    ini.WriteString(S, QStringLiteral("WinUP"),
                    MainWinPlace.Visible ? QStringLiteral("-1") : QStringLiteral("0"));
    ini.WriteInteger(S, QStringLiteral("MicDevice"), MicDeviceIndex);
    FileExistsAction = 4;
    ini.WriteString(S, QStringLiteral("FileExBehave"), QString::number(FileExistsAction));
    ini.WriteInteger(S, QStringLiteral("UpdPrior"), UpdatePriority);
    ini.WriteInteger(S, QStringLiteral("WinTransp"), WindowAlpha);
    ini.WriteInteger(S, QStringLiteral("SkinT2"), SkinIndex);
    ini.WriteBool(S, QStringLiteral("EulaAccepted"), EulaAccepted);

    ini.WriteInteger(C, QStringLiteral("LastMsgs"), HistoryLinesShown);
    ini.WriteInteger(C, QStringLiteral("PrefTextPanel"), ChatTextPanelHeight);
    ini.WriteInteger(C, QStringLiteral("PrefWinW"), ChatWinWidth);
    ini.WriteInteger(C, QStringLiteral("PrefWinH"), ChatWinHeight);
    ini.WriteInteger(C, QStringLiteral("Background"), ChatBackground);
    ini.WriteInteger(C, QStringLiteral("BoxBack"), InputBoxColor);
    WriteStyle(ini, InHeadStyle, QStringLiteral("InHeadFont"), QStringLiteral("InHeadColor"),
               QStringLiteral("InHeadAtt"));
    WriteStyle(ini, OutHeadStyle, QStringLiteral("OutHeadFont"), QStringLiteral("OutHeadColor"),
               QStringLiteral("OutHeadAtt"));
    WriteStyle(ini, MsgTextStyle, QStringLiteral("TextMsgFont"), QStringLiteral("TextMsgColor"),
               QStringLiteral("TextMsgAtt"));
    WriteStyle(ini, InputBoxStyle, QStringLiteral("TextBoxFont"), QStringLiteral("TextBoxColor"),
               QStringLiteral("TextBoxAtt"));
    ini.WriteInteger(C, QStringLiteral("TimeFormat"), TimeFormatIndex);
    ini.WriteInteger(C, QStringLiteral("DateFormat"), DateFormatIndex);
    ini.WriteInteger(C, QStringLiteral("TimeLag"), TimeLagHours);
    ini.WriteString(C, QStringLiteral("GPColorChain"), RoomColorChain);
}

bool WriteUsersServers() {
    TIniText ini;
    if (!LoadForWrite(ini)) {
        return false;
    }
    WriteUsersServersTo(ini);
    // Unchanged text is not saved and counts as success, so true means that the file holds the
    // current values, not that it was written.
    return !ini.Modified() || ini.SaveToFile(IniPath);
}

bool WriteSettings() {
    // Loads the file again instead of sharing a copy with WriteUsersServers. Run after it, this
    // picks up the logins and servers just saved and carries them along.
    TIniText ini;
    if (!LoadForWrite(ini)) {
        return false;
    }
    WriteSettingsTo(ini);
    return !ini.Modified() || ini.SaveToFile(IniPath);
}
