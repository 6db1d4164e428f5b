// The transport's roster as Jabber contacts of the contact list: the entries the server adds
// to every full list, read back by the client's list reader; presence and status texts kept
// on the entries; a pushed removal; and rename and group sent to the XMPP roster.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/utils/wire_text.h"
#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "session/contacts/contact_list_messages.h"
#include "session/wire/account_frames.h"
#include "session/wire/message_codes.h"

namespace {

// Stands in for the XMPP connection. It writes the roster calls into Calls for the tests to
// compare, and keeps the bridge's event handlers in Events, so that a test plays the remote server
// by calling them.
struct TRosterLink : TXmppLink {
    TRosterLink(std::vector<std::string>& calls, TXmppLinkEvents e)
        : Calls(calls), Events(std::move(e)) {}
    void SendMessage(const std::string&, const std::string&) override {}
    void SendPresence(const std::string&, bool) override {}
    void Subscribe(const std::string& jid) override { Calls.push_back("sub " + jid); }
    void AnswerSubscription(const std::string&, bool) override {}
    void RemoveRosterItem(const std::string& jid) override { Calls.push_back("rm " + jid); }
    void SetRosterItem(const std::string& jid, const std::string& name,
                       const std::string& group) override {
        Calls.push_back("set " + jid + " " + name + "/" + group);
    }
    // A reference to the fixture's vector, so the record outlives the link and goes on when SetUp
    // makes another one.
    std::vector<std::string>& Calls;
    TXmppLinkEvents Events;
};

class JabberContacts : public ::testing::Test {
protected:
    // The bridge goes first, while the things it uses still exist. It owns the link, which refers
    // to Calls, and Calls is declared later, so by default it would be destroyed before the
    // bridge.
    void TearDown() override { Bridge.reset(); }
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Store = std::make_unique<TJabberStore>();
        ASSERT_TRUE(Store->Open(Dir.path().toStdString()));
        Bridge = std::make_unique<TJabberBridge>(
            *Store, [this](const TXmppLinkConfig&, TXmppLinkEvents e) {
                auto l = std::make_unique<TRosterLink>(Calls, std::move(e));
                // The bridge becomes the owner; this raw pointer is good only as long as the
                // bridge keeps the link.
                Link = l.get();
                return l;
            });
        Bridge->SetDeliver([this](uint8_t, std::vector<uint8_t> p) { Sent.push_back(p); });
        Bridge->SetListChanged([this](uint8_t id, int64_t account) {
            Changed.push_back({id, account});
        });
        // Privacy is read at the time of the call, so a test can change it between two events
        // without a new bridge. Other accounts get 0.
        Bridge->SetPrivacyOf([this](int64_t account) { return account == Account ? Privacy : 0; });
        // Importing an account is what makes the bridge call the link factory above. The texts in
        // the frame are separated by 0xFF.
        std::vector<uint8_t> import{mcJabberImport, Own};
        const std::string rest = std::string("al@x.cz\xFFpw\xFF\x01");
        import.insert(import.end(), rest.begin(), rest.end());
        Bridge->HandleFrame(import, Own, Account);
        ASSERT_NE(Link, nullptr);
        // Reports the link as connected before a test sends roster or presence events.
        Link->Events.Connected(true);
    }

    // The list the server would send: a native part with no contacts, then the Jabber part.
    TContactListUpdate List() {
        // The five bytes are the header of a list with no native contacts. The bridge appends
        // behind it in place, so a list that is still five bytes long means that no Jabber entries
        // were added.
        std::vector<uint8_t> list{mcContactListEx, 0, 0, 0, 0};
        Bridge->AppendContactEntries(Own, list);
        TContactListUpdate out;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(ParseContactList(list, Own, out));
        return out;
    }
    // The result points into u, so the list must be kept in a variable for as long as the entry is
    // used. The search starts at 1 because entry 0 is not a contact, and gives nullptr when the id
    // is missing.
    const Tklient* Find(const TContactListUpdate& u, const std::string& jid) {
        for (size_t i = 1; i < u.List.size(); ++i)
            if (u.List[i].Jid == jid)
                return &u.List[i];
        return nullptr;
    }

    static constexpr uint8_t Own = 4;
    static constexpr int64_t Account = 40;
    uint8_t Privacy = 0;
    QTemporaryDir Dir;
    std::unique_ptr<TJabberStore> Store;
    std::unique_ptr<TJabberBridge> Bridge;
    TRosterLink* Link = nullptr;
    std::vector<std::string> Calls;
    std::vector<std::vector<uint8_t>> Sent;
    std::vector<std::pair<uint8_t, int64_t>> Changed;
};

