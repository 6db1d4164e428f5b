// The chat window pool: which window a partner gets, binding, typing rules, acknowledgements
// and the reset at a disconnect.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "chat/chat_pool.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

namespace {

// Twenty windows handed out, window n bound to the online contact "user<n>" with id n,
// each visible and undocked.
void FillPool(TChatPool& Pool) {
    // On an empty pool each pick for an id not yet bound hands out the next new window, so the
    // numbers run from 1 to 20 in step with n. The tests address windows by number and rely on
    // this.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        const TChatPick p = Pool.PickForContact(n);
        ASSERT_EQ(p.Number, n);
        TChatWinState& w = Pool.Window(n);
        // Picking does not bind: the caller writes the id, the login and the flags itself. Until
        // ContactId is set, a later pick for the same id does not report the window as bound.
        w.ContactId = n;
        w.ContactLogin = "user" + std::to_string(n);
        // With these flags no window can be given to a stranger, so each case opens exactly the
        // gap it wants to test by loosening one or two of them.
        w.PartnerOnline = true;
        w.InUse = true;
        w.Visible = true;
        // Marks the view as holding text, so that ViewEmpty being true after a pick proves that
        // the window was reset.
        w.ViewEmpty = false;
    }
}

// One row of the table: Arrange changes a full pool, Pick makes the call under test, and Number
// and Rule are the expected answer. Number 0 goes with TPickRule::None, when no window can be had.
// Whether the window is reset is not a column, because it follows from Rule.
struct TPickCase {
    const char* Name;
    std::function<void(TChatPool&)> Arrange;
    std::function<TChatPick(TChatPool&)> Pick;
    int Number;
    TPickRule Rule;
};

TChatPick ForId(TChatPool& P, int Id) {
    return P.PickForContact(Id);
}

