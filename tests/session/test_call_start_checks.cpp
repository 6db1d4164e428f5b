/*
 * Runs CheckCallStart over a table of contact and session states for the three sources of a call,
 * then checks the message that CallStartMessage builds for the verdicts in both languages. For
 * each table row, Contact builds a record and the test puts its address, together with the row's
 * flags and state, into a TCallStartContext. Rows often break several conditions at once, so the
 * expected verdict shows which check comes first. The message test works on the global
 * LanguageIndex, which it sets together with AssignUiTexts before comparing and puts back at the
 * end.
 */
#include <gtest/gtest.h>

#include "lang/ui_texts.h"
#include "session/call_start_checks.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

namespace {

using S = TCallStartSource;
using V = TCallStartVerdict;

// NoVoiceOffline fails two contact checks at once. The chat window must answer NoVoip for it and
// not Silent, so the voice check has to come before the offline check.
enum class TWho { None, Online, Offline, Jabber, NoVoice, NoVoiceOffline };

// Starts from an online contact and spoils only the property under test, so it relies on a new
// Tklient being native and able to talk. None takes the default branch and yields a full record,
// which the caller replaces by a null pointer.
Tklient Contact(TWho w) {
    Tklient k;
    k.Login = "petr";
    k.Id = 9;
    k.Status = psPresent;
    switch (w) {
        case TWho::Offline: k.Status = psOffline; break;
        case TWho::Jabber: k.Kind = ckJabber; break;
        case TWho::NoVoice: k.CanVoice = false; break;
        case TWho::NoVoiceOffline: k.CanVoice = false; k.Status = psOffline; break;
        default: break;
    }
    return k;
}

// Rows are filled by position, and swapped neighbouring bools would still compile, so keep this
// field order in step with the table.
struct TCase {
    S Source;
    TWho Who;
    bool Voice, Proxy, NatDone;
    // Once the earlier checks pass, 0 and 3 let the call start, 2 and 5 give BusyWithUser, and 1
    // and 4 give AlreadyActive.
    uint8_t State;
    V Expected;
};

// The contact menu refuses session-wide first; the chat window and a member's menu look at the
// contact first (a member's contact is never asked about its kind) and say nothing about an
// offline one.
const TCase Cases[] = {
    {S::ContactMenu, TWho::Online, true, false, true, 0, V::Start},
    {S::ContactMenu, TWho::Online, true, false, true, 3, V::Start},  // one more participant
    {S::ContactMenu, TWho::Online, false, true, false, 0, V::NoMicrophone},
    {S::ContactMenu, TWho::Jabber, true, true, true, 0, V::Proxy},
    {S::ContactMenu, TWho::Jabber, true, false, false, 0, V::NatPending},
    {S::ContactMenu, TWho::Jabber, true, false, true, 0, V::NativeOnly},
    {S::ContactMenu, TWho::Offline, true, false, true, 0, V::NativeOnly},
    {S::ContactMenu, TWho::None, true, false, true, 0, V::NativeOnly},
    {S::ContactMenu, TWho::NoVoice, true, false, true, 2, V::NoVoip},
    {S::ContactMenu, TWho::Online, true, false, true, 2, V::BusyWithUser},
    {S::ContactMenu, TWho::Online, true, false, true, 5, V::BusyWithUser},
    {S::ContactMenu, TWho::Online, true, false, true, 4, V::AlreadyActive},
    {S::ChatWindow, TWho::Online, true, false, true, 0, V::Start},
    {S::ChatWindow, TWho::Online, false, false, true, 0, V::NoMicrophone},
    {S::ChatWindow, TWho::None, true, true, true, 0, V::Silent},
    {S::ChatWindow, TWho::Jabber, true, true, false, 0, V::NativeOnly},
    {S::ChatWindow, TWho::NoVoiceOffline, true, true, true, 0, V::NoVoip},
    {S::ChatWindow, TWho::Offline, true, true, false, 4, V::Silent},
    {S::ChatWindow, TWho::Online, true, true, false, 0, V::Proxy},
    {S::ChatWindow, TWho::Online, true, false, false, 2, V::NatPending},
    {S::ChatWindow, TWho::Online, true, false, true, 5, V::BusyWithUser},
    {S::ChatWindow, TWho::Online, true, false, true, 1, V::AlreadyActive},
    {S::ChatWindow, TWho::Online, true, false, true, 4, V::AlreadyActive},
    {S::ChatWindow, TWho::Online, true, false, true, 3, V::Start},
    {S::RoomMember, TWho::Jabber, true, false, true, 0, V::Start},
    {S::RoomMember, TWho::NoVoice, true, true, true, 0, V::NoVoip},
    {S::RoomMember, TWho::Online, true, true, true, 0, V::Proxy},
    {S::RoomMember, TWho::Offline, true, true, true, 0, V::Silent},
};

TEST(CallStartChecks, EachSourceChecksInItsOwnOrder) {
    for (const TCase& c : Cases) {
        // The context takes the address of this record, so it has to be a named object that
        // outlives the check.
        const Tklient k = Contact(c.Who);
        const TCallStartContext ctx{c.Who == TWho::None ? nullptr : &k, c.Voice, c.Proxy,
                                    c.NatDone, c.State};
        // The casts make the failure text readable: an enum class has no stream output of its own,
        // and a uint8_t would print as a character.
        EXPECT_EQ(CheckCallStart(c.Source, ctx), c.Expected)
            << int(c.Source) << " who " << int(c.Who) << " state " << int(c.State);
    }
}

TEST(CallStartChecks, MessagesInBothLanguages) {
    const int before = LanguageIndex;
    for (int lang : {0, 1}) {
        LanguageIndex = lang;
        AssignUiTexts(lang);
        EXPECT_FALSE(CallStartMessage(V::Start, {}));
        EXPECT_FALSE(CallStartMessage(V::Silent, {}));
        const auto mic = CallStartMessage(V::NoMicrophone, {});
        // Stops the test on an empty result, because the lines below dereference it.
        ASSERT_TRUE(mic);
        EXPECT_EQ(mic->Kind, 3);
        EXPECT_TRUE(mic->Text.startsWith(
            QString::fromUtf8(lang == 1 ? "Recording device for microphone not found."
                                        : "Nebylo nalezeno záznamové zařízení")));
        EXPECT_EQ(CallStartMessage(V::Proxy, {})->Kind, 3);
        EXPECT_EQ(CallStartMessage(V::NoVoip, {})->Text, sPeerNoVoip);
        // The second argument is the name of the other party, put in quotes and closed by a full
        // stop after the fixed text.
        EXPECT_EQ(CallStartMessage(V::BusyWithUser, QStringLiteral("Jana"))->Text,
                  sCallBusyWithUser + QStringLiteral("\"Jana\"."));
        EXPECT_EQ(CallStartMessage(V::AlreadyActive, {})->Text, sCallAlreadyActive);
    }
    LanguageIndex = before;
}

}  // namespace
