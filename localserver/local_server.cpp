/*
 * Runs the server from Start to Stop and carries out the administrator's text commands. Start
 * checks the options, opens the stores, the key and the listeners, starts the optional UDP, voice
 * relay and HTTP relay services and last the accept threads. An accepted connection becomes a
 * session with its own thread, kept in a map under one Lock; the accept loops also join the
 * threads of ended sessions. A signed-in session is also entered in an array by its one-byte id,
 * through which the modules, the UDP services and the commands reach it. Sends and kicks are made
 * on a shared pointer after Lock is released.
 */
#include "localserver/local_server.h"

#include "localserver/http_relay.h"

#include <malloc.h>

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/utils/wire_text.h"
#include "localserver/avatars.h"
#include "localserver/log_limiter.h"
#include "localserver/login_rules.h"
#include "localserver/voice_relay_server.h"
#include "localserver/login_throttle.h"
#include "localserver/server_handlers.h"
#include "localserver/server_key.h"
#include "localserver/server_modules.h"
#include "localserver/server_session.h"
#include "localserver/server_signin.h"
#include "platform/tcp_socket.h"
#include "session/wire/message_codes.h"

namespace {

// Bounds one wait for a connection, so an idle accept loop still notices a stop and joins ended
// sessions about five times a second.
constexpr int AcceptSliceMs = 200;

void DefaultLog(const std::string& line) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    std::fprintf(stderr, "vantok-localserver: %s\n", line.c_str());
    std::fflush(stderr);
}

// The whole text as a decimal number; -1 when it is not one.
int WholeNumber(const std::string& text) {
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        // stoi stops at the first character that is no digit: "12x" gives 12 with 2 of 3
        // characters used and is refused. Text out of the range of int throws and gives -1 as
        // well; callers reject negative numbers by their own range tests.
        return used == text.size() ? v : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// The thread must be joined before an entry is destroyed, since destroying a joinable std::thread
// terminates the program.
struct TRunningSession {
    std::shared_ptr<TServerSession> Session;
    std::thread Thread;
};

}  // namespace

std::string DefaultDataDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + "/.local/share";
    }
    return (base + "/vantok-localserver").toStdString();
}

struct LocalServer::Impl {
    LocalServerOptions Options;
    TServerKey Key;
    TSessionHandlerTable Handlers;
    TSessionContext Context;
    // Members are destroyed in reverse order, so the modules, which refer to the store and to
    // Users, must stay declared after both.
    std::unique_ptr<TAccountStore> Store;
    TSignedInUsers Users;
    TLoginThrottle Throttle;
    std::unique_ptr<TServerModules> Modules;

    std::unique_ptr<TUdpServices> Udp;
    std::unique_ptr<TVoiceRelayServer> VoiceRelay;
    // Declared before the HTTP relay that refers to it, and so destroyed after it.
    TRelayStore RelayStore;
    std::unique_ptr<THttpRelayServer> HttpRelay;
    TTcpListener Main, Alt;
    std::thread MainThread, AltThread;
    std::atomic<bool> Running{false};
    // Counts only faulty sessions that have been reaped; DroppedCount adds those still in the map.
    std::atomic<int> Dropped{0};

    mutable std::mutex Lock;  // Sessions, BySessionId, NextConnection
    std::map<uint32_t, TRunningSession> Sessions;
    // The session of each signed-in user's session id, from the sign-in to the release.
    std::array<std::shared_ptr<TServerSession>, 256> BySessionId;
    uint32_t NextConnection = 0;

    void Log(const std::string& s) const { Options.Log ? Options.Log(s) : DefaultLog(s); }

    // Joins the threads of sessions that have ended (under Lock); the number reaped.
    size_t ReapLocked() {
        size_t reaped = 0;
        for (auto it = Sessions.begin(); it != Sessions.end();) {
            if (it->second.Session->Finished()) {
                if (it->second.Thread.joinable()) {
                    it->second.Thread.join();
                }
                if (it->second.Session->DroppedForFault()) {
                    ++Dropped;
                }
                it = Sessions.erase(it);
                ++reaped;
            } else {
                ++it;
            }
        }
        return reaped;
    }

