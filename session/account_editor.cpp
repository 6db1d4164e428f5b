/*
 * Holds the account editor's edits until they are confirmed, then turns them into frames. Show
 * clears what was pending, the setters record edits as flags and data, and Confirm checks the text
 * fields before it builds a frame for each pending change. A refusal returns before privacyFlags
 * or a change flag is touched, so the user can correct the field and confirm again. The two free
 * functions encode a picture for upload and decode and cache the own avatar.
 */
#include "session/account_editor.h"

#include "session/avatar_jpeg.h"
#include "session/contacts/contact_avatar.h"

void TAccountEditorState::Show(const std::array<bool, 7>& privacyFlags) {
    DataChanged = false;
    AvatarChanged = false;
    AvatarRemoved = false;
    AvatarData.clear();
    // Only the first five of the seven flags are edited here. Looping to PrivacyItems.size()
    // leaves flags 5 and 6 at the caller's values, and Confirm still passes all seven to
    // PrivacyByteOf.
    for (size_t i = 0; i < PrivacyItems.size(); ++i) {
        PrivacyItems[i] = privacyFlags[i];
    }
}

void TAccountEditorState::SetAvatarData(std::vector<uint8_t> jpeg) {
    AvatarData = std::move(jpeg);
    AvatarChanged = true;
    AvatarRemoved = false;
}

void TAccountEditorState::RemoveAvatar() {
    AvatarRemoved = true;
    AvatarChanged = false;
    AvatarData.clear();
}

void TAccountEditorState::SetPrivacyItem(int bit, bool on) {
    if (bit >= 0 && bit < int(PrivacyItems.size())) {
        PrivacyItems[size_t(bit)] = on;
    }
}

TAccountEditorState::TResult TAccountEditorState::Confirm(uint8_t own, const TAccountFields& f,
                                                          std::array<bool, 7>& privacyFlags,
                                                          std::vector<TAccountFrame>& frames) {
    frames.clear();
    if (DataChanged) {
        if (!f.Email.isEmpty() && !EmailPassesRule(f.Email)) {
            return TResult::EmailInvalid;
        }
        if (HasIllegalAccountChars(f.FirstName) || HasIllegalAccountChars(f.Surname) ||
            HasIllegalAccountChars(f.Address)) {
            return TResult::IllegalCharacters;
        }
    }
    bool privacyDiffers = false;
    for (size_t i = 0; i < PrivacyItems.size(); ++i) {
        privacyDiffers = privacyDiffers || PrivacyItems[i] != privacyFlags[i];
    }
    if (privacyDiffers) {
        for (size_t i = 0; i < PrivacyItems.size(); ++i) {
            privacyFlags[i] = PrivacyItems[i];
        }
        frames.push_back(BuildPrivacy(own, PrivacyByteOf(privacyFlags)));
    }
    if (AvatarRemoved) {
        frames.push_back(BuildAvatarRemove(own));
        AvatarRemoved = false;
    }
    if (AvatarChanged && !AvatarData.empty()) {
        frames.push_back(BuildAvatarUpload(own, AvatarData));
    }
    // Cleared even when AvatarData was empty: nothing is sent then, and no upload stays pending.
    AvatarChanged = false;
    if (DataChanged) {
        frames.push_back(
            BuildAccountData(own, f.FirstName, f.Surname, f.Address, f.Email, f.EmailVisible));
        DataChanged = false;
    }
    return TResult::Close;
}

std::vector<uint8_t> EncodeAvatarJpeg(const QImage& picture) {
    return EncodePictureJpeg(picture, 70);
}

void ApplyOwnAvatar(std::span<const uint8_t> jpeg, const QString& appData, QImage& ownAvatar) {
    ownAvatar = DecodeAvatarJpeg(jpeg);
    if (!ownAvatar.isNull() && !appData.isEmpty()) {
        WriteAvatarCache(appData, jpeg);
    }
}
