/*
 * Checks when a video call may be placed and which text a refusal shows. A table drives the first
 * test: each row builds a contact and a call context, passes both to CheckVideoCall with the place
 * the call was started from, and compares the verdict. Many rows carry two obstacles at once,
 * because only then does the verdict show which check comes first. The second test turns verdicts
 * into texts, after choosing the language itself since the texts are global.
 */
#include <gtest/gtest.h>

#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/video_call_checks.h"
#include "settings/settings_globals.h"

namespace {

using S = TVideoCallSource;
using V = TVideoCallVerdict;

// The contact a table row uses. None is turned into a null pointer by the loop, and the two-part
// names combine being offline with a second obstacle. Failure output prints the number of the
// value, counted from None = 0.
enum class TWho { None, Online, Offline, NoId, Jabber, JabberOffline, NoVideo, NoVideoOffline };

// Starts from an online contact that may be called and spoils only what the case needs, so Online
// relies on the record's default kind and video capability. None and Online both take the default
// branch and get the unchanged contact.
Tklient Contact(TWho w) {
    Tklient k;
    k.Login = "petr";
    k.Id = 9;
    k.Status = psPresent;
    switch (w) {
        case TWho::Offline: k.Status = psOffline; break;
        case TWho::NoId: k.Id = 0; break;
        case TWho::Jabber: k.Kind = ckJabber; break;
        case TWho::JabberOffline: k.Kind = ckJabber; k.Status = psOffline; break;
        case TWho::NoVideo: k.CanVideo = false; break;
        case TWho::NoVideoOffline: k.CanVideo = false; k.Status = psOffline; break;
        default: break;
    }
    return k;
}

struct TCase {
    // Rows are filled by position, so a new field has to go into every row at the same place. The
    // three bools stand side by side and the compiler would not notice two of them swapped.
    S Source;
    TWho Who;
    bool Camera, Proxy, NatDone;
    uint8_t CallState;
    V Expected;
};

// The contact menu stays quiet about an offline contact, a missing camera and a proxied
// session before it looks at the contact's kind; the chat window names the contact's
// refusals first, even for one that went offline.
TEST(VideoCallChecks, EachSourceChecksInItsOwnOrder) {
    // To see an order, compare rows that differ in the source only: NoVideoOffline is Silent from
    // the contact menu and for a room member, but NoCapability from the chat window. Call states 2
    // and 5 count as busy with a peer, 3 and 4 as an active call; NoVideo with state 2 still gives
    // NoCapability, so the capability is checked before the call state.
    const TCase cases[] = {
        {S::ContactMenu, TWho::Online, true, false, true, 0, V::Place},
        {S::ContactMenu, TWho::None, true, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::Offline, true, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::NoId, true, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::JabberOffline, true, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::NoVideoOffline, true, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::Online, false, false, true, 0, V::Silent},
        {S::ContactMenu, TWho::Online, true, true, true, 0, V::Silent},
        {S::ContactMenu, TWho::Jabber, true, true, false, 0, V::Silent},  // proxy before NAT
        {S::ContactMenu, TWho::Jabber, true, false, false, 0, V::NatPending},
        {S::ContactMenu, TWho::Jabber, true, false, true, 0, V::NativeOnly},
        {S::ContactMenu, TWho::NoVideo, true, false, true, 2, V::NoCapability},
        {S::ContactMenu, TWho::Online, true, false, true, 2, V::BusyWithPeer},
        {S::ContactMenu, TWho::Online, true, false, true, 5, V::BusyWithPeer},
        {S::ContactMenu, TWho::Online, true, false, true, 3, V::AlreadyActive},
        {S::ContactMenu, TWho::Online, true, false, true, 4, V::AlreadyActive},
        {S::ChatWindow, TWho::Online, true, false, true, 0, V::Place},
        {S::ChatWindow, TWho::None, true, false, true, 0, V::Silent},
        {S::ChatWindow, TWho::JabberOffline, true, false, true, 0, V::NativeOnly},
        {S::ChatWindow, TWho::NoVideoOffline, true, false, true, 0, V::NoCapability},
        {S::ChatWindow, TWho::NoVideo, true, true, false, 0, V::NoCapability},
        {S::ChatWindow, TWho::Offline, true, false, false, 0, V::Silent},
        {S::ChatWindow, TWho::Online, false, false, true, 0, V::Silent},
        {S::ChatWindow, TWho::Online, true, false, false, 0, V::NatPending},
        {S::ChatWindow, TWho::Online, true, false, true, 5, V::BusyWithPeer},
        {S::ChatWindow, TWho::Online, true, false, true, 3, V::AlreadyActive},
        // A member's contact: online before its capability.
        {S::RoomMember, TWho::Online, true, false, true, 0, V::Place},
        {S::RoomMember, TWho::NoVideoOffline, true, false, true, 0, V::Silent},
        {S::RoomMember, TWho::NoVideo, true, true, false, 0, V::NoCapability},
        {S::RoomMember, TWho::Online, true, false, false, 0, V::NatPending},
    };
    for (const TCase& c : cases) {
        const Tklient k = Contact(c.Who);
        TVideoCallContext ctx;
        // The context only points to the contact, so k has to live until CheckVideoCall returns;
        // both belong to the same pass of the loop.
        ctx.Contact = c.Who == TWho::None ? nullptr : &k;
        ctx.HaveCamera = c.Camera;
        ctx.ProxyInUse = c.Proxy;
        ctx.NatProbeDone = c.NatDone;
        ctx.CallState = c.CallState;
        // CallState is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(CheckVideoCall(c.Source, ctx), c.Expected)
            << "source " << int(c.Source) << " who " << int(c.Who) << " camera " << c.Camera
            << " proxy " << c.Proxy << " nat " << c.NatDone << " state " << int(c.CallState);
    }
}

TEST(VideoCallChecks, MessagesNameTheRefusal) {
    LanguageIndex = 1;
    AssignUiTexts(1);
    // Place and Silent have no message at all, which is different from an empty text.
    EXPECT_FALSE(VideoCallMessage(V::Place, QString()));
    EXPECT_FALSE(VideoCallMessage(V::Silent, QString()));
    EXPECT_EQ(VideoCallMessage(V::NoCapability, QString()),
              QStringLiteral("Client of selected user does not allow to use videocall"));
    EXPECT_EQ(VideoCallMessage(V::NativeOnly, QString()), sCallOnlineNativeOnly);
    EXPECT_EQ(VideoCallMessage(V::NatPending, QString()), sNatTestPending);
    EXPECT_EQ(VideoCallMessage(V::AlreadyActive, QString()),
              QStringLiteral("You already have an active call."));
    EXPECT_EQ(VideoCallMessage(V::BusyWithPeer, QStringLiteral("Bert")),
              QStringLiteral("A remote call is being connected or call is already going with "
                             "user \"Bert\"."));
    // Replaces the global texts, so the same verdict now has to give the Czech wording.
    AssignUiTexts(0);
    EXPECT_EQ(VideoCallMessage(V::NoCapability, QString()),
              QStringLiteral("Klient zvoleného uživatele neumožňuje videohovory."));
}

}  // namespace