TEST_F(JabberContacts, TheRosterReadsBackAsJabberEntries) {
    // 150 letters of two UTF-8 bytes each make 300 bytes, more than a one-byte length can tell.
    std::string name300;
    for (int i = 0; i < 150; ++i)
        name300 += "\xC3\xA9";
    // The items cover a full one, a bare domain (an agent), one with no name, a name that is too
    // long and an id that is too long. The last is 305 bytes; a cut name is still a usable label,
    // but a cut id would be another address, so that item is dropped whole.
    Link->Events.Roster({{"bo@x.cz", "Bob \xC5\xA0\xC5\xA5", "P\xC5\x99\xC3\xA1tel\xC3\xA9", "both"},
                         {"icq.x.cz", "", "", "both"},
                         {"ce@x.cz", "", "", "to"},
                         {"long@x.cz", name300, "", "both"},
                         {std::string(300, 'a') + "@x.cz", "", "", "both"}},
                        true);
    ASSERT_EQ(Changed, (std::vector<std::pair<uint8_t, int64_t>>{{Own, Account}}));
    // The literal is split because d is a hex digit and would otherwise be read as part of the
    // \x9B escape.
    Link->Events.Presence("bo@x.cz", "away", "na ob\xC4\x9B" "d\xC4\x9B");
    Link->Events.Presence("icq.x.cz", "", "ICQ transport");
    Link->Events.Presence("zz@x.cz", "", "");  // no roster item: no entry

    const TContactListUpdate u = List();
    // Expected status: "away" becomes 3, an empty show value becomes 2, and ce, for whom no
    // presence came, stays at 0.
    struct Case {
        const char* Jid;
        QString Login;  // the alias when there is one
        uint8_t Status;
        QString StatusText, Group;
        bool Agent;
    } cases[] = {
        {"bo@x.cz", QString::fromUtf8("Bob Šť"), 3, QString::fromUtf8("na obědě"),
         QString::fromUtf8("Přátelé"), false},
        {"icq.x.cz", "icq.x.cz", 2, "ICQ transport", "", true},
        {"ce@x.cz", "ce@x.cz", 0, "", "", false},
    };
    ASSERT_EQ(u.List.size(), 5u);  // entry 0 and four items: an id too long is left out
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Jid);
        const Tklient* k = Find(u, c.Jid);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->Kind, ckJabber);
        // Login and group names arrive in the client's Windows-1250 code page, so they are
        // converted back before the compare. The alias and the status text are already QString.
        EXPECT_EQ(FromCp1250(k->Login), c.Login);
        EXPECT_EQ(k->Status, c.Status);
        EXPECT_EQ(k->StatusText, c.StatusText);
        // The agent flag is set for icq.x.cz, whose id is a domain with no user part.
        EXPECT_EQ(bool(k->Flags & 0x08), c.Agent);
        EXPECT_TRUE(k->CanChat);
        EXPECT_EQ(k->GroupIndex >= 0 ? FromCp1250(u.Groups[size_t(k->GroupIndex)].Name) : QString(),
                  c.Group);
    }
    // A name too long for one-byte lengths is cut on a character boundary.
    const Tklient* longOne = Find(u, "long@x.cz");
    ASSERT_NE(longOne, nullptr);
    // The 100 letters that are kept take 200 bytes in UTF-8, which fits a one-byte length and ends
    // between two letters.
    EXPECT_EQ(longOne->Alias, QString(100, QChar(0xE9)));
}

TEST_F(JabberContacts, PushesRemoveAndAFullRosterKeepsKnownPresence) {
    Link->Events.Roster({{"bo@x.cz", "", "", "both"}, {"ce@x.cz", "", "", "both"}}, true);
    Link->Events.Presence("bo@x.cz", "", "here");
    // The last argument tells a push (false) from a full roster (true). A push changes only the
    // items it names, so bo stays although he is not in it.
    Link->Events.Roster({{"ce@x.cz", "", "", "remove"}}, false);
    TContactListUpdate u = List();
    EXPECT_EQ(u.List.size(), 2u);
    EXPECT_EQ(Find(u, "ce@x.cz"), nullptr);

    // A full roster replaces the items, but presence is not part of it. The status of bo, received
    // before, must be carried over, or he would look offline until his next presence.
    Link->Events.Roster({{"bo@x.cz", "Bob", "", "both"}, {"de@x.cz", "", "", "none"}}, true);
    u = List();
    ASSERT_EQ(u.List.size(), 3u);
    ASSERT_NE(Find(u, "bo@x.cz"), nullptr);
    EXPECT_EQ(Find(u, "bo@x.cz")->Status, 2);
    EXPECT_EQ(Find(u, "bo@x.cz")->StatusText, QStringLiteral("here"));
    // Two full rosters and one push make three; the presence event in between adds none.
    EXPECT_EQ(Changed.size(), 3u);  // one new list per roster change

    // Another session, or one without an account, gets no Jabber entries.
    std::vector<uint8_t> other{mcContactListEx, 0, 0, 0, 0};
    // The session id decides: the roster belongs to Own, so for Own + 1 the header stays as it
    // was.
    Bridge->AppendContactEntries(Own + 1, other);
    EXPECT_EQ(other.size(), 5u);
}