// All rows start with 20 bound windows, so a fresh one is out of the question and a pick ends as
// bound, free, reused or none. Id 7 belongs to window 7, while 99 belongs to nobody and has to
// displace someone or fail.
TEST(ChatPool, PickRules) {
    const TPickCase cases[] = {
        {"bound by session id", [](TChatPool&) {}, [](TChatPool& p) { return ForId(p, 7); }, 7,
         TPickRule::Bound},
        {"free: hidden, undocked, not in use",
         [](TChatPool& p) {
             // Both flags are needed for the Free rule: hidden alone gives Reuse, as window 9
             // shows in the next case, and free windows go before those.
             p.Window(4).Visible = false;
             p.Window(4).InUse = false;
             p.Window(9).Visible = false;  // hidden but in use: only the last resort
         },
         [](TChatPool& p) { return ForId(p, 99); }, 4, TPickRule::Free},
        {"hidden window in use is the last resort",
         [](TChatPool& p) { p.Window(9).Visible = false; },
         [](TChatPool& p) { return ForId(p, 99); }, 9, TPickRule::Reuse},
        {"visible window not in use",
         [](TChatPool& p) { p.Window(12).InUse = false; },
         [](TChatPool& p) { return ForId(p, 99); }, 12, TPickRule::Reuse},
        {"a message keeps a shown conversation whose partner went offline",
         [](TChatPool& p) { p.Window(12).PartnerOnline = false; },
         [](TChatPool& p) { return ForId(p, 99); }, 0, TPickRule::None},
        {"a room keeps a hidden conversation whose partner went offline",
         [](TChatPool& p) {
             // InUse stays true and the room id asked for matches no window. A hidden, undocked
             // window in use could be reused if its partner were online; the offline partner is
             // what protects it here.
             p.Window(12).PartnerOnline = false;
             p.Window(12).Visible = false;
         },
         [](TChatPool& p) { return p.PickForRoom({9, 9, 9, 9, 9, 9, 9, 9}); }, 0, TPickRule::None},
        {"the user opening a chat takes the window of an offline partner",
         [](TChatPool& p) { p.Window(12).PartnerOnline = false; },
         [](TChatPool& p) { return p.PickForOpen(false, 99, "new"); }, 12, TPickRule::Reuse},
        {"docked window in use is not taken",
         [](TChatPool& p) {
             // Tab 0 already counts as docked. The same hidden window without a tab would be
             // handed out as the last resort, so the tab alone turns the answer into None.
             p.Window(3).Visible = false;
             p.Window(3).TabIndex = 0;
         },
         [](TChatPool& p) { return ForId(p, 99); }, 0, TPickRule::None},
        {"all 20 busy", [](TChatPool&) {}, [](TChatPool& p) { return ForId(p, 99); }, 0,
         TPickRule::None},
        {"draft in a visible window is kept",
         [](TChatPool& p) {
             // Windows 5 and 15 are both visible and not in use; the draft is the one difference
             // between them, and it moves the pick to 15.
             p.Window(5).InUse = false;
             p.Window(5).Draft = QStringLiteral("half a sentence");
             p.Window(15).InUse = false;
         },
         [](TChatPool& p) { return ForId(p, 99); }, 15, TPickRule::Reuse},
        {"draft in a docked window is kept",
         [](TChatPool& p) {
             // A docked window is not visible while another tab is in front, yet its draft counts
             // like one in a visible window. With no other candidate the pick fails rather than
             // lose the text.
             p.Window(5).Visible = false;
             p.Window(5).TabIndex = 2;
             p.Window(5).InUse = false;
             p.Window(5).Draft = QStringLiteral("x");
         },
         [](TChatPool& p) { return ForId(p, 99); }, 0, TPickRule::None},
        {"draft of a hidden window does not keep it",
         [](TChatPool& p) {
             // Undocked and hidden, the window is free in spite of its draft. The reset then wipes
             // "old", which the loop below checks.
             p.Window(6).Visible = false;
             p.Window(6).InUse = false;
             p.Window(6).Draft = QStringLiteral("old");
         },
         [](TChatPool& p) { return ForId(p, 99); }, 6, TPickRule::Free},
        {"stored message: bound by login without regard to case", [](TChatPool&) {},
         [](TChatPool& p) { return p.PickForStored("USER11"); }, 11, TPickRule::Bound},
        {"stored message ignores a Jabber window of the same name",
         [](TChatPool& p) {
             // The login is still "user11" from FillPool, so the protocol alone rules the window
             // out. Window 2 is released to give the search somewhere to end.
             p.Window(11).Proto = cpJabber;
             p.Window(11).ContactId = -1;
             p.Window(2).InUse = false;
         },
         [](TChatPool& p) { return p.PickForStored("user11"); }, 2, TPickRule::Reuse},
        {"Jabber: bound by Jabber id",
         [](TChatPool& p) {
             // Jabber partners have no session id of their own and carry -1, so the id in
             // ContactLogin has to identify them. It is matched without regard to case here too.
             p.Window(8).Proto = cpJabber;
             p.Window(8).ContactId = -1;
             p.Window(8).ContactLogin = "Eva@Jabber.org";
         },
         [](TChatPool& p) { return p.PickForJabber("eva@jabber.org"); }, 8, TPickRule::Bound},
        {"Jabber: a window with no session id and offline partner",
         [](TChatPool& p) {
             // The window is still visible and in use; session id 0 together with the offline
             // partner is what gives it up to a Jabber contact.
             p.Window(13).ContactId = 0;
             p.Window(13).PartnerOnline = false;
         },
         [](TChatPool& p) { return p.PickForJabber("new@jabber.org"); }, 13, TPickRule::Reuse},
        {"Jabber: visible window with a draft is kept",
         [](TChatPool& p) {
             // Same state as in the case before, plus a draft, and the answer changes from window
             // 13 to none.
             p.Window(13).ContactId = 0;
             p.Window(13).PartnerOnline = false;
             p.Window(13).Draft = QStringLiteral("typing");
         },
         [](TChatPool& p) { return p.PickForJabber("new@jabber.org"); }, 0, TPickRule::None},
        {"open: the last bound window wins", [](TChatPool& p) { p.Window(17).ContactId = 7; },
         [](TChatPool& p) { return p.PickForOpen(false, 7, "user7"); }, 17, TPickRule::Bound},
        {"open: offline contact found by login", [](TChatPool& p) { p.Window(7).ContactId = 0; },
         [](TChatPool& p) { return p.PickForOpen(false, 0, "User7"); }, 7, TPickRule::Bound},
        {"room by id",
         [](TChatPool& p) {
             // Only the room fields change; the window keeps session id 10 and login "user10", so
             // the match comes from the room id.
             p.Window(10).IsRoom = true;
             p.Window(10).RoomId = {1, 2, 3, 4, 5, 6, 7, 8};
         },
         [](TChatPool& p) {
             return p.PickForRoom({1, 2, 3, 4, 5, 6, 7, 8});
         },
         10, TPickRule::Bound},
    };
    for (const TPickCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new pool for each row, because Arrange and the pick both change window state that
        // would spoil the next row.
        TChatPool pool;
        FillPool(pool);
        c.Arrange(pool);
        const TChatPick p = c.Pick(pool);
        EXPECT_EQ(p.Number, c.Number);
        EXPECT_EQ(p.Rule, c.Rule);
        // Free and Reuse take a window from someone else, so the old content must go. Bound
        // continues the same conversation and must keep its text and draft.
        EXPECT_EQ(p.Reset, c.Rule == TPickRule::Free || c.Rule == TPickRule::Reuse);
        // Also guards the lookups below: with None the number is 0, which is no window.
        if (p.Reset) {
            EXPECT_TRUE(pool.Window(p.Number).Draft.isEmpty());
            EXPECT_TRUE(pool.Window(p.Number).ViewEmpty);
        }
    }
}

