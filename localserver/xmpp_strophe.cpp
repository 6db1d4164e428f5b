/*
 * Runs each XMPP connection on a thread of its own. Requests from callers become closures in a
 * queue that the link thread empties once it is signed in, and stanzas that arrive on that thread
 * are turned into event callbacks. Sign-ins to one server take turns through a process-wide set of
 * busy server keys. Expat's parse, reset and create functions are defined here as well, so that
 * bytes read on a link thread meet a guard before the real parser; a thread-local pointer, set
 * while the link runs, tells those functions which guard to use. Destroying the link stops the
 * loop and joins the thread.
 */
#include "localserver/xmpp_strophe.h"

#include <dlfcn.h>
#include <expat.h>
#include <strophe.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "localserver/xmpp_stream_guard.h"

namespace {

// One sign-in at a time per XMPP server: parallel sign-ins of several links were seen to
// fail their authentication. Links to other servers do not wait (a server that never
// answers holds only its own).
std::mutex SignInGate;
// Waits on it hold SignInGate; it is notified whenever a key leaves SignInBusy.
std::condition_variable SignInFree;
// Holds ServerKey values, one for each server that some link is signing in to at the moment.
std::set<std::string> SignInBusy;

// What the link thread reads from its XMPP server, checked before the parser sees it.
struct TLinkInput {
    // Its counters must follow the parser's position in the stream, so the create and reset
    // wrappers below reset it together with the parser.
    TXmppStreamGuard Guard;
    // A copy of the number OnSocket was given; the descriptor belongs to libstrophe and is only
    // shut down here, not closed.
    int Fd = -1;  // the link's socket while it is open
    bool Refused = false;
    void Refuse() {
        // Both the guard and the parser can refuse, so the flag limits the shutdown to one. A
        // shutdown leaves the descriptor allocated, so its number cannot pass to another socket
        // while libstrophe still uses it.
        if (!Refused && Fd >= 0)
            ::shutdown(Fd, SHUT_RDWR);  // the link ends as when the server drops it
        Refused = true;
    }
};
// Set on a link's thread only: the parser of that thread is guarded.
thread_local TLinkInput* CurrentInput = nullptr;

template <typename F>
F Next(const char* name) {
    // RTLD_NEXT starts the search after the object this code is in, so a wrapper finds expat's own
    // function and not itself. The result is null when there is none, which the wrappers test.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// libstrophe's global set-up, once per process. Its writes to a server that hung up must
// not end the process, wherever the server core runs.
void InitializeOnce() {
    static std::once_flag once;
    // Links may be constructed on several threads at once: later callers wait here until the first
    // has finished, so no link creates a context before the library is set up.
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        xmpp_initialize();
    });
}

// A request without an id is refused by the server: each roster change gets its own.
std::string NextIqId() {
    // Shared by the links' threads, hence atomic. The ids run "rs1", "rs2" and so on, and so
    // cannot equal the "roster1" by which OnRoster knows the full roster.
    static std::atomic<unsigned> next{1};
    return "rs" + std::to_string(next++);
}

// Turns "ann@host/phone" into "ann@host" and gives libstrophe's buffer back through the context's
// allocator. A null or unusable JID gives an empty string, on which the message, presence and
// roster item code skips the entry.
std::string Bare(xmpp_ctx_t* ctx, const char* jid) {
    if (!jid)
        return {};
    char* b = xmpp_jid_bare(ctx, jid);
    std::string out = b ? b : "";
    if (b)
        xmpp_free(ctx, b);
    return out;
}

class TStropheLink : public TXmppLink {
public:
    TStropheLink(const TXmppLinkConfig& config, TXmppLinkEvents events)
        : Config(config), Events(std::move(events)) {
        InitializeOnce();
        // Started last, when the other members are ready, because Run uses them at once. Events
        // can therefore arrive before the constructor has returned to its caller.
        Thread = std::thread([this] { Run(); });
    }

    // Must not run on the link's own thread, and so not from inside an event: a thread cannot join
    // itself. After the join no event can come any more.
    ~TStropheLink() override {
        // Besides ending the loop, this keeps Finish from reporting an end that the owner asked
        // for.
        Stopping = true;
        if (Thread.joinable())
            Thread.join();
    }

