// The own account's answers, the own avatar and the administrator's notices.
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/admin_message_window.h"
#include "ui/main/frame_handlers.h"

// The three account answers share one handler body, so each closure carries its own copy of the
// code to tell them apart.
void RegisterAccountHandlers(TSessionClient& session) {
    for (uint8_t code : {mcAccountAccepted, mcAccountRejected, mcPrivacyAccepted})
        session.RegisterHandler(code, [code](TSessionClient&) { HandleAccountAnswer(code); });
    session.RegisterHandler(mcOwnAvatar,
                            [](TSessionClient& s) { HandleOwnAvatarFrame(s.Payload()); });
    // The encryption flag is read when the notice arrives, not at registration, so it reflects the
    // channel at that moment.
    session.RegisterHandler(mcAdminMessage, [](TSessionClient& s) {
        HandleAdminMessage(s.Payload(), ChannelEncrypted.load());
    });
}
