// The server's Jabber transport: imports a user's Jabber account, signs it in to its XMPP
// server through an XMPP link at the import and at each sign-in of its owner, and carries
// messages, agents' presence and subscriptions between the user and the XMPP side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "localserver/jabber_store.h"
#include "localserver/xmpp_link.h"

struct TJabberBridgeConfig {
    bool Enabled = true;     // off: every import is answered with reason 0xFF
    std::string XmppHost;    // empty: the domain of each Jabber id
    int XmppPort = 0;
    std::string KeyFile;     // the key of the kept passwords; empty: "jabber.key" in the data folder
    std::function<void(const std::string&)> Log;  // the links' lines; none when empty
};

class TJabberBridge {
public:
    // Queues one payload for a signed-in session id (any thread).
    using TDeliver = std::function<void(uint8_t target, std::vector<uint8_t> payload)>;

    TJabberBridge(TJabberStore& store, TXmppLinkFactory factory, TJabberBridgeConfig config = {});
    ~TJabberBridge();
    TJabberBridge(const TJabberBridge&) = delete;
    TJabberBridge& operator=(const TJabberBridge&) = delete;

    void SetDeliver(TDeliver deliver);
    // Called (without the bridge's lock) when a user's Jabber contacts changed, so that the
    // server sends that user a new contact list. Set before the first link starts.
    using TListChanged = std::function<void(uint8_t sessionId, int64_t account)>;
    void SetListChanged(TListChanged changed);
    // The account's privacy bits (pfRefuseJabberAuth, pfRefuseTransportAuth,
    // pfJabberContactsOnly are the transport's); none when not set.
    void SetPrivacyOf(std::function<uint8_t(int64_t account)> privacyOf);
    // For the links started from now on.
    void SetConfig(TJabberBridgeConfig config);

    static bool Handles(uint8_t code);
    // mcContactAlias, mcContactGroup and mcAuthReRequest of a Jabber contact (kind byte 253).
    static bool HandlesContactEdit(std::span<const uint8_t> payload);
    // The session's Jabber contacts as entries of mcContactListEx, appended to a list.
    void AppendContactEntries(uint8_t sessionId, std::vector<uint8_t>& list) const;
    // One frame of a signed-in user (byte 0 = code, byte 1 the sender's own id).
    void HandleFrame(std::span<const uint8_t> payload, uint8_t senderId, int64_t account);

    // The Jabber state byte of mcLoginAccepted for the account (0xD9 when an account is kept,
    // else 0) and the id that follows it (with its FF) when there is one.
    std::vector<uint8_t> LoginAcceptedState(int64_t account) const;
    // After mcLoginAccepted: a kept account is signed in again (0xD9 or 0xD8 follow).
    void SignedIn(int64_t account, uint8_t sessionId);
    void SignedOut(uint8_t sessionId);

private:
    enum class TPhase { Importing, SigningIn, Online };
    // One roster item as the contact list shows it (texts as the list carries them).
    struct TContact {
        std::string Jid;                 // 8-bit, as the client names it
        std::string Name, Group;         // UTF-8
        uint8_t Status = 0;
        std::string StatusText;          // UTF-8
    };
    struct TUser {
        std::map<std::string, TContact> Roster;  // by the upper-case id
        int64_t Account = 0;
        uint64_t Generation = 0;  // events of an older link are dropped
        TPhase Phase = TPhase::Importing;
        TJabberAccount Jabber;
        std::unique_ptr<TXmppLink> Link;
    };

    void StartLink(uint8_t sessionId, TUser& user, TPhase phase);
    void Import(std::span<const uint8_t> payload, uint8_t sessionId, int64_t account);
    void Deactivate(uint8_t sessionId, int64_t account);
    // The link's events, from its thread.
    void OnConnected(uint8_t sessionId, uint64_t generation, bool encrypted);
    void OnEnded(uint8_t sessionId, uint64_t generation, int reason);
    void OnMessage(uint8_t sessionId, uint64_t generation, const std::string& from,
                   const std::string& text);
    void OnSubscribe(uint8_t sessionId, uint64_t generation, const std::string& from);
    void OnPresence(uint8_t sessionId, uint64_t generation, const std::string& from,
                    const std::string& show, const std::string& status);
    void OnRoster(uint8_t sessionId, uint64_t generation, const std::vector<TRosterItem>& items,
                  bool full);
    void EditContact(std::span<const uint8_t> payload, TUser& user);
    TUser* Live(uint8_t sessionId, uint64_t generation);
    void Bury(std::unique_ptr<TXmppLink> link);
    void Send(uint8_t target, std::vector<uint8_t> payload);
    void ClearGraveyard();

    TJabberStore& Store;
    TXmppLinkFactory Factory;
    TJabberBridgeConfig Config;
    TDeliver Deliver;
    TListChanged ListChanged;
    std::function<uint8_t(int64_t)> PrivacyOf;
    uint64_t NextGeneration = 1;
    std::map<uint8_t, TUser> Users;
    // Links that ended inside their own event: destroyed later from another thread.
    std::vector<std::unique_ptr<TXmppLink>> Graveyard;
    mutable std::mutex Lock;
};

// The status byte of a Jabber contact for an XMPP presence: 2 present ("" or "chat"), 3 away
// ("away", "xa", "dnd"), 0 offline ("unavailable" and anything else).
uint8_t JabberStatusOf(const std::string& show);

// One Jabber contact's entry of mcContactListEx: the id as login and Jabber id, kind 253,
// the agent flag for an id without "@", the roster name as alias and its group; texts cut
// to fit their one-byte lengths.
std::vector<uint8_t> JabberListEntry(const std::string& jid8bit, const std::string& nameUtf8,
                                     const std::string& groupUtf8, uint8_t status,
                                     const std::string& statusTextUtf8);
// A UTF-8 text cut to at most max bytes, never inside a character.
std::string CutUtf8(const std::string& text, size_t max);

// [C8][own][Jabber id][FF][password][FF][SSL byte]; false for a malformed frame.
bool ParseJabberImport(std::span<const uint8_t> payload, TJabberAccount& out);
// A bare Jabber id the transport accepts: one "@" with text on both sides, a "." in the
// domain, printable ASCII without blanks, "/", quotes or FF, at most 255 bytes.
bool IsAcceptableJid(const std::string& jid);
