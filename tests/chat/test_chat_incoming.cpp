// Incoming chat messages: parsing, acknowledgement, blocked and unknown senders, the chat
// window and its binding, the history record; typing notices, chimes and acknowledgements.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <bit>
#include <string>
#include <vector>

#include "chat/chat_incoming.h"
#include "chat/chat_pool.h"
#include "chat/history_file.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Appends Text byte for byte behind the numeric head. The copy runs from begin() to end(), so zero
// bytes inside a built string, such as those Le64 returns, are kept. Head is taken by value, so
// the caller's bytes stay unchanged.
TBytes Cat(TBytes Head, const std::string& Text = {}) {
    Head.insert(Head.end(), Text.begin(), Text.end());
    return Head;
}

// Writes the bit pattern of the double with the lowest byte first, whatever the byte order of the
// machine. For 1.0 the pattern is 0x3FF0000000000000, so the string holds six zero bytes, then
// 0xF0 and 0x3F.
std::string Le64(double V) {
    const uint64_t bits = std::bit_cast<uint64_t>(V);
    std::string s;
    for (int i = 0; i < 8; ++i) {
        s.push_back(char(bits >> (8 * i)));
    }
    return s;
}

// Builds a stored message: two head bytes, eight bytes of time, the login, 0xFF as its end mark,
// then the text. Stored(45999, "adam", "kept") gives 2 + 8 + 4 + 1 + 4 = 19 bytes, with the login
// starting at offset 10.
TBytes Stored(double When, const std::string& Login, const std::string& Text) {
    return Cat({0xAC, 0x00}, Le64(When) + Login + "\xFF" + Text);
}

// Builds a Jabber message: the code, the sender's id, 0xFF, eight filler bytes and the text. The
// filler has to be exactly eight bytes long: the handler skips it, and the tests below check that
// seven are refused.
TBytes Jabber(const std::string& Jid, const std::string& Text) {
    return Cat({0xCA}, Jid + "\xFF" + std::string(8, 'z') + Text);
}

Tklient Contact(const char* Login, int Id, uint8_t Status, uint8_t Flags = 0) {
    Tklient c;
    c.Login = Login;
    c.Id = Id;
    c.Status = Status;
    c.Flags = Flags;
    return c;
}

// Gives each test the same four contacts, a fixed clock, an empty pool and a history file in its
// own temporary directory, so no record leaks from one test into another. The login and the
// language are process-wide globals, so they are saved in SetUp and put back in TearDown.
class ChatIncoming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        SavedLogin = OwnLogin;
        SavedLanguage = LanguageIndex;
        // Has to be set before a message is handled or the history is read, because the history
        // key is derived from this login.
        OwnLogin = QStringLiteral("me");
        LanguageIndex = 1;
        // Slot 0 is a filler, so the contacts count from 1. That is why ContactCount below is the
        // vector size less one, here 5 - 1 = 4.
        Contacts.resize(1);
        Contacts.push_back(Contact("adam", 5, psPresent));            // 1
        Contacts.push_back(Contact("bob", 6, psPresent, cfBlocked));  // 2
        // Contacts without a live session have Id 0. Both cyril and Eva do, so 0 can't be used to
        // tell contacts apart.
        Contacts.push_back(Contact("cyril", 0, psOffline));           // 3
        Tklient eva = Contact("Eva", 0, psPresent);                   // 4
        eva.Kind = ckJabber;
        eva.Jid = "eva@jabber.org";
        Contacts.push_back(eva);
        // The alias and the status text differ from the login, so the tests can tell which of them
        // a caption or a header was built from.
        Contacts[1].Alias = QStringLiteral("Adam A.");
        Contacts[1].StatusText = QStringLiteral("busy");
        Ctx.OwnId = 9;
        // The context only points at the fixture's vector, so a later change to Contacts is seen
        // by the handlers too.
        Ctx.Contacts = &Contacts;
        Ctx.ContactCount = int(Contacts.size()) - 1;
        Ctx.HistoryFile = Dir.filePath(QStringLiteral("me_history.vhx"));
        // Times are counted in days, so the fraction .25 is six hours. With a fixed value the
        // tests can compare recorded times exactly.
        Ctx.Now = 46001.25;
        Ctx.HistoryLines = 4;
    }
    void TearDown() override {
        OwnLogin = SavedLogin;
        LanguageIndex = SavedLanguage;
    }
    // Reads the records of one partner back from disk through a new THistoryFile, so the tests see
    // what was really written and not a state held in memory. It uses the same key derivation as
    // the fixture's login. A partner with nothing written yields an empty list.
    std::vector<TChatMess> History(const QString& Name) const {
        THistoryFile h;
        const std::string key = HistoryKeyText(OwnLogin);
        h.SetKey(key.data(), int(key.size()));
        h.Load(Ctx.HistoryFile, Name);
        return h.Records;
    }
    // Takes every window of the pool with ids from 101 up, which match no contact of the fixture.
    // Each window is marked visible, in use and with its partner online, so that a following
    // message finds none to take over.
    void FillPoolBusy() {
        for (int n = 1; n <= ChatPoolSize; ++n) {
            // The pick comes first because it makes the pool hand the window out. The n-th pick is
            // expected to give window n, which the next line then fills in.
            Pool.PickForContact(100 + n);
            TChatWinState& w = Pool.Window(n);
            w.ContactId = 100 + n;
            w.ContactLogin = "busy" + std::to_string(n);
            w.Visible = true;
            w.PartnerOnline = true;
            w.InUse = true;
        }
    }

    QTemporaryDir Dir;
    QString SavedLogin;
    int SavedLanguage = 1;
    std::vector<Tklient> Contacts;
    TIncomingContext Ctx;
    TChatPool Pool;
};

