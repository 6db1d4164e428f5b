// The account editor's state and its confirmation, without widgets: what changed since the
// editor was shown, the checks of every field before anything is sent, and the frames the
// confirmation sends. The window (TForm22) keeps one and shows what it says.
#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <span>
#include <cstdint>
#include <vector>

#include "session/wire/account_frames.h"

struct TAccountFields {
    QString FirstName, Surname, Address, Email;
    bool EmailVisible = true;
};

class TAccountEditorState {
public:
    // Showing: the change flags cleared, the privacy items from the flags.
    void Show(const std::array<bool, 7>& privacyFlags);

    void FieldsChanged() { DataChanged = true; }
    void SetAvatarData(std::vector<uint8_t> jpeg);  // changed, not removed
    void RemoveAvatar();                            // removed, no change pending
    void SetPrivacyItem(int bit, bool on);

    enum class TResult { Close, EmailInvalid, IllegalCharacters };
    // Checks the fields (when they changed) before anything is sent; then the privacy when
    // it differs from privacyFlags (which takes it), the avatar removal or upload and the
    // account data, in that order. Sent changes are cleared, so a second confirmation sends
    // them no more. frames gets what to send; nothing for a refusal.
    TResult Confirm(uint8_t own, const TAccountFields& fields, std::array<bool, 7>& privacyFlags,
                    std::vector<TAccountFrame>& frames);

    bool DataChanged = false;
    bool AvatarChanged = false;
    bool AvatarRemoved = false;
    std::vector<uint8_t> AvatarData;
    std::array<bool, 5> PrivacyItems{};
};

// The editor's avatar picture as JPEG bytes of quality 70; empty when it cannot be encoded.
std::vector<uint8_t> EncodeAvatarJpeg(const QImage& picture);

// mcOwnAvatar's bytes: none leave no own avatar; others are decoded, and a picture that
// decoded is cached under the MD5 of the bytes in appData's avatar folder (failures ignored;
// nothing without appData). Undecodable bytes leave no own avatar and write nothing.
void ApplyOwnAvatar(std::span<const uint8_t> jpeg, const QString& appData, QImage& ownAvatar);
