// Globals of the sign-in: the face of the sign-in window, the server's announcement, the own
// account as the acceptance gives it and the server terms of a registration.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

#include "session/signin_messages.h"

extern uint8_t SignInDialogMode;  // 1 sign-in face, 2 registration face

extern TVersion OwnVersion;
extern TVersion NewestVersion;
extern QStringList UpdateUrls;
extern QString RelayUrl;
extern uint8_t ServerVoiceQuality;
extern bool VoiceAvailable;

extern QString OwnFirstName, OwnSurname, OwnAddress;
extern std::string OwnEmail;
extern bool OwnEmailVisible;
extern std::array<uint8_t, 16> OwnAvatarDigest;
extern QImage OwnAvatar;
extern bool JabberLoginPending;
extern QString OwnJid;
extern std::array<bool, 7> PrivacyFlags;
extern bool JabberUnencrypted;

extern QString ServerEulaTitle, ServerEulaText2;
extern std::vector<TSEULAs> ServerEulas;
extern std::vector<uint8_t> RegImage;  // RegImageLen is its size

// The cached avatar file of a digest: <app data>/Vantok/<lower-case MD5 hex>.jpg; empty when no
// application-data folder is known.
QString OwnAvatarCachePath(const std::array<uint8_t, 16>& digest);
