/*
 * Owns the server's modules and their stores and routes frames between them and the sessions. A
 * frame enters through the lambda of RegisterModuleHandlers, which checks the sign-in; HandleFrame
 * then picks the module and the lock, and Send passes the replies to Deliver. SignedIn and
 * SignedOut start and end a session's part in the modules. Module steps share Lock, chat frames
 * take one of ChatLocks instead, and session reports and Jabber frames are handed on with neither
 * held. Without a Deliver callback the replies are dropped.
 */
#include "localserver/server_modules.h"

#include <iterator>

#include "localserver/accounts.h"
#include "localserver/signin.h"
#include "localserver/xmpp_strophe.h"
#include "session/wire/message_codes.h"

// Members are built in the order the class declares them, not the order of this list. The stores
// and tables passed here are declared before the modules that take them, and a reordering of the
// class must keep that.
TServerModules::TServerModules(TAccountStore& accounts, TSignedInUsers& users)
    : Presence(accounts, Contacts, Board),
      Auth(accounts, Contacts, Board),
      ChatRelay(accounts, users, Offline),
      Games(users),
      CallSignals(users, Calls),
      Desktops(users),
      Transfers(users),
      Rooms(accounts, users, Board),
      Commands(accounts, Contacts, Board),
      Avatars(accounts, AvatarTable, Contacts, Board),
      Account(accounts, AvatarTable, Avatars, Contacts, Board),
      JabberTransport(JabberAccounts, StartStropheLink) {
    ChatRelay.SetContactCheck([this](int64_t holder, int64_t contact) {
        return Contacts.Find(holder, contact).has_value();
    });
    // One direction is enough for a game: when 7 holds 9 but 9 does not hold 7, the check for 9
    // and 7 still passes through the second lookup. The chat check above asks for the holder's own
    // entry only.
    Games.SetContactCheck([this](int64_t a, int64_t b) {
        return Contacts.Find(a, b).has_value() || Contacts.Find(b, a).has_value();
    });
    Rooms.SetInviteCheck([this](int64_t inviter, int64_t invitee) {
        return RoomInviteAllowed(Contacts, inviter, invitee);
    });
    // Deliver is looked up at each call through this, so a callback set after construction is used
    // too.
    JabberTransport.SetDeliver([this](uint8_t target, std::vector<uint8_t> payload) {
        if (Deliver)
            Deliver(target, std::move(payload), {});
    });
    JabberTransport.SetPrivacyOf([&accounts](int64_t account) -> uint8_t {
        const auto a = accounts.FindById(account);
        return a ? a->PrivacyFlags : 0;
    });
    // The Jabber contacts changed: a new list (the bridge's entries join it in Send).
    JabberTransport.SetListChanged([this, &accounts](uint8_t sessionId, int64_t account) {
        // This callback takes Lock, which is not recursive. The bridge must therefore not call it
        // from a call made under Lock, such as AppendContactEntries inside Send.
        std::lock_guard<std::mutex> lock(Lock);
        TOutgoingList out{{sessionId, BuildContactList(account, accounts, Contacts, Board)}};
        Send(out);
    });
}

// Opens the stores one after another and stops at the first failure; those opened before it stay
// open. Stores already open are passed over, so a repeated call goes on with the rest.
bool TServerModules::Open(const std::string& dataDir, std::string* error,
                          const std::string& jabberKeyFile) {
    if (!Contacts.IsOpen() && !Contacts.Open(dataDir, error)) {
        return false;
    }
    if (!Offline.IsOpen() && !Offline.Open(dataDir, error)) {
        return false;
    }
    if (!JabberAccounts.IsOpen() && !JabberAccounts.Open(dataDir, error, jabberKeyFile)) {
        return false;
    }
    if (!Rooms.IsOpen() && !Rooms.Open(dataDir, error)) {
        return false;
    }
    return AvatarTable.IsOpen() || AvatarTable.Open(dataDir, error);
}

// Decides which codes RegisterModuleHandlers registers. It must agree with the branches of
// HandleFrame: a code accepted here without a branch there is taken and gets no reply. Jabber
// contact edits are recognised by payload, not by code, so they are not listed.
bool TServerModules::Handles(uint8_t code) {
    return TPresenceFanOut::Handles(code) || TSearchAuth::Handles(code) ||
           TChatRelay::Handles(code) || TContactCommands::Handles(code) ||
           TAvatarService::Handles(code) || TGameRelay::Handles(code) ||
           TAccountService::Handles(code) || TCallRelay::Handles(code) ||
           TSessionReportLog::Handles(code) ||
           TTransferRelay::Handles(code) || TDesktopRelay::Handles(code) ||
           TJabberBridge::Handles(code) ||
           TUpdateService::Handles(code) || TRoomService::Handles(code);
}

