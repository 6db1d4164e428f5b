// The server's contact, presence, search/authorization and chat-relay modules, one of each
// per server, and their wiring into the sessions: frames of signed-in users go to the module
// that handles their code, sign-in and disconnect give the modules' messages, and every
// outgoing payload goes to the session of its target id through Deliver.
#pragma once

#include <array>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "localserver/account_service.h"
#include "localserver/avatars.h"
#include "localserver/call_relay.h"
#include "localserver/chat_relay.h"
#include "localserver/contacts.h"
#include "localserver/desktop_relay.h"
#include "localserver/game_relay.h"
#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "localserver/presence.h"
#include "localserver/room_service.h"
#include "localserver/search_auth.h"
#include "localserver/server_session.h"
#include "localserver/session_reports.h"
#include "localserver/transfer_relay.h"
#include "localserver/update_service.h"

class TAccountStore;
class TSignedInUsers;

class TServerModules {
public:
    // Queues one payload for the signed-in user with that session id (any thread; never waits
    // on a socket). written, when set, is called once with whether it went out in full.
    using TDeliver = std::function<void(uint8_t target, std::vector<uint8_t> payload,
                                        std::function<void(bool)> written)>;

    // The two objects must outlive the modules.
    TServerModules(TAccountStore& accounts, TSignedInUsers& users);
    TServerModules(const TServerModules&) = delete;
    TServerModules& operator=(const TServerModules&) = delete;

    // Opens the contact and offline tables in dataDir's account database.
    bool Open(const std::string& dataDir, std::string* error = nullptr,
              const std::string& jabberKeyFile = {});
    void SetDeliver(TDeliver deliver) { Deliver = std::move(deliver); }
    // Cuts off the signed-in user with that session id (one that does not keep up).
    void SetDisconnect(std::function<void(uint8_t target)> f) { Disconnect = std::move(f); }

    // True when one of the modules takes frames of this code.
    static bool Handles(uint8_t code);
    // One frame of a signed-in user (byte 0 = code); the replies are delivered.
    void HandleFrame(std::span<const uint8_t> payload, uint8_t senderId, int64_t account);
    // After mcLoginAccepted: own list and presence to watchers, kept requests, stored messages.
    void SignedIn(int64_t account, uint8_t sessionId, uint8_t capabilities);
    // At the disconnect: presence to the watchers, the relay's end of the id, then release()
    // frees the id while no module step runs, so that nothing is handed to the id after the
    // watchers saw it leave.
    void SignedOut(int64_t account, uint8_t sessionId, const std::function<void()>& release);

    TChatRelay& Relay() { return ChatRelay; }
    // Calls routed between the users; the rendezvous and the voice relay look them up.
    TCallTable& CallTable() { return Calls; }
    // Shared-desktop sessions routed between the users; the rendezvous looks them up.
    const TDesktopRelay& DesktopSessions() const { return Desktops; }
    // Transfers offered and accepted between the users; the rendezvous looks them up.
    const TTransferRelay& TransferSessions() const { return Transfers; }
    TSessionReportLog& SessionReports() { return Reports; }
    TJabberBridge& Jabber() { return JabberTransport; }
    // The operator's avatar of an account; the new digest goes to the signed-in holders.
    TAvatarService::TSetResult SetAvatar(std::string_view login8bit, std::string_view jpeg);

private:
    void Send(TOutgoingList& out) const;

    TContactStore Contacts;
    TOfflineStore Offline;
    TPresenceBoard Board;
    TPresenceFanOut Presence;
    TSearchAuth Auth;
    TChatRelay ChatRelay;
    TGameRelay Games;
    TCallTable Calls;
    TCallRelay CallSignals;
    TDesktopRelay Desktops;
    TSessionReportLog Reports;
    TTransferRelay Transfers;
    TRoomService Rooms;

public:
    // The in-session update download (its file from the options).
    TUpdateService Updates;
    // The update frames of a session not yet signed in (under the modules' lock).
    std::vector<std::vector<uint8_t>> HandleUpdateBeforeSignIn(std::span<const uint8_t> payload,
                                                               uint64_t sessionKey);

private:
    TContactCommands Commands;
    TAvatarStore AvatarTable;
    TAvatarService Avatars;
    TAccountService Account;
    TJabberStore JabberAccounts;
    TJabberBridge JabberTransport;
    TDeliver Deliver;
    std::function<void(uint8_t)> Disconnect;
    // One module step at a time; its frames are queued inside it, so that what a step numbers
    // (sequence bytes) goes out in that order. Chat relay steps take the chat lock of the
    // session whose sequence they number instead (a message and typing: its recipient; an
    // acknowledgement: its sender; the rest: lock 0), so that chat between different users
    // runs side by side and waits for no list, presence or search step. A sign-out takes Lock
    // and then every chat lock in order while it releases the id.
    std::mutex Lock;
    std::array<std::mutex, 256> ChatLocks;
    std::mutex& ChatLockOf(std::span<const uint8_t> payload, uint8_t senderId);
    void LockAllChat();
    void UnlockAllChat();
};

// Handlers for every module code: frames of a signed-in user go to modules; frames of others
// are ignored. modules must outlive the table. Codes that have a handler already keep it.
void RegisterModuleHandlers(TSessionHandlerTable& table, TServerModules& modules);