    // After sessions ended: whether the allocator is to give back what their threads freed
    // (it keeps the freed memory of each thread's arena otherwise); at most once a second
    // (under Lock).
    bool TrimDueLocked(size_t reaped) {
        // The wish to trim is remembered across calls. After a trim at 10.0 s, a session reaped at
        // 10.3 s sets the flag but gets false; the first call from 11.0 s on returns true, even if
        // it reaped nothing itself.
        TrimDue = TrimDue || reaped > 0;
        const auto now = std::chrono::steady_clock::now();
        if (!TrimDue || now - LastTrim < std::chrono::seconds(1)) {
            return false;
        }
        LastTrim = now;
        TrimDue = false;
        return true;
    }
    TLogLimiter UnsignedLog;
    std::chrono::steady_clock::time_point LastTrim{};
    bool TrimDue = false;

    // After the 32-bit counter wraps, 0 and the numbers still in the map are skipped. The caller
    // must insert the entry under the same hold of Lock, or the other accept loop could see the
    // number as free.
    uint32_t FreeIdLocked() {
        do {
            ++NextConnection;
        } while (NextConnection == 0 || Sessions.count(NextConnection));
        return NextConnection;
    }

    // Room for one more connection from address that has not signed in (under Lock).
    bool RoomForUnsignedLocked(const std::string& address) const {
        int all = 0, fromAddress = 0;
        for (const auto& [conn, s] : Sessions) {
            if (!s.Session->Finished() && s.Session->SignedInId() == 0) {
                ++all;
                fromAddress += s.Session->PeerAddress() == address ? 1 : 0;
            }
        }
        // The new connection is not yet counted, hence the strict comparison: with a limit of 3
        // per address, two waiting connections leave room for a third, and three leave none.
        return all < Options.MaxUnsigned && fromAddress < Options.MaxUnsignedPerAddress;
    }

    // The map is keyed by connection number, so the session is searched for once here; later
    // lookups by session id go straight to the array.
    void IndexSignedIn(uint8_t id) {
        std::lock_guard<std::mutex> lock(Lock);
        for (const auto& [conn, s] : Sessions) {
            if (s.Session->SignedInId() == id && !s.Session->Finished()) {
                BySessionId[id] = s.Session;
                return;
            }
        }
    }
    void UnindexSignedIn(uint8_t id) {
        std::lock_guard<std::mutex> lock(Lock);
        BySessionId[id].reset();
    }

    // Runs in one thread for each listener; both share the session map, the limits and the log
    // limiter. The flag tunnelled is only handed on to the sessions made here.
    void AcceptLoop(TTcpListener* listener, bool tunnelled) {
        while (Running.load()) {
            TTcpSocket client;
            TIoResult r = listener->Accept(client, AcceptSliceMs);
            bool trim = false;
            {
                std::lock_guard<std::mutex> lock(Lock);
                // Done on every turn, timeouts included, so ended sessions are joined even when
                // nobody connects.
                trim = TrimDueLocked(ReapLocked());
            }
            // Trimming can take a while, so it happens after Lock is released and does not hold up
            // lookups of sessions.
            if (trim) {
                malloc_trim(0);
            }
            if (r == TIoResult::Timeout) {
                continue;
            }
            // The pause keeps a lasting accept error, such as no free descriptors, from turning
            // the loop into a busy one.
            if (r != TIoResult::Ok) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            std::lock_guard<std::mutex> lock(Lock);
            // A stop may have begun since the accept; no session is started then, and the client's
            // socket closes with the scope.
            if (!Running.load()) {
                break;
            }
            if (!RoomForUnsignedLocked(client.PeerAddress())) {
                if (const auto left = UnsignedLog.Admit(client.PeerAddress())) {
                    Log("too many connections without a sign-in, connection from " +
                        client.PeerAddress() + " refused" +
                        (*left > 0 ? " (" + std::to_string(*left) +
                                         " earlier connections from it not logged)"
                                   : std::string()));
                }
                continue;  // the socket closes here
            }
            const uint32_t id = FreeIdLocked();
            auto session = std::make_shared<TServerSession>(id, std::move(client), tunnelled,
                                                            Context);
            // The entry is completed under Lock, so when the new thread asks to be indexed,
            // IndexSignedIn finds the session in the map.
            TRunningSession& slot = Sessions[id];
            slot.Session = session;
            // The lambda holds its own reference, so the session lives until Run has returned,
            // whatever happens to the map entry.
            slot.Thread = std::thread([session] { session->Run(); });
        }
    }

