#include "localserver/server_modules.h"

#include <iterator>

#include "localserver/accounts.h"
#include "localserver/signin.h"
#include "localserver/xmpp_strophe.h"
#include "session/wire/message_codes.h"

TServerModules::TServerModules(TAccountStore& accounts, TSignedInUsers& users)
    : Presence(accounts, Contacts, Board),
      Auth(accounts, Contacts, Board),
      ChatRelay(accounts, users, Offline),
      Games(users),
      CallSignals(users, Calls),
      Desktops(users),
      Transfers(users),
      Commands(accounts, Contacts, Board),
      Avatars(accounts, AvatarTable, Contacts, Board),
      Account(accounts, AvatarTable, Avatars, Contacts, Board),
      JabberTransport(JabberAccounts, StartStropheLink) {
    ChatRelay.SetContactCheck([this](int64_t holder, int64_t contact) {
        return Contacts.Find(holder, contact).has_value();
    });
    JabberTransport.SetDeliver([this](uint8_t target, std::vector<uint8_t> payload) {
        if (Deliver)
            Deliver(target, std::move(payload), {});
    });
}

bool TServerModules::Open(const std::string& dataDir, std::string* error) {
    if (!Contacts.IsOpen() && !Contacts.Open(dataDir, error)) {
        return false;
    }
    if (!Offline.IsOpen() && !Offline.Open(dataDir, error)) {
        return false;
    }
    if (!JabberAccounts.IsOpen() && !JabberAccounts.Open(dataDir, error)) {
        return false;
    }
    return AvatarTable.IsOpen() || AvatarTable.Open(dataDir, error);
}

bool TServerModules::Handles(uint8_t code) {
    return TPresenceFanOut::Handles(code) || TSearchAuth::Handles(code) ||
           TChatRelay::Handles(code) || TContactCommands::Handles(code) ||
           TAvatarService::Handles(code) || TGameRelay::Handles(code) ||
           TAccountService::Handles(code) || TCallRelay::Handles(code) ||
           TSessionReportLog::Handles(code) ||
           TTransferRelay::Handles(code) || TDesktopRelay::Handles(code) ||
           TJabberBridge::Handles(code) ||
           TUpdateService::Handles(code);
}

void TServerModules::Send(TOutgoingList& out) const {
    for (TOutgoing& o : out) {
        if (Deliver && o.Target != 0 && !o.Payload.empty()) {
            Deliver(o.Target, std::move(o.Payload), std::move(o.Written));
        } else if (o.Written) {
            o.Written(false);
        }
    }
}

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
    if (TJabberBridge::Handles(code)) {
        JabberTransport.HandleFrame(payload, senderId, account);  // locks on its own
        return;
    }
    if (TChatRelay::Handles(code)) {
        std::lock_guard<std::mutex> lock(ChatLock);
        out = ChatRelay.HandleFrame(payload, senderId, account);
        for (uint8_t target : ChatRelay.TakeOverloaded()) {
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
    JabberTransport.SignedIn(account, sessionId);
}

void TServerModules::SignedOut(int64_t account, uint8_t sessionId,
                               const std::function<void()>& release) {
    JabberTransport.SignedOut(sessionId);  // joins its link: before any lock
    TOutgoingList out;
    TChatRelay::TUndelivered undelivered;
    {
        std::lock_guard<std::mutex> lock(Lock);
        std::lock_guard<std::mutex> chat(ChatLock);
        out = Presence.SignedOut(account);
        undelivered = ChatRelay.EndSession(sessionId);
        Calls.EndSession(sessionId);
        Desktops.EndSession(sessionId);
        Updates.Forget(sessionId);
        if (release) {
            release();
        }
        Send(out);
    }
    // Stored outside the step lock: other users' frames do not wait for the disk.
    out = ChatRelay.KeepUndelivered(undelivered);
    std::lock_guard<std::mutex> lock(ChatLock);
    Send(out);
}

void RegisterModuleHandlers(TSessionHandlerTable& table, TServerModules& modules) {
    for (int code = 0; code < 256; ++code) {
        if (!TServerModules::Handles(static_cast<uint8_t>(code)) || table.Handlers[code]) {
            continue;
        }
        table.Set(static_cast<uint8_t>(code), [&modules](TServerSession& s, TFrameReader& r) {
            const uint8_t id = s.SignedInId();
            const int64_t account = s.SignedInAccount();
            if (id == 0 || account <= 0) {
                s.LogLine("frame before the sign-in ignored");
                return;
            }
            r.Seek(0);
            modules.HandleFrame(r.RestSpan(), id, account);
        });
    }
}
