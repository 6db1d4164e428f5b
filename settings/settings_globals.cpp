/*
 * Defines the storage for the program-wide settings and gives them their built-in values through
 * one function, ResetSettingsToDefaults. That function runs once during static initialization, so
 * main() starts with defaults in place and a later load can overwrite just the keys it finds. The
 * variables are plain globals without locks or change notices: whoever writes one changes it for
 * all readers at once. A new setting needs a definition here, a declaration in the header and a
 * line in the reset function.
 */
#include "settings/settings_globals.h"

#include "platform/folders.h"

QString IniPath;
QString ProfileDir;
bool SettingsFolderFailed = false;

QString DefaultServerHost;
QString WebSiteHost;
QString SupportEmail;
QString BugReportAddress;
QString LegacySavedPasswordKey;

QString SettingOptions2;
QString SettingSound;
QString DownloadDir;
int AwayTimeIndex;
QString AntiVirusPath;
bool AntiVirusCheck;
QString ProxyHost;
uint16_t ProxyPort;
bool rsOwnName, rsPeerName, rsDateTime;
std::array<QString, 8> SoundFiles;
bool vfOutputLevel, vfInputLevel, vfVoiceActivation;
QString MicLineName;
int MixerLineIndex;
int OutputLevel;
int MicLevel;
uint16_t VadThreshold;
int ShareQuality;
int ShareFrameRate;
QString RecordDir;
QString VideoResolution;
QString VideoDevice;
QString RecordPassword;
std::array<int, 8> SoundVolumes;
bool sjMessage, sjContactOnline, sjContactOffline;
int FileTransferPort;
int CallPort;
uint16_t AltServerPort;
int LanguageIndex;
uint8_t MicDeviceIndex;
int FileExistsAction;
int UpdatePriority;
int WindowAlpha;
int SkinIndex;
bool EulaAccepted;
TMainWinPlace MainWinPlace;

int HistoryLinesShown;
int ChatTextPanelHeight;
int ChatWinWidth;
int ChatWinHeight;
int ChatBackground;
int InputBoxColor;
TChatMod InHeadStyle, OutHeadStyle, MsgTextStyle, InputBoxStyle;
int TimeFormatIndex;
int DateFormatIndex;
int TimeLagHours;
QString RoomColorChain;

QStringList RecentLogins;
QStringList RecentServers;
QString LastLogin;
QString LastServer;
bool AutoLogon;
QString LogPass;
QString SavedPasswordHash;
bool UseSavedPassword;

// As namespace-scope bools these are zero-initialized to false before the reset runs, so a flag
// left out of ResetSettingsToDefaults would silently start as off.
bool ofLoginDialog, ofChatMinimized, ofShowTransfers, ofRemoveFinished, ofAskLocation,
    ofAlwaysSaveFolder, ofConfirmReception, ofRaisePriority, ofAutoInputDevice, ofAutoInputDevice2,
    ofEnterSends, ofStartWithWindows, ofEventAlerts, ofPerUserSubfolder, ofNatTest, ofLocalFirst,
    ofAutoLogin, ofHideOffline, ofAutoReconnect, ofOfferUpdates, ofSmileyPictures, ofShowAvatars,
    ofMainOnTop, ofMainTransparent, ofBlockedAlerts, ofJabberAlerts, ofLogDrops, ofSkipHamachi,
    ofAutoAway, ofLoginMelody, ofChatTabs, ofEncryptRecords, ofEchoCancel, ofSilentUpdate,
    ofCompactRoom, ofRoomsMinimized, ofRoomAlerts, ofRoomSound;

bool sfSoundSystem, sfMessageOn, sfMessageOwnFile, sfFileOfferOn, sfFileOfferOwnFile,
    sfContactOnlineOn, sfContactOnlineOwnFile, sfContactOfflineOn, sfContactOfflineOwnFile,
    sfCallRingOn, sfCallRingOwnFile, sfTransferDoneOn, sfTransferDoneOwnFile, sfVideoRingOn,
    sfVideoRingOwnFile;

