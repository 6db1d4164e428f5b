// Presence and contact-information messages: parsing, cut messages and their effect on a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/utils/wire_text.h"
#include "session/contacts/presence_messages.h"
#include "tests/support/contact_frames.h"

using namespace contact_test;

namespace {

// Builds a native presence frame: 0xA9, variant 0x00, the id byte, the login closed by 0xFF, then
// Tail as given. Tail is not closed here, so a test can leave it empty, cut it short or add bytes
// after the status text.
Bytes Native(uint8_t Id, const std::string& Login, const std::string& Tail) {
    Bytes B{0xA9, 0x00, Id};
    Put(B, Login);
    B.push_back(0xFF);
    Put(B, Tail);
    return B;
}

// The Jabber variant 0xFD has no id byte, so the Jid starts at offset 2, where a native frame has
// its id.
Bytes JabberMsg(const std::string& Jid, const std::string& Tail) {
    Bytes B{0xA9, 0xFD};
    Put(B, Jid);
    B.push_back(0xFF);
    Put(B, Tail);
    return B;
}

// Takes the length explicitly because the tails contain zero bytes; a std::string made from the
// bare literal would stop at the first one. N must count the bytes after escapes are resolved:
// "\x02\0hi\xFF" is 5.
std::string S(const char* P, size_t N) {
    return std::string(P, N);
}

// One row of the presence table: the contact before the message, the frame, and what the contact
// and the outcome must be afterwards. The fields are filled by position, so their order must match
// the rows.
struct TPresenceCase {
    const char* Name;
    Tklient Before;
    Bytes Frame;
    // Expected contact afterwards and outcome.
    uint8_t Status;
    // Id expected in the contact after the message; a departure sets it to 0.
    int Id;
    QString StatusText;
    TPresenceAlert Alert;
    bool Sound;
    // True where the outcome must tell the caller to end the sessions held with the peer. Leaving
    // does not imply it: the unknown-status and Jabber rows expect Left with this false.
    bool EndSessions;
};

// A Jabber contact with the agent bit set. It has an old text so that the offline row can tell a
// replaced text ("ready") from a cleared or untouched one.
Tklient Agent() {
    Tklient C = Contact("icq", psPresent, 0, ckJabber);
    C.Jid = "icq.jabber.example";
    C.Flags = 0x38;  // icon set 3, agent
    C.StatusText = "old";
    return C;
}

// Takes the contact by value and returns the changed copy, so a row can add a status text inside
// its initialiser.
Tklient Texted(Tklient C, const char* Text) {
    C.StatusText = Text;
    return C;
}

class PresenceFrames : public testing::TestWithParam<TPresenceCase> {};

TEST_P(PresenceFrames, Applies) {
    const TPresenceCase& C = GetParam();
    // Slot 0 is a placeholder and contacts count from 1, so the count passed to ApplyPresence is 2
    // for a vector of three. The contact under test comes second, which makes the search pass a
    // contact that does not match.
    std::vector<Tklient> L{Tklient(), Contact("other", psPresent, 3), C.Before};
    TPresenceMessage M;
    ASSERT_TRUE(ParsePresence(C.Frame, M));
    const TPresenceOutcome O = ApplyPresence(L, 2, M);
    // Stops the case here if the contact was not found, since the remaining checks all describe a
    // matched contact.
    ASSERT_EQ(O.Index, 2);
    EXPECT_EQ(L[2].Status, C.Status);
    EXPECT_EQ(L[2].Id, C.Id);
    EXPECT_EQ(L[2].StatusText, C.StatusText);
    EXPECT_EQ(O.NewStatus, C.Status);
    EXPECT_EQ(O.OldStatus, C.Before.Status);
    EXPECT_EQ(O.Alert, C.Alert);
    EXPECT_EQ(O.Sound, C.Sound);
    EXPECT_EQ(O.EndSessions, C.EndSessions);
    // Frame[2] is the id byte in native frames alone; in a Jabber frame it is the first letter of
    // the Jid. The guard keeps Jabber rows out, because they all expect no session end. With id
    // byte 0 and known id 9, PeerId must be 9.
    if (O.EndSessions) {
        // A departure without its session id ends what the contact's known id holds.
        EXPECT_EQ(O.PeerId, C.Frame[2] != 0 ? C.Frame[2] : C.Before.Id);
    }
    EXPECT_EQ(L[1].Status, psPresent);  // the other contact is untouched
}

// A tail is the status, the flags, then the text up to 0xFF or the end of the frame. In the first
// row 02 00 'h' 'i' FF gives status 2 and text "hi". The sound depends on the old status: 0 to 3
// sounds and counts as coming online, while 3 to 2 gives the same alert silently. Status 7 is
// taken as offline, yet sessions stay, unlike a real status 0. A native tail without both status
// and flags updates the id and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Table, PresenceFrames,
    testing::Values(
        TPresenceCase{"CameOnline", Contact("pepa", 0), Native(9, "PEPA", S("\x02\0hi\xFF", 5)), 2,
                      9, "hi", TPresenceAlert::CameOnline, true, false},
        TPresenceCase{"BackFromAwayNoSound", Contact("pepa", 3, 9),
                      Native(9, "pepa", S("\x02\0\xFF", 3)), 2, 9, "", TPresenceAlert::CameOnline,
                      false, false},
        TPresenceCase{"OfflineStraightToAway", Contact("pepa", 0),
                      Native(9, "pepa", S("\x03\0\xFF", 3)), 3, 9, "", TPresenceAlert::CameOnline,
                      true, false},
        TPresenceCase{"WentAway", Contact("pepa", 2, 9), Native(9, "pepa", S("\x03\0brb\xFF", 6)),
                      3, 9, "brb", TPresenceAlert::WentAway, false, false},
        TPresenceCase{"LeftEndsSessions", Texted(Contact("pepa", 2, 9), "x"),
                      Native(9, "pepa", S("\x00\0bye\xFF", 6)), 0, 0, "", TPresenceAlert::Left,
                      true, true},
        TPresenceCase{"LeftWithoutItsIdEndsTheKnownOne", Contact("pepa", 2, 9),
                      Native(0, "pepa", S("\x00\0\xFF", 3)), 0, 0, "", TPresenceAlert::Left,
                      true, true},
        TPresenceCase{"UnknownStatusIsOfflineWithoutEnd", Contact("pepa", 2, 9),
                      Native(9, "pepa", S("\x07\0t\xFF\x3F\x01", 6)), 0, 0, "",
                      TPresenceAlert::Left, true, false},
        TPresenceCase{"IdOnly", Contact("pepa", 2, 4), Native(9, "pepa", ""), 2, 9, "",
                      TPresenceAlert::None, false, false},
        TPresenceCase{"StatusWithoutFlagsIsIdOnly", Contact("pepa", 2, 4),
                      Native(9, "pepa", S("\x03", 1)), 2, 9, "", TPresenceAlert::None, false,
                      false},
        TPresenceCase{"StatusTextToTheEnd", Contact("pepa", 0),
                      Native(9, "pepa", S("\x02\0open", 6)), 2, 9, "open",
                      TPresenceAlert::CameOnline, true, false},
        TPresenceCase{"AgentKeepsTextOffline", Agent(),
                      JabberMsg("ICQ.jabber.example", S("\x00\x01"
                                                        "ready\xFF",
                                                        8)),
                      0, 0, "ready", TPresenceAlert::Left, true, false},
        TPresenceCase{"JabberLosesTextOffline", Texted(Contact("jan", 2, 0, ckJabber), "busy"),
                      JabberMsg("jan@jabber.example", S("\x00\x00"
                                                        "gone\xFF",
                                                        7)),
                      0, 0, "", TPresenceAlert::Left, true, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PresenceFlags, JabberKeepsHighBitsNativeTakesAll) {
    std::vector<Tklient> L{Tklient(), Agent(), Contact("pepa", 2, 9)};
    // A bit the frame does not carry, so that merging would show: 0x20 combined with 0x10 would
    // give 0x30 instead of the expected 0x10.
    L[2].Flags = 0x20;
    TPresenceMessage M;
    // The Jabber frame carries 0xC7. Its low three bits are taken and its top two are dropped:
    // 0x38 | (0xC7 & 0x07) = 0x3F.
    ASSERT_TRUE(ParsePresence(JabberMsg("icq.jabber.example", S("\x02\xC7\xFF", 3)), M));
    ApplyPresence(L, 2, M);
    EXPECT_EQ(L[1].Flags, 0x3F);  // 0x38 kept, 0x07 taken
    ASSERT_TRUE(ParsePresence(Native(9, "pepa", S("\x02\x10\xFF", 3)), M));
    ApplyPresence(L, 2, M);
    EXPECT_EQ(L[2].Flags, 0x10);
}

// Two capability bytes may follow the 0xFF that ends the status text. The first governs chat and
// games, the second the badge, and they count as a pair: with one byte alone games stay on,
// although the same value 1 turns them off in the first row.
TEST(PresenceCapabilities, OnlyWithBothBytesAndNotOffline) {
    struct TCapCase {
        std::string Tail;
        bool Chat, Games, Badge;
    };
    const std::vector<TCapCase> Cases = {
        {S("\x02\0\xFF\x01\x01", 5), true, false, true},       // both bytes
        {S("\x02\0\xFF\x01", 4), true, true, false},           // badge byte missing
        {S("\x02\0\xFF\x00\x01\x09", 6), false, false, true},  // a byte more is not read
    };
    for (const TCapCase& C : Cases) {
        std::vector<Tklient> L{Tklient(), Contact("pepa", 0)};
        TPresenceMessage M;
        ASSERT_TRUE(ParsePresence(Native(9, "pepa", C.Tail), M));
        ApplyPresence(L, 1, M);
        EXPECT_EQ(L[1].CanChat, C.Chat);
        EXPECT_EQ(L[1].CanGames, C.Games);
        EXPECT_EQ(L[1].Badge, C.Badge);
    }
}

TEST(PresenceIgnored, ForeignVariantsCutFramesAndUnknownContacts) {
    TPresenceMessage M;
    // Variant 0x05 is neither native nor Jabber, so the frame is refused although the rest is well
    // formed.
    EXPECT_FALSE(ParsePresence(Bytes{0xA9, 0x05, 1, 'a', 0xFF, 2, 0, 0xFF}, M));
    EXPECT_FALSE(ParsePresence(Bytes{0xA9}, M));
    EXPECT_FALSE(ParsePresence(Bytes{0xA9, 0x00}, M));               // no id
    EXPECT_FALSE(ParsePresence(Bytes{0xA9, 0x00, 4, 'a', 'b'}, M));  // login not ended
    EXPECT_FALSE(ParsePresence(Bytes{0xA9, 0xFD, 'j', '@', 'x'}, M));
    // A Jabber frame with a status but no flags is refused as a whole. The same cut in a native
    // frame is accepted as an id update, because that frame still carries an id.
    EXPECT_FALSE(ParsePresence(JabberMsg("j@x", S("\x02", 1)), M));  // flags missing
    // 0xA8 starts a contact-information message, which this parser must leave alone.
    EXPECT_FALSE(ParsePresence(Bytes{0xA8, 0x00, 4, 'a', 0xFF}, M));

    std::vector<Tklient> L{Tklient(), Contact("pepa", 2, 9), Contact("jan", 0, 0, ckJabber)};
    ASSERT_TRUE(ParsePresence(Native(9, "nobody", S("\x00\0\xFF", 3)), M));
    // Index 0 can stand for "no such contact" because slot 0 holds none.
    EXPECT_EQ(ApplyPresence(L, 2, M).Index, 0);
    ASSERT_TRUE(ParsePresence(Native(9, "jan", S("\x02\0\xFF", 3)), M));  // jan is not native
    EXPECT_EQ(ApplyPresence(L, 2, M).Index, 0);
    // With a count of 0 there is no contact to search, whatever the vector still holds.
    EXPECT_EQ(ApplyPresence(L, 0, M).Index, 0);
    EXPECT_EQ(L[2].Status, psOffline);
}

TEST(PresenceLookup, LoginsMatchIgnoringCaseOfCzechLettersToo) {
    // The logins are compared as Windows-1250 bytes, where the two cases of an accented letter are
    // different bytes above 0x7F. Folding A to Z alone therefore leaves these two strings unequal,
    // and the presence lookup needs the wider rule.
    const std::string Lower = ToCp1250(QString::fromUtf8("šťastný"));
    const std::string Upper = ToCp1250(QString::fromUtf8("ŠŤASTNÝ"));
    std::vector<Tklient> L{Tklient(), Contact(Lower, psOffline)};
    TPresenceMessage M;
    ASSERT_TRUE(ParsePresence(Native(4, Upper, S("\x02\0\xFF", 3)), M));
    EXPECT_EQ(ApplyPresence(L, 1, M).Index, 1);
    EXPECT_TRUE(SameTextAscii("Pepa", "pEPA"));
    EXPECT_FALSE(SameTextAscii(Lower, Upper));  // the ASCII-only rule of ciDetails
    // A common beginning is not a match; the lengths must agree too.
    EXPECT_FALSE(SameTextNoCase("pepa", "pepa2"));
}

TEST(PresenceAlerts, PicturesAndCaption) {
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::CameOnline, ckNative, 0), 0);
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::WentAway, ckNative, 0), 3);
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::Left, ckNative, 0), 1);
    // For Jabber contacts the picture depends on the third argument as well as on the alert, and
    // value 6 has no picture, which is reported as -1.
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::CameOnline, ckJabber, 0), 5);
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::WentAway, ckJabber, 2), 15);
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::Left, ckJabber, 5), 23);
    EXPECT_EQ(PresenceAlertPicture(TPresenceAlert::CameOnline, ckJabber, 6), -1);
    Tklient C = Contact("pepa", 2, 1);
    // Without an alias the caption falls back to the login.
    EXPECT_EQ(PresenceAlertCaption(C), "pepa");
    C.Alias = QString::fromUtf8("Pepík");
    EXPECT_EQ(PresenceAlertCaption(C), QString::fromUtf8("Pepík"));
}

