/*
 * Answers the requests a signed-in user sends about the own account. HandleFrame parses the frame,
 * loads a copy of the account, changes that copy and stores it, then returns the frames to send
 * with the session id each goes to. Nothing is sent from here. A change counts only once the store
 * has accepted it, and a refusal by the store becomes mcAccountRejected.
 */
#include "localserver/account_service.h"

#include <QString>

#include "localserver/accounts.h"
#include "localserver/avatars.h"
#include "localserver/presence.h"
#include "session/wire/account_frames.h"
#include "session/wire/message_codes.h"

namespace {

// Decoding replaces malformed bytes with U+FFFD, so encoding the result again gives different
// bytes. A lone 0xFF, for example, comes back as the three bytes EF BF BD and fails the
// comparison. An empty string passes.
bool ValidUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() ==
           QByteArray(s.data(), qsizetype(s.size()));
}

// The limit counts bytes, not letters: 60 letters of two bytes each make 120 and are refused.
bool ProfileFieldOk(const std::string& s) {
    return s.size() <= MaxProfileFieldBytes && ValidUtf8(s) &&
           !HasIllegalAccountChars(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

}  // namespace

TAccountService::TAccountService(TAccountStore& accounts, TAvatarStore& avatars,
                                 TAvatarService& avatarService, const TContactStore& contacts,
                                 const TPresenceBoard& presence)
    : Accounts(accounts),
      Avatars(avatars),
      AvatarService(avatarService),
      Contacts(contacts),
      Presence(presence) {}

bool TAccountService::Handles(uint8_t code) {
    return code == mcAccount;
}

TOutgoingList TAccountService::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                           int64_t senderAccount) {
    TAccountRequest req;
    // The frame carries its sender's session id, which must agree with the id of the connection it
    // came from.
    if (!ParseAccountRequest(payload, req) || req.Own != senderId || senderId == 0) {
        // A malformed profile or password frame is still answered, so the editor closes.
        if (payload.size() >= 3 && payload[0] == mcAccount && payload[2] == senderId &&
            (payload[1] == acAccountData || payload[1] == acPassword)) {
            return {{senderId, {mcAccountRejected}}};
        }
        return {};
    }
    auto account = Accounts.FindById(senderAccount);
    if (!account) {
        return {};
    }
    const TOutgoingList rejected{{senderId, {mcAccountRejected}}};
    switch (req.SubCode) {
        case acAccountData: {
            // An empty e-mail is accepted and clears the stored one; only a filled one has to pass
            // the rule.
            const QString email = QString::fromStdString(req.Email);
            if (!ProfileFieldOk(req.FirstName) || !ProfileFieldOk(req.Surname) ||
                !ProfileFieldOk(req.Address) || req.Email.size() > MaxProfileFieldBytes ||
                (!email.isEmpty() && !EmailPassesRule(email))) {
                return rejected;
            }
            account->FirstName = req.FirstName;
            account->Surname = req.Surname;
            account->Address = req.Address;
            account->Email = req.Email;
            account->EmailVisible = req.EmailVisible;
            if (!Accounts.UpdateProfile(*account)) {
                return rejected;
            }
            return {{senderId, {mcAccountAccepted}}};
        }
        case acPassword:
            // The order matters: the new password is written only after the current one has been
            // verified.
            if (!Accounts.VerifyPassword(account->Id, req.CurrentMd5) ||
                !Accounts.SetPassword(account->Id, req.NewMd5)) {
                return rejected;
            }
            return {{senderId, {mcAccountAccepted}}};
        case acPrivacy:
            // The bits the editor does not set stay as they are.
            account->PrivacyFlags =
                uint8_t((account->PrivacyFlags & ~pfAccountBits) | (req.Privacy & pfAccountBits));
            if (!Accounts.UpdateProfile(*account)) {
                return rejected;
            }
            return {{senderId, {mcPrivacyAccepted}}};
        case acAvatarUpload: {
            TOutgoingList out;
            const std::string_view jpeg(reinterpret_cast<const char*>(req.Jpeg.data()),
                                        req.Jpeg.size());
            // The view points into req.Jpeg, which lives until this call returns. Frames gathered
            // in out are passed on only when the avatar was set.
            if (AvatarService.SetAvatar(account->Login, jpeg, out) !=
                TAvatarService::TSetResult::Set) {
                return rejected;
            }
            return out;
        }
        case acAvatarRemove: {
            // Has to be read before the digest is cleared, as it decides whether the holders are
            // told. Removing an avatar that was not there sends nothing.
            const bool had = account->AvatarDigest != std::array<uint8_t, 16>{};
            account->AvatarDigest = {};
            if (!Avatars.Remove(account->Id) || !Accounts.UpdateProfile(*account)) {
                return rejected;
            }
            TOutgoingList out;
            if (had) {
                const std::vector<uint8_t> none = BuildContactAvatar(account->Login, {});
                // One frame serves all the holders. Those without a presence entry have no session
                // to send to, and the account itself is left out even if its own list holds it.
                for (int64_t holder : Contacts.HoldersOf(account->Id)) {
                    const auto seen = Presence.Of(holder);
                    if (seen && holder != account->Id) {
                        out.push_back({seen->SessionId, none});
                    }
                }
            }
            return out;
        }
        default:
            return {};
    }
}
