#include "session/signin_state.h"

#include <QDir>

#include "platform/folders.h"

uint8_t SignInDialogMode = 1;

TVersion OwnVersion{0, 1, 0, 0};
TVersion NewestVersion;
QStringList UpdateUrls;
QString RelayUrl;
uint8_t ServerVoiceQuality = 3;
bool VoiceAvailable = true;

QString OwnFirstName, OwnSurname, OwnAddress;
std::string OwnEmail;
bool OwnEmailVisible = true;
std::array<uint8_t, 16> OwnAvatarDigest{};
QImage OwnAvatar;
bool JabberLoginPending = false;
QString OwnJid;
std::array<bool, 7> PrivacyFlags{};
bool JabberUnencrypted = false;

QString ServerEulaTitle, ServerEulaText2;
std::vector<TSEULAs> ServerEulas;
std::vector<uint8_t> RegImage;

QString OwnAvatarCachePath(const std::array<uint8_t, 16>& digest) {
    const QString appData = UserFolderFor(QStringLiteral("appdata"));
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
