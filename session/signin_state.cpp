/*
 * Holds the sign-in state in one object and gives its fields short global names, which are
 * references into that object. A write through either name is therefore seen through the other,
 * and ResetSignInState can renew everything by assigning to the object in place. The avatar path
 * function stands apart and uses only the digest it is given.
 */
#include "session/signin_state.h"

#include <QDir>

#include "platform/folders.h"

TSignInState SignInGlobals;

uint8_t& SignInDialogMode = SignInGlobals.SignInDialogMode;
TVersion& OwnVersion = SignInGlobals.OwnVersion;
TVersion& NewestVersion = SignInGlobals.NewestVersion;
QStringList& UpdateUrls = SignInGlobals.UpdateUrls;
QString& RelayUrl = SignInGlobals.RelayUrl;
uint8_t& ServerVoiceQuality = SignInGlobals.ServerVoiceQuality;
bool& VoiceAvailable = SignInGlobals.VoiceAvailable;
QString& OwnFirstName = SignInGlobals.OwnFirstName;
QString& OwnSurname = SignInGlobals.OwnSurname;
QString& OwnAddress = SignInGlobals.OwnAddress;
std::string& OwnEmail = SignInGlobals.OwnEmail;
bool& OwnEmailVisible = SignInGlobals.OwnEmailVisible;
std::array<uint8_t, 16>& OwnAvatarDigest = SignInGlobals.OwnAvatarDigest;
QImage& OwnAvatar = SignInGlobals.OwnAvatar;
bool& JabberLoginPending = SignInGlobals.JabberLoginPending;
QString& OwnJid = SignInGlobals.OwnJid;
std::array<bool, 7>& PrivacyFlags = SignInGlobals.PrivacyFlags;
bool& JabberUnencrypted = SignInGlobals.JabberUnencrypted;
QString& ServerEulaTitle = SignInGlobals.ServerEulaTitle;
QString& ServerEulaText2 = SignInGlobals.ServerEulaText2;
std::vector<TSEULAs>& ServerEulas = SignInGlobals.ServerEulas;
std::vector<uint8_t>& RegImage = SignInGlobals.RegImage;

// Two hex digits per byte, high half first, so 0x3A becomes "3a" and 16 bytes make a 32-character
// name. Nothing here creates the folder or checks that the picture exists.
QString OwnAvatarCachePath(const std::array<uint8_t, 16>& digest) {
    const QString appData = UserFolderFor(QStringLiteral("appdata"));
    // Without this return the path would start at "/Vantok/" in the file system root.
    if (appData.isEmpty())
        return QString();
    static const char* hex = "0123456789abcdef";
    QString name;
    for (uint8_t b : digest) {
        name += QChar(hex[b >> 4]);
        name += QChar(hex[b & 15]);
    }
    return appData + QStringLiteral("/Vantok/") + name + QStringLiteral(".jpg");
}