    // Looks up by connection number, which also reaches sessions that have not signed in and ended
    // ones not yet reaped.
    std::shared_ptr<TServerSession> Find(uint32_t id) const {
        std::lock_guard<std::mutex> lock(Lock);
        auto it = Sessions.find(id);
        return it == Sessions.end() ? nullptr : it->second.Session;
    }

    // The array entry alone is not enough: the session may have ended or may no longer carry this
    // id. Id 0 means not signed in and finds nothing. The returned pointer keeps the session alive
    // after Lock is released.
    std::shared_ptr<TServerSession> FindSignedIn(uint8_t id) const {
        std::lock_guard<std::mutex> lock(Lock);
        const auto& s = BySessionId[id];
        return id != 0 && s && !s->Finished() && s->SignedInId() == id ? s : nullptr;
    }
};

namespace {

bool StartUdpServices(LocalServer::Impl* impl, std::string* error) {
    TUdpServiceConfig c = impl->Options.UdpConfig;
    c.Address = impl->Options.ListenAddress;
    c.Report = impl->Options.NatReport;
    c.Log = [impl](const std::string& s) { impl->Log(s); };
    // The UDP services know users only by session id; an id without a live session has no address,
    // and payloads for it are dropped.
    auto peerOf = [impl](uint8_t id) -> std::optional<std::string> {
        if (auto s = impl->FindSignedIn(id)) {
            return AddressOfPeer(s->Peer());
        }
        return std::nullopt;
    };
    auto deliver = [impl](uint8_t id, const std::vector<uint8_t>& p) {
        if (auto s = impl->FindSignedIn(id)) {
            s->Send(p);
        }
    };
    impl->Udp = std::make_unique<TUdpServices>(std::move(c), peerOf, deliver);
    impl->Udp->SetPathCheck([impl](uint16_t path, uint8_t a, uint8_t b) {
        // The 16-bit path is split with its high byte first: 0x1234 is looked up as {0x12, 0x34}.
        // Transfers take the number whole.
        auto parties =
            impl->Modules->CallTable().PartiesOf({uint8_t(path >> 8), uint8_t(path & 0xFF)});
        const auto desktops = impl->Modules->DesktopSessions().PartiesOf(
            {uint8_t(path >> 8), uint8_t(path & 0xFF)});
        parties.insert(parties.end(), desktops.begin(), desktops.end());
        const auto transfers = impl->Modules->TransferSessions().PartiesOf(path);
        parties.insert(parties.end(), transfers.begin(), transfers.end());
        // A path belongs to a call, a shared desktop or a transfer that the server relayed.
        for (const auto& [x, y] : parties) {
            // Here a is the asking side and b the other one, with 0 for not named. For the parties
            // 5 and 9, (5, 9) and (5, 0) pass, while (5, 7), (5, 5) and (7, 0) do not.
            const bool party = a == x || a == y;
            if (party && (b == 0 || b == x || b == y) && a != b)
                return true;
        }
        return false;
    });
    if (!impl->Udp->Start(error)) {
        // Cleared so that udp() gives null for services that did not start.
        impl->Udp.reset();
        return false;
    }
    return true;
}

}  // namespace

// Null before the start, after the stop and when no HTTP relay port is set.
THttpRelayServer* LocalServer::httpRelay() const {
    return d->HttpRelay.get();
}

TUdpServices* LocalServer::udp() const {
    return d->Udp.get();
}

