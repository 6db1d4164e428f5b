/*
 * Decides whether a voice-call command may go ahead and turns that decision into the text the user
 * sees. CheckCallStart runs its tests in an order that depends on where the command came from and
 * returns at the first failure, so the order settles which reason is reported. The call state is
 * tested last on both paths. CallStartMessage then maps the verdict to a message or to nothing; no
 * state is kept between calls.
 */
#include "session/call_start_checks.h"

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"

namespace {

// The call signalling carries a session id in one byte, so an id outside 1..255 counts as offline
// whatever Status says.
bool Offline(const Tklient& k) { return k.Id <= 0 || k.Id > 255 || k.Status == psOffline; }

// What the call state leaves: 2 and 5 are calls offered to us, 1 and 4 calls of our own
// (3 adds members to the call we host).
TCallStartVerdict ByCallState(uint8_t state) {
    if (state == 2 || state == 5)
        return TCallStartVerdict::BusyWithUser;
    // States 2 and 5 have already returned, so this catches 1, 4 and also a value such as 6; only
    // 0 and 3 lead to Start.
    if (state != 0 && state != 3)
        return TCallStartVerdict::AlreadyActive;
    return TCallStartVerdict::Start;
}

}  // namespace

TCallStartVerdict CheckCallStart(TCallStartSource source, const TCallStartContext& c) {
    using V = TCallStartVerdict;
    if (!c.VoiceAvailable)
        return V::NoMicrophone;
    if (source == TCallStartSource::ContactMenu) {
        // Session-wide refusals first, then the contact.
        if (c.ProxyInUse)
            return V::Proxy;
        if (!c.NatProbeDone)
            return V::NatPending;
        // This path never ends in Silent: a missing, foreign or offline contact gets a message.
        if (!c.Contact || c.Contact->Kind != ckNative || Offline(*c.Contact))
            return V::NativeOnly;
        if (!c.Contact->CanVoice)
            return V::NoVoip;
        return ByCallState(c.CallState);
    }
    // The chat window and a member's menu: the contact first, then the session.
    if (!c.Contact)
        return V::Silent;
    if (source == TCallStartSource::ChatWindow && c.Contact->Kind == ckJabber)
        return V::NativeOnly;
    if (!c.Contact->CanVoice)
        return V::NoVoip;
    // Comes after the voice test, so an offline contact without CanVoice gives NoVoip here, while
    // the contact menu gives NativeOnly for it.
    if (Offline(*c.Contact))
        return V::Silent;
    if (c.ProxyInUse)
        return V::Proxy;
    if (!c.NatProbeDone)
        return V::NatPending;
    return ByCallState(c.CallState);
}

std::optional<TCallStartMessage> CallStartMessage(TCallStartVerdict v, const QString& peerName) {
    using V = TCallStartVerdict;
    switch (v) {
        case V::Start:
        case V::Silent:
            return std::nullopt;
        case V::NoMicrophone:
            return TCallStartMessage{
                3, LangText("Nebylo nalezeno záznamové zařízení pro mikrofon.\rSlužba hovoru je proto "
                            "nedostupná.",
                            "Recording device for microphone not found.\rCall service cannot be used.")};
        case V::Proxy:
            return TCallStartMessage{
                3, LangText("Spojení je navázáno přes proxy server, a v takovém případě má kolísavé "
                            "zpoždění,\r\nproto nemůžete zakládat nové hovory. Mělo by však být možné "
                            "hovor příjmout.\r\nTakový hovor však bude pravděpodobně nekvalitní.",
                            "Connection is established through proxy and in this case its delay is "
                            "fluctuating,\r\nso you can not make a new call. It should be possible to "
                            "answer incoming call.\r\nSuch kind of call will be probably of low quality.")};
        case V::NatPending:
            return TCallStartMessage{2, sNatTestPending};
        case V::NativeOnly:
            return TCallStartMessage{2, sCallOnlineNativeOnly};
        case V::NoVoip:
            return TCallStartMessage{2, sPeerNoVoip};
        case V::BusyWithUser:
            return TCallStartMessage{2, sCallBusyWithUser + u'"' + peerName + QStringLiteral("\".")};
        case V::AlreadyActive:
            return TCallStartMessage{2, sCallAlreadyActive};
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return std::nullopt;
}
