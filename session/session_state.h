// Globals of the session: its flags, the sign-in state and the addresses of the connection.
// The main thread writes them; the flags that worker threads read are atomic.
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

extern uint8_t OwnSessionId;
extern uint8_t SessionState;  // 0 signed out, 1 sign-in sent, 3 accepted, 2 signed in
extern uint8_t LoginMode;     // 1 sign in, 2 register
extern QString ServerIP;
extern QString LocalIP;
extern QString ProxyInUse;  // the server host while the session runs through the proxy

extern std::atomic<bool> ChannelEncrypted;
extern std::atomic<bool> ConnectionBroken;
extern std::atomic<bool> AppClosing;
extern std::atomic<bool> ReaderRunning;
extern bool NoAutoReconnect;
extern bool AutoReconnecting;
extern bool SessionAccepted;
extern bool QuitRequested;
extern bool SessionEnding;  // the desktop session is ending: close without questions
extern bool ShutdownDone;
extern bool SignInFromDialog;
extern int SignInSeconds;

extern uint16_t RsaKeyBits;
extern std::array<uint8_t, 12> KeepAliveFrame;
extern uint8_t KeepAliveSeconds;
extern uint32_t KeepAliveTick;
extern QString SessionPasswordHash;
extern QString OwnLogin;

// State owned by later features that the session start and teardown reset.
extern uint8_t NatType;
extern bool RelayViaAltPort;
extern bool NatProbeDone;
extern int PriorityRaiseCount;
extern uint8_t CallState;
extern int ContactCount;
extern int PrevContactCount;
extern bool JabberAccount;  // the account has a Jabber transport account (set at sign-in)

// Serialises the senders: the send ciphers, the send buffer and the socket write.
extern std::mutex SendLock;
