// The session's state: its flags, the sign-in state and the addresses of the connection, kept
// in one object under the names the rest of the program reads. The main thread writes them;
// the flags that worker threads read are atomic.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int ConnectTimeoutMs = 15000;  // bound of one connection attempt
constexpr int TunnelAckTimeoutMs = 2000;
constexpr int ProxyReplyTimeoutMs = 10000;
constexpr int HeaderReadTimeoutMs = 200;
constexpr int PayloadReadTimeoutMs = 60000;
constexpr int SocketBufferSize = 65535;
constexpr int KeepAliveIntervalSeconds = 40;
constexpr int WriteTimeoutMs = 60000;  // a socket write that cannot go on this long fails

// A flag that worker threads read; copyable so that the state resets as a whole.
struct TSharedFlag : std::atomic<bool> {
    TSharedFlag(bool v = false) : std::atomic<bool>(v) {}
    TSharedFlag(const TSharedFlag& o) : std::atomic<bool>(o.load()) {}
    TSharedFlag& operator=(const TSharedFlag& o) {
        store(o.load());
        return *this;
    }
    using std::atomic<bool>::operator=;
};

// The session's state as a whole; the names below are references into SessionGlobals.
struct TSessionState {
    uint8_t OwnSessionId = 0;
    uint8_t SessionState = 0;  // 0 signed out, 1 sign-in sent, 3 accepted, 2 signed in
    uint8_t LoginMode = 1;     // 1 sign in, 2 register
    QString ServerIP;
    QString LocalIP;
    QString ProxyInUse;  // the server host while the session runs through the proxy

    TSharedFlag ChannelEncrypted{false};
    TSharedFlag ConnectionBroken{false};
    TSharedFlag AppClosing{false};
    TSharedFlag ReaderRunning{false};
    bool NoAutoReconnect = false;
    bool AutoReconnecting = false;
    bool SessionAccepted = false;
    bool QuitRequested = false;
    bool SessionEnding = false;  // the desktop session is ending: close without questions
    bool ShutdownDone = false;
    bool SignInFromDialog = false;
    int SignInSeconds = 0;

    uint16_t RsaKeyBits = 0;
    std::array<uint8_t, 12> KeepAliveFrame{0xFF};
    uint8_t KeepAliveSeconds = 0;
    uint32_t KeepAliveTick = 0;
    QString SessionPasswordHash;
    QString OwnLogin;

    // State owned by later features that the session start and teardown reset.
    uint8_t NatType = 0;
    bool RelayViaAltPort = false;
    bool NatProbeDone = true;
    int PriorityRaiseCount = 0;
    uint8_t CallState = 0;
    int ContactCount = 0;
    int PrevContactCount = 0;
    bool JabberAccount = false;  // the account has a Jabber transport account (set at sign-in)
};

extern TSessionState SessionGlobals;
// The state of a fresh program again (tests between cases).
inline void ResetSessionState() {
    SessionGlobals = TSessionState{};
}

extern uint8_t& OwnSessionId;
extern uint8_t& SessionState;
extern uint8_t& LoginMode;
extern QString& ServerIP;
extern QString& LocalIP;
extern QString& ProxyInUse;
extern std::atomic<bool>& ChannelEncrypted;
extern std::atomic<bool>& ConnectionBroken;
extern std::atomic<bool>& AppClosing;
extern std::atomic<bool>& ReaderRunning;
extern bool& NoAutoReconnect;
extern bool& AutoReconnecting;
extern bool& SessionAccepted;
extern bool& QuitRequested;
extern bool& SessionEnding;
extern bool& ShutdownDone;
extern bool& SignInFromDialog;
extern int& SignInSeconds;
extern uint16_t& RsaKeyBits;
extern std::array<uint8_t, 12>& KeepAliveFrame;
extern uint8_t& KeepAliveSeconds;
extern uint32_t& KeepAliveTick;
extern QString& SessionPasswordHash;
extern QString& OwnLogin;
extern uint8_t& NatType;
extern bool& RelayViaAltPort;
extern bool& NatProbeDone;
extern int& PriorityRaiseCount;
extern uint8_t& CallState;
extern int& ContactCount;
extern int& PrevContactCount;
extern bool& JabberAccount;

// Serialises the senders: the send ciphers, the send buffer and the socket write.
extern std::mutex SendLock;