    void SendMessage(const std::string& to, const std::string& text) override {
        // The strings are captured by value, since the closure runs later on the link thread, when
        // the caller's arguments may be gone.
        Queue([to, text](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            xmpp_stanza_t* m = xmpp_message_new(ctx, "chat", to.c_str(), nullptr);
            xmpp_message_set_body(m, text.c_str());
            xmpp_send(conn, m);
            xmpp_stanza_release(m);
        });
    }
    void SendPresence(const std::string& to, bool available) override {
        Queue([to, available](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            // Available is the absence of a type in XMPP, hence the null.
            SendPresenceType(ctx, conn, to, available ? nullptr : "unavailable");
        });
    }
    void Subscribe(const std::string& jid) override {
        Queue([jid](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            SendPresenceType(ctx, conn, jid, "subscribe");
        });
    }
    // A refusal goes out as "unsubscribed", which in XMPP also withdraws a permission granted
    // earlier.
    void AnswerSubscription(const std::string& jid, bool grant) override {
        Queue([jid, grant](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            SendPresenceType(ctx, conn, jid, grant ? "subscribed" : "unsubscribed");
        });
    }
    // XMPP has no separate delete request: a roster set whose item carries subscription="remove"
    // deletes the contact, and the server ends the subscriptions in both directions.
    void RemoveRosterItem(const std::string& jid) override {
        Queue([jid](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            SendRosterSet(ctx, conn, jid, [](xmpp_stanza_t* item) {
                xmpp_stanza_set_attribute(item, "subscription", "remove");
            });
        });
    }

    // The set replaces the whole item on the server. An empty name or group is left out, so a
    // contact that had a group loses it when group is empty.
    void SetRosterItem(const std::string& jid, const std::string& name,
                       const std::string& group) override {
        Queue([jid, name, group](xmpp_ctx_t* ctx, xmpp_conn_t* conn) {
            // Capturing by reference works here because SendRosterSet calls the function before it
            // returns.
            SendRosterSet(ctx, conn, jid, [&](xmpp_stanza_t* item) {
                if (!name.empty())
                    xmpp_stanza_set_attribute(item, "name", name.c_str());
                if (!group.empty()) {
                    xmpp_stanza_t* g = xmpp_stanza_new(ctx);
                    xmpp_stanza_set_name(g, "group");
                    xmpp_stanza_t* text = xmpp_stanza_new(ctx);
                    xmpp_stanza_set_text(text, group.c_str());
                    xmpp_stanza_add_child(g, text);
                    xmpp_stanza_add_child(item, g);
                    // The parent took a reference of its own when the child was added, so these
                    // releases give up only the ones from creation.
                    xmpp_stanza_release(text);
                    xmpp_stanza_release(g);
                }
            });
        });
    }

private:
    using TCommand = std::function<void(xmpp_ctx_t*, xmpp_conn_t*)>;

    // A roster change with a request id (servers ignore one without): the item for jid, filled
    // in by fill.
    static void SendRosterSet(xmpp_ctx_t* ctx, xmpp_conn_t* conn, const std::string& jid,
                              const std::function<void(xmpp_stanza_t*)>& fill) {
        // Nested from the outside in as iq, query and item; a server accepts one item per roster
        // set, so each change is a request of its own.
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", NextIqId().c_str());
        xmpp_stanza_t* q = xmpp_stanza_new(ctx);
        xmpp_stanza_set_name(q, "query");
        xmpp_stanza_set_ns(q, "jabber:iq:roster");
        xmpp_stanza_t* item = xmpp_stanza_new(ctx);
        xmpp_stanza_set_name(item, "item");
        xmpp_stanza_set_attribute(item, "jid", jid.c_str());
        fill(item);
        xmpp_stanza_add_child(q, item);
        xmpp_stanza_add_child(iq, q);
        xmpp_send(conn, iq);
        xmpp_stanza_release(item);
        xmpp_stanza_release(q);
        xmpp_stanza_release(iq);
    }

    // An empty address leaves out "to", which makes the server spread the presence to our
    // subscribers; a null type means available. OnConnection uses both to announce the account.
    static void SendPresenceType(xmpp_ctx_t* ctx, xmpp_conn_t* conn, const std::string& to,
                                 const char* type) {
        xmpp_stanza_t* p = xmpp_presence_new(ctx);
        if (!to.empty())
            xmpp_stanza_set_to(p, to.c_str());
        if (type)
            xmpp_stanza_set_type(p, type);
        xmpp_send(conn, p);
        xmpp_stanza_release(p);
    }

