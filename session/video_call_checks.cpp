/*
 * Decides whether a video call may be placed and which text explains a refusal. CheckVideoCall
 * runs the checks special to the place the command came from, then the common CallChecks; the
 * first check that fails gives the verdict. VideoCallMessage turns that verdict into text, so the
 * order of the checks decides what the user reads.
 */
#include "session/video_call_checks.h"

#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"

namespace {

// An Id outside 1 to 255 counts as offline whatever the Status says. Takes a reference, so callers
// test the pointer first.
bool Offline(const Tklient& k) { return k.Id <= 0 || k.Id > 255 || k.Status == psOffline; }

TVideoCallVerdict CallChecks(const TVideoCallContext& c) {
    using V = TVideoCallVerdict;
    if (!c.Contact || Offline(*c.Contact))
        return V::Silent;
    if (!c.HaveCamera || c.ProxyInUse)
        return V::Silent;
    if (!c.NatProbeDone)
        return V::NatPending;
    if (c.Contact->Kind == ckJabber)
        return V::NativeOnly;
    if (!c.Contact->CanVideo)
        return V::NoCapability;
    // State 2 or 5 must be picked out before the general test below, which would report it as
    // AlreadyActive; state 3 or 4 falls through to that one.
    if (c.CallState == 2 || c.CallState == 5)
        return V::BusyWithPeer;
    if (c.CallState != 0)
        return V::AlreadyActive;
    return V::Place;
}

}  // namespace

TVideoCallVerdict CheckVideoCall(TVideoCallSource source, const TVideoCallContext& c) {
    using V = TVideoCallVerdict;
    // These checks come ahead of the common ones so that the contact's nature wins: a Jabber
    // contact with the NAT test still running gives NativeOnly here, but NatPending from the
    // contact menu.
    if (source == TVideoCallSource::ChatWindow) {
        if (!c.Contact)
            return V::Silent;
        if (c.Contact->Kind == ckJabber)
            return V::NativeOnly;
        if (!c.Contact->CanVideo)
            return V::NoCapability;
        if (Offline(*c.Contact))
            return V::Silent;
    }
    // Asking for the capability here puts it ahead of the camera test: with no camera, a member
    // that cannot do video still gives NoCapability rather than Silent.
    if (source == TVideoCallSource::RoomMember) {
        // A member's contact: online first, then its capability.
        if (!c.Contact || Offline(*c.Contact))
            return V::Silent;
        if (!c.Contact->CanVideo)
            return V::NoCapability;
    }
    return CallChecks(c);
}

std::optional<QString> VideoCallMessage(TVideoCallVerdict v, const QString& peerName) {
    using V = TVideoCallVerdict;
    switch (v) {
        case V::Place:
        case V::Silent:
            return std::nullopt;
        case V::NatPending:
            return QString(sNatTestPending);
        case V::NativeOnly:
            return QString(sCallOnlineNativeOnly);
        case V::NoCapability:
            return QString(sPeerNoVideo);
        case V::BusyWithPeer:
            return sCallBusyWithUser + QLatin1Char('"') + peerName + QStringLiteral("\".");
        case V::AlreadyActive:
            return QString(sCallAlreadyActive);
    }
    return std::nullopt;
}
