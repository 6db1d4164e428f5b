// Frames of the own account (mcAccount and its sub-codes), of a contact's own name and group
// (mcContactAlias, mcContactGroup), the own avatar the server sends (mcOwnAvatar), and the
// rules the account editor and the rename and group windows check before sending.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint8_t mcAccount = 0xB3;

// mcAccount byte 1.
constexpr uint8_t acAvatarUpload = 182;
constexpr uint8_t acAccountData = 183;
constexpr uint8_t acAvatarRemove = 184;
constexpr uint8_t acPassword = 185;
constexpr uint8_t acPrivacy = 186;

// Privacy bits of acPrivacy and of the sign-in's account record.
constexpr uint8_t pfRefuseNativeAuth = 0x01;
constexpr uint8_t pfRefuseJabberAuth = 0x02;
constexpr uint8_t pfRefuseTransportAuth = 0x04;
constexpr uint8_t pfNativeContactsOnly = 0x08;
constexpr uint8_t pfJabberContactsOnly = 0x10;
constexpr uint8_t pfAccountBits = 0x1F;  // the five the account editor sets

using TAccountFrame = std::vector<uint8_t>;

// [B3][182][own][JPEG bytes]
TAccountFrame BuildAvatarUpload(uint8_t own, std::span<const uint8_t> jpeg);
// [B3][183][own][first FF][surname FF][address FF][e-mail FF][visible 0/1]; texts in UTF-8.
TAccountFrame BuildAccountData(uint8_t own, const QString& firstName, const QString& surname,
                               const QString& address, const QString& email, bool emailVisible);
// [B3][184][own]
TAccountFrame BuildAvatarRemove(uint8_t own);
// [B3][185][own][MD5 hex of the current password][MD5 hex of the new one]; lower-case hex of
// the passwords' 8-bit text.
TAccountFrame BuildPasswordChange(uint8_t own, const QString& current, const QString& next);
// [B3][186][own][flags]; bits above the five are not sent.
TAccountFrame BuildPrivacy(uint8_t own, uint8_t flags);

// Privacy items (bit i = item i) to the flag byte and back.
uint8_t PrivacyByteOf(const std::array<bool, 7>& flags);

// [94][own][kind 0 or FD][identifier FF][alias UTF-8 FF]; identifier in 8-bit text.
TAccountFrame BuildContactAlias(uint8_t own, uint8_t kind, const QString& identifier,
                                const QString& alias);
// [93][own][kind][identifier FF][group name UTF-8 FF]; an empty name takes the contact out.
TAccountFrame BuildContactGroup(uint8_t own, uint8_t kind, const QString& identifier,
                                const QString& group);

// The parsed account frames, as the server reads them.
struct TAccountRequest {
    uint8_t SubCode = 0;
    uint8_t Own = 0;
    std::string FirstName, Surname, Address, Email;  // UTF-8 (acAccountData)
    bool EmailVisible = false;
    std::string CurrentMd5, NewMd5;  // acPassword
    uint8_t Privacy = 0;             // acPrivacy
    std::vector<uint8_t> Jpeg;       // acAvatarUpload
};
// False for a frame that is not mcAccount, has an unknown sub-code or a wrong length or layout.
bool ParseAccountRequest(std::span<const uint8_t> payload, TAccountRequest& out);

// mcOwnAvatar: [B4][JPEG bytes]; false when byte 0 is not mcOwnAvatar. Empty jpeg: no avatar.
bool ParseOwnAvatar(std::span<const uint8_t> payload, std::vector<uint8_t>& jpeg);

// The e-mail rule of the account editor (an empty address is checked by the caller).
bool EmailPassesRule(const QString& email);
// A name, surname or address holding a double quote, \, /, ?, ^, a parenthesis or ';'.
bool HasIllegalAccountChars(const QString& text);

// The password change window's checks, in its order.
enum class TPasswordCheck { Ok, CurrentTooShort, NewTooShort, RepeatTooShort, Different };
TPasswordCheck CheckPasswordChange(const QString& current, const QString& next,
                                   const QString& repeat);

// Contact and group names: at most 15 UTF-8 bytes and at least 3 characters, none of
// / ' \ % < > ? ! & * @ # ; , . ` and the double quote. The length rule is checked first.
enum class TNameCheck { Ok, BadLength, BadChars };
TNameCheck CheckContactName(const QString& name, bool checkLength = true);
