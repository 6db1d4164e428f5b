#include "session/session_state.h"

uint8_t OwnSessionId = 0;
uint8_t SessionState = 0;
uint8_t LoginMode = 1;
QString ServerIP;
QString LocalIP;
QString ProxyInUse;

std::atomic<bool> ChannelEncrypted{false};
std::atomic<bool> ConnectionBroken{false};
std::atomic<bool> AppClosing{false};
std::atomic<bool> ReaderRunning{false};
bool NoAutoReconnect = false;
bool AutoReconnecting = false;
bool SessionAccepted = false;
bool QuitRequested = false;
bool SessionEnding = false;
bool ShutdownDone = false;
bool SignInFromDialog = false;
int SignInSeconds = 0;

uint16_t RsaKeyBits = 0;
std::array<uint8_t, 12> KeepAliveFrame{0xFF};
uint8_t KeepAliveSeconds = 0;
uint32_t KeepAliveTick = 0;
QString SessionPasswordHash;
QString OwnLogin;

uint8_t NatType = 0;
bool RelayViaAltPort = false;
bool NatProbeDone = true;
int PriorityRaiseCount = 0;
uint8_t CallState = 0;
int ContactCount = 0;
int PrevContactCount = 0;
bool JabberAccount = false;

std::mutex SendLock;
