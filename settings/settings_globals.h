// The program-wide settings: read from "Vantok.ini" at start-up, edited by the options
// window, written back when the program closes (settings/settings_file.h).
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "session/wire/tunnel.h"  // DefaultServerPort

// ---- Location -----------------------------------------------------------------------------

extern QString IniPath;            // full path of "Vantok.ini"; empty: nothing is written
extern QString ProfileDir;         // its folder, with a trailing "/"
extern bool SettingsFolderFailed;  // the settings folder could not be created

// ---- Installation settings (section Settings; read, never rewritten by the program) -------

extern QString DefaultServerHost;       // key DefaultServerHost: the official server
extern QString WebSiteHost;             // key WebSiteHost: host of the maker's web site
extern QString SupportEmail;            // key SupportEmail: account service / support e-mail
extern QString BugReportAddress;        // key BugReportAddress: address for crash reports
extern QString LegacySavedPasswordKey;  // key LegacySavedPasswordKey: 32 hex digits or empty

// ---- Section Settings ----------------------------------------------------------------------

extern QString SettingOptions2;  // Options2: the 39-position option string as in memory
extern QString SettingSound;     // Sound: the 15-position sound flag string as in memory
extern QString DownloadDir;      // PreDir
extern int AwayTimeIndex;        // AwayTime: 0..5 = 5, 10, 20, 30, 45, 60 minutes
extern QString AntiVirusPath;    // AntiVirPath
extern bool AntiVirusCheck;      // AntiVirTest
extern QString ProxyHost;        // HTTPproxyIP; empty: no proxy
extern uint16_t ProxyPort;       // HTTPproxyPort
extern bool rsOwnName, rsPeerName, rsDateTime;               // RecSetts
extern std::array<QString, 8> SoundFiles;                    // Snd1..Snd7 in entries 1..7
extern bool vfOutputLevel, vfInputLevel, vfVoiceActivation;  // VoIP1
extern QString MicLineName;              // VoIP2: name of the chosen microphone line
extern int MixerLineIndex;               // VoIP3: the chosen line, -1 none
extern int OutputLevel;                  // VoIP4: playback level in percent
extern int MicLevel;                     // VoIP5: microphone level in percent
extern uint16_t VadThreshold;            // VoIP6
extern int ShareQuality;                 // SHD1
extern int ShareFrameRate;               // SHD2
extern QString RecordDir;                // RecordPath
extern QString VideoResolution;          // VideoRes, such as "352 x 288"
extern QString VideoDevice;              // VideoDev
extern QString RecordPassword;           // RecPass (stored protected)
extern std::array<int, 8> SoundVolumes;  // Snd1Volume..Snd7Volume in entries 1..7
extern bool sjMessage, sjContactOnline, sjContactOffline;  // SndForJabber
extern int FileTransferPort;                               // PortFileTransfer
extern int CallPort;                                       // PortCall
extern uint16_t AltServerPort;                             // AlternatePort; 0: DefaultServerPort
extern int LanguageIndex;       // Lang: 0 Czech, 1 English, -1 not chosen yet
extern uint8_t MicDeviceIndex;  // MicDevice; 255: first microphone line
extern int FileExistsAction;    // FileExBehave; always 4 (ask)
extern int UpdatePriority;      // UpdPrior
extern int WindowAlpha;         // WinTransp
extern int SkinIndex;           // SkinT2
extern bool EulaAccepted;       // EulaAccepted: the licence conditions were accepted

// Main window place (WinX, WinY, WinH, WinW, WinUP). The main window applies the read values
// and puts its own place here before the settings are written.
struct TMainWinPlace {
    bool HasLeft = false, HasTop = false, HasHeight = false, HasWidth = false;
    int Left = 0, Top = 0, Height = 0, Width = 0;
    bool Visible = true;  // WinUP "-1"; false ("0") starts the program hidden in the tray
};
extern TMainWinPlace MainWinPlace;

// ---- Section ChatWins ----------------------------------------------------------------------

// A chat text style: font name, colour (0x00BBGGRR), style bits (1 bold, 2 italic,
// 4 underline), size in points.
struct TChatMod {
    QString FontName;
    int Color = 0;
    int Style = 0;
    int Size = 10;
};
enum : int { csBold = 1, csItalic = 2, csUnderline = 4 };

extern int HistoryLinesShown;    // LastMsgs, 0..6
extern int ChatTextPanelHeight;  // PrefTextPanel
extern int ChatWinWidth;         // PrefWinW
extern int ChatWinHeight;        // PrefWinH
extern int ChatBackground;       // Background
extern int InputBoxColor;        // BoxBack
extern TChatMod InHeadStyle, OutHeadStyle, MsgTextStyle, InputBoxStyle;
extern int TimeFormatIndex;     // TimeFormat, 0..3
extern int DateFormatIndex;     // DateFormat, 0..2
extern int TimeLagHours;        // TimeLag; 255: not set
extern QString RoomColorChain;  // GPColorChain

// ---- Sections Users and Servers ------------------------------------------------------------

constexpr int MaxRecentEntries = 20;
extern QStringList RecentLogins;   // Name_U1..20 (oldest first); the count is its size
extern QStringList RecentServers;  // IP_S1..20
extern QString LastLogin;          // Users/Last
extern QString LastServer;         // Servers/Last; the official server is empty
extern bool AutoLogon;             // Users/AutoLogon
extern QString LogPass;            // Users/LogPass: 72 hex digits or empty
extern QString SavedPasswordHash;  // lower-case MD5 hex of the saved password (never shown)
extern bool UseSavedPassword;      // the sign-in uses SavedPasswordHash

// ---- Options2 positions (1..39; position 30 has no global) -------------------------------

extern bool ofLoginDialog, ofChatMinimized, ofShowTransfers, ofRemoveFinished, ofAskLocation,
    ofAlwaysSaveFolder, ofConfirmReception, ofRaisePriority, ofAutoInputDevice, ofAutoInputDevice2,
    ofEnterSends, ofStartWithWindows, ofEventAlerts, ofPerUserSubfolder, ofNatTest, ofLocalFirst,
    ofAutoLogin, ofHideOffline, ofAutoReconnect, ofOfferUpdates, ofSmileyPictures, ofShowAvatars,
    ofMainOnTop, ofMainTransparent, ofBlockedAlerts, ofJabberAlerts, ofLogDrops, ofSkipHamachi,
    ofAutoAway, ofLoginMelody, ofChatTabs, ofEncryptRecords, ofEchoCancel, ofSilentUpdate,
    ofCompactRoom, ofRoomsMinimized, ofRoomAlerts, ofRoomSound;

// ---- Sound positions (1..15) ---------------------------------------------------------------

extern bool sfSoundSystem, sfMessageOn, sfMessageOwnFile, sfFileOfferOn, sfFileOfferOwnFile,
    sfContactOnlineOn, sfContactOnlineOwnFile, sfContactOfflineOn, sfContactOfflineOwnFile,
    sfCallRingOn, sfCallRingOwnFile, sfTransferDoneOn, sfTransferDoneOwnFile, sfVideoRingOn,
    sfVideoRingOwnFile;

// Puts every global above back to its built-in default (start of a run, tests).
void ResetSettingsToDefaults();