    // May be called from any thread. Commands run in the order queued; those queued before the
    // sign-in wait for it, and those still here when the link ends are dropped unsent.
    void Queue(TCommand c) {
        std::lock_guard<std::mutex> guard(Lock);
        Commands.push_back(std::move(c));
    }

    // The library's log is read only to learn whether the XMPP stream came up and what the
    // server offered; nothing of it is written anywhere (it holds the password exchange).
    static void Watch(void* userdata, xmpp_log_level_t, const char* area, const char* msg) {
        auto* self = static_cast<TStropheLink*>(userdata);
        // Called by libstrophe on the link thread. Lines from other areas and lines we sent are
        // passed over, so our own stanzas cannot set the flags.
        if (!area || !msg || std::strcmp(area, "xmpp") != 0 || std::strncmp(msg, "RECV:", 5) != 0)
            return;
        // The counts are the lengths of the literals, here 5 + 1 + 1 + 8 = 15; the tag's closing
        // bracket is left out so that attributes may follow.
        if (std::strncmp(msg, "RECV: <features", 15) == 0 ||
            std::strncmp(msg, "RECV: <stream:features", 22) == 0) {
            self->StreamUp = true;
            // Stays set: the features sent again after TLS has started no longer offer starttls,
            // but the server did offer it.
            if (std::strstr(msg, "starttls"))
                self->TlsOffered = true;
        } else if (std::strncmp(msg, "RECV: <failure", 14) == 0 &&
                   std::strstr(msg, "xmpp-sasl")) {
            self->AuthRefused = true;
        }
    }

    std::string ServerKey() const {
        std::string key = Config.Host;
        if (key.empty()) {
            const size_t at = Config.Jid.find('@');
            key = at == std::string::npos ? Config.Jid : Config.Jid.substr(at + 1);
        }
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return key;
    }

    // Returns false only when the link is being destroyed before its turn came; nothing is held
    // then.
    bool TakeSignInTurn() {
        std::unique_lock<std::mutex> g(SignInGate);
        while (SignInBusy.count(TurnKey)) {
            if (Stopping)
                return false;
            // The destructor sets Stopping without notifying, so the wait is cut into slices of 50
            // ms to see it.
            SignInFree.wait_for(g, std::chrono::milliseconds(50));
        }
        SignInBusy.insert(TurnKey);
        HoldsTurn = true;
        return true;
    }

    // Called on success, on failure and at the end of Run, so it must bear repetition. Without
    // HoldsTurn a late call would erase the key that another link has put in since.
    void ReleaseSignInTurn() {
        if (!HoldsTurn)
            return;
        HoldsTurn = false;
        std::lock_guard<std::mutex> g(SignInGate);
        SignInBusy.erase(TurnKey);
        // Waiters may want different servers, and waking a single one could pick a link whose
        // server is still busy.
        SignInFree.notify_all();
    }

    // Receives a pointer to the descriptor before the connection is used; a later call replaces
    // the number. Returning 0 lets libstrophe go on.
    static int OnSocket(xmpp_conn_t*, void* sock) {
        if (CurrentInput && sock)
            CurrentInput->Fd = *static_cast<int*>(sock);
        return 0;
    }