// Wires the parts together only; databases, server key and sockets wait for Start. The store must
// exist before the sign-in handlers and the modules, which are given references to it. The
// callbacks capture the Impl pointer and look sessions up by id at each call, so they hold no
// session between calls.
LocalServer::LocalServer(LocalServerOptions options) : d(std::make_unique<Impl>()) {
    d->Options = std::move(options);
    RegisterSessionHandlers(d->Handlers);
    d->Store = std::make_unique<TAccountStore>(d->Options.HashRounds);
    RegisterSignInHandlers(d->Handlers, *d->Store, d->Users, d->Options.SignIn, d->Throttle);
    d->Modules = std::make_unique<TServerModules>(*d->Store, d->Users);
    RegisterModuleHandlers(d->Handlers, *d->Modules);
    d->Modules->SessionReports().SetLog([impl = d.get()](const std::string& s) { impl->Log(s); });
    d->Options.SignIn.JabberState = [impl = d.get()](int64_t account) {
        return impl->Modules->Jabber().LoginAcceptedState(account);
    };
    // An unreadable update file does not keep the server from starting; it is reported only when
    // the options bring a log.
    if (!d->Options.UpdateFile.empty() && !d->Modules->Updates.Load(d->Options.UpdateFile) &&
        d->Options.Log) {
        d->Options.Log("update file cannot be read or is too large: " + d->Options.UpdateFile);
    }
    d->Modules->SetDisconnect([impl = d.get()](uint8_t target) {
        if (auto s = impl->FindSignedIn(target)) {
            s->Disconnect("does not acknowledge its messages, disconnected");
        }
    });
    d->Modules->SetDeliver([impl = d.get()](uint8_t target, std::vector<uint8_t> p,
                                            std::function<void(bool)> written) {
        // Queued for the target's writer: nobody waits on its socket.
        if (auto s = impl->FindSignedIn(target)) {
            // The sign-in's own hand-over (stored messages) may pass the queue's limit.
            const bool handOver = static_cast<bool>(written);
            s->Send(std::move(p), std::move(written), handOver);
        } else if (written) {
            // No writer will ever report on this payload, so the sender is told here that it was
            // not written.
            written(false);
        }
    });
}

LocalServer::~LocalServer() {
    Stop();
}