// A chat message is the code 0x05, the sender's id, a sequence byte and the text. The reply is
// 0x06 with our own id 9 and the same sequence byte. A blocked sender gets that reply too, so the
// block shows only in the local alert and in the absence of a window.
TEST_F(ChatIncoming, ChatMessageFrames) {
    struct TCase {
        const char* Name;
        TBytes Frame;
        TIncomingAction Action;
        std::vector<TBytes> Sent;
        int Windows;  // pool windows handed out afterwards
    };
    const TCase cases[] = {
        {"good", Cat({0x05, 5, 0x21}, "hi"), TIncomingAction::Shown, {{0x06, 9, 0x21}}, 1},
        {"empty payload", {}, TIncomingAction::Malformed, {}, 0},
        {"no sequence byte", {0x05, 5}, TIncomingAction::Malformed, {}, 0},
        {"other code", Cat({0x06, 5, 1}, "x"), TIncomingAction::Malformed, {}, 0},
        {"blocked sender",
         Cat({0x05, 6, 0x22}, "spam"),
         TIncomingAction::Blocked,
         {{0x06, 9, 0x22}},
         0},
        {"unknown sender",
         Cat({0x05, 33, 0x44}, "txt"),
         TIncomingAction::Bounced,
         {{0x06, 9, 0x44}, Cat({0xAB, 9, 33}, "txt")},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own pool, so the window count belongs to that case alone. The history
        // file is shared by all cases, which is what the check after the loop relies on.
        TChatPool pool;
        const TIncomingResult r = HandleChatMessage(pool, c.Frame, Ctx);
        EXPECT_EQ(r.Action, c.Action);
        EXPECT_EQ(r.Frames, c.Sent);
        EXPECT_EQ(pool.Count(), c.Windows);
        EXPECT_EQ(r.BlockedAlert, c.Action == TIncomingAction::Blocked);
        if (c.Action == TIncomingAction::Blocked) {
            EXPECT_EQ(r.AlertLogin, QStringLiteral("bob"));
            EXPECT_EQ(r.AlertText, QStringLiteral("Incoming message"));
        }
        // The returned text carries the unknown id in place of the sequence byte. {0x05, 33, 0x44}
        // + "txt" goes back as {0xAB, 9, 33} + "txt", six bytes both ways.
        if (c.Action == TIncomingAction::Bounced) {
            EXPECT_EQ(r.Frames[1].size(), c.Frame.size());
        }
    }
    // Only the shown message reached the history.
    EXPECT_EQ(History(QStringLiteral("adam")).size(), 1u);
    EXPECT_TRUE(History(QStringLiteral("bob")).empty());
}

TEST_F(ChatIncoming, ChatMessageBindsAndWritesHistory) {
    const std::string key = HistoryKeyText(OwnLogin);
    // An older record is put in first, so the test can tell history loaded before the new message
    // is written from history loaded after it.
    AppendHistoryRecord(QStringLiteral("adam"), true, "older", 45000, Ctx.HistoryFile, key.data(),
                        int(key.size()));
    // The bytes C4 8D are one letter in UTF-8, so the text counts as six characters and not seven.
    const TIncomingResult r = HandleChatMessage(Pool, Cat({0x05, 5, 1}, "ahoj \xC4\x8D"), Ctx);
    ASSERT_EQ(r.Action, TIncomingAction::Shown);
    ASSERT_EQ(r.Pick.Number, 1);
    EXPECT_EQ(r.Pick.Rule, TPickRule::Fresh);
    const TChatWinState& w = Pool.Window(1);
    EXPECT_EQ(w.Proto, cpNative);
    EXPECT_EQ(w.ContactId, 5);
    EXPECT_EQ(w.ContactLogin, "adam");
    EXPECT_EQ(w.Caption, QStringLiteral("Adam A. - busy"));
    EXPECT_EQ(w.CaptionText, QStringLiteral("Adam A."));
    EXPECT_TRUE(w.PartnerOnline);
    EXPECT_TRUE(w.InUse);
    EXPECT_EQ(r.HeaderName, QStringLiteral("Adam A."));
    // A live message has no time of its own, which is shown as 0. Stored messages fill this field
    // with the time they carry.
    EXPECT_EQ(r.HeaderStamp, 0);
    EXPECT_EQ(r.Text, QString::fromUtf8("ahoj \xC4\x8D"));
    // The empty view shows the history from before this message.
    ASSERT_EQ(r.HistoryLines.size(), 1u);
    EXPECT_EQ(r.HistoryLines[0].Raw, "older");
    const auto h = History(QStringLiteral("adam"));
    ASSERT_EQ(h.size(), 2u);
    EXPECT_FALSE(h[1].Own);
    // The record takes the time from the context and not from the system clock, so exact equality
    // holds.
    EXPECT_EQ(h[1].When, Ctx.Now);
    // The next message goes to the same window, and the view is no longer empty.
    Pool.Window(1).TypingShown = true;
    const TIncomingResult again = HandleChatMessage(Pool, Cat({0x05, 5, 2}, "\xFF\xFE"), Ctx);
    EXPECT_EQ(again.Pick.Rule, TPickRule::Bound);
    EXPECT_TRUE(again.HistoryLines.empty());
    EXPECT_FALSE(Pool.Window(1).TypingShown);
    EXPECT_EQ(again.Text.size(), 2);  // not UTF-8: read as 8-bit text
}

// With every window taken, the two kinds of message differ. A live one leaves no trace here: no
// reply and no history record. A stored one is still written to the history, because it has no
// acknowledgement that could be held back.
TEST_F(ChatIncoming, NoFreeWindow) {
    FillPoolBusy();
    const TIncomingResult chat = HandleChatMessage(Pool, Cat({0x05, 5, 7}, "live"), Ctx);
    EXPECT_EQ(chat.Action, TIncomingAction::NoWindow);
    EXPECT_TRUE(chat.Frames.empty());  // not acknowledged: the server keeps it
    EXPECT_EQ(chat.Error, NoChatWindowText());
    EXPECT_TRUE(History(QStringLiteral("adam")).empty());

    const TIncomingResult stored = HandleStoredMessage(Pool, Stored(45999, "adam", "kept"), Ctx);
    EXPECT_EQ(stored.Action, TIncomingAction::NoWindow);
    EXPECT_EQ(stored.Error, NoChatWindowText());
    EXPECT_TRUE(stored.HistoryWritten);
    const auto h = History(QStringLiteral("adam"));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].Raw, "kept");
    EXPECT_FALSE(h[0].Own);

    EXPECT_EQ(HandleJabberMessage(Pool, Jabber("eva@jabber.org", "x"), Ctx).Action,
              TIncomingAction::NoWindow);
    // A refused message must not take over a window that is bound to somebody else, so each window
    // still has to carry its own login.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        EXPECT_EQ(Pool.Window(n).ContactLogin, "busy" + std::to_string(n));
    }
}

