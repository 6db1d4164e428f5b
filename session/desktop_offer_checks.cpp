/*
 * Decides whether a share-desktop command may go ahead and which message explains a refusal.
 * CheckDesktopOffer returns at the first condition that fails, so the order of the tests decides
 * which reason the user sees when several apply. DesktopOfferMessage then turns that verdict into
 * a text for the same source; neither function changes any state.
 */
#include "session/desktop_offer_checks.h"

#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

namespace {

// A contact needs both an id from 1 to 255 and a status other than offline to count as online.
bool Offline(const Tklient& k) { return k.Id <= 0 || k.Id > 255 || k.Status == psOffline; }

QString Text(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 0 ? cz : en);
}

}  // namespace

TDesktopOfferVerdict CheckDesktopOffer(TDesktopOfferSource source, const TDesktopOfferContext& c) {
    using V = TDesktopOfferVerdict;
    if (source == TDesktopOfferSource::ContactMenu) {
        // Session-wide refusals first, then the contact, then a running session (quietly).
        if (c.ProxyInUse)
            return V::Proxy;
        if (!c.NatProbeDone)
            return V::NatPending;
        if (!c.Contact)
            return V::Silent;
        if (c.Contact->Kind == ckJabber)
            return V::NativeOnly;
        // Offline comes before the capability here, so an offline contact without desktop support
        // is passed over silently; from the other two sources it gives NoCapability.
        if (Offline(*c.Contact))
            return V::Silent;
        if (!c.Contact->CanDesktop)
            return V::NoCapability;
        return c.SessionBusy ? V::Silent : V::Offer;
    }
    // The chat window and a member's menu: the contact first, then the session.
    if (!c.Contact)
        return V::Silent;
    // For a room member the Jabber test is skipped and the capability decides.
    if (source == TDesktopOfferSource::ChatWindow && c.Contact->Kind == ckJabber)
        return V::NativeOnly;
    if (!c.Contact->CanDesktop)
        return V::NoCapability;
    if (Offline(*c.Contact))
        return V::Silent;
    if (c.ProxyInUse)
        return V::Proxy;
    // Here a running session is reported, and ahead of a pending NAT test.
    if (c.SessionBusy)
        return V::AlreadyActive;
    if (!c.NatProbeDone)
        return V::NatPending;
    return V::Offer;
}

std::optional<TDesktopOfferMessage> DesktopOfferMessage(TDesktopOfferSource source,
                                                        TDesktopOfferVerdict v) {
    using V = TDesktopOfferVerdict;
    switch (v) {
        case V::Offer:
        case V::Silent:
            return std::nullopt;
        case V::Proxy:
            return TDesktopOfferMessage{
                3, Text("Spojení je navázáno přes proxy server, a v takovém případě nelze sdílet plochu.\r\n"
                        "Proxy server neumožňuje vytvořit spojení pomocí protokolu UDP, který je vyžadován.",
                        "Connection is established through proxy and in this case it is not possible to use shared desktop.,\r\n"
                        "Proxy server does not allow to use UDP protocol which is required for shared desktop.")};
        case V::NatPending:
            return TDesktopOfferMessage{2, sNatTestPending};
        case V::NativeOnly:
            return TDesktopOfferMessage{
                2, source == TDesktopOfferSource::ContactMenu ? sFileNativeOnly : sChatFileNativeOnly};
        case V::NoCapability:
            return TDesktopOfferMessage{2, sPeerNoDesktop};
        case V::AlreadyActive:
            return TDesktopOfferMessage{
                3, Text("Sdílená plocha je již aktivní.", "Shared desktop is already active.")};
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new verdict has no case.
    return std::nullopt;
}