// Starting a running server succeeds and changes nothing. The accept threads come last, so no
// client is served before everything a session uses is ready.
bool LocalServer::Start(std::string* error) {
    if (d->Running.load()) {
        return true;
    }
    LocalServerOptions& o = d->Options;
    // Closes both listeners, so a failure after the first one was opened gives its port back. The
    // stores stay open, which is why a later Start asks IsOpen first.
    auto fail = [&](const std::string& text) {
        if (error) {
            *error = text;
        }
        d->Main.Close();
        d->Alt.Close();
        return false;
    };
    // 1000 passes, being 125 * 8; 1001 does not, nor does 504, which is a multiple of 8 but below
    // 512.
    if (o.KeyBits < 512 || o.KeyBits > 8192 || o.KeyBits % 8 != 0) {
        return fail("key size must be a multiple of 8 from 512 to 8192 bits");
    }
    if (o.Ready.VoiceQuality < 1 || o.Ready.VoiceQuality > 5) {
        return fail("voice quality must be 1 to 5");
    }
    for (const std::string& url : o.Ready.DownloadUrls) {
        if (url.empty() || url.find('\0') != std::string::npos ||
            url.find('\xFF') != std::string::npos) {
            return fail("a download address must be non-empty text without bytes 0 and 255");
        }
    }
    if (o.Ready.RelayAddress.find('\xFF') != std::string::npos) {
        return fail("the relay address must not hold the byte 255");
    }
    if (o.DataDir.empty()) {
        o.DataDir = DefaultDataDir();
    }
    std::string err;
    if (!d->Store->IsOpen() && !d->Store->Open(o.DataDir, &err)) {
        return fail("cannot open the account store: " + err);
    }
    // Works on a copy, so the default log does not end up in the caller's options.
    TJabberBridgeConfig jabber = o.Jabber;
    if (!jabber.Log)
        jabber.Log = [impl = d.get()](const std::string& s) { impl->Log(s); };
    d->Modules->Jabber().SetConfig(jabber);
    if (!d->Modules->Open(o.DataDir, &err, o.Jabber.KeyFile)) {
        return fail("cannot open the contact tables: " + err);
    }
    // A code source set in the options takes precedence over the file.
    if (!o.TermsCodeFile.empty() && !o.SignIn.CodeSource) {
        o.SignIn.CodeSource = CodeFileSource(o.TermsCodeFile);
    }
    auto key = LoadOrCreateServerKey(o.DataDir, o.KeyBits, &err);
    if (!key) {
        return fail(err);
    }
    d->Key = std::move(*key);
    if (!d->Main.Listen(o.ListenAddress, o.Port, 64, &err)) {
        return fail("cannot listen on " + err);
    }
    // A negative port means no second listener; Alt then stays invalid and AltThread is not
    // started.
    if (o.AltPort >= 0 &&
        !d->Alt.Listen(o.ListenAddress, static_cast<uint16_t>(o.AltPort), 64, &err)) {
        return fail("cannot listen on " + err);
    }
    // Each session is built with this context, so it must be filled before an accept loop runs.
    d->Context.Options = &d->Options;
    d->Context.Key = &d->Key;
    d->Context.Handlers = &d->Handlers;
    d->Context.Log = [impl = d.get()](const std::string& s) { impl->Log(s); };
    d->Context.UnsignedLog = &d->UnsignedLog;
    d->Context.Reachable = [impl = d.get()](uint8_t id) { impl->IndexSignedIn(id); };
    d->Context.SignedIn = [impl = d.get()](uint8_t id, int64_t account, uint8_t caps) {
        impl->Modules->SignedIn(account, id, caps);
    };
    d->Context.SignedOut = [impl = d.get()](uint8_t id, int64_t account,
                                            const std::function<void()>& release) {
        // The id leaves the index before it is released. The other way round, a new user given the
        // same id could be indexed and then removed by this old session. The callback holds
        // release by reference, so it must run before SignedOut returns.
        impl->Modules->SignedOut(account, id, [impl, id, &release] {
            impl->UnindexSignedIn(id);
            release();
        });
    };
    if (o.VoiceRelay) {
        d->Context.AdoptVoiceRelay = [impl = d.get()](TTcpSocket s) {
            if (impl->VoiceRelay)
                impl->VoiceRelay->Adopt(std::move(s), true);
        };
    }
    if (o.Udp && !StartUdpServices(d.get(), &err)) {
        return fail(err);
    }
    if (o.VoiceRelay) {
        // Lock covers only the lookup; the session is asked for its proof afterwards. An id
        // without a session yields an empty digest, and any length other than 32 bytes gives no
        // proof.
        auto proof = [impl = d.get()](uint8_t id) -> std::optional<TVoiceRelayHub::TDigest> {
            std::shared_ptr<TServerSession> s;
            {
                std::lock_guard<std::mutex> lock(impl->Lock);
                s = impl->BySessionId[id];
            }
            const std::vector<uint8_t> digest = s ? s->RelayProof() : std::vector<uint8_t>{};
            if (digest.size() != 32)
                return std::nullopt;
            TVoiceRelayHub::TDigest out;
            std::copy(digest.begin(), digest.end(), out.begin());
            return out;
        };
        d->VoiceRelay = std::make_unique<TVoiceRelayServer>(
            d->Modules->CallTable(), proof, [impl = d.get()](const std::string& s) { impl->Log(s); },
            o.Ready.VoiceQuality);
        // Stop does nothing while Running is false, so from here on a failed start must itself
        // take down the services already started.
        if (!d->VoiceRelay->Start(o.ListenAddress, o.VoiceRelayPort, &err)) {
            d->VoiceRelay.reset();
            d->Udp.reset();
            return fail("voice relay: " + err);
        }
    }
    if (o.HttpRelayPort >= 0) {
        d->HttpRelay = std::make_unique<THttpRelayServer>(d->RelayStore);
        if (!d->HttpRelay->Start(o.ListenAddress, static_cast<uint16_t>(o.HttpRelayPort), &err)) {
            d->HttpRelay.reset();
            d->VoiceRelay.reset();
            d->Udp.reset();
            return fail(err);
        }
        // The relay's own address is asked for only after its start, and an address set in the
        // options is kept.
        if (o.Ready.RelayAddress.empty())
            o.Ready.RelayAddress = d->HttpRelay->RelayUrl();
    }
    // Set before the threads start, as an accept loop that finds it false ends at once.
    d->Running = true;
    d->MainThread = std::thread([impl = d.get()] { impl->AcceptLoop(&impl->Main, false); });
    if (d->Alt.Valid()) {
        d->AltThread = std::thread([impl = d.get()] { impl->AcceptLoop(&impl->Alt, true); });
    }
    return true;
}

uint16_t LocalServer::port() const {
    return d->Main.Port();
}

uint16_t LocalServer::voiceRelayPort() const {
    return d->VoiceRelay ? d->VoiceRelay->Port() : 0;
}

uint16_t LocalServer::altPort() const {
    return d->Alt.Valid() ? d->Alt.Port() : 0;
}

const LocalServerOptions& LocalServer::options() const {
    return d->Options;
}