// ---- Contact information ----------------------------------------------------------------

Bytes Info(uint8_t Sub, const std::string& Login, const std::string& Tail) {
    // Same layout as a native presence frame, but with a subtype in place of the variant and no id
    // byte. Tail is either text fields separated by 0xFF or a raw digest, depending on Sub.
    Bytes B{0xA8, Sub};
    Put(B, Login);
    B.push_back(0xFF);
    Put(B, Tail);
    return B;
}

TEST(ContactInfo, DetailsGoToTheFirstNativeContact) {
    // Two contacts differ in the case of their login alone, so "PEPA" matches both and the first
    // must win.
    std::vector<Tklient> L{Tklient(), Contact("jan", 2, 0, ckJabber), Contact("Pepa", 2, 9),
                           Contact("pepa", 2, 10)};
    TContactInfoMessage M;
    ASSERT_TRUE(ParseContactInfo(
        Info(ciDetails, "PEPA", S("Josef\xFFNov\xC3\xA1k\xFFPraha\xFFp@x.cz", 25)), M));
    // ApplyContactInfo returns the logins whose avatar should be requested; details never lead to
    // a request. The 25 bytes stop right after the e-mail, so the last field may end with the
    // frame, while the Jabber frame below closes it with 0xFF.
    EXPECT_TRUE(ApplyContactInfo(L, 3, M).empty());
    EXPECT_EQ(L[2].FirstName, "Josef");
    EXPECT_EQ(L[2].Surname, QString::fromUtf8("Novák"));
    EXPECT_EQ(L[2].Address, "Praha");
    EXPECT_EQ(L[2].Email, "p@x.cz");
    EXPECT_TRUE(L[3].FirstName.isEmpty());

    ASSERT_TRUE(ParseContactInfo(Info(ciDetails, "jan", S("J\xFFK\xFFL\xFFM\xFF", 8)), M));
    ApplyContactInfo(L, 3, M);
    EXPECT_TRUE(L[1].FirstName.isEmpty());  // a Jabber contact's login does not match

    // Two fields out of four are refused at parsing, so a cut message cannot overwrite part of a
    // contact.
    EXPECT_FALSE(ParseContactInfo(Info(ciDetails, "pepa", S("Josef\xFFNovak", 11)), M));
    EXPECT_FALSE(ParseContactInfo(Bytes{0xA8, ciDetails, 'p'}, M));
    EXPECT_FALSE(ParseContactInfo(Info(0x01, "pepa", ""), M));
}