// Uses up the list: payloads and Written callbacks are moved out, so out must be refilled before
// another Send. The caller holds the lock of the step that made the messages, which keeps their
// order.
void TServerModules::Send(TOutgoingList& out) const {
    for (TOutgoing& o : out) {
        if (!o.Payload.empty() && o.Payload[0] == mcContactListEx && o.Target != 0)
            JabberTransport.AppendContactEntries(o.Target, o.Payload);  // every full list
        if (Deliver && o.Target != 0 && !o.Payload.empty()) {
            Deliver(o.Target, std::move(o.Payload), std::move(o.Written));
        } else if (o.Written) {
            // Deliver did not take the message over, so its one Written call has to come from
            // here.
            o.Written(false);
        }
    }
}

// The order of the tests matters. Reports, Jabber and chat frames are sorted out before Lock is
// taken, because they use other locks; the chain after it runs under Lock, and the first module
// that accepts the code gets the frame.
void TServerModules::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                 int64_t account) {
    if (payload.empty() || senderId == 0 || account <= 0) {
        return;
    }
    const uint8_t code = payload[0];
    TOutgoingList out;
    if (TSessionReportLog::Handles(code)) {
        Reports.HandleFrame(payload, senderId);  // its own lock; nothing to send
        return;
    }
    // The contact edit test reads the payload, so it has to come before the tests by code, which
    // could give the same frame to another module.
    if (TJabberBridge::Handles(code) || TJabberBridge::HandlesContactEdit(payload)) {
        JabberTransport.HandleFrame(payload, senderId, account);  // locks on its own
        return;
    }
    if (TChatRelay::Handles(code)) {
        std::lock_guard<std::mutex> lock(ChatLockOf(payload, senderId));
        out = ChatRelay.HandleFrame(payload, senderId, account);
        for (uint8_t target : ChatRelay.TakeOverloaded()) {
            // Runs with a chat lock held. Disconnect must not call SignedOut on this thread, since
            // that would lock every chat lock, this one included.
            if (Disconnect) {
                Disconnect(target);
            }
        }
        Send(out);
        return;
    }
    std::lock_guard<std::mutex> lock(Lock);
    if (TPresenceFanOut::Handles(code)) {
        out = Presence.HandleFrame(payload, senderId, account);
        if (code == mcSetStatus) {
            // The board is read after Presence has had the frame, and the room messages follow the
            // presence messages. An account with no entry on the board gives the rooms nothing.
            if (const auto p = Board.Of(account)) {
                TOutgoingList more = Rooms.StatusChanged(account, p->Status);
                std::move(more.begin(), more.end(), std::back_inserter(out));
            }
        }
    } else if (TRoomService::Handles(code)) {
        out = Rooms.HandleFrame(payload, senderId, account);
    } else if (TSearchAuth::Handles(code)) {
        out = Auth.HandleFrame(payload, senderId, account);
    } else if (TContactCommands::Handles(code)) {
        out = Commands.HandleFrame(payload, senderId, account);
    } else if (TAvatarService::Handles(code)) {
        out = Avatars.HandleFrame(payload, senderId, account);
    } else if (TGameRelay::Handles(code)) {
        out = Games.HandleFrame(payload, senderId);
    } else if (TAccountService::Handles(code)) {
        out = Account.HandleFrame(payload, senderId, account);
    } else if (TCallRelay::Handles(code)) {
        out = CallSignals.HandleFrame(payload, senderId);
    } else if (TDesktopRelay::Handles(code)) {
        out = Desktops.HandleFrame(payload, senderId);
    } else if (TTransferRelay::Handles(code)) {
        out = Transfers.HandleFrame(payload, senderId);
    } else if (TUpdateService::Handles(code)) {
        out = Updates.HandleFrame(payload, senderId);
    }
    Send(out);
}

TAvatarService::TSetResult TServerModules::SetAvatar(std::string_view login8bit,
                                                     std::string_view jpeg) {
    TOutgoingList out;
    TAvatarService::TSetResult result;
    {
        std::lock_guard<std::mutex> lock(Lock);
        result = Avatars.SetAvatar(login8bit, jpeg, out);
        Send(out);
    }
    return result;
}

