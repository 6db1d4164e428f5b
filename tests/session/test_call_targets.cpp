// Whom the call button calls: a group header alone (after the question) or the selected contact
// rows, the refusals in the button's order and the participants in the bridge's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/call_targets.h"
#include "session/contacts/contact_record.h"

namespace {

using V = TCallStartVerdict;

// The defaults give a native contact with voice, so a call names only what differs. Group -1
// leaves the contact ungrouped. Logins must stay distinct, because the table test identifies
// participants by them.
Tklient Person(const char* login, int id, uint8_t status, int group, bool voice = true,
               uint8_t kind = ckNative) {
    Tklient k;
    k.Login = login;
    k.Id = id;
    k.Status = status;
    k.GroupIndex = group;
    k.CanVoice = voice;
    k.Kind = kind;
    return k;
}

// Group 0: a voice-capable member, one without voice, one offline, a Jabber contact.
// Group 1: one online member whose client has no voice, one offline. Group 2: nobody callable.
// Ungrouped: two voice-capable contacts and one marked online without a session id.
const std::vector<Tklient> World{
    Tklient{},
    Person("anna", 5, psPresent, 0),
    Person("bob", 6, psAway, 0, false),
    Person("cyril", 0, psOffline, 0),
    Person("jab", 7, psPresent, 0, true, ckJabber),
    Person("emil", 8, psPresent, 1, false),
    Person("fred", 0, psOffline, 1),
    Person("gita", 9, psPresent, -1),
    Person("hana", 10, psPresent, -1),
    Person("ivo", 0, psPresent, -1),
    Person("jan", 0, psOffline, 2),
    Person("jiri", 11, psPresent, 2, true, ckJabber),
};

// In a header row the number is the group index.
TCallRow G(int g) {
    return {true, g};
}
// In a contact row the number is the position in World, not the contact's Id: C(7) is gita, whose
// Id is 9.
TCallRow C(int i) {
    return {false, i};
}

// The defaulted fields stand before Expected, so a row filled by position has to spell them out to
// reach the expected results.
struct TCase {
    const char* Name;
    std::vector<TCallRow> Selected;
    bool Focused = true;
    bool Answer = true;
    uint8_t State = 0;
    bool Voice = true, Proxy = false, Nat = true;
    V Expected;
    // Also the expected WholeGroup. A group answered with No therefore still expects WholeGroup to
    // be true, although the verdict is Silent.
    bool Asked;
    // Logins in the order the plan must return them. The list is empty in each row whose verdict
    // is not Start.
    std::vector<std::string> Participants;
};

// clang-format off
const TCase Cases[] = {
    {"nothing selected", {}, false, true, 0, true, false, true, V::Silent, false, {}},
    {"group: every online native member, voice or not, in list order",
     {G(0)}, true, true, 0, true, false, true, V::Start, true, {"anna", "bob"}},
    {"group answered No", {G(0)}, true, false, 0, true, false, true, V::Silent, true, {}},
    {"group whose only online native member has no voice",
     {G(1)}, true, true, 0, true, false, true, V::NoVoip, true, {}},
    {"group of offline and Jabber contacts", {G(2)}, true, true, 0, true, false, true,
     V::NativeOnly, true, {}},
    {"group header not focused: no question, no contact row", {G(0)}, false, true, 0, true, false,
     true, V::NativeOnly, false, {}},
    {"group header with a contact row: only the contact", {G(0), C(7)}, true, true, 0, true, false,
     true, V::Start, false, {"gita"}},
    {"rows in row order, one without voice joins too", {C(8), C(2), C(1)}, true, true, 0, true,
     false, true, V::Start, false, {"hana", "bob", "anna"}},
    {"rows: offline, Jabber and no session id left out", {C(3), C(4), C(9), C(7)}, true, true, 0,
     true, false, true, V::Start, false, {"gita"}},
    {"rows without voice", {C(2), C(5)}, true, true, 0, true, false, true, V::NoVoip, false, {}},
    {"rows of nobody callable", {C(3), C(4), C(9)}, true, true, 0, true, false, true,
     V::NativeOnly, false, {}},
    {"a row outside the list", {C(40)}, true, true, 0, true, false, true, V::NativeOnly, false, {}},
    {"no microphone before anything", {G(0)}, true, true, 2, false, true, false, V::NoMicrophone,
     false, {}},
    {"proxy before the NAT test", {C(1)}, true, true, 0, true, true, false, V::Proxy, false, {}},
    {"NAT test pending", {G(0)}, true, true, 0, true, false, false, V::NatPending, false, {}},
    {"a call offered to us", {C(1)}, true, true, 2, true, false, true, V::BusyWithUser, false, {}},
    {"a video call offered to us, after the question", {G(0)}, true, true, 5, true, false, true,
     V::BusyWithUser, true, {}},
    {"our video call", {C(1)}, true, true, 4, true, false, true, V::AlreadyActive, false, {}},
    {"more members for the call we host", {C(7), C(8)}, true, true, 3, true, false, true, V::Start,
     false, {"gita", "hana"}},
    {"the targets are found before the call state is looked at", {C(3)}, true, true, 2, true,
     false, true, V::NativeOnly, false, {}},
};
// clang-format on

TEST(CallTargets, ChecksQuestionAndParticipants) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TCallTargetInput in;
        in.Selected = c.Selected;
        in.FocusedSelected = c.Focused;
        in.Contacts = &World;
        // World[0] is a blank placeholder and contacts are numbered from 1, so Count is also the
        // highest valid index: 11 for the 12 entries.
        in.Count = int(World.size()) - 1;
        in.VoiceAvailable = c.Voice;
        in.ProxyInUse = c.Proxy;
        in.NatProbeDone = c.Nat;
        in.CallState = c.State;
        int asked = 0;
        // The callback counts its calls as well as answering, so a question put twice fails just
        // like one left out. The NAT row with a focused group expects no call at all, while the
        // row with state 5 expects BusyWithUser only after the question was answered.
        const TCallTargets t = PlanCallTargets(in, [&] {
            ++asked;
            return c.Answer;
        });
        EXPECT_EQ(t.Verdict, c.Expected);
        EXPECT_EQ(asked, c.Asked ? 1 : 0);
        EXPECT_EQ(t.WholeGroup, c.Asked);
        std::vector<std::string> names;
        // Participants holds positions in World. Turning them into logins lets a failure name the
        // people involved.
        for (int i : t.Participants)
            names.push_back(World[size_t(i)].Login);
        // Compares the order too: the rows 8, 2, 1 must give hana, bob, anna. Here bob joins
        // without voice because others in the selection have it, whereas bob and emil alone end in
        // NoVoip.
        EXPECT_EQ(names, c.Participants);
    }
}

// Only the first Count entries are contacts: the rest of the array is never called.
TEST(CallTargets, OnlyEntriesUpToTheCount) {
    // The voice, proxy, NAT and call state fields are not set in this test, so it relies on their
    // defaults letting a call start.
    TCallTargetInput in;
    in.Selected = {G(0)};
    in.FocusedSelected = true;
    in.Contacts = &World;
    // Cuts group 0 down to anna at position 1. Next in the array is bob, who would join as well if
    // the count were ignored.
    in.Count = 1;
    EXPECT_EQ(PlanCallTargets(in, [] { return true; }).Participants, std::vector<int>{1});
    // Position 7 holds gita, who is callable, but it lies above the count of 1, so the verdict is
    // the same as for a selection of nobody callable.
    in.Selected = {C(7)};
    // A contact row puts no question, so an empty callback is enough here.
    EXPECT_EQ(PlanCallTargets(in, {}).Verdict, V::NativeOnly);
    in.Count = 99;  // more than the array holds
    // A count above the array size must not disturb the lookup: position 7 is within the 12
    // entries and still gives gita.
    EXPECT_EQ(PlanCallTargets(in, {}).Participants, std::vector<int>{7});
}

}  // namespace
