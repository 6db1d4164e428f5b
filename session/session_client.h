// The session with the server: the socket, the channel ciphers, the receive buffer, the connect
// and reader threads, the session timers and the dispatcher. It shows everything through its
// view; the features that build on it register their frame handlers and send their frames
// through it.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/clock.h"
#include "session/session_socket.h"

class TConnectThread;
class TFrameQueue;
class TSessionView;

class TSessionClient : public QObject {
public:
    // The handler of an incoming code; it reads the frame through Payload().
    using TFrameHandler = std::function<void(TSessionClient&)>;

    explicit TSessionClient(TSessionView& view, QObject* parent = nullptr);
    ~TSessionClient() override;
    TSessionClient(const TSessionClient&) = delete;
    TSessionClient& operator=(const TSessionClient&) = delete;

    TSessionView& View() { return ViewRef; }

    // ---- Frame handlers ----------------------------------------------------------------
    // Sets the handler of an incoming code of the encrypted phase (replacing an earlier one).
    // False for a code the dispatcher does not take: its frames stay dropped.
    bool RegisterHandler(uint8_t code, TFrameHandler handler);
    bool HasHandler(uint8_t code) const;
    // The frame being dispatched.
    std::span<const uint8_t> Payload() const;

    // ---- Sending -----------------------------------------------------------------------
    // Seals and writes one message; callable from any thread. Failures are silent for the
    // caller: they set ConnectionBroken, which the watchdog turns into a disconnect.
    void SendFrame(const void* Buf, int Len);

    // ---- Connection --------------------------------------------------------------------
    void StartConnection();
    void StartRegistration(const QString& Server, const QString& Login, const QString& Password);
    void ButConnectClick();
    // A new sign-in starting: the cleanup of the last session runs now if it has not yet.
    void FinishPendingCleanup();
    void ConnToLogcheckerTimer();
    // The continuation of a connect thread in the main thread (it ignores stale threads).
    void ConnectedStep(TConnectThread* Thread, const TSessionSocketPtr& Sock);
    // Stops a running connect thread, serving its blocking call while it ends (bounded).
    void JoinConnectThread();

    // ---- Frames and dispatcher ---------------------------------------------------------
    // Hands one received frame (payload already decrypted by the reader) to the dispatcher.
    // Frames of a connection other than the current one are dropped.
    void DeliverFrame(const TSessionSocket* From, const uint8_t* Payload, int Len);
    // The dispatcher on the payload in RecvBuffer / FrameLength.
    void DispatchFrame();
    // A reader that found the payload late or broken ends the session at once.
    void PayloadReadFailed(const TSessionSocket* From);

    // ---- Key exchange and sign-in ------------------------------------------------------
    void HandleKeyOffer();
    void ShowSecurityError(uint8_t Code);
    void HandleChannelReady();
    void SendSignIn();
    void HandleLoginAccepted();
    void HandleSignInReply();

    // ---- Watchdog, keep-alive, disconnect and reconnect --------------------------------
    void connecterTimer();
    void tcpclientDisconnected();
    void DiscCleanerTimer();
    void AutoReconnecterTimer();
    void showdiscerrorTimer();
    void LogBlinkTimer();
    void sBitBtn5Click();
    void HandlePing();
    void HandleKicked();
    void SendKeepAlive();
    // The client's disconnect: closes the socket (errors ignored) and runs the teardown.
    void DisconnectClient();
    // Before a wanted disconnect: waits (at most timeoutMs, real) until the frames just sent,
    // such as the last hang-ups, have been written to the socket.
    void FlushWrites(int timeoutMs);
    bool ClientConnected() const;
    // The sign-in given up by the user or a server's refusal: everything stops, signed out.
    void SignInLogout();
    // Stops every session timer (the program's close).
    void StopTimers();

    // ---- State -------------------------------------------------------------------------
    TSessionSocketPtr tcpclient;  // replaced only under SendLock
    // The session ciphers, shared with the reader thread (see session_socket.h).
    const std::shared_ptr<TSessionChannel> Channel = std::make_shared<TSessionChannel>();
    std::atomic<bool> SessionClosed{false};
    QString ServerHost, LoginName, PasswordText;
    uint8_t SignInStage = 0, SignInBlink = 0;
    std::array<uint8_t, 32> KeySeed{};
    std::array<uint8_t, 16> IVSeed{};
    std::array<uint8_t, 256> SessionRc4Key{};
    std::array<uint8_t, 65535> RecvBuffer{};
    TConnectThread* ConnectThread = nullptr;
    const TSessionSocket* ReaderSocket = nullptr;  // the connection whose frames are dispatched
    // The writer's queue of the current connection and its socket (both under SendLock);
    // none for a socket set up by hand, which is then written directly.
    std::shared_ptr<TFrameQueue> WriteQueue;
    const TSessionSocket* WriteQueueSocket = nullptr;

    // Timers (nominal intervals; see platform/clock.h).
    TTimer connecter, DiscCleaner, AutoReconnecter, showdiscerror, LogBlink, ConnToLogchecker;

    // Bound of the wait for a connection attempt at close, in milliseconds.
    static constexpr int ConnectThreadJoinMs = 5000;

private:
    void RegisterSessionHandlers();
    // Under SendLock: hands sealed bytes to the connection's writer (or writes them); a
    // failure ends the session.
    void WriteSealed(const TSessionSocketPtr& sock, const uint8_t* data, size_t n);
    // Under SendLock: the writer of the current connection stops.
    void StopWriter();
    void SetReconnectPanel();
    void FailedAttempt(const TSessionSocketPtr& Sock);
    void TunnelOrHelloFailed(bool showAltPortWarning);
    void ResetSessionForConnection(const TSessionSocketPtr& Sock);
    void OnServerTerms();
    void TearDownSignIn();
    void ShowProtocolMismatch(uint8_t major, uint8_t minor);
    void ShowClientRejected();
    void ResetToSignedOut();

    TSessionView& ViewRef;
    std::array<TFrameHandler, 256> Handlers;
};

// The length of the frame in RecvBuffer while it is dispatched.
extern uint32_t FrameLength;

// The session frames go to: the one the program runs (set by whoever owns it, cleared when
// it goes); nullptr while there is none.
extern std::atomic<TSessionClient*> ActiveSession;
