// One Vantok user's connection to an XMPP server as an XMPP client, as the Jabber transport
// sees it. The events come from the link's own thread; a link is never destroyed from inside
// one of its events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why a link failed or ended: the reason bytes of mcJabberDown.
enum : int {
    xrDisconnected = 1,
    xrAuthType = 3,
    xrInternal = 4,
    xrUnreachable = 5,
    xrCredentials = 10,
};

struct TXmppLinkConfig {
    std::string Jid;       // UTF-8, bare
    std::string Password;  // UTF-8
    bool RequireTls = true;
    std::string Host;  // empty: the domain of the id
    int Port = 0;      // 0: the default
    // A line for the server's log when the link ends for what the XMPP server sent.
    std::function<void(const std::string&)> Log;
};

// One roster item (UTF-8); the first group only.
struct TRosterItem {
    std::string Jid, Name, Group, Subscription;  // subscription "remove": the item went
};

struct TXmppLinkEvents {
    std::function<void(bool encrypted)> Connected;  // signed in
    std::function<void(int reason)> Ended;          // the sign-in failed or the link went down
    // A message body (UTF-8) from a bare id.
    std::function<void(const std::string& from, const std::string& text)> Message;
    // Presence of a bare id: "" available, "away", "xa", "dnd", "chat", or "unavailable";
    // with its status text (UTF-8, may be empty).
    std::function<void(const std::string& from, const std::string& show,
                       const std::string& status)>
        Presence;
    // The whole roster (full) after the sign-in, or items the server pushed.
    std::function<void(const std::vector<TRosterItem>& items, bool full)> Roster;
    std::function<void(const std::string& from)> SubscribeRequest;
};

class TXmppLink {
public:
    virtual ~TXmppLink() = default;  // stops the link and joins its thread
    virtual void SendMessage(const std::string& to, const std::string& text) = 0;
    // Directed presence: available or unavailable (agents are switched this way).
    virtual void SendPresence(const std::string& to, bool available) = 0;
    virtual void Subscribe(const std::string& jid) = 0;
    virtual void AnswerSubscription(const std::string& jid, bool grant) = 0;
    virtual void RemoveRosterItem(const std::string& jid) = 0;
    // Name and group of a roster item (empty group: none).
    virtual void SetRosterItem(const std::string& jid, const std::string& name,
                               const std::string& group) = 0;
};

using TXmppLinkFactory = std::function<std::unique_ptr<TXmppLink>(const TXmppLinkConfig&,
                                                                  TXmppLinkEvents)>;
