/*
 * Builds contact lists from the accounts, contact entries and status board of the ServerWorld
 * fixture and reads them back with the client's parsers, so writer and reader are checked against
 * each other. Edits are sent as raw frames through Commands.HandleFrame and judged by the stored
 * entries and by the frames returned: one for an accepted edit, none for a refused one. The tests
 * create accounts first, then the entries between them, and sign in a user before a frame carries
 * that user's session byte.
 */
#include <QString>

#include "app/utils/wire_text.h"
#include "session/contacts/contact_list_messages.h"
#include "tests/localserver/test_contacts_fixture.h"

namespace {

// One contact of alice and what her list should say about it. Authorized, OwnerHidden, Blocked,
// Alias and Group are kept on her entry for the contact; HidesOwner is kept on the contact's entry
// for her.
struct TListCase {
    const char* Login;
    bool Online;
    uint8_t Status;          // when online
    const char* StatusText;  // UTF-8
    // Bits as the client reads them below: 1 chat, 2 files, 4 voice, 0x20 games. For example 0x05
    // gives chat and voice but no files and no games.
    uint8_t Caps;
    bool Authorized;    // the contact granted the owner
    bool HidesOwner;    // the contact is invisible to the owner
    bool OwnerHidden;   // the owner is invisible to the contact
    bool Blocked;       // the owner blocks the contact
    const char* Alias;  // UTF-8
    const char* Group;  // UTF-8
    // True only when the contact is online, has authorized the owner and does not hide from her.
    // Danka (hiding) and emil (not authorized) are online yet shown offline, while franta is shown
    // online although alice blocks him and hides from him.
    bool ShownOnline;   // expected
};

const TListCase ListCases[] = {
    {"bobek", true, 2, "Na obědě", 0x05, true, false, false, false, "", "", true},
    {"cyril", false, 0, "", 0x3F, true, false, false, false, "Cyrda", "Práce", false},
    {"danka", true, 2, "tajné", 0x3F, true, true, false, false, "", "", false},
    {"emil", true, 3, "pryč", 0x3F, false, false, false, false, "", "", false},
    {"franta", true, 3, "", 0x3F, true, false, true, true, "Fanda", "", true},
    {"gusta", true, 2, "", 0x3F, true, false, false, false, "", "práce", true},
};

class ContactListTest : public ServerWorld {};

}  // namespace

