/*
 * Checks the verdict of CheckDesktopOffer for each source of an offer, and the message
 * DesktopOfferMessage attaches to a verdict. Contact builds the record a table row asks for, and
 * the test passes its address with the proxy, NAT and busy flags in a TDesktopOfferContext. Many
 * rows combine several obstacles, so they pin the order of the checks as well as their results.
 * The message test changes the global LanguageIndex, loads the texts for it and puts the index
 * back when done.
 */
#include <gtest/gtest.h>

#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/desktop_offer_checks.h"
#include "settings/settings_globals.h"

namespace {

using S = TDesktopOfferSource;
using V = TDesktopOfferVerdict;

// The combined kinds reveal the order of the contact checks. NoDesktopOffline is Silent from the
// contact menu, which looks at presence first, but NoCapability from the chat window.
// JabberOffline gives NativeOnly in both, so the kind comes before presence there.
enum class TWho { None, Online, Offline, NoId, Jabber, JabberOffline, NoDesktop, NoDesktopOffline };

// Relies on a new Tklient being native and able to share the desktop, since only the named
// property is changed. None returns an unchanged online record that the caller does not use.
Tklient Contact(TWho w) {
    Tklient k;
    k.Login = "petr";
    k.Id = 9;
    k.Status = psPresent;
    switch (w) {
        case TWho::Offline: k.Status = psOffline; break;
        // The status stays present, so this contact looks online but has no session id. Both the
        // contact menu and the chat window treat it like an offline one and stay Silent.
        case TWho::NoId: k.Id = 0; break;
        case TWho::Jabber: k.Kind = ckJabber; break;
        case TWho::JabberOffline: k.Kind = ckJabber; k.Status = psOffline; break;
        case TWho::NoDesktop: k.CanDesktop = false; break;
        case TWho::NoDesktopOffline: k.CanDesktop = false; k.Status = psOffline; break;
        default: break;
    }
    return k;
}

struct TCase {
    S Source;
    TWho Who;
    // In the chat window Busy ranks after the proxy but before the NAT test: with the test
    // unfinished and a session running, the verdict is AlreadyActive and not NatPending.
    bool Proxy, NatDone, Busy;
    V Expected;
};

// Each source has its own order: the contact menu refuses session-wide first and stays quiet
// about a running session; the chat window checks the contact first and warns about it.
const TCase Cases[] = {
    {S::ContactMenu, TWho::Online, false, true, false, V::Offer},
    {S::ContactMenu, TWho::Online, true, true, false, V::Proxy},
    {S::ContactMenu, TWho::Jabber, true, false, true, V::Proxy},
    {S::ContactMenu, TWho::Online, false, false, false, V::NatPending},
    {S::ContactMenu, TWho::None, false, false, false, V::NatPending},
    {S::ContactMenu, TWho::None, false, true, false, V::Silent},
    {S::ContactMenu, TWho::JabberOffline, false, true, false, V::NativeOnly},
    {S::ContactMenu, TWho::Offline, false, true, false, V::Silent},
    {S::ContactMenu, TWho::NoId, false, true, false, V::Silent},
    {S::ContactMenu, TWho::NoDesktopOffline, false, true, false, V::Silent},
    {S::ContactMenu, TWho::NoDesktop, false, true, true, V::NoCapability},
    {S::ContactMenu, TWho::Online, false, true, true, V::Silent},

    {S::ChatWindow, TWho::Online, false, true, false, V::Offer},
    {S::ChatWindow, TWho::None, true, false, true, V::Silent},
    {S::ChatWindow, TWho::JabberOffline, true, false, true, V::NativeOnly},
    {S::ChatWindow, TWho::NoDesktopOffline, true, false, true, V::NoCapability},
    {S::ChatWindow, TWho::Offline, true, false, true, V::Silent},
    {S::ChatWindow, TWho::NoId, false, true, false, V::Silent},
    {S::ChatWindow, TWho::Online, true, false, true, V::Proxy},
    {S::ChatWindow, TWho::Online, false, false, true, V::AlreadyActive},
    {S::ChatWindow, TWho::Online, false, false, false, V::NatPending},

    // A member's menu finds only own-network contacts and has no kind check.
    {S::RoomMember, TWho::Jabber, false, true, false, V::Offer},
    {S::RoomMember, TWho::NoDesktop, false, true, false, V::NoCapability},
    {S::RoomMember, TWho::Online, false, true, true, V::AlreadyActive},
};

TEST(DesktopOfferChecks, VerdictsBySourceAndOrder) {
    for (const TCase& c : Cases) {
        const Tklient k = Contact(c.Who);
        // A null contact does not skip the session checks of the contact menu: with the NAT test
        // pending the verdict is NatPending, and only a finished test leads to Silent.
        TDesktopOfferContext ctx{c.Who == TWho::None ? nullptr : &k, c.Proxy, c.NatDone, c.Busy};
        // The row values are added to the failure text because the rows have no names to tell them
        // apart.
        EXPECT_EQ(CheckDesktopOffer(c.Source, ctx), c.Expected)
            << "source " << int(c.Source) << " who " << int(c.Who) << " proxy " << c.Proxy
            << " nat " << c.NatDone << " busy " << c.Busy;
    }
}

TEST(DesktopOfferChecks, MessagesFollowSourceAndLanguage) {
    // Saved because the index is global and the loop leaves it at 1, which other tests in the same
    // program would otherwise see.
    const int saved = LanguageIndex;
    for (int lang : {0, 1}) {
        LanguageIndex = lang;
        AssignUiTexts(lang);
        EXPECT_FALSE(DesktopOfferMessage(S::ContactMenu, V::Offer));
        EXPECT_FALSE(DesktopOfferMessage(S::ChatWindow, V::Silent));
        // The same verdict has a different text per source, so the source must be passed on
        // unchanged from the check to the message.
        EXPECT_EQ(DesktopOfferMessage(S::ContactMenu, V::NativeOnly)->Text, sFileNativeOnly);
        EXPECT_EQ(DesktopOfferMessage(S::ChatWindow, V::NativeOnly)->Text, sChatFileNativeOnly);
        EXPECT_EQ(DesktopOfferMessage(S::ChatWindow, V::NoCapability)->Text, sPeerNoDesktop);
        // A pending NAT test carries Kind 2, unlike the proxy refusal below with 3.
        EXPECT_EQ(DesktopOfferMessage(S::ContactMenu, V::NatPending)->Kind, 2);
        const auto proxy = DesktopOfferMessage(S::ChatWindow, V::Proxy);
        EXPECT_EQ(proxy->Kind, 3);
        // Only the opening words are compared, so the rest of the text may change without breaking
        // the test.
        EXPECT_TRUE(proxy->Text.startsWith(lang == 0 ? "Spojení je navázáno" : "Connection is established"));
        EXPECT_EQ(DesktopOfferMessage(S::ChatWindow, V::AlreadyActive)->Text,
                  lang == 0 ? QString::fromUtf8("Sdílená plocha je již aktivní.")
                            : QString("Shared desktop is already active."));
    }
    LanguageIndex = saved;
}

}  // namespace