// The exchange lets one caller do the work; another, or the destructor after an explicit stop,
// returns at once. The accept threads are joined first, so no session can be added after the map
// has been emptied.
void LocalServer::Stop() {
    if (!d->Running.exchange(false)) {
        return;
    }
    if (d->MainThread.joinable()) {
        d->MainThread.join();
    }
    if (d->AltThread.joinable()) {
        d->AltThread.join();
    }
    d->VoiceRelay.reset();
    d->Udp.reset();
    d->HttpRelay.reset();
    std::map<uint32_t, TRunningSession> sessions;
    {
        std::lock_guard<std::mutex> lock(d->Lock);
        // The sessions are taken out so that they can be joined without Lock: an ending session
        // takes it in UnindexSignedIn, and joining while holding it would deadlock.
        sessions.swap(d->Sessions);
    }
    // All are told to end before the first is joined, so they wind down side by side and not one
    // after the other.
    for (auto& [id, s] : sessions) {
        s.Session->Abort();
    }
    for (auto& [id, s] : sessions) {
        if (s.Thread.joinable()) {
            s.Thread.join();
        }
    }
    // Closed only now that the threads accepting on them have ended.
    d->Main.Close();
    d->Alt.Close();
}

bool LocalServer::Kick(uint8_t sessionId, uint8_t reason) {
    auto s = d->FindSignedIn(sessionId);
    return s && s->Kick(reason);
}

// Takes the connection number, so it also ends connections that have not signed in, which Kick
// cannot reach.
bool LocalServer::KickConnection(uint32_t connection, uint8_t reason) {
    auto s = d->Find(connection);
    return s && s->Kick(reason);
}

int LocalServer::KickAll(uint8_t reason) {
    int n = 0;
    // Goes through a copy of the numbers, since KickConnection takes Lock itself. A session that
    // ends in the meantime is not found or refuses, and is not counted.
    for (uint32_t conn : SessionIds()) {
        n += KickConnection(conn, reason) ? 1 : 0;
    }
    return n;
}

// An id of 0 or less sends to every unfinished session, signed in or not. A positive id must be at
// most 255, as the cast keeps only the low byte. Returns how many sessions took the notice.
int LocalServer::SendNotice(int sessionId, const std::string& textUtf8) {
    std::vector<uint8_t> payload{mcAdminMessage};
    const std::string text = ToCp1250(QString::fromUtf8(textUtf8));
    payload.insert(payload.end(), text.begin(), text.end());
    // The limit includes the code byte. The text has one byte per character by now, so the cut
    // cannot split one.
    if (payload.size() > MaxPayloadSize) {
        payload.resize(MaxPayloadSize);
    }
    if (sessionId > 0) {
        auto s = d->FindSignedIn(static_cast<uint8_t>(sessionId));
        return s && s->Send(payload) ? 1 : 0;
    }
    int n = 0;
    for (uint32_t conn : SessionIds()) {
        auto s = d->Find(conn);
        n += s && s->Send(payload) ? 1 : 0;
    }
    return n;
}

bool LocalServer::RunNoticeCommand(const std::string& who, const std::string& text,
                                   std::string& reply) {
    if (who.empty() || text.empty()) {
        reply = "usage: notice <sessionid|all> <text>";
        return false;
    }
    // 0 stands for everybody in SendNotice, so a typed "0" has to fail the range test and must not
    // become a notice to all.
    int id = 0;
    if (who != "all") {
        id = WholeNumber(who);
        if (id < 1 || id > 255) {
            reply = "session id must be 1..255 or all";
            return false;
        }
    }
    const int n = SendNotice(id, text);
    reply = "notice sent to " + std::to_string(n) + " session(s)";
    // A notice to all succeeds even with nobody connected; one to a single id fails when it
    // reached no session.
    return n > 0 || who == "all";
}

std::vector<std::pair<uint8_t, std::string>> LocalServer::SignedInUsers() const {
    std::vector<std::pair<uint8_t, std::string>> users;
    {
        std::lock_guard<std::mutex> lock(d->Lock);
        for (const auto& [conn, s] : d->Sessions) {
            if (!s.Session->Finished() && s.Session->SignedInId() != 0) {
                users.emplace_back(s.Session->SignedInId(), s.Session->SignedInLogin());
            }
        }
    }
    // Pairs compare by their first member, so the list comes out by session id; sorting needs no
    // Lock.
    std::sort(users.begin(), users.end());
    return users;
}