TEST(ChatPool, FreshWindowsInOrderThenReuse) {
    TChatPool pool;
    // Count tells how many windows have been handed out so far, not the capacity of 20. It goes 0,
    // 1, 2 here, and asking again for the bound id 5 does not raise it.
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.PickForContact(5).Number, 1);
    pool.Window(1).ContactId = 5;
    EXPECT_EQ(pool.PickForContact(5).Rule, TPickRule::Bound);
    EXPECT_EQ(pool.PickForContact(6).Number, 2);
    EXPECT_EQ(pool.Count(), 2);
    // Opening a chat prefers a free window over a fresh one; an incoming message does not.
    pool.Window(1).Visible = true;
    // Window 2 stays hidden and not in use, while window 1 was just made visible. That leaves 2 as
    // the one free window for the open below, even though it is bound to id 6.
    pool.Window(2).ContactId = 6;
    const TChatPick open = pool.PickForOpen(false, 30, "someone");
    EXPECT_EQ(open.Number, 2);
    EXPECT_EQ(open.Rule, TPickRule::Free);
    // Window 3 is created here, so the count moves from 2 to 3; the open before it took an
    // existing window.
    EXPECT_EQ(pool.PickForContact(31).Rule, TPickRule::Fresh);
    EXPECT_EQ(pool.Count(), 3);
}

// RemovePending searches the windows in order, drops one message with the given id and tells
// whether it found any. Id 10 is used three times on purpose, twice in window 2 and once in window
// 3.
TEST(ChatPool, DeliveryAckRemovesFirstMatchOnly) {
    TChatPool pool;
    for (int n = 1; n <= 3; ++n) {
        pool.PickForContact(n);
    }
    pool.Window(2).PendingMsgs = {{"a", 10, {}, false}, {"b", 20, {}, false}, {"c", 10, {}, false}};
    pool.Window(3).PendingMsgs = {{"d", 10, {}, false}};
    // Takes "a" and stops: "c" in the same window and "d" in the next one keep waiting for their
    // own acknowledgements.
    EXPECT_TRUE(pool.RemovePending(10));
    ASSERT_EQ(pool.Window(2).PendingMsgs.size(), 2u);
    EXPECT_EQ(pool.Window(2).PendingMsgs[0].Text, "b");
    EXPECT_EQ(pool.Window(2).PendingMsgs[1].Text, "c");
    EXPECT_EQ(pool.Window(3).PendingMsgs.size(), 1u);
    // An unknown id is reported as false and is no error.
    EXPECT_FALSE(pool.RemovePending(77));
    // Out of order.
    EXPECT_TRUE(pool.RemovePending(20));
    // After 20 has removed "b", the messages "c" and "d" are left, so two more acknowledgements of
    // 10 are needed to empty both windows.
    EXPECT_TRUE(pool.RemovePending(10));
    EXPECT_TRUE(pool.RemovePending(10));
    EXPECT_TRUE(pool.Window(2).PendingMsgs.empty());
    EXPECT_TRUE(pool.Window(3).PendingMsgs.empty());
}