TEST(ContactInfo, AvatarDigestAsksOnlyWhenItChanged) {
    std::vector<Tklient> L{Tklient(), Contact("pepa", 2, 9), Contact("jan", 2, 0, ckJabber)};
    L[1].AvatarHash[0] = 7;
    // Same repeats the stored digest, and Other differs in the last byte alone, so a comparison
    // that stopped early would miss the change.
    std::string Same(16, '\0');
    Same[0] = 7;
    std::string Other = Same;
    Other[15] = 1;
    TContactInfoMessage M;
    ASSERT_TRUE(ParseContactInfo(Info(ciAvatarDigest, "Pepa", Same), M));
    EXPECT_TRUE(ApplyContactInfo(L, 2, M).empty());
    ASSERT_TRUE(ParseContactInfo(Info(ciAvatarDigest, "Pepa", Other), M));
    // The login comes back in the frame's spelling, "Pepa", although the contact was made as
    // "pepa".
    EXPECT_EQ(ApplyContactInfo(L, 2, M), std::vector<std::string>{"Pepa"});
    EXPECT_EQ(L[1].AvatarHash[15], 1);
    // The new digest is stored as soon as it is seen, so repeating the message does not ask for
    // the avatar again.
    EXPECT_TRUE(ApplyContactInfo(L, 2, M).empty());
    ASSERT_TRUE(ParseContactInfo(Info(ciAvatarDigest, "jan", Other), M));
    EXPECT_TRUE(ApplyContactInfo(L, 2, M).empty());

    // A digest of 15 bytes instead of 16 is refused.
    EXPECT_FALSE(ParseContactInfo(Info(ciAvatarDigest, "pepa", Other.substr(0, 15)), M));
}

}  // namespace
