// One client connection of the local server: the plaintext handshake (optional tunnel tag,
// hello, server hello, key offer, key answer), then the encrypted phase in which every frame
// goes to the handler of its code. Runs on a thread of its own; Send and Kick may be called
// from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "localserver/signin.h"
#include "platform/tcp_socket.h"
#include "session/wire/channel_ciphers.h"
#include "session/wire/frame_reader.h"

struct LocalServerOptions;
struct TServerKey;
class TServerSession;

// Handler of one message code in the encrypted phase. The reader spans the whole payload and
// stands at byte 1 (the code is read). A handler reads only through the reader.
using TSessionHandler = std::function<void(TServerSession&, TFrameReader&)>;

struct TSessionHandlerTable {
    TSessionHandler Handlers[256];
    void Set(uint8_t code, TSessionHandler h) { Handlers[code] = std::move(h); }
};

// What a session needs from its server.
struct TSessionContext {
    const LocalServerOptions* Options = nullptr;
    const TServerKey* Key = nullptr;
    const TSessionHandlerTable* Handlers = nullptr;
    std::function<void(const std::string&)> Log;
    // After mcLoginAccepted went out, and at the disconnect of a signed-in user; both on the
    // session's thread. SignedOut calls release (which frees the session id) once it is done
    // with the id.
    std::function<void(uint8_t id, int64_t account, uint8_t capabilities)> SignedIn;
    std::function<void(uint8_t id, int64_t account, const std::function<void()>& release)>
        SignedOut;
};

class TServerSession {
public:
    TServerSession(uint8_t id, TTcpSocket socket, bool tunnelled, const TSessionContext& ctx);
    ~TServerSession();
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    void Run();  // the session thread's body; returns when the session ends

    uint8_t Id() const { return SessionId; }  // connection number
    // The signed-in user's session id (1..255), 0 before the sign-in.
    uint8_t SignedInId() const { return SignedInSessionId.load(); }
    std::string SignedInLogin() const;  // UTF-8; empty before the sign-in
    int64_t SignedInAccount() const { return SignedInAccountId.load(); }  // 0 before
    // The sign-in state of this connection, made on first use (session thread only).
    TSignInSession& SignIn(const std::function<std::unique_ptr<TSignInSession>()>& make);
    void MarkSignedIn(uint8_t id, int64_t account, const std::string& loginUtf8);
    const TSessionContext& Context() const { return Ctx; }
    // After a final reply: no more frames are handled; the client closes first.
    void EndAfterReply();
    const std::string& Peer() const { return PeerText; }
    bool Encrypted() const { return ChannelEncrypted.load(); }
    bool Finished() const { return Done.load(); }
    bool DroppedForFault() const { return Faulted.load(); }

    // Sends one payload in the current phase (encrypted once keyed). A failed or short write
    // breaks the session. False when not sent.
    bool Send(const uint8_t* payload, size_t len);
    bool Send(const std::vector<uint8_t>& p) { return Send(p.data(), p.size()); }
    // mcKicked [66][reason], then the connection is closed.
    bool Kick(uint8_t reason);
    // Ends the session from outside (server stop): wakes the thread.
    void Abort();

    // Drops the client for a protocol fault (logged with the reason).
    void Drop(const std::string& why);
    void LogLine(const std::string& text) const;

    std::chrono::steady_clock::time_point LastPingSent;
    uint32_t LastPingToken = 0;

private:
    enum class TReadResult { Ok, Timeout, Closed, Error, Stopped };
    TReadResult ReadFull(uint8_t* buf, size_t n, int timeoutMs);
    bool Handshake();
    void EncryptedLoop();
    void Linger();
    bool SendPlainLocked(const uint8_t* payload, size_t len);
    void Dispatch(uint8_t* payload, size_t len);

    const uint8_t SessionId;
    TTcpSocket Socket;
    const bool Tunnelled;
    TSessionContext Ctx;
    std::string PeerText;

    std::mutex SendLock;  // guards SendCiphers state, the phase switch and socket writes
    TChannelCiphers Ciphers;
    std::vector<uint8_t> SendBuffer;
    std::atomic<bool> ChannelEncrypted{false};
    std::atomic<bool> Closing{false};  // kicked or broken: no more frames are handled
    std::atomic<bool> Stop{false};
    std::atomic<bool> Done{false};
    std::atomic<bool> Faulted{false};
    std::vector<uint8_t> RecvBuffer;

    std::unique_ptr<TSignInSession> SignInState;
    std::atomic<uint8_t> SignedInSessionId{0};
    std::atomic<int64_t> SignedInAccountId{0};
    mutable std::mutex LoginLock;
    std::string Login;
};