    // The link thread's whole life: wait for the turn, connect, serve until stopped or ended, then
    // take everything down. Callbacks run inside xmpp_run_once on this same thread, so the flags
    // they share need no lock.
    void Run() {
        TurnKey = ServerKey();
        if (!TakeSignInTurn())
            return;
        // Set before any libstrophe object exists, so that the parser's creation and its first
        // bytes already meet the guard.
        CurrentInput = &Input;
        xmpp_log_t log{&TStropheLink::Watch, this};
        xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, &log);
        xmpp_conn_t* conn = xmpp_conn_new(ctx);
        xmpp_conn_set_sockopt_callback(conn, &TStropheLink::OnSocket);
        xmpp_conn_set_jid(conn, Config.Jid.c_str());
        xmpp_conn_set_pass(conn, Config.Password.c_str());
        long flags = XMPP_CONN_FLAG_DISABLE_SM;
        // With this flag libstrophe gives up the sign-in when the server offers no TLS, instead of
        // sending the credentials in the clear.
        if (Config.RequireTls)
            flags |= XMPP_CONN_FLAG_MANDATORY_TLS;
        xmpp_conn_set_flags(conn, flags);
        xmpp_handler_add(conn, &TStropheLink::OnMessage, nullptr, "message", nullptr, this);
        xmpp_handler_add(conn, &TStropheLink::OnPresence, nullptr, "presence", nullptr, this);
        xmpp_handler_add(conn, &TStropheLink::OnRoster, "jabber:iq:roster", "iq", nullptr, this);
        // A null host makes libstrophe find the server from the JID's domain.
        const int rc = xmpp_connect_client(conn, Config.Host.empty() ? nullptr : Config.Host.c_str(),
                                           static_cast<unsigned short>(Config.Port),
                                           &TStropheLink::OnConnection, this);
        if (rc != XMPP_EOK) {
            // No connection callback comes for a start that failed, so the end is reported here.
            // It sets Ended, which keeps the loop below from running.
            Finish(xrUnreachable);
        }
        bool told = false;
        while (!Stopping && !Ended) {
            // The 50 ms limit bounds how long a queued command or a stop can go unnoticed on a
            // quiet connection.
            xmpp_run_once(ctx, 50);
            // The refusal happens inside the call above, which may also end the link; testing it
            // in the same turn still gets the reason logged.
            if (Input.Refused && !told) {
                told = true;
                if (Config.Log)
                    Config.Log("the XMPP server's stream was refused: " + Input.Guard.Reason());
            }
            if (!Online)
                continue;  // commands wait for the sign-in
            // The queue is taken over in one swap and run without the lock, so callers can go on
            // queueing while stanzas are sent.
            std::deque<TCommand> now;
            {
                std::lock_guard<std::mutex> guard(Lock);
                now.swap(Commands);
            }
            for (TCommand& c : now)
                c(ctx, conn);
        }
        // Only a stop by the owner gets here while online. The stream is closed in order, with up
        // to 20 turns of 20 ms, about 400 ms, for the server's answer.
        if (Online && !Ended) {
            xmpp_disconnect(conn);
            for (int i = 0; i < 20 && !Ended; ++i)
                xmpp_run_once(ctx, 20);
        }
        // Matters when the link was stopped in the middle of a sign-in: Finish has not run then
        // and the turn is still held.
        ReleaseSignInTurn();
        // The connection goes before the context it was made from, and the guard pointer is
        // cleared only after both.
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
        CurrentInput = nullptr;
    }

    // Only the first reason counts; later calls, such as a callback during the teardown, do
    // nothing.
    void Finish(int reason) {
        if (Ended)
            return;
        Ended = true;
        // Given up before the event, so that a slow handler does not hold back other links to this
        // server.
        ReleaseSignInTurn();
        if (!Stopping && Events.Ended)
            Events.Ended(reason);
    }

    static void OnConnection(xmpp_conn_t* conn, xmpp_conn_event_t status, int error,
                             xmpp_stream_error_t* streamError, void* userdata) {
        // Chooses the reason by testing the surest signs first. A wrong password leaves a SASL
        // failure in the log, so it counts as credentials even when error is set; a connection
        // that got no stream features counts as unreachable.
        auto* self = static_cast<TStropheLink*>(userdata);
        if (status == XMPP_CONN_CONNECT) {
            self->Online = true;
            self->ReleaseSignInTurn();
            // Queued commands run only after xmpp_run_once returns, so the roster request and the
            // presence go out before them. OnRoster recognises the answer by the id used here.
            xmpp_ctx_t* ctx = xmpp_conn_get_context(conn);
            // the roster first, then our presence
            xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", "roster1");
            xmpp_stanza_t* q = xmpp_stanza_new(ctx);
            xmpp_stanza_set_name(q, "query");
            xmpp_stanza_set_ns(q, "jabber:iq:roster");
            xmpp_stanza_add_child(iq, q);
            xmpp_send(conn, iq);
            xmpp_stanza_release(q);
            xmpp_stanza_release(iq);
            SendPresenceType(ctx, conn, {}, nullptr);
            if (self->Events.Connected)
                self->Events.Connected(xmpp_conn_is_secured(conn) != 0);
            return;
        }
        if (status == XMPP_CONN_RAW_CONNECT)
            return;
        // Once signed in, every kind of end is a lost connection, whatever the flags from the
        // sign-in say.
        if (self->Online) {
            self->Finish(xrDisconnected);
        } else if (streamError && streamError->type == XMPP_SE_NOT_AUTHORIZED) {
            self->Finish(xrCredentials);
        } else if (self->AuthRefused) {
            self->Finish(xrCredentials);
        } else if (!self->StreamUp || error != 0) {
            self->Finish(xrUnreachable);
        } else if (self->Config.RequireTls && !self->TlsOffered) {
            self->Finish(xrAuthType);  // the server cannot sign in the way demanded
        } else {
            // the stream was up but the sign-in did not finish: the credentials
            self->Finish(xrCredentials);
        }
    }

    // Returning 1 keeps the handler registered; 0 would remove it after one message. The same
    // holds for the other two handlers.
    static int OnMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<TStropheLink*>(userdata);
        const char* type = xmpp_stanza_get_type(stanza);
        // A bounce may repeat the text we sent, which would otherwise show up as a message from
        // the contact.
        if (type && std::string_view(type) == "error")
            return 1;
        xmpp_ctx_t* ctx = xmpp_conn_get_context(conn);
        char* body = xmpp_message_get_body(stanza);
        // Typing notices and receipts carry no body and are dropped here.
        if (!body)
            return 1;
        const std::string text = body;
        xmpp_free(ctx, body);
        const std::string from = Bare(ctx, xmpp_stanza_get_from(stanza));
        if (!from.empty() && self->Events.Message)
            self->Events.Message(from, text);
        return 1;
    }

    // Reports show as an empty string for plainly available, as "unavailable", or as the text of
    // the show element, such as "away". Subscription requests go to an event of their own.
    static int OnPresence(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
        auto* self = static_cast<TStropheLink*>(userdata);
        xmpp_ctx_t* ctx = xmpp_conn_get_context(conn);
        const std::string from = Bare(ctx, xmpp_stanza_get_from(stanza));
        if (from.empty())
            return 1;
        const char* t = xmpp_stanza_get_type(stanza);
        const std::string type = t ? t : "";
        if (type == "subscribe") {
            if (self->Events.SubscribeRequest)
                self->Events.SubscribeRequest(from);
            return 1;
        }
        std::string show, status;
        if (xmpp_stanza_t* st = xmpp_stanza_get_child_by_name(stanza, "status")) {
            if (char* text = xmpp_stanza_get_text(st)) {
                status = text;
                xmpp_free(ctx, text);
            }
        }
        if (type == "unavailable") {
            show = "unavailable";
        } else if (type.empty()) {
            if (xmpp_stanza_t* s = xmpp_stanza_get_child_by_name(stanza, "show")) {
                char* text = xmpp_stanza_get_text(s);
                if (text) {
                    show = text;
                    xmpp_free(ctx, text);
                }
            }
        } else {
            return 1;  // subscribed, unsubscribe, unsubscribed, probe, error
        }
        if (self->Events.Presence)
            self->Events.Presence(from, show, status);
        return 1;
    }

    // The roster's answer to our request, and the server's pushes (only from our own
    // account: a push from anyone else is ignored).
    static int OnRoster(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
        // Takes the full roster and the pushes alike; the flag handed to the event, true for a
        // result, tells a complete list from a change.
        auto* self = static_cast<TStropheLink*>(userdata);
        xmpp_ctx_t* ctx = xmpp_conn_get_context(conn);
        const char* t = xmpp_stanza_get_type(stanza);
        const std::string type = t ? t : "";
        if (type != "result" && type != "set")
            return 1;
        const char* from = xmpp_stanza_get_from(stanza);
        // A push without a sender comes from our own server and is accepted. Comparing bare JIDs
        // ignores the resource part of our bound address.
        if (type == "set" && from && Bare(ctx, from) != Bare(ctx, xmpp_conn_get_bound_jid(conn)))
            return 1;
        const char* id = xmpp_stanza_get_id(stanza);
        // Answers to our own changes carry "rs" ids and end here; read as a roster they would pass
        // for an empty one.
        if (type == "result" && (!id || std::string_view(id) != "roster1"))
            return 1;
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name(stanza, "query");
        std::vector<TRosterItem> items;
        for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c;
             c = xmpp_stanza_get_next(c)) {
            const char* name = xmpp_stanza_get_name(c);
            const char* jid = xmpp_stanza_get_attribute(c, "jid");
            if (!name || std::string_view(name) != "item" || !jid)
                continue;
            TRosterItem item;
            item.Jid = Bare(ctx, jid);
            const char* n = xmpp_stanza_get_attribute(c, "name");
            const char* sub = xmpp_stanza_get_attribute(c, "subscription");
            item.Name = n ? n : "";
            // In a push the value may be "remove", which is handed on as it stands.
            item.Subscription = sub ? sub : "none";
            // Only the first group is kept when the server lists several.
            if (xmpp_stanza_t* g = xmpp_stanza_get_child_by_name(c, "group")) {
                if (char* text = xmpp_stanza_get_text(g)) {
                    item.Group = text;
                    xmpp_free(ctx, text);
                }
            }
            if (!item.Jid.empty())
                items.push_back(std::move(item));
        }
        // XMPP wants each push acknowledged with an empty result under the same id.
        if (type == "set" && id) {
            xmpp_stanza_t* answer = xmpp_iq_new(ctx, "result", id);
            xmpp_send(conn, answer);
            xmpp_stanza_release(answer);
        }
        if (self->Events.Roster)
            self->Events.Roster(items, type == "result");
        return 1;
    }

    TXmppLinkConfig Config;
    TXmppLinkEvents Events;
    // Written by the destroying thread and read by the link thread, hence atomic.
    std::atomic<bool> Stopping{false};
    bool Ended = false;   // link thread only
    // The first three are gathered by Watch for OnConnection to pick the reason of a failed
    // sign-in.
    bool StreamUp = false, TlsOffered = false, AuthRefused = false, HoldsTurn = false;  // link thread only
    bool Online = false;  // link thread only
    std::string TurnKey;  // the XMPP server whose sign-in turn the link takes
    TLinkInput Input;     // link thread only
    // Guards Commands only.
    std::mutex Lock;
    std::deque<TCommand> Commands;
    std::thread Thread;
};

}  // namespace

