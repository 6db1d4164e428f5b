// Reading full contact lists: entry layouts, groups, the own entry, cut payloads, presence
// changes against the previous list and the hand-over to ContactList.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "session/contacts/contact_list_messages.h"
#include "settings/settings_globals.h"
#include "tests/support/contact_frames.h"

using namespace contact_test;

namespace {

// The session id passed to the parser as the own one. Entries carrying it are dropped from the
// list.
constexpr uint8_t Own = 42;

// The length is given explicitly because the fields contain zero bytes, at which a string built
// from the pointer alone would stop.
std::string Str(const char* S, size_t N) {
    return std::string(S, N);
}

// One row of the parsing table. Entries are packed into a frame in the plain or the extended
// layout, Count is the number of contacts expected after dropping, and Check looks at the parsed
// contents.
struct TListCase {
    const char* Name;
    bool Extended;
    std::vector<TEntry> Entries;
    int Count;
    std::function<void(const TContactListUpdate&)> Check;
};

class ContactListFrames : public testing::TestWithParam<TListCase> {};

// Contacts are stored from index 1, so List[1] is the first one and Count() leaves out slot 0. The
// count is asserted before Check runs, which lets the checks index the list without testing its
// size again.
TEST_P(ContactListFrames, Parses) {
    const TListCase& C = GetParam();
    TContactListUpdate U;
    ASSERT_TRUE(ParseContactList(ListFrame(C.Entries, C.Extended), Own, U));
    EXPECT_FALSE(U.CutEntryDropped);
    ASSERT_EQ(U.Count(), C.Count);
    C.Check(U);
}

// A Jabber contact is known by its Jid and has session id 0, so a zero id does not make it offline
// as it does a native contact.
TEntry Jabber() {
    TEntry E;
    E.Login = "jan";
    E.Kind = ckJabber;
    E.Id = 0;
    E.Jid = "jan@jabber.example";
    return E;
}

std::vector<TListCase> ListCases() {
    std::vector<TListCase> Cases;
    {
        // Fields not set here keep the defaults of TEntry, such as login "pepa" and id 7, and the
        // check below compares against them.
        TEntry E;
        E.StatusText = "na obed";
        E.Digest[3] = 0xAB;
        Cases.push_back({"PlainEntry", false, {E}, 1, [](const TContactListUpdate& U) {
                             const Tklient& K = U.List[1];
                             EXPECT_EQ(K.Login, "pepa");
                             EXPECT_EQ(K.Id, 7);
                             EXPECT_EQ(K.Status, psPresent);
                             EXPECT_EQ(K.StatusText, "na obed");
                             EXPECT_EQ(K.FirstName, "Josef");
                             EXPECT_EQ(K.Surname, "Novak");
                             EXPECT_EQ(K.Address, "Praha");
                             EXPECT_EQ(K.Email, "pepa@example.org");
                             EXPECT_EQ(K.AvatarHash[3], 0xAB);
                             // The plain layout leaves each of these abilities on and the badge
                             // off. Compare the extended case below, where they follow from the
                             // entry's Caps and Badge.
                             EXPECT_TRUE(K.CanChat && K.CanFiles && K.CanVoice && K.CanVideo &&
                                         K.CanDesktop && K.CanGames);
                             EXPECT_FALSE(K.Badge);
                             EXPECT_EQ(K.GroupIndex, -1);
                             EXPECT_TRUE(K.Alias.isEmpty());
                             EXPECT_TRUE(U.Groups.empty());
                         }});
    }
    {
        // L = 3 with bytes that look like fields; L = 0 in the next entry.
        TEntry A;
        // 0x05 is binary 101: bit 0 turns on chat and bit 2 turns on voice, while files, video,
        // desktop and games stay off.
        A.Caps = 0x05;  // chat and voice
        A.Badge = 0x03;
        // These bytes include 0xFF and 0x00, which elsewhere end or separate fields. A parser that
        // looked for a terminator instead of skipping exactly L bytes would lose its place, and
        // the id 9 and the following entry would come out wrong.
        A.Skipped = Str("\xFF\x00\x09", 3);
        A.Id = 9;
        TEntry B;
        B.Login = "eva";
        B.Caps = 0xFF;
        B.Id = 11;
        Cases.push_back({"ExtendedSkipsLBytes", true, {A, B}, 2, [](const TContactListUpdate& U) {
                             const Tklient& K = U.List[1];
                             EXPECT_EQ(K.Id, 9);
                             EXPECT_TRUE(K.CanChat);
                             EXPECT_FALSE(K.CanFiles);
                             EXPECT_TRUE(K.CanVoice);
                             EXPECT_FALSE(K.CanVideo || K.CanDesktop || K.CanGames);
                             EXPECT_TRUE(K.Badge);
                             EXPECT_EQ(U.List[2].Login, "eva");
                             EXPECT_EQ(U.List[2].Id, 11);
                             EXPECT_TRUE(U.List[2].CanGames);
                             EXPECT_FALSE(U.List[2].Badge);
                         }});
    }
    {
        TEntry N;
        // This form packs alias, group and first name into one field, separated by zero bytes and
        // ended by 0xFF. The length counts them too: 5 + 1 + 5 + 1 + 5 + 1 = 18.
        N.Field11 = Str("Pepik\0Prace\0Josef\xFF", 18);
        TEntry J = Jabber();
        J.Field11 = Str("Honza\0Prace\0Jan\xFF", 16);
        TEntry J2 = Jabber();
        J2.Jid = "other@jabber.example";
        J2.Field11 = Str("\0\0Jan\xFF", 6);  // empty alias, empty group
        Cases.push_back(
            {"AliasAndGroupForm", false, {N, J, J2}, 3, [](const TContactListUpdate& U) {
                 EXPECT_EQ(U.List[1].Alias, "Pepik");
                 EXPECT_EQ(U.List[1].Login, "pepa");  // a native login stays
                 EXPECT_EQ(U.List[1].FirstName, "Josef");
                 EXPECT_EQ(U.List[2].Login, "Honza");  // a Jabber alias replaces the login
                 EXPECT_EQ(U.List[2].Jid, "jan@jabber.example");
                 EXPECT_EQ(U.List[2].FirstName, "Jan");
                 EXPECT_EQ(U.List[1].GroupIndex, 0);
                 EXPECT_EQ(U.List[2].GroupIndex, 0);
                 EXPECT_EQ(U.List[3].Login, "jan");
                 // An empty group name means no group, index -1, and adds nothing to Groups. The
                 // empty alias likewise leaves the login "jan" in place.
                 EXPECT_EQ(U.List[3].GroupIndex, -1);
                 ASSERT_EQ(U.Groups.size(), 1u);
                 EXPECT_EQ(U.Groups[0].Name, "Prace");
             }});
    }
    {
        TEntry A, B, C, D;
        // Three spellings of one group with another group between them, so the last entry has to
        // find the first group again instead of the one added most recently.
        A.Field11 = Str("a\0Friends\0x\xFF", 12);
        B.Login = "b";
        B.Field11 = Str("b\0FRIENDS\0x\xFF", 12);
        C.Login = "c";
        C.Field11 = Str("c\0\xC5\xA0kola\0x\xFF", 11);  // UTF-8 "Škola"
        D.Login = "d";
        D.Field11 = Str("d\0friendS\0x\xFF", 12);
        Cases.push_back(
            {"GroupsDifferingInCase", false, {A, B, C, D}, 4, [](const TContactListUpdate& U) {
                 ASSERT_EQ(U.Groups.size(), 2u);
                 EXPECT_EQ(U.Groups[0].Name, "Friends");  // the first spelling names it
                 // The key is the MD5 of the lower-cased name, which is why "FRIENDS" and
                 // "friendS" lead to the same group.
                 EXPECT_EQ(U.Groups[0].Key, QString::fromStdString(Md5Hex("friends")));
                 EXPECT_TRUE(U.Groups[0].Expanded);
                 EXPECT_EQ(U.Groups[0].Order, 0);
                 // The two UTF-8 bytes C5 A0 from the frame become the single byte 8A.
                 EXPECT_EQ(U.Groups[1].Name, "\x8Akola");  // stored as 8-bit text
                 EXPECT_EQ(U.List[1].GroupIndex, 0);
                 EXPECT_EQ(U.List[2].GroupIndex, 0);
                 EXPECT_EQ(U.List[3].GroupIndex, 1);
                 EXPECT_EQ(U.List[4].GroupIndex, 0);
             }});
    }
    {
        TEntry A, Me, B;
        Me.Login = "me";
        // The parser is given the own id and no login, so the entry is recognised by its id alone.
        // The contact after it moves up to index 2, leaving no gap.
        Me.Id = Own;
        Me.Field11 = Str("x\0OnlyMine\0x\xFF", 13);
        B.Login = "b";
        B.Id = 8;
        Cases.push_back({"OwnEntryDropped", true, {A, Me, B}, 2, [](const TContactListUpdate& U) {
                             EXPECT_EQ(U.OwnEntriesDropped, 1);
                             EXPECT_EQ(U.List[1].Login, "pepa");
                             EXPECT_EQ(U.List[2].Login, "b");
                             EXPECT_TRUE(U.Groups.empty());  // the own entry's group is not kept
                         }});
    }
    {
        TEntry NoId, Gone, Jab = Jabber();
        // A native contact with status present but id 0 is turned offline and loses its badge.
        NoId.Id = 0;  // present without an id
        NoId.Badge = 1;
        Gone.Login = "gone";
        Gone.Status = psOffline;
        // The id of an offline contact survives the parsing; ReadContactList sets it to 0 later,
        // after the comparison with the previous list.
        Gone.Id = 5;
        Gone.Badge = 1;
        Jab.Status = psAway;  // a Jabber contact has no id
        Cases.push_back(
            {"OfflineRules", true, {NoId, Gone, Jab}, 3, [](const TContactListUpdate& U) {
                 EXPECT_EQ(U.List[1].Status, psOffline);
                 EXPECT_FALSE(U.List[1].Badge);
                 EXPECT_EQ(U.List[2].Status, psOffline);
                 EXPECT_EQ(U.List[2].Id, 5);  // until the list is settled
                 EXPECT_FALSE(U.List[2].Badge);
                 EXPECT_EQ(U.List[3].Status, psAway);
             }});
    }
    return Cases;
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ContactListFrames, testing::ValuesIn(ListCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Cuts the payload at each length inside the last entry, in both layouts. The entries before the
// cut must survive, the broken one must be dropped whole and the read must still succeed.
TEST(ContactListCut, EveryCutOfTheLastEntryDropsIt) {
    for (const bool Extended : {false, true}) {
        TEntry A, B;
        B.Login = "last";
        B.Kind = ckJabber;
        B.Id = 0;
        B.Jid = "last@j";
        B.Skipped = "xy";
        B.Field11 = Str("al\0grp\0fn\xFF", 10);
        const Bytes Whole = ListFrame({A, B}, Extended);
        // The length of a list holding A alone, which is where B begins in the longer frame.
        const size_t First = ListFrame({A}, Extended).size();
        // Starts at First + 1 because a payload of exactly First bytes is a complete list of one
        // contact, with nothing cut. It stops before the full size, which is checked separately
        // below.
        for (size_t Len = First + 1; Len < Whole.size(); ++Len) {
            const Bytes Cut(Whole.begin(), Whole.begin() + static_cast<long>(Len));
            TContactListUpdate U;
            ASSERT_TRUE(ParseContactList(Cut, Own, U));
            EXPECT_TRUE(U.CutEntryDropped) << Len;
            ASSERT_EQ(U.Count(), 1) << Len;
            EXPECT_EQ(U.List[1].Login, "pepa");
            // Some cuts fall after "grp" has been read. The group must not be left behind by an
            // entry that was itself dropped.
            EXPECT_TRUE(U.Groups.empty()) << Len;
        }
        TContactListUpdate U;
        ASSERT_TRUE(ParseContactList(Whole, Own, U));
        EXPECT_FALSE(U.CutEntryDropped);
        EXPECT_EQ(U.Count(), 2);
    }
}

// An empty payload and one with a foreign first byte are refused. A payload starting with 0x78 or
// 0x04 is accepted even when nothing usable follows, and then gives an empty list with no entry
// reported as cut.
TEST(ContactListCut, ShortAndForeignPayloads) {
    TContactListUpdate U;
    EXPECT_FALSE(ParseContactList(Bytes{}, Own, U));
    EXPECT_FALSE(ParseContactList(Bytes{0xA9, 0x00}, Own, U));
    EXPECT_TRUE(ParseContactList(Bytes{0x78, 1, 2}, Own, U));  // header cut: an empty list
    EXPECT_EQ(U.Count(), 0);
    EXPECT_TRUE(ParseContactList(Bytes{0x04}, Own, U));
    EXPECT_EQ(U.Count(), 0);
    EXPECT_FALSE(U.CutEntryDropped);
}

// ---- Changes against the previous list ------------------------------------------------

struct TChangeCase {
    // Old and New are one contact in the previous and in the current list; Expected holds the
    // events their comparison should give, empty for none.
    const char* Name;
    Tklient Old, New;
    std::vector<TPresenceEvent> Expected;
};

class ListChanges : public testing::TestWithParam<TChangeCase> {};

// Puts one contact into each list behind an unused slot 0, so both counts are 1 although the
// vectors hold two elements. The new list is passed first and the previous one second.
TEST_P(ListChanges, Detects) {
    const TChangeCase& C = GetParam();
    const std::vector<Tklient> Prev{Tklient(), C.Old};
    const std::vector<Tklient> Now{Tklient(), C.New};
    const auto Got = ListPresenceChanges(Now, 1, Prev, 1, QStringLiteral("Me"));
    std::vector<TPresenceEvent> Events;
    for (const auto& Ch : Got) {
        EXPECT_EQ(Ch.Index, 1);
        Events.push_back(Ch.Event);
    }
    EXPECT_EQ(Events, C.Expected);
}

// Takes the contact by value and returns the changed copy, so it can be used inside the table
// below, where no statements can stand.
Tklient WithJid(Tklient C, const std::string& Jid) {
    C.Jid = Jid;
    return C;
}

// Status 0 is offline, 2 present and 3 away. Two entries are the same contact when login, kind and
// Jid agree, with the login's case counting; a contact without a match gives no event. Going from
// offline to away is silent, and so is a new session id with the same status. The own login is
// skipped regardless of case: "me" in the list against "Me" in the call.
INSTANTIATE_TEST_SUITE_P(
    Table, ListChanges,
    testing::Values(
        TChangeCase{
            "OfflineToPresent", Contact("a", 0), Contact("a", 2, 5), {TPresenceEvent::CameOnline}},
        TChangeCase{
            "AwayToPresent", Contact("a", 3, 5), Contact("a", 2, 5), {TPresenceEvent::CameOnline}},
        TChangeCase{
            "PresentToAway", Contact("a", 2, 5), Contact("a", 3, 5), {TPresenceEvent::WentAway}},
        TChangeCase{"AwayToOffline", Contact("a", 3, 5), Contact("a", 0), {TPresenceEvent::Left}},
        TChangeCase{"OfflineToAway", Contact("a", 0), Contact("a", 3, 5), {}},
        TChangeCase{"Unchanged", Contact("a", 2, 5), Contact("a", 2, 6), {}},
        TChangeCase{"LoginCaseDiffers", Contact("a", 0), Contact("A", 2, 5), {}},
        TChangeCase{"KindDiffers", Contact("a", 0), Contact("a", 2, 0, ckJabber), {}},
        TChangeCase{"JidDiffers",
                    Contact("j", 0, 0, ckJabber),
                    WithJid(Contact("j", 2, 0, ckJabber), "x@y"),
                    {}},
        TChangeCase{"SameJabber",
                    Contact("j", 0, 0, ckJabber),
                    Contact("j", 2, 0, ckJabber),
                    {TPresenceEvent::CameOnline}},
        TChangeCase{"OwnLogin", Contact("me", 0), Contact("me", 2, 5), {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ContactListRead, SettlesAfterComparingAndInstalls) {
    TEntry A, B;
    // The id 9 is what the settling has to clear, but not before the comparison has seen the
    // contact leave.
    A.Status = psOffline;  // offline with a stale id
    A.Id = 9;
    B.Login = "eva";
    B.Id = 12;
    const Bytes Frame = ListFrame({A, B}, true);

    // Against this list pepa goes from present to offline and eva from offline to present, which
    // gives Left and CameOnline in list order.
    std::vector<Tklient> Prev{Tklient(), Contact("pepa", 2, 9), Contact("eva", 0)};
    Prev[1].Avatar = QImage(4, 4, QImage::Format_RGB32);
    TContactListUpdate U;
    ASSERT_TRUE(ReadContactList(Frame, Own, Prev, 2, QStringLiteral("me"), U));
    ASSERT_EQ(U.Changes.size(), 2u);
    EXPECT_EQ(U.Changes[0].Event, TPresenceEvent::Left);
    EXPECT_EQ(U.Changes[1].Event, TPresenceEvent::CameOnline);
    // Settled: an offline contact ends with id 0, so a lookup by session id cannot find it under a
    // number that may belong to someone else.
    EXPECT_EQ(U.List[1].Id, 0);

    // Installed first so that the second install has a list to push back: the current contacts
    // become PrevContactList, and the new ones take their place.
    InstallContactList(Prev, {});
    ASSERT_EQ(ContactCount, 2);
    InstallContactList(std::move(U.List), std::move(U.Groups));
    EXPECT_EQ(ContactCount, 2);
    EXPECT_EQ(PrevContactCount, 2);
    ASSERT_EQ(PrevContactList.size(), 3u);
    EXPECT_EQ(PrevContactList[1].Login, "pepa");
    // The picture set on pepa above is not carried into the previous list, which is there for
    // comparing.
    EXPECT_TRUE(PrevContactList[1].Avatar.isNull());
    EXPECT_EQ(ContactList[2].Login, "eva");
    EXPECT_EQ(LockedLoginOfSessionId(12), "eva");
    // An unknown session id gives an empty login.
    EXPECT_EQ(LockedLoginOfSessionId(99), "");
    // Empties both the current and the previous list, so neither reaches a later test.
    ClearContactList(true);
    EXPECT_EQ(ContactCount, 0);
    EXPECT_EQ(PrevContactCount, 0);
}

TEST(ContactListAvatars, RequestFrameAndCandidates) {
    // The frame is the code 0xB0, the own session id, the login and a closing 0xFF.
    EXPECT_EQ(AvatarRequestFrame(3, "pepa"), (Bytes{0xB0, 3, 'p', 'e', 'p', 'a', 0xFF}));
    std::vector<Tklient> L{Tklient(), Contact("a", 2, 1), Contact("b", 2, 2),
                           Contact("j", 2, 0, ckJabber)};
    // Just the last of the hash bytes is set, so a test of the first byte alone would miss this
    // contact.
    L[2].AvatarHash[15] = 1;
    L[3].AvatarHash[0] = 1;
    // Index 1 was given no hash and index 3 is a Jabber contact, which is left out in spite of its
    // hash. That leaves 2.
    EXPECT_EQ(ContactsWithAvatar(L, 3), std::vector<int>{2});
    TAvatarDigest D{};
    D[0] = 0xAB;
    // The file name is the digest in lower-case hex, two digits to a byte: 0xAB gives "ab" and the
    // other fifteen bytes give thirty zeros.
    EXPECT_EQ(AvatarCacheFile("/home/u/.config/", D),
              "/home/u/.config/Vantok/ab000000000000000000000000000000.jpg");
    // Without a base folder there is no cache path at all, instead of one relative to the working
    // directory.
    EXPECT_TRUE(AvatarCacheFile(QString(), D).isEmpty());
}

// Native contacts have a picture for each of the three events. Jabber contacts share picture 5
// between coming online and going away, and have 6 for leaving.
TEST(ContactListAlerts, Pictures) {
    EXPECT_EQ(ListChangePicture(TPresenceEvent::CameOnline, ckNative), 0);
    EXPECT_EQ(ListChangePicture(TPresenceEvent::Left, ckNative), 1);
    EXPECT_EQ(ListChangePicture(TPresenceEvent::WentAway, ckNative), 3);
    EXPECT_EQ(ListChangePicture(TPresenceEvent::CameOnline, ckJabber), 5);
    EXPECT_EQ(ListChangePicture(TPresenceEvent::Left, ckJabber), 6);
    EXPECT_EQ(ListChangePicture(TPresenceEvent::WentAway, ckJabber), 5);
}

TEST(ContactListGroups, StatesComeFromTheGroupFile) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString SavedIni = IniPath;
    // The group calls below take no path. They reach the file through IniPath, so pointing it into
    // the temporary folder keeps the test off the user's own settings.
    IniPath = Dir.filePath("Vantok.ini");
    QFile Grp(Dir.filePath("Vantok.grp"));
    ASSERT_TRUE(Grp.open(QIODevice::WriteOnly));
    Grp.close();

    std::vector<TGroupItem> Groups(3);
    Groups[0].Name = "Work";
    Groups[1].Name = "Family";
    Groups[2].Name = "New";
    for (TGroupItem& G : Groups) {
        G.Key = GroupKeyOf(G.Name);
    }
    std::vector<TGroupState> Stored = GroupStatesOf(Groups);
    // Closed and in position 2, both different from the defaults, so the check below cannot pass
    // by accident.
    Stored[0] = {GroupKeyOf("WORK"), false, 2};  // the key ignores case
    Stored[1].Order = 1;
    // Takes out "New", so that one group has no stored state when the file is read back.
    Stored.pop_back();
    ASSERT_TRUE(WriteGroupFile("pepa", "server.example", Stored));

    // Login and server are written in a different case than when stored, and the section must
    // still be found.
    ApplyGroupFile(Groups, "PEPA", "Server.Example");
    EXPECT_FALSE(Groups[0].Expanded);
    EXPECT_EQ(Groups[0].Order, 2);
    EXPECT_TRUE(Groups[1].Expanded);
    EXPECT_EQ(Groups[1].Order, 1);
    EXPECT_TRUE(Groups[2].Expanded);  // not in the file: open, order 0
    EXPECT_EQ(Groups[2].Order, 0);

    std::vector<TGroupItem> Other(1);
    Other[0].Name = "Work";
    Other[0].Key = GroupKeyOf("Work");
    // The group key is the same as the stored one, but the login differs, so the closed state
    // saved for "pepa" must not show here.
    ApplyGroupFile(Other, "eva", "server.example");  // another account's section
    EXPECT_TRUE(Other[0].Expanded);
    // The temporary folder is deleted when Dir goes out of scope, so the path must not keep
    // pointing into it.
    IniPath = SavedIni;
}

}  // namespace