TEST_F(JabberContacts, RenameAndGroupGoToTheXmppRoster) {
    Link->Events.Roster({{"bo@x.cz", "Bob", "Friends", "both"}}, true);
    // Builds the common start of the edit frames: code, sender, contact kind. Kind 253 marks a
    // Jabber contact.
    auto frame = [](uint8_t code, uint8_t own, uint8_t kind, const std::string& rest) {
        std::vector<uint8_t> f{code, own, kind};
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    };
    struct Case {
        std::vector<uint8_t> Frame;
        const char* Call;  // nullptr: none
    } cases[] = {
        {frame(mcContactAlias, Own, 253, "bo@x.cz\xFF" "Bobek \xC5\xA1\xFF"),
         "set bo@x.cz Bobek \xC5\xA1/Friends"},
        {frame(mcContactGroup, Own, 253, "BO@x.cz\xFF" "Work\xFF"), "set bo@x.cz Bob/Work"},
        {frame(mcContactGroup, Own, 253, "bo@x.cz\xFF\xFF"), "set bo@x.cz Bob/"},
        {frame(mcContactAlias, Own, 253, "zz@x.cz\xFFX\xFF"), nullptr},  // not in the roster
        {frame(mcContactAlias, Own + 1, 253, "bo@x.cz\xFFX\xFF"), nullptr},  // not the sender
        {frame(mcContactAlias, Own, 253, "bo@x.cz"), nullptr},            // cut short
        {frame(mcContactAlias, Own, 0, "bo@x.cz\xFFX\xFF"), nullptr},     // own network
        {frame(mcAuthReRequest, Own, 253, "bo@x.cz"), "sub bo@x.cz"},     // asked again
        {frame(mcAuthReRequest, Own, 253, "bo x.cz"), nullptr},
    };
    for (const Case& c : cases) {
        // Calls keeps growing across rows, so it is emptied to leave only what this frame caused.
        Calls.clear();
        Bridge->HandleFrame(c.Frame, Own, Account);
        if (c.Call) {
            EXPECT_EQ(Calls, std::vector<std::string>{c.Call});
        } else {
            EXPECT_TRUE(Calls.empty());
        }
    }
}

TEST_F(JabberContacts, TheContactsLeaveTheListWithTheAccountOrTheLink) {
    struct Case {
        const char* Name;
        bool Deactivate;  // else the link ends
    } cases[] = {{"deactivated", true}, {"link ended", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row needs a fresh bridge, so the fixture is taken down and set up again by hand.
        // The old bridge must be gone before SetUp replaces the store it refers to.
        TearDown();
        Changed.clear();
        // Cleared so that the check in SetUp proves a new link was made and does not pass on the
        // old pointer.
        Link = nullptr;
        SetUp();
        Link->Events.Roster({{"bo@x.cz", "", "", "both"}}, true);
        ASSERT_EQ(Changed.size(), 1u);
        if (c.Deactivate)
            Bridge->HandleFrame(std::vector<uint8_t>{mcJabberDeactivate, Own}, Own, Account);
        else
            Link->Events.Ended(1);
        // One change for the roster and one for its loss; the second is what makes the client's
        // list drop the Jabber contacts.
        EXPECT_EQ(Changed.size(), 2u);
        std::vector<uint8_t> list{mcContactListEx, 0, 0, 0, 0};
        Bridge->AppendContactEntries(Own, list);
        EXPECT_EQ(list.size(), 5u);
    }
}

TEST_F(JabberContacts, PrivacyBitsOfTheTransport) {
    // bo is a contact; icq.x.cz an agent, whose users have ids in its domain.
    Link->Events.Roster({{"bo@x.cz", "", "", "both"}, {"icq.x.cz", "", "", "both"}}, true);
    struct Case {
        uint8_t Privacy;
        bool Subscribe;  // else a message
        const char* From;
        bool Forwarded;
    } cases[] = {
        {0, true, "ce@x.cz", true},
        {pfRefuseJabberAuth, true, "ce@x.cz", false},
        {pfRefuseJabberAuth, true, "123@icq.x.cz", false},
        {pfRefuseTransportAuth, true, "123@icq.x.cz", false},
        {pfRefuseTransportAuth, true, "ce@x.cz", true},
        {pfRefuseNativeAuth | pfNativeContactsOnly, true, "ce@x.cz", true},  // not Jabber bits
        {0, false, "ce@x.cz", true},
        {pfJabberContactsOnly, false, "ce@x.cz", false},
        {pfJabberContactsOnly, false, "BO@x.cz", true},
        {pfRefuseJabberAuth, false, "ce@x.cz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Privacy) << " " << c.Subscribe << " " << c.From);
        // Must be set before the event, since the bridge asks for the bits through the callback
        // from SetUp.
        Privacy = c.Privacy;
        Sent.clear();
        Calls.clear();
        if (c.Subscribe)
            Link->Events.SubscribeRequest(c.From);
        else
            Link->Events.Message(c.From, "hi");
        // Asserted, not just expected, because Sent[0] is read next.
        ASSERT_EQ(Sent.size(), c.Forwarded ? 1u : 0u);
        if (c.Forwarded) {
            EXPECT_EQ(Sent[0][0], c.Subscribe ? mcJabberAuthRequest : mcJabberMessage);
        }
        EXPECT_TRUE(Calls.empty());  // a refusal is silent, as for own-network requests
    }
}

}  // namespace
