/*
 * Checks who is told about a change of presence and what each of them is told. Stores, sessions
 * and the status board come from ServerWorld; frames go through Presence.HandleFrame or the
 * sign-in and sign-out helpers, and the outgoing payloads are read by the client's parser. A
 * watcher is somebody signed in who holds the account with authorization, and one the account
 * hides from gets an offline frame in place of the real status. Entries are set up before sign-in,
 * because the fan-out depends on them at that moment.
 */
#include <map>

#include "session/contacts/presence_messages.h"
#include "session/contacts/contact_list_messages.h"
#include "tests/localserver/test_contacts_fixture.h"

namespace {

class PresenceTest : public ServerWorld {
protected:
    // The presence payloads of out, read by the client's parser, by target.
    std::map<uint8_t, TPresenceMessage> Read(const TOutgoingList& out) {
        // Keyed by target so a test can look up what one session was told. A map keeps one value
        // per key, so a second frame to the same target is caught by the result of emplace below.
        std::map<uint8_t, TPresenceMessage> byTarget;
        for (const TOutgoing& o : out) {
            EXPECT_EQ(o.Payload[0], mcPresence);
            TPresenceMessage m;
            EXPECT_TRUE(ParsePresence(o.Payload, m));
            EXPECT_FALSE(m.IdOnly);
            EXPECT_TRUE(byTarget.emplace(o.Target, m).second) << "two frames to one target";
        }
        return byTarget;
    }
};

}  // namespace

// alice's watchers: bob sees her; cyril's entry is not authorized; dana is offline; alice is
// invisible to emil; frank does not hold her at all.
TEST_F(PresenceTest, FanOutReachesExactlyTheWatchers) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    const int64_t cyril = MakeAccount("cyril");
    const int64_t dana = MakeAccount("danka");
    const int64_t emil = MakeAccount("emilek");
    const int64_t frank = MakeAccount("franta");
    Befriend(alice, bob);
    Contacts.Add(cyril, alice, false);
    Befriend(alice, dana);
    Befriend(alice, emil);
    // Must come after Befriend, which makes the entry that this flag is stored on.
    Contacts.SetInvisible(alice, emil, true);
    // The reverse of a watcher: alice holds frank but he does not hold her, so he must hear
    // nothing even though he is signed in.
    Contacts.Add(alice, frank, true);
    Contacts.SetBlocked(bob, alice, true);  // bob's flags for alice travel along
    const uint8_t b = SignIn(bob);
    SignIn(cyril);
    const uint8_t e = SignIn(emil);
    SignIn(frank);

    struct TStep {
        const char* What;
        std::function<TOutgoingList()> Act;
        uint8_t Status;
        const char* Text;
    };
    // Filled in by the sign-in step and captured by reference in the later ones, so the steps only
    // work in the order of the table.
    uint8_t a = 0;
    const TStep steps[] = {
        {"sign-in",
         [&] {
             TOutgoingList out;
             a = SignIn(alice, 0x07, &out);
             EXPECT_EQ(out.at(0).Target, a);
             EXPECT_EQ(out[0].Payload[0], mcContactListEx);
             // The first frame is alice's own contact list; it is taken out because Read accepts
             // presence frames only.
             out.erase(out.begin());
             return out;
         },
         psPresent, ""},
        {"away",
         [&] {
             return Presence.HandleFrame(Frame({mcSetStatus, a, psAway}, "Na obědě"), a, alice);
         },
         psAway, "Na obědě"},
        {"present",
         [&] {
             return Presence.HandleFrame(Frame({mcSetStatus, a, psPresent}), a, alice);
         },
         psPresent, ""},
        {"sign-out", [&] { return SignOut(alice); }, psOffline, ""},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        auto got = Read(s.Act());
        // Bob and emil. Cyril and frank are signed in as well, so a frame sent to either would
        // raise the count.
        ASSERT_EQ(got.size(), 2u);
        ASSERT_TRUE(got.count(b));
        ASSERT_TRUE(got.count(e));
        const TPresenceMessage& toBob = got[b];
        EXPECT_EQ(toBob.Login, "alice");
        EXPECT_EQ(toBob.Status, s.Status);
        // A session id has a meaning only while the session lasts, so the sign-out frame carries
        // 0.
        EXPECT_EQ(toBob.SessionId, s.Status == psOffline ? 0 : a);
        EXPECT_EQ(toBob.StatusText, QString::fromUtf8(s.Text));
        // These flags come from bob's entry for alice, not from hers for him. His block does not
        // stop the frame; it only travels along as a flag.
        EXPECT_EQ(toBob.Flags, cefAuthorized | cefBlocked);
        ASSERT_TRUE(toBob.HasCapabilities);
        if (s.Status != psOffline) {
            EXPECT_EQ(toBob.Capabilities, 0x07);
        }
        const TPresenceMessage& toEmil = got[e];
        // Emil gets a frame at each step, but it says offline even while alice is present or away,
        // with no id and no text that could tell him otherwise.
        EXPECT_EQ(toEmil.Status, psOffline);
        EXPECT_EQ(toEmil.SessionId, 0);
        EXPECT_TRUE(toEmil.StatusText.isEmpty());
    }
}