// The XML parser's entry points as libstrophe calls them: on a link's thread every chunk
// passes the stream guard first, and a stream that the guard or the parser refuses ends the
// link. Other threads' parsers are left alone.
extern "C" {

enum XML_Status XML_Parse(XML_Parser parser, const char* s, int len, int isFinal) {
    using TParse = enum XML_Status (*)(XML_Parser, const char*, int, int);
    // Looked up on the first call; the language makes the initialisation of a local static
    // thread-safe.
    static const TParse real = Next<TParse>("XML_Parse");
    TLinkInput* in = CurrentInput;
    if (!real)
        return XML_STATUS_ERROR;
    if (!in)
        return real(parser, s, len, isFinal);
    // A negative length is caught before the cast, which would turn -1 into a huge size. Once
    // refused, no further chunk reaches either the guard or the parser.
    if (in->Refused || len < 0 || !in->Guard.Feed(s, size_t(len))) {
        in->Refuse();
        return XML_STATUS_ERROR;
    }
    const enum XML_Status status = real(parser, s, len, isFinal);
    if (status == XML_STATUS_ERROR) {
        // Gives the guard a reason, which Run puts in the log.
        in->Guard.Fail("not well-formed XML");
        in->Refuse();
    }
    return status;
}

// After a reset the next bytes begin a new stream with a root element of its own; without
// resetting the guard too, that root would count as nested in the old stream.
XML_Bool XML_ParserReset(XML_Parser parser, const XML_Char* encoding) {
    using TReset = XML_Bool (*)(XML_Parser, const XML_Char*);
    static const TReset real = Next<TReset>("XML_ParserReset");
    if (CurrentInput)
        CurrentInput->Guard.Reset();
    return real ? real(parser, encoding) : XML_FALSE;
}

XML_Parser XML_ParserCreate_MM(const XML_Char* encoding, const XML_Memory_Handling_Suite* memsuite,
                               const XML_Char* namespaceSeparator) {
    using TCreate = XML_Parser (*)(const XML_Char*, const XML_Memory_Handling_Suite*,
                                   const XML_Char*);
    static const TCreate real = Next<TCreate>("XML_ParserCreate_MM");
    // A new parser starts at the top of a stream, so the guard starts over as for a reset.
    if (CurrentInput)
        CurrentInput->Guard.Reset();
    return real ? real(encoding, memsuite, namespaceSeparator) : nullptr;
}

}  // extern "C"

// The constructor starts the thread, so the events must be ready to be called before this returns.
std::unique_ptr<TXmppLink> StartStropheLink(const TXmppLinkConfig& config, TXmppLinkEvents events) {
    return std::make_unique<TStropheLink>(config, std::move(events));
}
