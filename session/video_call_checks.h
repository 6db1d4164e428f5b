// The checks a video-call command runs before the call is placed: the contact menu checks
// the session first, the chat window the contact first; both end in the same call checks.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct Tklient;

enum class TVideoCallSource { ContactMenu, ChatWindow, RoomMember };

enum class TVideoCallVerdict {
    Place,          // place the call
    Silent,         // nothing happens (offline, no camera, a proxied session)
    NatPending,     // the NAT test has not ended
    NativeOnly,     // a Jabber contact
    NoCapability,   // the contact's client does not allow video calls
    BusyWithPeer,   // a call or video call is being offered to us
    AlreadyActive   // another call of ours runs
};

struct TVideoCallContext {
    const Tklient* Contact = nullptr;  // nullptr: no contact found
    bool HaveCamera = true;
    bool ProxyInUse = false;
    bool NatProbeDone = true;
    uint8_t CallState = 0;  // 0 idle, 2/5 offered to us, 3 our voice bridge, 4 video placed
};

TVideoCallVerdict CheckVideoCall(TVideoCallSource source, const TVideoCallContext& c);

// The information a verdict shows in the current language (peerName: the party of the call
// being offered to us); nothing for Place and Silent.
std::optional<QString> VideoCallMessage(TVideoCallVerdict v, const QString& peerName);
