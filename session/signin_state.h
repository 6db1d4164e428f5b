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

// The sign-in's state as a whole; the names below are references into SignInGlobals.
struct TSignInState {
    uint8_t SignInDialogMode = 1;  // 1 sign-in face, 2 registration face
    TVersion OwnVersion{0, 1, 0, 0};
    TVersion NewestVersion;
    QStringList UpdateUrls;
    QString RelayUrl;
    uint8_t ServerVoiceQuality = 3;
    bool VoiceAvailable = true;
    QString OwnFirstName;
    QString OwnSurname;
    QString OwnAddress;
    std::string OwnEmail;
    bool OwnEmailVisible = true;
    std::array<uint8_t, 16> OwnAvatarDigest{};
    QImage OwnAvatar;
    bool JabberLoginPending = false;
    QString OwnJid;
    std::array<bool, 7> PrivacyFlags{};
    bool JabberUnencrypted = false;
    QString ServerEulaTitle;
    QString ServerEulaText2;
    std::vector<TSEULAs> ServerEulas;
    std::vector<uint8_t> RegImage;  // RegImageLen is its size
};

extern TSignInState SignInGlobals;
// The state of a fresh program again (tests between cases).
inline void ResetSignInState() {
    SignInGlobals = TSignInState{};
}

extern uint8_t& SignInDialogMode;
extern TVersion& OwnVersion;
extern TVersion& NewestVersion;
extern QStringList& UpdateUrls;
extern QString& RelayUrl;
extern uint8_t& ServerVoiceQuality;
extern bool& VoiceAvailable;
extern QString& OwnFirstName;
extern QString& OwnSurname;
extern QString& OwnAddress;
extern std::string& OwnEmail;
extern bool& OwnEmailVisible;
extern std::array<uint8_t, 16>& OwnAvatarDigest;
extern QImage& OwnAvatar;
extern bool& JabberLoginPending;
extern QString& OwnJid;
extern std::array<bool, 7>& PrivacyFlags;
extern bool& JabberUnencrypted;
extern QString& ServerEulaTitle;
extern QString& ServerEulaText2;
extern std::vector<TSEULAs>& ServerEulas;
extern std::vector<uint8_t>& RegImage;

// The cached avatar file of a digest: <app data>/Vantok/<lower-case MD5 hex>.jpg; empty when no
// application-data folder is known.
QString OwnAvatarCachePath(const std::array<uint8_t, 16>& digest);