void TServerModules::SignedIn(int64_t account, uint8_t sessionId, uint8_t capabilities) {
    TOutgoingList out;
    {
        std::lock_guard<std::mutex> lock(Lock);
        out = Presence.SignedIn(account, sessionId, capabilities);
        TOutgoingList more = Auth.PendingRequests(account, sessionId);
        out.insert(out.end(), more.begin(), more.end());
        more = ChatRelay.StoredMessagesFor(account, sessionId);
        std::move(more.begin(), more.end(), std::back_inserter(out));
        Send(out);
    }
    // Called after Lock is released, because the bridge's list callback takes Lock itself.
    JabberTransport.SignedIn(account, sessionId);
}

void TServerModules::SignedOut(int64_t account, uint8_t sessionId,
                               const std::function<void()>& release) {
    // A link waiting for Lock in the list callback could never be joined by a thread that holds
    // Lock.
    JabberTransport.SignedOut(sessionId);  // joins its link: before any lock
    TOutgoingList out;
    TChatRelay::TUndelivered undelivered;
    {
        std::lock_guard<std::mutex> lock(Lock);
        // Lock comes first, then the chat locks. HandleFrame never takes Lock while it holds a
        // chat lock, so the two orders cannot block each other. No guard frees these locks, so
        // nothing may return before UnlockAllChat.
        LockAllChat();
        out = Presence.SignedOut(account);
        TOutgoingList left = Rooms.SignedOut(account);
        std::move(left.begin(), left.end(), std::back_inserter(out));
        undelivered = ChatRelay.EndSession(sessionId);
        Calls.EndSession(sessionId);
        Games.EndSession(sessionId);
        Desktops.EndSession(sessionId);
        Transfers.EndSession(sessionId);
        Updates.Forget(sessionId);
        if (release) {
            release();
        }
        Send(out);
        UnlockAllChat();
    }
    // Stored outside the step lock: other users' frames do not wait for the disk.
    out = ChatRelay.KeepUndelivered(undelivered);
    std::lock_guard<std::mutex> lock(ChatLocks[0]);  // the senders' sign-outs take it too
    Send(out);
}

// Needs a non-empty payload. A chat frame from session 3 with 7 in byte 2 takes lock 7, and so
// does an acknowledgement sent by session 7, so the two cannot run at once. A chat frame shorter
// than three bytes names no recipient and falls to lock 0.
std::mutex& TServerModules::ChatLockOf(std::span<const uint8_t> payload, uint8_t senderId) {
    const uint8_t code = payload[0];
    if ((code == mcChatSend || code == mcTyping || code == mcChime) && payload.size() >= 3) {
        return ChatLocks[payload[2]];
    }
    if (code == mcChatAck) {
        return ChatLocks[senderId];
    }
    return ChatLocks[0];
}

void TServerModules::LockAllChat() {
    for (std::mutex& m : ChatLocks) {
        m.lock();
    }
}

void TServerModules::UnlockAllChat() {
    for (auto it = ChatLocks.rbegin(); it != ChatLocks.rend(); ++it) {
        it->unlock();
    }
}

// The replies are returned and not delivered, since a session without an id cannot be a target of
// Deliver.
std::vector<std::vector<uint8_t>> TServerModules::HandleUpdateBeforeSignIn(
    std::span<const uint8_t> payload, uint64_t sessionKey) {
    std::lock_guard<std::mutex> lock(Lock);
    return Updates.HandleFrameBeforeSignIn(payload, sessionKey);
}

void RegisterModuleHandlers(TSessionHandlerTable& table, TServerModules& modules) {
    // An int, because a uint8_t counter would wrap to 0 after 255 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        if (!TServerModules::Handles(static_cast<uint8_t>(code)) || table.Handlers[code]) {
            continue;
        }
        table.Set(static_cast<uint8_t>(code), [&modules, code](TServerSession& s, TFrameReader& r) {
            // The sign-in is checked at each frame, so the same handler serves a session before
            // and after it.
            const uint8_t id = s.SignedInId();
            const int64_t account = s.SignedInAccount();
            if ((id == 0 || account <= 0) && TUpdateService::Handles(uint8_t(code))) {
                // The update is offered before the sign-in: answered to this session.
                r.Seek(0);
                // The session's address serves as its key, as it has no id yet; it is unique only
                // while the session exists.
                for (const std::vector<uint8_t>& p : modules.HandleUpdateBeforeSignIn(
                         r.RestSpan(), reinterpret_cast<uintptr_t>(&s))) {
                    if (!s.Send(p))
                        return;
                }
                return;
            }
            if (id == 0 || account <= 0) {
                s.LogLine("frame before the sign-in ignored");
                return;
            }
            // The modules expect the code in byte 0, so the reader goes back to the start of the
            // frame.
            r.Seek(0);
            modules.HandleFrame(r.RestSpan(), id, account);
        });
    }
}
