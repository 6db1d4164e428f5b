// Passwords kept on disk for the user: the saved sign-in password (LogPass), the call-record
// password (RecPass) and room passwords. They are encrypted with a key bound to this user and
// this machine: a random secret in a file only the user can read, mixed with the machine key.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

using TPasswordKey = std::array<uint8_t, 16>;

// ---- The per-user, machine-bound key ------------------------------------------------------

// The secret file in the user's configuration folder ("Vantok/Vantok.key").
QString UserSecretPath();
// Reads the 32-byte secret of path, or creates it (mode 0600) when it is missing or damaged.
bool LoadOrCreateUserSecret(const QString& path, QByteArray& secret);
TPasswordKey DeriveSavedPasswordKey(const QByteArray& secret,
                                    const std::array<uint8_t, 16>& machineDigest);
// The key of this run, made on first use from UserSecretPath and VolumeSerialDigest; empty
// when the secret cannot be read or created.
std::optional<TPasswordKey> SavedPasswordKey();
// Replaces the key of this run (tests; a changed machine key).
void SetSavedPasswordKey(const std::optional<TPasswordKey>& key);
// Forgets the key of this run; the next use makes it again from the secret file.
void ResetSavedPasswordKey();
// LegacySavedPasswordKey as a key: exactly 32 hex digits, else empty.
std::optional<TPasswordKey> ParseLegacyKey(const QString& hex);

// ---- LogPass -------------------------------------------------------------------------------

// The 32 characters of hash and their CRC-32, encrypted: 72 upper-case hex digits.
QString EncryptLogPass(const QString& hash, const TPasswordKey& key);
// The 32 characters back when text is 72 hex digits (either case) and the check holds.
std::optional<QString> DecryptLogPass(const QString& text, const TPasswordKey& key);

enum class TSavedPasswordCheck {
    NotStored,  // LogPass is not 72 characters long: nothing to sign in with
    Valid,      // SavedPasswordHash set, UseSavedPassword on
    Failed      // the check failed with both keys: ofAutoLogin turned off
};
// The check of the options window's creation over LogPass: SavedPasswordKey first, then
// LegacySavedPasswordKey.
TSavedPasswordCheck CheckSavedPassword();
// LogPass for the close from SavedPasswordHash; empty when no key is available.
QString BuildLogPass();

// ---- RecPass and room passwords ------------------------------------------------------------

// The protected stored form of a password (empty stays empty).
QString ProtectText(const QString& plain);
QString ProtectText(const QString& plain, const TPasswordKey& key);
// The password of a stored value: the protected form is decrypted; any other value is an
// older form and is taken as it stands (RecPass) or Base64-decoded (rooms).
enum class TOlderForm { AsTyped, Base64 };
QString UnprotectText(const QString& stored, TOlderForm older);
std::optional<QString> UnprotectTextWithKey(const QString& stored, const TPasswordKey& key);
bool IsProtectedText(const QString& stored);
