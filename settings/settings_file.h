// Reading and writing "Vantok.ini" (sections Settings, ChatWins, Users, Servers) and the
// packed "T"/"F" flag strings, over the globals of settings/settings_globals.h.
//
// Start-up order (main window creation): LocateSettingsFile, ReadSettings, CheckDownloadDir,
// ReadUsersServers; the options window's creation then ParseOptions2 and
// ParseSoundString(true). Close: WriteUsersServers, then WriteSettings.
#pragma once

#include <QString>

#include "settings/config_folder.h"  // UserConfigFolder

class TIniText;

// Finds the settings file: programDir/Vantok.ini when it exists (portable use), else
// Vantok.ini in the folder "Vantok" of the user's configuration folder, created when missing
// (SettingsFolderFailed when that fails). Sets IniPath and ProfileDir.
void LocateSettingsFile(const QString& programDir);

// Path of a side file beside the settings file: IniPath with its extension replaced (".grp",
// ".dcr"); empty when IniPath is empty.
QString SideFilePath(const QString& extension);

// Sections Settings and ChatWins from IniPath into the globals. A missing, unreadable or
// damaged file leaves the defaults for whatever cannot be read. Nothing is read when
// SettingsFolderFailed. Also sets sfSoundSystem from the first character of Sound.
void ReadSettings();
void ReadSettingsFrom(const TIniText& ini);

// Sections Users and Servers.
void ReadUsersServers();
void ReadUsersServersFrom(const TIniText& ini);

// The download-folder check after reading: when Options2 keeps received files always in
// DownloadDir (position 6 "T") and that folder does not exist, positions 5 and 6 switch to
// asking for the location. Returns the warning to show (empty when no switch happened or
// LanguageIndex is neither 0 nor 1).
QString CheckDownloadDir();

// Options2 into the option globals, with the option window's coupling of the sign-in boxes
// (automatic sign-in, from AutoLogon, turns the sign-in window off).
void ParseOptions2();
// Sound into the sound flags: atCreation true for the options window's creation, false for
// each later showing.
void ParseSoundString(bool atCreation);
// The sfSoundSystem rule of start-up: an empty Sound means on, else its first character.
void ApplySoundSystemFlag();

// Options2 from the option globals (turns ofLoginDialog off when ofAutoLogin is on).
QString BuildOptions2();
// Turns off each own-file flag whose file name is empty, then rebuilds SettingSound.
void RebuildSoundString();

// Close: each loads the file as it is, changes its own sections and writes it back through a
// temporary file. Nothing is written when IniPath is empty. Returns false on a failed write.
bool WriteUsersServers();
bool WriteSettings();
void WriteUsersServersTo(TIniText& ini);
void WriteSettingsTo(TIniText& ini);

// The folder that an empty DownloadDir becomes after reading.
QString FallbackDownloadDir();