// Returns whether the command was carried out, with the answer or the cause in reply. A blank line
// counts as done and gives an empty reply.
bool LocalServer::HandleCommand(const std::string& line, std::string& reply) {
    std::istringstream in(line);
    std::string cmd, who, why;
    in >> cmd;
    if (cmd.empty()) {
        reply.clear();
        return true;
    }
    if (cmd == "list") {
        const auto users = SignedInUsers();
        reply = "signed in: " + std::to_string(users.size());
        for (const auto& [id, login] : users) {
            reply += "\n" + std::to_string(id) + " " + PrintableLogin(login);
        }
        return true;
    }
    if (cmd == "avatar") {
        std::string login, path;
        in >> login;
        // The path is the rest of the line, so it may contain blanks; only those at its end are
        // cut, along with a carriage return.
        std::getline(in >> std::ws, path);
        while (!path.empty() &&
               (path.back() == ' ' || path.back() == '\r' || path.back() == '\t')) {
            path.pop_back();
        }
        return RunAvatarCommand(*d->Modules, login, path, reply);
    }
    if (cmd == "notice") {
        in >> who;
        std::string text;
        // The text keeps its inner and trailing blanks; only line ends are removed.
        std::getline(in >> std::ws, text);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
            text.pop_back();
        }
        return RunNoticeCommand(who, text, reply);
    }
    if (cmd != "kick") {
        reply = "unknown command: " + cmd +
                " (try: list, kick <sessionid|all> <reason>, avatar <login> <jpeg-file>, "
                "notice <sessionid|all> <text>)";
        return false;
    }
    in >> who;
    std::getline(in >> std::ws, why);
    while (!why.empty() && (why.back() == ' ' || why.back() == '\r' || why.back() == '\t')) {
        why.pop_back();
    }
    // -1 marks a reason that was not understood. "kick 7" has none and gets 0; "kick 7 300" parses
    // as 300, lies outside 0..255 and leaves -1.
    int reason = -1;
    if (why == "elsewhere" || why == "loggedinelsewhere") {
        reason = krLoggedInElsewhere;
    } else if (why == "auth" || why == "authfailed") {
        reason = krAuthFailed;
    } else if (why == "protocol" || why.empty()) {
        reason = 0;
    } else {
        const int v = WholeNumber(why);
        if (v >= 0 && v <= 255) {
            reason = v;
        }
    }
    // Tested before the target, so a mistyped reason ends nobody's session, not even with "all".
    if (reason < 0) {
        reply = "reason must be elsewhere, auth, protocol or a number 0..255";
        return false;
    }
    if (who == "all") {
        reply = "kicked " + std::to_string(KickAll(static_cast<uint8_t>(reason))) + " session(s)";
        return true;
    }
    const int id = WholeNumber(who);
    if (id < 1 || id > 255) {
        reply = "session id must be 1..255 or all";
        return false;
    }
    if (!Kick(static_cast<uint8_t>(id), static_cast<uint8_t>(reason))) {
        reply = "no signed-in user with session id " + std::to_string(id);
        return false;
    }
    reply = "kicked session " + std::to_string(id);
    return true;
}

// A snapshot: a session may end before the caller uses its number, so each one must be looked up
// again with Find.
std::vector<uint32_t> LocalServer::SessionIds() const {
    std::vector<uint32_t> ids;
    std::lock_guard<std::mutex> lock(d->Lock);
    for (const auto& [id, s] : d->Sessions) {
        if (!s.Session->Finished()) {
            ids.push_back(id);
        }
    }
    return ids;
}

int LocalServer::EncryptedSessionCount() const {
    int n = 0;
    std::lock_guard<std::mutex> lock(d->Lock);
    for (const auto& [id, s] : d->Sessions) {
        n += (!s.Session->Finished() && s.Session->Encrypted()) ? 1 : 0;
    }
    return n;
}

int LocalServer::DroppedCount() const {
    // Reaped sessions are in the counter, ended ones awaiting their reaping only in the map: 3
    // counted and 1 waiting give 4. Reaping moves a session from one to the other under Lock, so
    // it is not counted twice.
    int n = d->Dropped.load();
    std::lock_guard<std::mutex> lock(d->Lock);
    for (const auto& [id, s] : d->Sessions) {
        n += (s.Session->Finished() && s.Session->DroppedForFault()) ? 1 : 0;
    }
    return n;
}