TEST_F(ContactListTest, BuiltListReadsBackInTheClientParser) {
    const int64_t alice = MakeAccount("alice", "Alice", "Nováková");
    std::vector<int64_t> ids;
    for (const TListCase& c : ListCases) {
        const int64_t id = MakeAccount(c.Login, std::string("Jméno ") + c.Login, "Příjmení");
        auto a = Accounts.FindById(id);
        a->Address = "Brno";
        a->Email = std::string(c.Login) + "@example.org";
        // Only cyril hides his address, so his entry must come back with an empty e-mail although
        // one is stored.
        a->EmailVisible = std::string(c.Login) != "cyril";
        // The first and last digest bytes are marked, so a shift or a cut shows up. 0xFF also ends
        // texts on the wire, so the digest has to be read by its length and not up to a
        // terminator.
        a->AvatarDigest[0] = uint8_t(id);
        a->AvatarDigest[15] = 0xFF;
        ASSERT_TRUE(Accounts.UpdateProfile(*a));
        ASSERT_TRUE(Contacts.Add(alice, id, c.Authorized));
        // The reverse entry must exist first, because the HidesOwner flag set on the next line
        // belongs to it.
        Contacts.Add(id, alice, true);
        // The first id is the holder of the entry and the second the person it is about, so this
        // hides the contact from alice and the next call hides alice from the contact.
        Contacts.SetInvisible(id, alice, c.HidesOwner);
        Contacts.SetInvisible(alice, id, c.OwnerHidden);
        Contacts.SetBlocked(alice, id, c.Blocked);
        Contacts.SetAlias(alice, id, c.Alias);
        Contacts.SetGroup(alice, id, c.Group);
        if (c.Online) {
            SignIn(id, c.Caps);
            // Must follow SignIn, which puts the account on the board as present with no text and
            // would replace a status set earlier.
            Board.SetStatus(id, c.Status, c.StatusText);
        }
        ids.push_back(id);
    }
    TOutgoingList signIn;
    // Alice signs in last, when the statuses are already in place, so the list sent at sign-in can
    // be compared with a freshly built one.
    const uint8_t own = SignIn(alice, 0x3F, &signIn);
    ASSERT_FALSE(signIn.empty());
    EXPECT_EQ(signIn[0].Target, own);
    const TBytes payload = signIn[0].Payload;
    EXPECT_EQ(payload, BuildContactList(alice, Accounts, Contacts, Board));

    TContactListUpdate parsed;
    ASSERT_TRUE(ReadContactList(payload, own, {Tklient()}, 0, "alice", parsed));
    EXPECT_FALSE(parsed.CutEntryDropped);
    ASSERT_EQ(parsed.Count(), int(std::size(ListCases)));
    ASSERT_EQ(parsed.Groups.size(), 1u);  // "Práce" and "práce" are one group
    EXPECT_EQ(parsed.Groups[0].Name, ToCp1250(QString::fromUtf8("Práce")));

    for (size_t i = 0; i < std::size(ListCases); ++i) {
        const TListCase& c = ListCases[i];
        // Entries keep the order in which they were added; the offset of one skips entry 0.
        const Tklient& k = parsed.List[i + 1];
        SCOPED_TRACE(c.Login);
        EXPECT_EQ(k.Login, c.Login);
        EXPECT_EQ(k.Kind, ckNative);
        EXPECT_EQ(k.FirstName, QString::fromUtf8(std::string("Jméno ") + c.Login));
        EXPECT_EQ(k.Surname, QString::fromUtf8("Příjmení"));
        EXPECT_EQ(k.Address, "Brno");
        EXPECT_EQ(k.Email, std::string(c.Login) == "cyril"
                               ? QString()
                               : QString::fromLatin1(c.Login) + "@example.org");
        EXPECT_EQ(k.AvatarHash[0], uint8_t(ids[i]));
        EXPECT_EQ(k.AvatarHash[15], 0xFF);
        EXPECT_EQ(k.Alias, QString::fromUtf8(c.Alias));
        // With a single group in the list the index is 0, or -1 for a contact in no group.
        EXPECT_EQ(k.GroupIndex, c.Group[0] ? 0 : -1);
        // HidesOwner has no flag here on purpose: danka's entry carries only cefAuthorized, so
        // alice sees her as plainly offline and is not told that she is hiding.
        const uint8_t flags =
            uint8_t((c.Authorized ? cefAuthorized : 0) | (c.OwnerHidden ? cefInvisible : 0) |
                    (c.Blocked ? cefBlocked : 0));
        EXPECT_EQ(k.Flags, flags);
        if (c.ShownOnline) {
            EXPECT_EQ(k.Id, int(*Users.SessionOf(ids[i])));
            EXPECT_EQ(k.Status, c.Status);
            EXPECT_EQ(k.StatusText, QString::fromUtf8(c.StatusText));
            EXPECT_EQ(k.CanChat, bool(c.Caps & 1));
            EXPECT_EQ(k.CanFiles, bool(c.Caps & 2));
            EXPECT_EQ(k.CanVoice, bool(c.Caps & 4));
            EXPECT_EQ(k.CanGames, bool(c.Caps & 0x20));
        } else {
            // A contact not shown online must give away neither its session id nor its text. Danka
            // is signed in with "tajné", and the entry still has id 0 and no text.
            EXPECT_EQ(k.Id, 0);
            EXPECT_EQ(k.Status, psOffline);
            EXPECT_TRUE(k.StatusText.isEmpty());
        }
    }
}

TEST_F(ContactListTest, TerminatorBytesInTextsDoNotBreakTheEntry) {
    const int64_t alice = MakeAccount("alice");
    // The length is given because of the zero byte inside; without it the string would end after
    // "Bo". The builder drops the 0x00 and 0xFF bytes, which leaves "Bob".
    const int64_t bob = MakeAccount("bobek", std::string("Bo\0b\xFF", 5), "X");
    Contacts.Add(alice, bob, true);
    Contacts.SetAlias(alice, bob, std::string("a\0l", 3));
    const TBytes payload = BuildContactList(alice, Accounts, Contacts, Board);
    TContactListUpdate parsed;
    ASSERT_TRUE(ParseContactList(payload, 1, parsed));
    ASSERT_EQ(parsed.Count(), 1);
    EXPECT_EQ(parsed.List[1].FirstName, "Bob");
    EXPECT_EQ(parsed.List[1].Alias, "al");
    // The field after the damaged name still reads correctly, so the stray bytes did not shift the
    // rest of the entry.
    EXPECT_EQ(parsed.List[1].Surname, "X");
}