// Stored messages name their sender by login, not by id, so the contact may be online, offline or
// missing from the list. The table sets out what the window is bound to in each case.
TEST_F(ChatIncoming, StoredMessages) {
    struct TCase {
        const char* Name;
        TBytes Frame;
        TIncomingAction Action;
        int ContactId;
        const char* Caption;
        // Holds the login while a known contact has no session id yet, and stays empty when
        // ContactId already identifies the partner.
        const char* Preactive;
        bool AddContact;
    };
    const TCase cases[] = {
        {"online contact", Stored(45999.5, "adam", "m"), TIncomingAction::Shown, 5, "Adam A.", "",
         false},
        {"login without regard to case", Stored(45999.5, "ADAM", "m"), TIncomingAction::Shown, 5,
         "Adam A.", "", false},
        {"offline contact", Stored(45999.5, "cyril", "m"), TIncomingAction::Shown, 0,
         "cyril (offline)", "cyril", false},
        {"no contact", Stored(45999.5, "zoe", "m"), TIncomingAction::Shown, 0, "zoe", "", true},
        {"blocked", Stored(45999.5, "bob", "m"), TIncomingAction::Blocked, 0, "", "", false},
        {"no 0xFF after the login", Cat({0xAC, 0}, Le64(1) + "adam"), TIncomingAction::Malformed, 0,
         "", "", false},
        {"time cut short", {0xAC, 0, 1, 2, 3}, TIncomingAction::Malformed, 0, "", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatPool pool;
        const TIncomingResult r = HandleStoredMessage(pool, c.Frame, Ctx);
        EXPECT_EQ(r.Action, c.Action);
        EXPECT_TRUE(r.Frames.empty());  // stored messages are not acknowledged
        // Without a shown message there is no window number to look up, so the case ends once the
        // pool is seen to be untouched.
        if (c.Action != TIncomingAction::Shown) {
            EXPECT_EQ(pool.Count(), 0);
            continue;
        }
        const TChatWinState& w = pool.Window(r.Pick.Number);
        EXPECT_EQ(w.ContactId, c.ContactId);
        EXPECT_EQ(w.Caption, QString::fromUtf8(c.Caption));
        EXPECT_EQ(w.Preactive, c.Preactive);
        EXPECT_EQ(w.AddContactShown, c.AddContact);
        EXPECT_EQ(w.PartnerOnline, c.ContactId > 0);
        // The context has no time lag here, so the header shows the time from the frame unchanged.
        EXPECT_EQ(r.HeaderStamp, 45999.5);
        EXPECT_EQ(w.OfflineTime, 0);
    }
}

TEST_F(ChatIncoming, StoredMessageTimeLag) {
    // The lag is given in hours while the stamps count days: 6 / 24 = 0.25, so 45999.0 becomes
    // 45999.25 in the header.
    Ctx.TimeLagHours = 6;
    const TIncomingResult r = HandleStoredMessage(Pool, Stored(45999.0, "adam", "m"), Ctx);
    EXPECT_DOUBLE_EQ(r.HeaderStamp, 45999.25);
    // The history keeps the time of reception.
    const auto h = History(QStringLiteral("adam"));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].When, Ctx.Now);
}