TEST_F(PresenceTest, InvisibilityChangeTellsThatContactOnly) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    const int64_t cyril = MakeAccount("cyril");
    Befriend(alice, bob);
    Befriend(alice, cyril);
    const uint8_t a = SignIn(alice);
    const uint8_t b = SignIn(bob);
    SignIn(cyril);
    // Written straight to the board, so no frame goes out. The status is there to be restored when
    // alice becomes visible again.
    Board.SetStatus(alice, psAway, "x");

    auto got = Read(Presence.HandleFrame(Frame({mcInvisibleTo, a}, "bobek"), a, alice));
    // One frame, to bob. Cyril is signed in and holds alice too, but nothing changes for him.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[b].Status, psOffline);
    EXPECT_EQ(got[b].SessionId, 0);
    EXPECT_TRUE(Contacts.Find(alice, bob)->Invisible);
    // bob's list shows alice offline, too.
    const TBytes list = BuildContactList(bob, Accounts, Contacts, Board);
    TContactListUpdate parsed;
    ASSERT_TRUE(ParseContactList(list, b, parsed));
    ASSERT_EQ(parsed.Count(), 1);
    EXPECT_EQ(parsed.List[1].Status, psOffline);

    got = Read(Presence.HandleFrame(Frame({mcVisibleTo, a}, "bobek"), a, alice));
    ASSERT_EQ(got.size(), 1u);
    // Becoming visible sends the status as it stands on the board, away with "x", so alice need
    // not set it again.
    EXPECT_EQ(got[b].Status, psAway);
    EXPECT_EQ(got[b].SessionId, a);
    EXPECT_EQ(got[b].StatusText, "x");
}

TEST_F(PresenceTest, BadStatusFramesAreRefused) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    Befriend(alice, bob);
    const uint8_t a = SignIn(alice);
    const uint8_t b = SignIn(bob);
    const TBytes cases[] = {
        Frame({mcSetStatus}),                // truncated
        Frame({mcSetStatus, a}),             // no status byte
        Frame({mcSetStatus, b, psAway}),     // forged sender
        Frame({mcSetStatus, a, 7}),          // no such status
        Frame({mcSetStatus, a, psOffline}),  // offline is the disconnect's business
        Frame({mcInvisibleTo, a}),           // no login
        Frame({mcInvisibleTo, a}, "nikdo"),  // no such account
        Frame({mcInvisibleTo, b}, "alice"),  // forged sender
    };
    for (const TBytes& f : cases) {
        EXPECT_TRUE(Presence.HandleFrame(f, a, alice).empty());
    }
    // Still the status from sign-in, so none of the refused frames got as far as the board.
    EXPECT_EQ(Board.Of(alice)->Status, psPresent);
    // The last frame claims to come from bob. Had its sender byte been believed, bob's entry for
    // alice would now be marked invisible.
    EXPECT_FALSE(Contacts.Find(bob, alice)->Invisible);
    // Not signed in on the board: nothing.
    EXPECT_TRUE(Presence.SignedOut(MakeAccount("cyril")).empty());
}