// Plain assignments with no file access, so what is stored on disk is untouched. It also clears
// IniPath, and an empty path means nothing is written; a caller must therefore reset first and
// then set the path and load, not the other way round.
void ResetSettingsToDefaults() {
    IniPath.clear();
    ProfileDir.clear();
    SettingsFolderFailed = false;

    // Placeholders of this project; an installation sets its own values in the file.
    DefaultServerHost = QStringLiteral("server.vantok.example");
    WebSiteHost = QStringLiteral("www.vantok.example");
    SupportEmail = QStringLiteral("support@vantok.example");
    BugReportAddress = QStringLiteral("support@vantok.example");
    LegacySavedPasswordKey.clear();

    // The option and sound strings become empty while the of... and sf... flags below get real
    // defaults. The two forms do not match after a reset until the strings are parsed or built
    // again, so read the flags here, not the strings.
    SettingOptions2.clear();
    SettingSound.clear();
    DownloadDir.clear();
    // Index 2 of the list 5, 10, 20, 30, 45, 60, hence 20 minutes.
    AwayTimeIndex = 2;
    AntiVirusPath.clear();
    AntiVirusCheck = false;
    ProxyHost.clear();
    ProxyPort = 0;
    rsOwnName = rsPeerName = rsDateTime = true;
    SoundFiles.fill(QString());
    vfOutputLevel = true;
    vfInputLevel = false;
    vfVoiceActivation = false;
    MicLineName.clear();
    MixerLineIndex = -1;
    OutputLevel = 100;
    MicLevel = 100;
    VadThreshold = 600;
    ShareQuality = 5;
    ShareFrameRate = 5;
    // Asked from the platform at run time, unlike the constants around it. Through the initializer
    // at the end of the file this call also happens before main(), so UserFolderFor must work
    // without an application object.
    RecordDir = UserFolderFor(QStringLiteral("personal"));
    VideoResolution.clear();
    VideoDevice.clear();
    RecordPassword.clear();
    SoundVolumes.fill(0);
    sjMessage = sjContactOnline = sjContactOffline = true;
    FileTransferPort = 38964;
    CallPort = 38964;
    AltServerPort = 0;
    LanguageIndex = -1;
    MicDeviceIndex = 255;
    FileExistsAction = 4;
    UpdatePriority = 0;
    WindowAlpha = 70;
    SkinIndex = 0;
    EulaAccepted = false;
    // The Has... flags of a fresh value are false, which tells a saved coordinate of 0 from one
    // that was not saved.
    MainWinPlace = TMainWinPlace();

    HistoryLinesShown = 4;
    ChatTextPanelHeight = 133;
    ChatWinWidth = 500;
    ChatWinHeight = 450;
    ChatBackground = 0xFFFFFF;
    InputBoxColor = 0xFFFFFF;
    // Colours are 0x00BBGGRR, so 255 (0x0000FF) is red for incoming headings and 0xFF0000 in the
    // next line is blue for outgoing ones. The fields are filled in declaration order: font,
    // colour, style bits, size.
    InHeadStyle = {QStringLiteral("Arial"), 255, csBold, 10};
    OutHeadStyle = {QStringLiteral("Arial"), 0xFF0000, csBold, 10};
    MsgTextStyle = {QStringLiteral("Arial"), 0, 0, 10};
    InputBoxStyle = {QStringLiteral("Arial"), 0, 0, 10};
    TimeFormatIndex = 0;
    DateFormatIndex = 0;
    // Zero is a possible lag, so "not set" needs a value outside the usable hours.
    TimeLagHours = 255;
    RoomColorChain.clear();

    RecentLogins.clear();
    RecentServers.clear();
    LastLogin.clear();
    LastServer.clear();
    AutoLogon = false;
    // The password fields and UseSavedPassword are reset together, so the sign-in is not told to
    // use a hash that has just been emptied.
    LogPass.clear();
    SavedPasswordHash.clear();
    UseSavedPassword = false;

    // Column A of the option table: the values of a string shorter than 10 characters.
    ofLoginDialog = true;
    ofChatMinimized = false;
    ofShowTransfers = true;
    ofRemoveFinished = false;
    ofAskLocation = true;
    ofAlwaysSaveFolder = false;
    ofConfirmReception = true;
    ofRaisePriority = true;
    ofAutoInputDevice = ofAutoInputDevice2 = false;
    ofEnterSends = true;
    ofStartWithWindows = false;
    ofEventAlerts = true;
    ofPerUserSubfolder = false;
    ofNatTest = ofLocalFirst = true;
    ofAutoLogin = false;
    ofHideOffline = false;
    ofAutoReconnect = ofOfferUpdates = ofSmileyPictures = ofShowAvatars = true;
    ofMainOnTop = ofMainTransparent = false;
    ofBlockedAlerts = ofJabberAlerts = ofLogDrops = ofSkipHamachi = ofAutoAway = true;
    ofLoginMelody = ofChatTabs = true;
    ofEncryptRecords = false;
    ofEchoCancel = true;
    ofSilentUpdate = false;
    ofCompactRoom = true;
    ofRoomsMinimized = false;
    ofRoomAlerts = ofRoomSound = true;

    sfSoundSystem = true;
    sfMessageOn = sfFileOfferOn = sfContactOnlineOn = sfContactOfflineOn = true;
    sfCallRingOn = sfTransferDoneOn = sfVideoRingOn = true;
    sfMessageOwnFile = sfFileOfferOwnFile = sfContactOnlineOwnFile = false;
    sfContactOfflineOwnFile = sfCallRingOwnFile = sfTransferDoneOwnFile = false;
    sfVideoRingOwnFile = false;
}

namespace {
// The globals hold their defaults before main() runs.
[[maybe_unused]] const bool kDefaultsSet = (ResetSettingsToDefaults(), true);
}  // namespace