TEST_F(ChatIncoming, JabberMessages) {
    // The id is matched without regard to case, and the window then takes the spelling of the
    // contact list. A 0xFF inside the text is dropped and doesn't cut it short, so the result is
    // "ab". The literal is split because \xFFb would be read as one longer hex escape.
    const TIncomingResult known = HandleJabberMessage(Pool,
                                                      Jabber("EVA@jabber.org",
                                                             "a\xFF"
                                                             "b"),
                                                      Ctx);
    ASSERT_EQ(known.Action, TIncomingAction::Shown);
    const TChatWinState& w = Pool.Window(known.Pick.Number);
    EXPECT_EQ(w.Proto, cpJabber);
    // A Jabber partner has no numeric session id, and -1 marks that, unlike 0 for a contact who is
    // merely offline.
    EXPECT_EQ(w.ContactId, -1);
    EXPECT_EQ(w.ContactLogin, "eva@jabber.org");
    EXPECT_EQ(w.Caption, QStringLiteral("Eva [eva@jabber.org]"));
    EXPECT_EQ(w.CaptionText, QStringLiteral("Eva"));
    EXPECT_TRUE(w.PartnerOnline);
    EXPECT_EQ(known.Text, QStringLiteral("ab"));
    EXPECT_EQ(known.HeaderName, QStringLiteral("Eva"));
    EXPECT_EQ(History(QStringLiteral("eva@jabber.org")).size(), 1u);

    const TIncomingResult unknown = HandleJabberMessage(Pool, Jabber("Zed@x.org", "hi"), Ctx);
    const TChatWinState& z = Pool.Window(unknown.Pick.Number);
    EXPECT_EQ(z.ContactLogin, "ZED@X.ORG");
    EXPECT_EQ(z.Preactive, "ZED@X.ORG");
    EXPECT_FALSE(z.PartnerOnline);
    EXPECT_EQ(z.Caption, QStringLiteral("Zed@x.org"));
    // The same id again finds its window.
    EXPECT_EQ(HandleJabberMessage(Pool, Jabber("zed@x.org", "2"), Ctx).Pick.Rule, TPickRule::Bound);

    // The first frame has no 0xFF after the id. The second has only seven bytes behind it, one
    // fewer than the filler needs.
    for (const TBytes& bad : {Cat({0xCA}, "x@y"), Cat({0xCA},
                                                      "x@y\xFF"
                                                      "1234567")}) {
        EXPECT_EQ(HandleJabberMessage(Pool, bad, Ctx).Action, TIncomingAction::Malformed);
    }
}