TEST(ChatPool, DisconnectResetCollectsPendingMessages) {
    TChatPool pool;
    pool.PickForContact(1);
    pool.PickForContact(2);
    TChatWinState& a = pool.Window(1);
    TChatWinState& b = pool.Window(2);
    a.ContactLogin = "adam";
    a.Caption = QStringLiteral("Adam");
    a.PendingMsgs = {{"one", 1, {}, false}, {"two", 2, {}, false}};
    b.ContactLogin = "eva";
    // The caption already ends in the offline mark, to check that the reset does not add it twice.
    b.Caption = QStringLiteral("eva (offline)");
    b.Preactive = "eva";
    b.PendingMsgs = {{"three", 3, {}, false}};
    // Hands back the waiting messages of all windows, window by window and each in its sending
    // order: two from window 1, then one from window 2. It empties the lists as it goes, so the
    // caller holds the remaining record of them.
    const auto lost = pool.DisconnectReset();
    ASSERT_EQ(lost.size(), 3u);
    EXPECT_EQ(lost[0].Window, 1);
    EXPECT_EQ(lost[0].Text, "one");
    EXPECT_EQ(lost[2].ContactLogin, "eva");
    EXPECT_TRUE(a.PendingMsgs.empty());
    EXPECT_FALSE(a.SendEnabled);
    EXPECT_EQ(a.Caption, QStringLiteral("Adam (offline)"));
    EXPECT_EQ(b.Caption, QStringLiteral("eva (offline)"));
    // A second disconnect adds nothing.
    EXPECT_TRUE(pool.DisconnectReset().empty());
    EXPECT_EQ(a.Caption, QStringLiteral("Adam (offline)"));
}

TEST(ChatPool, BindContactClearsRoomOnlyOnChange) {
    TChatWinState w;
    w.ContactLogin = "room";
    w.IsRoom = true;
    w.RoomMembers = {{"x", 2}};
    // The result tells whether the binding changed. With the same login and picture option it is
    // false and the room flag and members stay.
    EXPECT_FALSE(BindContact(w, "room"));
    EXPECT_TRUE(w.IsRoom);
    EXPECT_EQ(w.RoomMembers.size(), 1u);
    EXPECT_TRUE(BindContact(w, "room", true));  // the picture option changed
    EXPECT_FALSE(w.IsRoom);
    // The bind before cleared the flag; it is set again so that the next bind has something to
    // clear.
    w.IsRoom = true;
    EXPECT_TRUE(BindContact(w, "Room"));  // exact comparison
    EXPECT_FALSE(w.IsRoom);
    EXPECT_EQ(w.ContactLogin, "Room");
}