TEST_F(ContactListTest, ListStaysWithinOneFrame) {
    const int64_t alice = MakeAccount("alice");
    const std::string logins[] = {"bobek",  "cyril",   "danka", "emilek", "franta", "gusta",
                                  "hanka",  "ivana",   "jarek", "karel",  "lenka",  "marek",
                                  "nikola", "oldrich", "pavel", "radek"};
    for (const std::string& login : logins) {
        const int64_t id = MakeAccount(login);
        auto a = Accounts.FindById(id);
        // Sixteen addresses of 5000 bytes make 80000 bytes of text, more than the one frame takes,
        // so some contacts must be left out.
        a->Address = std::string(5000, 'x');
        ASSERT_TRUE(Accounts.UpdateProfile(*a));
        Contacts.Add(alice, id, true);
    }
    const TBytes payload = BuildContactList(alice, Accounts, Contacts, Board);
    EXPECT_LE(payload.size(), MaxPayloadSize);
    TContactListUpdate parsed;
    ASSERT_TRUE(ParseContactList(payload, 1, parsed));
    // The list has to end after a whole entry. Bytes of a half-written one would make the parser
    // set this flag.
    EXPECT_FALSE(parsed.CutEntryDropped);
    // The lower bound catches a builder that gives up too early, the upper one makes sure that the
    // limit was really reached.
    EXPECT_GT(parsed.Count(), 10);
    EXPECT_LT(parsed.Count(), int(std::size(logins)));
}

TEST_F(ContactListTest, EditingMessagesChangeTheSendersListOnly) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    Befriend(alice, bob);
    const uint8_t a = SignIn(alice);
    SignIn(bob);

    const std::string group = "Rodina";
    // Layout: code, sender, contact kind (0 is the own network), login, 0xFF, text, 0xFF.
    TBytes groupFrame = Frame({mcContactGroup, a, 0x00}, "bobek");
    groupFrame.push_back(0xFF);
    groupFrame.insert(groupFrame.end(), group.begin(), group.end());
    groupFrame.push_back(0xFF);
    TOutgoingList out = Commands.HandleFrame(groupFrame, a, alice);
    ASSERT_EQ(out.size(), 1u);
    // The one answer goes to alice. Bobek is signed in too but gets nothing, since groups and
    // aliases are private to the list they are in.
    EXPECT_EQ(out[0].Target, a);
    EXPECT_EQ(Contacts.Find(alice, bob)->Group, "Rodina");
    EXPECT_EQ(Contacts.Find(bob, alice)->Group, "");

    // The login in capitals still finds bobek's entry.
    TBytes aliasFrame = Frame({mcContactAlias, a, 0x00}, "BOBEK");
    aliasFrame.push_back(0xFF);
    aliasFrame.insert(aliasFrame.end(), {'B', 'o', 0xFF});
    ASSERT_EQ(Commands.HandleFrame(aliasFrame, a, alice).size(), 1u);
    EXPECT_EQ(Contacts.Find(alice, bob)->Alias, "Bo");

    // Block, unblock and remove carry no kind byte and no terminator: the login runs to the end of
    // the frame.
    ASSERT_EQ(Commands.HandleFrame(Frame({mcBlockContact, a}, "bobek"), a, alice).size(), 1u);
    EXPECT_TRUE(Contacts.Find(alice, bob)->Blocked);
    ASSERT_EQ(Commands.HandleFrame(Frame({mcUnblockContact, a}, "bobek"), a, alice).size(), 1u);
    EXPECT_FALSE(Contacts.Find(alice, bob)->Blocked);

    ASSERT_EQ(Commands.HandleFrame(Frame({mcRemoveContact, a}, "bobek"), a, alice).size(), 1u);
    EXPECT_FALSE(Contacts.Find(alice, bob));
    // Removal is one-sided: bobek keeps his entry for alice.
    EXPECT_TRUE(Contacts.Find(bob, alice));
}

TEST_F(ContactListTest, EditingMessagesRefuseForgedAndBrokenFrames) {
    const int64_t alice = MakeAccount("alice");
    const int64_t bob = MakeAccount("bobek");
    Befriend(alice, bob);
    const uint8_t a = SignIn(alice);
    const uint8_t b = SignIn(bob);

    // Each frame fails for one reason. The forged one names a real contact, so without the sender
    // check bobek would be removed. The one with the Jabber kind is otherwise well formed and
    // would set the group to "x".
    const TBytes cases[] = {
        Frame({mcRemoveContact, b}, "bobek"),                // forged sender
        Frame({mcRemoveContact}),                            // truncated
        Frame({mcRemoveContact, a}),                         // no login
        Frame({mcRemoveContact, a}, "nikdo"),                // no such account
        Frame({mcContactGroup, a, 0x00}, "bobek"),           // no terminator after the login
        Frame({mcContactGroup, a, 0xFD}, "bobek\xFFx\xFF"),  // Jabber kind
        Frame({mcContactAlias, a}),
    };
    for (const TBytes& f : cases) {
        EXPECT_TRUE(Commands.HandleFrame(f, a, alice).empty());
    }
    EXPECT_TRUE(Contacts.Find(alice, bob));
    EXPECT_EQ(Contacts.Find(alice, bob)->Group, "");
}