// A chime names its sender by id. An unknown id is ignored and not sent back as a chat message
// would be. Id 0 is ignored as well, although two offline contacts of the fixture carry it, so it
// never opens a window for one of them.
TEST_F(ChatIncoming, Chime) {
    struct TCase {
        const char* Name;
        TBytes Frame;
        TIncomingAction Action;
    } cases[] = {
        {"contact", {0x09, 5}, TIncomingAction::Shown},
        {"blocked", {0x09, 6}, TIncomingAction::Blocked},
        {"unknown id", {0x09, 33}, TIncomingAction::Ignored},
        {"id 0", {0x09, 0}, TIncomingAction::Ignored},
        {"truncated", {0x09}, TIncomingAction::Malformed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatPool pool;
        const TIncomingResult r = HandleChime(pool, c.Frame, Ctx);
        EXPECT_EQ(r.Action, c.Action);
        EXPECT_TRUE(r.Frames.empty());
        EXPECT_EQ(pool.Count(), c.Action == TIncomingAction::Shown ? 1 : 0);
        if (c.Action == TIncomingAction::Blocked) {
            EXPECT_EQ(r.AlertText, QStringLiteral("Chime"));
        }
        if (c.Action == TIncomingAction::Shown) {
            EXPECT_EQ(pool.Window(1).ContactId, 5);
        }
    }
    // A chime opens a window but leaves no history record, even for a known contact.
    EXPECT_TRUE(History(QStringLiteral("adam")).empty());
}

TEST_F(ChatIncoming, Typing) {
    HandleChatMessage(Pool, Cat({0x05, 5, 1}, "x"), Ctx);
    HandleChatMessage(Pool, Cat({0x05, 6, 1}, "x"), Ctx);  // blocked: no window
    // The blocked contact is given window 2 by hand. The typing notice below is then refused
    // because of the block, and not because there is no window to show it in.
    Pool.PickForContact(6);
    Pool.Window(2).ContactId = 6;
    QString note;
    // The result is the number of the window that shows the notice, or 0 for none. The two bytes
    // after the id don't affect it.
    EXPECT_EQ(HandleTyping(Pool, TBytes{0x32, 5, 0xAA, 0xBB}, Ctx, note), 1);
    EXPECT_EQ(note, QStringLiteral("Adam A. is typing..."));
    EXPECT_TRUE(Pool.Window(1).TypingShown);
    // Emptied so that the final check proves that none of the refused notices wrote a text.
    note.clear();
    EXPECT_EQ(HandleTyping(Pool, TBytes{0x32, 6, 1}, Ctx, note), 0);   // blocked contact
    EXPECT_EQ(HandleTyping(Pool, TBytes{0x32, 33, 1}, Ctx, note), 0);  // no contact, no window
    EXPECT_EQ(HandleTyping(Pool, TBytes{0x32}, Ctx, note), 0);
    EXPECT_TRUE(note.isEmpty());
    EXPECT_FALSE(Pool.Window(2).TypingShown);
}

// An acknowledgement carries the message number with its lowest byte first: 44 33 22 11 stands for
// 0x11223344.
TEST_F(ChatIncoming, DeliveryAcks) {
    Pool.PickForContact(5);
    Pool.Window(1).PendingMsgs = {{"a", 0x11223344, {}, false}, {"b", 0x55667788, {}, false}};
    EXPECT_FALSE(HandleDeliveryAck(Pool, TBytes{0x08, 0x44, 0x33, 0x22}));  // truncated
    // Only the highest byte differs, giving 0x12223344, so all four bytes have to match before a
    // message is removed.
    EXPECT_FALSE(HandleDeliveryAck(Pool, TBytes{0x08, 0x44, 0x33, 0x22, 0x12}));
    EXPECT_EQ(Pool.Window(1).PendingMsgs.size(), 2u);
    // The code 0xAE is accepted like 0x08. It confirms the second message while the first still
    // waits, so acknowledgements may come in any order.
    EXPECT_TRUE(HandleDeliveryAck(Pool, TBytes{0xAE, 0x88, 0x77, 0x66, 0x55}));
    ASSERT_EQ(Pool.Window(1).PendingMsgs.size(), 1u);
    EXPECT_TRUE(HandleDeliveryAck(Pool, TBytes{0x08, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_TRUE(Pool.Window(1).PendingMsgs.empty());
}

// Only a window that is visible, active and not minimized counts as attended. A watched tab isn't
// attended, but it still brings no flashing, sound or desktop alert.
TEST(ChatAlert, Plans) {
    struct TCase {
        const char* Name;
        bool Visible, Active, Minimized;
        int TabIndex;
        bool ChatTabs, TabWatched;
        TAlertKind Kind;
        bool Attended, Flash, ShowInactive, DockTab, FlashTab, Sound, Alert;
    } cases[] = {
        {"active own window", true, true, false, 255, false, false, TAlertKind::ChatMessage, true,
         false, false, false, false, false, false},
        {"inactive own window", true, false, false, 255, false, false, TAlertKind::ChatMessage,
         false, true, false, false, false, true, true},
        {"minimized own window", true, true, true, 255, false, false, TAlertKind::JabberMessage,
         false, true, false, false, false, true, true},
        {"hidden own window", false, false, false, 255, false, false, TAlertKind::ChatMessage,
         false, true, true, false, false, true, true},
        {"stored message: no sound", false, false, false, 255, false, false,
         TAlertKind::StoredMessage, false, true, true, false, false, false, true},
        {"chime: no sound, no alert", true, false, false, 255, false, false, TAlertKind::Chime,
         false, true, false, false, false, false, false},
        {"tabbed, not watched", false, false, false, -1, true, false, TAlertKind::ChatMessage,
         false, false, false, true, true, true, true},
        {"tabbed and watched", false, false, false, 3, true, true, TAlertKind::ChatMessage, false,
         false, false, true, false, false, false},
    };
    const bool soundSystem = sfSoundSystem, messageOn = sfMessageOn;
    // Both switches are turned on so that the Sound column depends on the case alone. They are
    // globals, so the old values are put back at the end.
    sfSoundSystem = sfMessageOn = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatWinState w;
        w.Visible = c.Visible;
        w.Active = c.Active;
        w.Minimized = c.Minimized;
        w.TabIndex = c.TabIndex;
        const TChatAlertPlan a = DecideChatAlert(w, c.Kind, c.ChatTabs, false, c.TabWatched);
        EXPECT_EQ(a.Attended, c.Attended);
        EXPECT_EQ(a.Flash, c.Flash);
        EXPECT_EQ(a.ShowInactive, c.ShowInactive);
        EXPECT_EQ(a.DockTab, c.DockTab);
        EXPECT_EQ(a.FlashTab, c.FlashTab);
        EXPECT_EQ(a.Sound, c.Sound);
        EXPECT_EQ(a.DesktopAlert, c.Alert);
        // The decision also changes the window state passed in. Pending is set for whatever isn't
        // attended, HasUnread only where the own window flashes: a tabbed chat gets the first but
        // not the second.
        EXPECT_EQ(w.Pending, !c.Attended);
        EXPECT_EQ(w.HasUnread, c.Flash);
    }
    // Turning this one switch off is enough to mute a chat message while sfSoundSystem stays on.
    sfMessageOn = false;
    TChatWinState w;
    EXPECT_FALSE(DecideChatAlert(w, TAlertKind::ChatMessage, false, false, false).Sound);
    sfSoundSystem = soundSystem;
    sfMessageOn = messageOn;
}

TEST(ChatAlert, ShortText) {
    // The width is measured by a function passed in, so the limit can be tested without a font. 18
    // characters make 144 px and stay whole; 19 make 152 px and are cut to 17 plus three dots.
    const auto width = [](const QString& t) { return int(t.size()) * 8; };  // 8 px a character
    EXPECT_EQ(ShortAlertText(QStringLiteral("a\r\nb"), width), QStringLiteral("a b"));
    EXPECT_EQ(ShortAlertText(QString(18, u'x'), width), QString(18, u'x'));  // 144 px
    EXPECT_EQ(ShortAlertText(QString(19, u'x'), width), QString(17, u'x') + "...");
    EXPECT_EQ(ShortAlertText(QString(), width), QString());
}

}  // namespace
