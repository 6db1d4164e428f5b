/*
 * Creates the one session state object and binds every short global name to a field inside it, so
 * a write through either form is seen through the other. ResetSessionState assigns over the object
 * in place, which returns the fields to their defaults and leaves these references valid.
 */
#include "session/session_state.h"

TSessionState SessionGlobals;

uint8_t& OwnSessionId = SessionGlobals.OwnSessionId;
uint8_t& SessionState = SessionGlobals.SessionState;
uint8_t& LoginMode = SessionGlobals.LoginMode;
QString& ServerIP = SessionGlobals.ServerIP;
QString& LocalIP = SessionGlobals.LocalIP;
QString& ProxyInUse = SessionGlobals.ProxyInUse;
// Binds to the std::atomic<bool> base of TSharedFlag, so loads and stores stay atomic through the
// short name.
std::atomic<bool>& ChannelEncrypted = SessionGlobals.ChannelEncrypted;
std::atomic<bool>& ConnectionBroken = SessionGlobals.ConnectionBroken;
std::atomic<bool>& AppClosing = SessionGlobals.AppClosing;
std::atomic<bool>& ReaderRunning = SessionGlobals.ReaderRunning;
bool& NoAutoReconnect = SessionGlobals.NoAutoReconnect;
bool& AutoReconnecting = SessionGlobals.AutoReconnecting;
bool& SessionAccepted = SessionGlobals.SessionAccepted;
bool& QuitRequested = SessionGlobals.QuitRequested;
bool& SessionEnding = SessionGlobals.SessionEnding;
bool& ShutdownDone = SessionGlobals.ShutdownDone;
bool& SignInFromDialog = SessionGlobals.SignInFromDialog;
int& SignInSeconds = SessionGlobals.SignInSeconds;
uint16_t& RsaKeyBits = SessionGlobals.RsaKeyBits;
// Starts as FF followed by eleven zero bytes.
std::array<uint8_t, 12>& KeepAliveFrame = SessionGlobals.KeepAliveFrame;
uint8_t& KeepAliveSeconds = SessionGlobals.KeepAliveSeconds;
uint32_t& KeepAliveTick = SessionGlobals.KeepAliveTick;
QString& SessionPasswordHash = SessionGlobals.SessionPasswordHash;
QString& OwnLogin = SessionGlobals.OwnLogin;
uint8_t& NatType = SessionGlobals.NatType;
bool& RelayViaAltPort = SessionGlobals.RelayViaAltPort;
bool& NatProbeDone = SessionGlobals.NatProbeDone;
int& PriorityRaiseCount = SessionGlobals.PriorityRaiseCount;
uint8_t& CallState = SessionGlobals.CallState;
int& ContactCount = SessionGlobals.ContactCount;
int& PrevContactCount = SessionGlobals.PrevContactCount;
bool& JabberAccount = SessionGlobals.JabberAccount;

// Stands outside TSessionState because a mutex cannot be assigned, and the reset assigns the whole
// struct.
std::mutex SendLock;
