/*
 * Carries unsent text and window bindings from a lost session into the next sign-in.
 * TakeUnsentMessages empties the pool's pending lists into rows, and ResendUnsent later turns the
 * direct messages among them into frames. TakeUnsentMessages has to run before
 * KeepChatWindowAfterSignIn or ClearChatWindowAfterSignIn, because both discard whatever is still
 * in PendingMsgs.
 */
#include "chat/chat_lifecycle.h"

#include "session/wire/message_codes.h"

TFrameBytes BuildStoredMessageFrame(uint8_t OwnId, std::string_view Login, std::string_view Text) {
    TFrameBytes F{mcStoredMessage, OwnId};
    F.insert(F.end(), Login.begin(), Login.end());
    // Neither part has a length field, so this byte is what divides them: login "ab" with text "x"
    // gives 61 62 FF 78 after OwnId.
    F.push_back(0xFF);
    F.insert(F.end(), Text.begin(), Text.end());
    return F;
}

std::vector<TlostmsgW> TakeUnsentMessages(TChatPool& Pool) {
    std::vector<TlostmsgW> out;
    for (const TLostMessage& m : Pool.DisconnectReset()) {
        // DisconnectReset leaves IsRoom alone, so the window still answers for its own messages;
        // those sent to an earlier partner bring their own ToRoom.
        out.push_back(
            {m.Text, m.ContactLogin, 1, m.LeftBehind ? m.ToRoom : Pool.Window(m.Window).IsRoom});
    }
    return out;
}

int ResendUnsent(std::vector<TlostmsgW>& Messages, uint8_t OwnId,
                 const std::function<void(const TFrameBytes&)>& Send) {
    int sent = 0;
    std::vector<TlostmsgW> kept;
    for (TlostmsgW& m : Messages) {
        if (m.State == 1 && !m.Room) {
            if (Send) {
                Send(BuildStoredMessageFrame(OwnId, m.Recipient, m.Text));
            }
            ++sent;
        } else {
            kept.push_back(std::move(m));
        }
    }
    Messages = std::move(kept);
    return sent;
}

bool SameLostAccount(const QString& LostServer, const QString& LostLogin, const QString& Server,
                     const QString& Login) {
    return LostServer.compare(Server, Qt::CaseInsensitive) == 0 &&
           LostLogin.compare(Login, Qt::CaseInsensitive) == 0;
}

bool KeepChatWindowAfterSignIn(TChatWinState& W) {
    W.PendingMsgs.clear();
    const bool room = W.IsRoom;
    W.IsRoom = false;
    W.RoomMembers.clear();
    W.AntiSpamTick = 0;
    W.PartnerOnline = false;
    W.SendEnabled = true;
    // The first contact list binds the window again by this login.
    W.Preactive = W.ContactLogin;
    // Drops a positive session id but leaves the Jabber marker -1 in place.
    if (W.ContactId > 0) {
        W.ContactId = 0;
    }
    return room;
}

void ClearChatWindowAfterSignIn(TChatWinState& W) {
    // Number is set in the TChatPool constructor and not on binding, so it has to be copied over.
    TChatWinState fresh;
    fresh.Number = W.Number;
    fresh.TabIndex = W.TabIndex;
    fresh.Minimized = W.Minimized;
    W = std::move(fresh);
}

std::vector<int> DateLineWindows(const TChatPool& Pool) {
    std::vector<int> out;
    for (int n = 1; n <= Pool.Count(); ++n) {
        const TChatWinState& W = Pool.Window(n);
        if (W.PartnerOnline || !W.Preactive.empty() || W.Docked()) {
            out.push_back(n);
        }
    }
    return out;
}
