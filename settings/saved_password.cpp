/*
 * Encrypts the login password hash and other short texts for the settings, under a key bound to
 * the user and the computer. A random secret file and the machine digest are hashed into that key,
 * which is made on first use and kept for the run. Each value carries a CRC of its plain bytes
 * inside the encryption, which is how a wrong key or damage is noticed. CheckSavedPassword turns
 * LogPass into the hash and BuildLogPass goes the other way; ProtectText and UnprotectText handle
 * free text, with a random IV and a leading tag.
 */
#include "settings/saved_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/utils/machine_key.h"
#include "app/utils/wire_text.h"
#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "crypto/random.h"
#include "settings/config_folder.h"
#include "settings/settings_globals.h"

namespace {

constexpr int kSecretSize = 32;
constexpr int kHashSize = 32;
// 32 characters of hash and 4 bytes of CRC make 36 bytes, stored as 72 hex digits.
constexpr int kLogPassBytes = kHashSize + 4;
const QString kProtectedTag = QStringLiteral("~VP1~");

std::optional<TPasswordKey> RunKey;
// Tells "not tried yet" from "tried without success": with this set and RunKey empty,
// SavedPasswordKey answers with nothing and does not go to the disk again.
bool RunKeyMade = false;

// Needed before QByteArray::fromHex, which skips foreign characters silently instead of failing.
// Empty text passes, so callers that need digits also check the length.
bool IsHexText(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// Puts the lowest byte first on every machine: 0x11223344 is stored as 44 33 22 11. LoadLE reads
// the same order.
void StoreCrcLE(uint8_t* out, uint32_t crc) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

uint32_t LoadLE(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Works in place and keeps the length, which need not be a multiple of the cipher block, as the 36
// bytes of LogPass show. The iv must point to 16 bytes.
void Crypt(QByteArray& data, const TPasswordKey& key, const uint8_t* iv, bool encrypt) {
    TChainedCipher cipher(BlockCipherKind::Twofish128, key.data(), key.size());
    cipher.SetIV(iv);
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    if (encrypt) {
        cipher.Encrypt(p, static_cast<size_t>(data.size()));
    } else {
        cipher.Decrypt(p, static_cast<size_t>(data.size()));
    }
    cipher.Burn();
}

// Writes the secret through a private temporary file, so that it is never readable by others
// and never half written.
bool WriteSecretFile(const QString& path, const QByteArray& secret) {
    const QByteArray target = QFile::encodeName(path);
    // The process id keeps two instances from writing into the same temporary file.
    const QByteArray temp = target + ".tmp" + QByteArray::number(getpid());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    // The mode given to open applies only to a file it creates, so fchmod also narrows a leftover
    // one. A short write counts as failure, and fsync comes before the rename so that the final
    // name does not point to data still unwritten.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
              ::write(fd, secret.constData(), secret.size()) == secret.size() && ::fsync(fd) == 0;
    // The close stands first in the expression so that it also runs after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool ReadSecretFile(const QString& path, QByteArray& secret) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Asking for one byte more than needed exposes a file that is too long, which is refused
    // rather than cut.
    secret = file.read(kSecretSize + 1);
    if (secret.size() != kSecretSize) {
        return false;
    }
    // Keep it private even when something widened the mode.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

}  // namespace

QString UserSecretPath() {
    return UserConfigFolder() + QStringLiteral("/Vantok.key");
}

// A secret that cannot be read or has the wrong length is replaced by a new one, after which
// values encrypted under the former secret no longer decrypt.
bool LoadOrCreateUserSecret(const QString& path, QByteArray& secret) {
    if (ReadSecretFile(path, secret)) {
        return true;
    }
    // The result is not tested because a missing folder makes the write below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray fresh(kSecretSize, '\0');
    RandomBytes(fresh.data(), fresh.size());
    if (!WriteSecretFile(path, fresh)) {
        return false;
    }
    // Another instance may have written its own at the same moment: use what is on disk.
    return ReadSecretFile(path, secret);
}

// The order secret, digest, label and the label's text are part of the stored format: changing any
// of them gives another key and makes saved values unreadable. The key is the leading part of the
// SHA-256 digest.
TPasswordKey DeriveSavedPasswordKey(const QByteArray& secret,
                                    const std::array<uint8_t, 16>& machineDigest) {
    QByteArray material = secret;
    material.append(reinterpret_cast<const char*>(machineDigest.data()), machineDigest.size());
    material.append("Vantok saved password key");
    const std::vector<uint8_t> digest = Sha256(material.constData(), material.size());
    TPasswordKey key;
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

std::optional<TPasswordKey> SavedPasswordKey() {
    if (!RunKeyMade) {
        RunKeyMade = true;
        QByteArray secret;
        if (LoadOrCreateUserSecret(UserSecretPath(), secret)) {
            RunKey = DeriveSavedPasswordKey(secret, VolumeSerialDigest());
        }
    }
    return RunKey;
}

// An empty key also counts as made, so SavedPasswordKey then returns nothing without reading or
// creating the secret file.
void SetSavedPasswordKey(const std::optional<TPasswordKey>& key) {
    RunKey = key;
    RunKeyMade = true;
}

void ResetSavedPasswordKey() {
    RunKey.reset();
    RunKeyMade = false;
}

std::optional<TPasswordKey> ParseLegacyKey(const QString& hex) {
    const QString t = hex.trimmed();
    if (t.size() != 32 || !IsHexText(t)) {
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(t.toLatin1());
    TPasswordKey key;
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), key.size(), key.begin());
    return key;
}

// The length is checked on the encoded bytes. The IV is fixed and not stored, so the same hash and
// key give the same digits, and DecryptLogPass has to use the same IV.
QString EncryptLogPass(const QString& hash, const TPasswordKey& key) {
    const std::string chars = ToCp1250(hash);
    if (chars.size() != kHashSize) {
        return {};
    }
    QByteArray data(chars.data(), kHashSize);
    data.resize(kLogPassBytes);
    StoreCrcLE(reinterpret_cast<uint8_t*>(data.data()) + kHashSize,
               CalcCRC32(chars.data(), kHashSize));
    const uint8_t zeroIv[16] = {};
    Crypt(data, key, zeroIv, true);
    return QString::fromLatin1(data.toHex().toUpper());
}

std::optional<QString> DecryptLogPass(const QString& text, const TPasswordKey& key) {
    if (text.size() != 2 * kLogPassBytes || !IsHexText(text)) {
        return std::nullopt;
    }
    QByteArray data = QByteArray::fromHex(text.toLatin1());
    const uint8_t zeroIv[16] = {};
    Crypt(data, key, zeroIv, false);
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    if (CalcCRC32(p, kHashSize) != LoadLE(p + kHashSize)) {
        return std::nullopt;
    }
    const QString hash = QString::fromLatin1(data.constData(), kHashSize);
    // EncryptLogPass checks only the length, so a 32-character text that is not hex is refused
    // here even though its CRC matches.
    if (!IsHexText(hash)) {
        return std::nullopt;
    }
    return hash;
}

// A LogPass of any other length counts as not stored and leaves the globals alone. Otherwise the
// outcome sets them: success fills the hash and turns its use on, failure turns automatic login
// off.
TSavedPasswordCheck CheckSavedPassword() {
    if (LogPass.size() != 2 * kLogPassBytes) {
        return TSavedPasswordCheck::NotStored;
    }
    std::optional<QString> hash;
    if (const auto key = SavedPasswordKey()) {
        hash = DecryptLogPass(LogPass, *key);
    }
    // The legacy key is tried only after the current one fails. LogPass is not rewritten here;
    // BuildLogPass later encrypts the hash under the current key.
    if (!hash) {
        if (const auto legacy = ParseLegacyKey(LegacySavedPasswordKey)) {
            hash = DecryptLogPass(LogPass, *legacy);
        }
    }
    if (!hash) {
        ofAutoLogin = false;
        return TSavedPasswordCheck::Failed;
    }
    SavedPasswordHash = *hash;
    UseSavedPassword = true;
    return TSavedPasswordCheck::Valid;
}

QString BuildLogPass() {
    const auto key = SavedPasswordKey();
    if (!key || SavedPasswordHash.size() != kHashSize) {
        return {};
    }
    return EncryptLogPass(SavedPasswordHash, *key);
}

// The result is the tag, then IV, encrypted text and encrypted CRC in hex. For "abc" that is 16 +
// 3 + 4 = 23 bytes, so 46 digits after the 5-character tag.
QString ProtectText(const QString& plain, const TPasswordKey& key) {
    if (plain.isEmpty()) {
        return {};
    }
    const QByteArray text = plain.toUtf8();
    QByteArray data = text;
    data.resize(text.size() + 4);
    StoreCrcLE(reinterpret_cast<uint8_t*>(data.data()) + text.size(),
               CalcCRC32(text.constData(), static_cast<uint32_t>(text.size())));
    // A fresh IV makes equal texts look different when stored; it travels unencrypted in front
    // because decryption needs it.
    uint8_t iv[16];
    RandomBytes(iv, sizeof iv);
    Crypt(data, key, iv, true);
    const QByteArray all = QByteArray(reinterpret_cast<const char*>(iv), sizeof iv) + data;
    return kProtectedTag + QString::fromLatin1(all.toHex().toUpper());
}

QString ProtectText(const QString& plain) {
    if (plain.isEmpty()) {
        return {};
    }
    const auto key = SavedPasswordKey();
    // Without a key the value cannot be protected; it is then not stored at all.
    return key ? ProtectText(plain, *key) : QString();
}

bool IsProtectedText(const QString& stored) {
    return stored.startsWith(kProtectedTag);
}

std::optional<QString> UnprotectTextWithKey(const QString& stored, const TPasswordKey& key) {
    if (!IsProtectedText(stored)) {
        return std::nullopt;
    }
    const QString hex = stored.mid(kProtectedTag.size());
    // IV, at least one byte of text, the check.
    if (hex.size() % 2 != 0 || hex.size() < 2 * (16 + 1 + 4) || !IsHexText(hex)) {
        return std::nullopt;
    }
    const QByteArray all = QByteArray::fromHex(hex.toLatin1());
    QByteArray data = all.mid(16);
    Crypt(data, key, reinterpret_cast<const uint8_t*>(all.constData()), false);
    // The length check above guarantees at least one byte of text here, so this cannot go
    // negative.
    const qsizetype textLen = data.size() - 4;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    if (CalcCRC32(p, static_cast<uint32_t>(textLen)) != LoadLE(p + textLen)) {
        return std::nullopt;
    }
    return QString::fromUtf8(data.constData(), textLen);
}

// Tries the protected form first, then the older form, and finally returns the text as it stands.
QString UnprotectText(const QString& stored, TOlderForm older) {
    if (IsProtectedText(stored)) {
        const auto key = SavedPasswordKey();
        const auto plain = key ? UnprotectTextWithKey(stored, *key) : std::nullopt;
        if (plain) {
            return *plain;
        }
        // A text that merely begins with the tag, such as "~VP1~hello", is not even-length hex and
        // falls through to be read as an ordinary value.
        const QString hex = stored.mid(kProtectedTag.size());
        if (hex.size() % 2 == 0 && IsHexText(hex)) {
            // Protected by another user or machine, or damaged: not readable here.
            return {};
        }
    }
    // Strict decoding lets text that is not Base64 come back unchanged, but plain text that
    // happens to be valid Base64, such as "abcd", is decoded.
    if (older == TOlderForm::Base64 && !stored.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            return FromCp1250(
                std::string_view(decoded.decoded.constData(), decoded.decoded.size()));
        }
    }
    return stored;
}