TEST(ChatPool, TypingNotices) {
    // SendNow is the expected answer of the key press. It is true just for a native contact with a
    // session id, outside a room, while connected and with no timer running.
    struct TCase {
        const char* Name;
        uint8_t Proto;
        int ContactId;
        bool IsRoom;
        bool Running;
        bool Connected;
        bool SendNow;
    } cases[] = {
        {"online contact", cpNative, 5, false, false, true, true},
        {"timer already running", cpNative, 5, false, true, true, false},
        {"offline contact", cpNative, 0, false, false, true, false},
        {"Jabber contact", cpJabber, -1, false, false, true, false},
        {"room", cpNative, 0, true, false, true, false},
        {"not connected", cpNative, 5, false, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatWinState w;
        w.Proto = c.Proto;
        w.ContactId = c.ContactId;
        w.IsRoom = c.IsRoom;
        EXPECT_EQ(TypingKeyPressed(w, c.Running, c.Connected), c.SendNow);
        // The key is remembered even where no notice may go out; the partner and the connection
        // are checked again when the timer fires.
        EXPECT_TRUE(w.TypingPending);
        // A running timer delays the notice rather than dropping it: the second row gets false
        // from the key and true from the timer. After an immediate notice the mark is still set,
        // so the timer sends once more.
        EXPECT_EQ(TypingTimerFired(w, c.Connected), c.SendNow || (c.Running && c.Connected));
    }
    // The timer sends only when a key came since the last notice.
    TChatWinState w;
    w.ContactId = 5;
    // One key press sets the mark, the first firing uses it up, and the second finds nothing to
    // send.
    TypingKeyPressed(w, false, true);
    EXPECT_TRUE(TypingTimerFired(w, true));
    EXPECT_FALSE(TypingTimerFired(w, true));
}

TEST(ChatPool, BindForOpen) {
    // Login to Alias describe the contact, the rest the window after the bind. A Jabber contact
    // gets ContactId -1 whether online or not and is bound by Jid instead of Login. For a native
    // one the status decides: id 5 with psOffline still gives 0. The caption takes the alias if
    // there is one, then the Jid in brackets, then the offline mark.
    struct TCase {
        const char* Name;
        const char* Login;
        int Id;
        uint8_t Status, Kind;
        const char* Jid;
        const char* Alias;
        int ContactId;
        const char* ContactLogin;
        const char* Caption;
        bool Online;
    } cases[] = {
        {"online contact", "adam", 5, psPresent, ckNative, "", "", 5, "adam", "adam", true},
        {"offline contact", "adam", 0, psOffline, ckNative, "", "Ad", 0, "adam", "Ad (offline)",
         false},
        {"id but offline status", "adam", 5, psOffline, ckNative, "", "", 0, "adam",
         "adam (offline)", false},
        {"Jabber contact", "Eva", 0, psPresent, ckJabber, "eva@j.org", "", -1, "eva@j.org",
         "Eva [eva@j.org]", true},
        {"offline Jabber contact", "eva@j.org", 0, psOffline, ckJabber, "eva@j.org", "", -1,
         "eva@j.org", "eva@j.org [eva@j.org] (offline)", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Tklient k;
        k.Login = c.Login;
        k.Id = c.Id;
        k.Status = c.Status;
        k.Kind = c.Kind;
        k.Jid = c.Jid;
        k.Alias = QString::fromUtf8(c.Alias);
        TChatWinState w;
        // Both flags start opposite to what the bind must leave, so a bind that ignored them would
        // fail.
        w.SendEnabled = false;
        w.AddContactShown = true;
        BindForOpen(w, k);
        // The contact kinds and the window protocols must keep equal values, since one is compared
        // with the other directly.
        EXPECT_EQ(w.Proto, c.Kind);
        EXPECT_EQ(w.ContactId, c.ContactId);
        EXPECT_EQ(w.ContactLogin, c.ContactLogin);
        EXPECT_EQ(w.Caption, QString::fromUtf8(c.Caption));
        EXPECT_EQ(w.PartnerOnline, c.Online);
        // Holds the login for as long as the partner is offline, and is empty otherwise.
        EXPECT_EQ(w.Preactive, c.Online ? "" : c.ContactLogin);
        EXPECT_TRUE(w.SendEnabled);
        EXPECT_FALSE(w.AddContactShown);
    }
}

TEST(ChatPool, TypingNoteText) {
    // The language is a global shared with other tests, so it is put back at the end.
    const int saved = LanguageIndex;
    TChatWinState w;
    w.ContactLogin = "adam";
    LanguageIndex = 1;
    // With an empty name the note falls back to the login of the window; a given name, as in the
    // second call, replaces it.
    EXPECT_EQ(TypingNoticeReceived(w, {}), QStringLiteral("adam is typing..."));
    EXPECT_TRUE(w.TypingShown);
    LanguageIndex = 0;
    EXPECT_EQ(TypingNoticeReceived(w, QStringLiteral("Ádám")), QStringLiteral("Ádám píše..."));
    TypingNoticeExpired(w);
    EXPECT_FALSE(w.TypingShown);
    LanguageIndex = saved;
}

}  // namespace

// A window bound to another partner keeps its waiting messages addressed to the one they were
// sent to: at the disconnect they are unsent messages for that person, not for the new one.
TEST(ChatPool, RebindKeepsTheRecipientOfWaitingMessages) {
    TChatPool pool;
    pool.PickForContact(1);
    TChatWinState& w = pool.Window(1);
    BindContact(w, "adam");
    w.PendingMsgs = {{"for adam", 1, {}, false}};
    BindContact(w, "adam");  // the same partner again: nothing moves
    // The change of partner takes "for adam" out of the window's own list and stores it with
    // adam's login, so the message pushed next belongs to eva alone.
    BindContact(w, "eva");
    w.PendingMsgs.push_back({"for eva", 2, {}, false});
    // Moves eva's message as well. At the disconnect the window is bound to petr, who has no
    // message waiting, yet two are reported.
    BindContact(w, "petr");
    const auto lost = pool.DisconnectReset();
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].ContactLogin, "adam");
    EXPECT_EQ(lost[0].Text, "for adam");
    // Tells the caller that the window no longer belongs to the recipient of this message.
    EXPECT_TRUE(lost[0].LeftBehind);
    EXPECT_EQ(lost[1].ContactLogin, "eva");

    // An acknowledgement still finds a moved message.
    BindContact(w, "adam");
    w.PendingMsgs = {{"late", 7, {}, false}};
    BindContact(w, "eva");
    EXPECT_TRUE(pool.RemovePending(7));
    // Had the acknowledgement missed the moved message, it would be reported here as unsent
    // although it was delivered.
    EXPECT_TRUE(pool.DisconnectReset().empty());
}
