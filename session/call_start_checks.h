// The checks a voice-call command runs before the bridge calls a contact: the contact menu of
// the main window, the chat window's services menu and a room member's menu each check in
// their own order.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct Tklient;

enum class TCallStartSource { ContactMenu, ChatWindow, RoomMember };

enum class TCallStartVerdict {
    Start,          // add the contact to the call
    Silent,         // nothing happens (an offline contact)
    NoMicrophone,   // no capture device
    Proxy,          // the session runs through the HTTP proxy
    NatPending,     // the NAT test has not ended
    NativeOnly,     // not an online contact of our network
    NoVoip,         // the contact's client does not allow voice calls
    BusyWithUser,   // a call or video call is being offered to us
    AlreadyActive   // another call runs
};

struct TCallStartContext {
    const Tklient* Contact = nullptr;  // nullptr: no contact found
    bool VoiceAvailable = true;
    bool ProxyInUse = false;
    bool NatProbeDone = true;
    uint8_t CallState = 0;
};

TCallStartVerdict CheckCallStart(TCallStartSource source, const TCallStartContext& c);

struct TCallStartMessage {
    int Kind = 2;  // as TDlgWin::ShowMsg: 2 information, 3 warning
    QString Text;
};
// The message of a verdict in the current language (peerName: the party of the call being
// offered, for BusyWithUser); nothing for Start and Silent.
std::optional<TCallStartMessage> CallStartMessage(TCallStartVerdict v, const QString& peerName);
