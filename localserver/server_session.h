// One client connection of the local server: the plaintext handshake (optional tunnel tag,
// hello, server hello, key offer, key answer), then the encrypted phase in which every frame
// goes to the handler of its code. Runs on a thread of its own; Send and Kick may be called
// from any thread. Outgoing frames wait in a bounded queue that a writer thread of the
// session empties, so that nobody waits on this client's socket.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // Bounds the lines about connections that have not signed in (none: no bound).
    class TLogLimiter* UnsignedLog = nullptr;
    // The session can be reached by its id: before its acceptance goes out, so that a
    // frame sent to it by one who has seen it signed in is not lost.
    std::function<void(uint8_t id)> Reachable;
    // After mcLoginAccepted went out, and at the disconnect of a signed-in user; both on the
    // session's thread. SignedOut calls release (which frees the session id) once it is done
    // with the id.
    std::function<void(uint8_t id, int64_t account, uint8_t capabilities)> SignedIn;
    std::function<void(uint8_t id, int64_t account, const std::function<void()>& release)>
        SignedOut;
    // A connection on the tunnel port that starts with the voice relay's tag goes to the
    // relay, tag and all; unset when the server runs no relay.
    std::function<void(TTcpSocket)> AdoptVoiceRelay;
};

class TServerSession {
public:
    TServerSession(uint32_t id, TTcpSocket socket, bool tunnelled, const TSessionContext& ctx);
    ~TServerSession();
    TServerSession(const TServerSession&) = delete;
    TServerSession& operator=(const TServerSession&) = delete;

    void Run();  // the session thread's body; returns when the session ends

    uint32_t Id() const { return SessionId; }  // connection number
    // The signed-in user's session id (1..255), 0 before the sign-in.
    uint8_t SignedInId() const { return SignedInSessionId.load(); }
    std::string SignedInLogin() const;  // UTF-8; empty before the sign-in
    // SHA-256 of the session key seed, with which the voice relay hello proves its session;
    // empty before the key exchange.
    std::vector<uint8_t> RelayProof() const;
    int64_t SignedInAccount() const { return SignedInAccountId.load(); }  // 0 before
    // The sign-in state of this connection, made on first use (session thread only).
    TSignInSession& SignIn(const std::function<std::unique_ptr<TSignInSession>()>& make);
    void MarkSignedIn(uint8_t id, int64_t account, const std::string& loginUtf8);
    const TSessionContext& Context() const { return Ctx; }
    // After a final reply: no more frames are handled; the client closes first.
    void EndAfterReply();
    const std::string& Peer() const { return PeerText; }
    const std::string& PeerAddress() const { return PeerAddressText; }
    bool Encrypted() const { return ChannelEncrypted.load(); }
    bool Finished() const { return Done.load(); }
    bool DroppedForFault() const { return Faulted.load(); }

    // Called once per queued frame: true when it was written to the socket in full, false
    // when the session ended first. On the writer thread or the session's.
    // A frame's report: true once the peer's TCP stack has acknowledged all of its bytes,
    // false when the connection ended before that (or the frame was never written).
    using TWritten = std::function<void(bool delivered)>;
    static constexpr int AckPollMs = 5;  // how often the writer looks for such acknowledgements
    // Frames and bytes a session may hold unsent; a client that lets more pile up is
    // disconnected.
    static constexpr size_t MaxQueuedBytes = size_t(4) << 20;
    static constexpr size_t MaxQueuedFrames = 8192;

    // Queues one payload in the current phase (encrypted once keyed); never waits on the
    // socket. A failed or short write breaks the session. False when not queued (the session
    // is closing, or its queue overflowed and it is being disconnected).
    bool Send(const uint8_t* payload, size_t len);
    bool Send(const std::vector<uint8_t>& p) { return Send(p.data(), p.size()); }
    // The same with a report of the write; beyondLimit queues past the limit (a hand-over
    // whose size the server bounds itself). done is called exactly once, also when false is
    // returned.
    bool Send(std::vector<uint8_t> payload, TWritten done, bool beyondLimit = false);
    // The queue overflowed: the session was cut off (its deliveries go back to storage).
    bool Overflowed() const { return QueueOverflow.load(); }
    // When the connection counts as signed in for the sign-in deadline: a sign-in frame
    // handled restarts the deadline (keep-alives do not).
    void SignInActivity();
    // mcKicked [66][reason], then the connection is closed.
    bool Kick(uint8_t reason);
    // Ends the session from outside (server stop): wakes the thread.
    void Abort();

    // Drops the client for a protocol fault (logged with the reason).
    void Drop(const std::string& why);
    // Closes the connection of a client that does not keep up (not a protocol fault).
    void Disconnect(const std::string& why);
    void LogLine(const std::string& text) const;
    // Waits ms on the session thread (ended early when the session is aborted).
    void Pause(int ms);

    std::chrono::steady_clock::time_point LastPingSent;
    uint32_t LastPingToken = 0;

private:
    enum class TReadResult { Ok, Timeout, Closed, Error, Stopped };
    enum class TAfter { Nothing, ShutdownWrite };
    struct TOutFrame {
        std::vector<uint8_t> Payload;  // empty: only the action after
        bool Encrypt = false;
        TWritten Done;
        TAfter After = TAfter::Nothing;
        bool Counted = true;  // against the queue's limit
    };
    bool Queue(TOutFrame frame, bool beyondLimit);
    void WriterLoop();
    void StopWriter();
    TReadResult ReadFull(uint8_t* buf, size_t n, int timeoutMs);
    // What is there, at most n bytes, through a buffer (one receive call for many frames);
    // Timeout when nothing is there now.
    TIoResult ReadBuffered(uint8_t* buf, size_t n, size_t& got);
    bool Handshake();
    void EncryptedLoop();
    void Linger();
    bool SendPlainLocked(const uint8_t* payload, size_t len, bool encrypt);
    void Wake();  // ends a wait of the session thread
    // Waits until the socket is readable (true), the time is up or Wake() was called.
    bool WaitReadable(int timeoutMs);
    void Dispatch(uint8_t* payload, size_t len);

    const uint32_t SessionId;
    TTcpSocket Socket;
    const bool Tunnelled;
    TSessionContext Ctx;
    std::string PeerText;
    std::string PeerAddressText;

    std::mutex SendLock;  // guards SendCiphers state, the phase switch and socket writes
    std::mutex QueueLock;
    std::condition_variable QueueCv;
    std::deque<TOutFrame> OutQueue;
    size_t QueuedBytes = 0;  // of the frames counted against the limit
    size_t CountedFrames = 0;
    bool WriterStop = false;
    std::thread Writer;
    std::atomic<bool> QueueOverflow{false};
    int WakeFd = -1;
    std::atomic<int64_t> SignInDeadlineStart{0};  // steady ms of the connection or last sign-in frame
    TChannelCiphers Ciphers;
    std::vector<uint8_t> SendBuffer;
    std::atomic<bool> ChannelEncrypted{false};
    std::atomic<bool> Closing{false};  // kicked or broken: no more frames are handled
    std::atomic<bool> Stop{false};
    std::atomic<bool> Done{false};
    std::atomic<bool> Faulted{false};
    std::vector<uint8_t> RecvBuffer;
    static constexpr size_t InBufferSize = 16384;
    std::vector<uint8_t> InBuffer;  // received, not yet taken: InPos..InEnd
    size_t InPos = 0;
    size_t InEnd = 0;

    std::unique_ptr<TSignInSession> SignInState;
    mutable std::once_flag LogDecided;
    mutable bool LogLeftOut = false;  // its lines before the sign-in are not logged
    std::atomic<uint8_t> SignedInSessionId{0};
    std::atomic<int64_t> SignedInAccountId{0};
    mutable std::mutex LoginLock;
    std::vector<uint8_t> RelayProofDigest;  // under LoginLock
    std::string Login;
};
