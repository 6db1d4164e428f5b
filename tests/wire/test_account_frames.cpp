// The account frames, the own avatar, the alias and group frames, and the checks the account
// editor and the rename and group windows make before sending.
#include <gtest/gtest.h>

#include <QString>

#include "crypto/md5.h"
#include "session/wire/account_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that numbers and character literals can be mixed in one list. Each is cut to 8
// bits, so a value above 255 would wrap silently: 256 becomes 0.
Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) {
        out.push_back(uint8_t(x));
    }
    return out;
}

// Copies the bytes as they stand, with no terminator and no conversion, so the caller picks the
// encoding through escapes such as \xC3.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Joins the parts in the order given and adds no separators; the 0xFF bytes between fields must be
// written out as parts.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A frame from the builder next to the bytes written by hand. Both are computed while the table is
// filled, and Name tells which row failed.
struct FrameCase {
    const char* Name;
    Bytes Built;
    Bytes Expected;
};

// The frames of code 0xB3 go code, sub-code, own id, payload. Account data ends each of its four
// texts with 0xFF and adds one visibility byte, so four empty fields with a hidden e-mail give FF
// FF FF FF 00. The alias and group frames start with 0x94 and 0x93 and end both texts with 0xFF,
// so an empty name leaves two 0xFF in a row.
TEST(AccountFrames, BuiltBytes) {
    // Holds 0xFF and 0x00 on purpose: the picture is the rest of the frame, so neither value may
    // be escaped or taken as an end mark.
    const Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 0x00});
    // The expected digests come from Md5Hex itself, so this test proves which bytes are hashed and
    // where the result goes, not that the hash is right.
    const std::string oldMd5 = Md5Hex("secret1");
    const std::string newMd5 = Md5Hex(std::string("heslo\xE8\xE8", 7));  // cp1250 "hesločč"
    // Encodings differ by field: the surname goes out as UTF-8, while the changed password and a
    // native login use cp1250, where "žába" is 9E E1 62 61. The last two letters there are written
    // as escapes because a plain "ba" after \xE1 would be read as more hex digits. In the privacy
    // rows 0xE1 is sent as 0x01, so bits 5 to 7 are cleared.
    const FrameCase cases[] = {
        {"avatar upload", BuildAvatarUpload(7, jpeg), Cat({B({0xB3, 182, 7}), jpeg})},
        {"account data",
         BuildAccountData(9, "Alice", QString::fromUtf8("Nováková"), "Main 1", "a@b.cz", true),
         Cat({B({0xB3, 183, 9}), Text("Alice"), B({0xFF}), Text("Nov\xC3\xA1kov\xC3\xA1"),
              B({0xFF}), Text("Main 1"), B({0xFF}), Text("a@b.cz"), B({0xFF, 1})})},
        {"account data, empty fields, e-mail hidden", BuildAccountData(1, "", "", "", "", false),
         B({0xB3, 183, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0})},
        {"avatar remove", BuildAvatarRemove(3), B({0xB3, 184, 3})},
        {"password", BuildPasswordChange(4, "secret1", QString::fromUtf8("hesločč")),
         Cat({B({0xB3, 185, 4}), Text(oldMd5), Text(newMd5)})},
        {"privacy", BuildPrivacy(5, 0x09), B({0xB3, 186, 5, 0x09})},
        {"privacy drops the bits the editor does not own", BuildPrivacy(5, 0xE1),
         B({0xB3, 186, 5, 0x01})},
        {"alias native", BuildContactAlias(2, 0, "bob", "Bobby"),
         Cat({B({0x94, 2, 0}), Text("bob"), B({0xFF}), Text("Bobby"), B({0xFF})})},
        {"alias cleared", BuildContactAlias(2, 0, "bob", ""),
         Cat({B({0x94, 2, 0}), Text("bob"), B({0xFF, 0xFF})})},
        {"alias Jabber, UTF-8 name", BuildContactAlias(2, 0xFD, "x@j.org", QString::fromUtf8("Šíp")),
         Cat({B({0x94, 2, 0xFD}), Text("x@j.org"), B({0xFF}), Text("\xC5\xA0\xC3\xADp"),
              B({0xFF})})},
        {"group", BuildContactGroup(6, 0, "bob", "Work"),
         Cat({B({0x93, 6, 0}), Text("bob"), B({0xFF}), Text("Work"), B({0xFF})})},
        {"group removed", BuildContactGroup(6, 0, "bob", ""),
         Cat({B({0x93, 6, 0}), Text("bob"), B({0xFF, 0xFF})})},
        {"group of an 8-bit login", BuildContactGroup(6, 0, QString::fromUtf8("žába"), "Work"),
         Cat({B({0x93, 6, 0}), Text("\x9E\xE1\x62\x61"), B({0xFF}), Text("Work"), B({0xFF})})},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(c.Built, c.Expected) << c.Name;
    }
    // The password frame has its fixed length of 67 with lower-case hex.
    const Bytes pw = BuildPasswordChange(4, "aaaaaa", "bbbbbb");
    // 67 is the 3 header bytes plus two digests of 32 hex digits. The loop starts at 3 because the
    // header bytes are not text.
    ASSERT_EQ(pw.size(), 67u);
    for (size_t i = 3; i < pw.size(); ++i) {
        EXPECT_FALSE(pw[i] >= 'A' && pw[i] <= 'F') << i;
    }
}

TEST(AccountFrames, ServerSideParseRoundTrip) {
    // One request object serves all the parses in turn, so after each call only the fields that
    // belong to that sub-code are checked.
    TAccountRequest r;
    ASSERT_TRUE(ParseAccountRequest(
        BuildAccountData(9, "Al", QString::fromUtf8("Nová"), "St 2", "a@b.cz", true), r));
    EXPECT_EQ(r.SubCode, acAccountData);
    EXPECT_EQ(r.Own, 9);
    EXPECT_EQ(r.FirstName, "Al");
    // The parser hands texts back as UTF-8 bytes, not as QString.
    EXPECT_EQ(r.Surname, "Nov\xC3\xA1");
    EXPECT_EQ(r.Address, "St 2");
    EXPECT_EQ(r.Email, "a@b.cz");
    EXPECT_TRUE(r.EmailVisible);

    ASSERT_TRUE(ParseAccountRequest(BuildPasswordChange(1, "secret1", "secret2"), r));
    EXPECT_EQ(r.CurrentMd5, Md5Hex("secret1"));
    EXPECT_EQ(r.NewMd5, Md5Hex("secret2"));

    ASSERT_TRUE(ParseAccountRequest(BuildPrivacy(1, 0x08), r));
    EXPECT_EQ(r.Privacy, 0x08);
    ASSERT_TRUE(ParseAccountRequest(BuildAvatarUpload(1, B({0xFF, 0xD8, 0xFF})), r));
    EXPECT_EQ(r.Jpeg, B({0xFF, 0xD8, 0xFF}));
    ASSERT_TRUE(ParseAccountRequest(BuildAvatarRemove(1), r));
    EXPECT_EQ(r.SubCode, acAvatarRemove);
}

// Each row breaks a single rule, so a parser that loses one check fails a row with a telling name.
// Lengths are tried on both sides: a password frame needs 3 + 64 bytes, and the rows give 66 and
// 68. With three fields, the final 1 is read as the start of a fourth text that has no 0xFF.
TEST(AccountFrames, MalformedRequestsRefused) {
    const std::string hex(32, 'a');
    const struct {
        const char* Name;
        Bytes Frame;
    } cases[] = {
        {"empty", {}},
        {"other code", B({0xB4, 183, 1})},
        {"no own id", B({0xB3, 184})},
        {"unknown sub-code", B({0xB3, 181, 1})},
        {"remove with data", B({0xB3, 184, 1, 0})},
        {"upload without bytes", B({0xB3, 182, 1})},
        {"privacy without byte", B({0xB3, 186, 1})},
        {"privacy with two bytes", B({0xB3, 186, 1, 1, 1})},
        {"account data, three fields", B({0xB3, 183, 1, 'a', 0xFF, 0xFF, 0xFF, 1})},
        {"account data, no visibility byte", B({0xB3, 183, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"account data, visibility 2", B({0xB3, 183, 1, 0xFF, 0xFF, 0xFF, 0xFF, 2})},
        {"account data, trailing byte", B({0xB3, 183, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0})},
        {"password short", Cat({B({0xB3, 185, 1}), Text(hex), Text(hex.substr(1))})},
        {"password long", Cat({B({0xB3, 185, 1}), Text(hex), Text(hex), B({'a'})})},
        {"password not hex", Cat({B({0xB3, 185, 1}), Text(hex), Text(std::string(32, 'g'))})},
    };
    for (const auto& c : cases) {
        // A new request for each row, so nothing carries over from the one before.
        TAccountRequest r;
        EXPECT_FALSE(ParseAccountRequest(c.Frame, r)) << c.Name;
    }
}

TEST(AccountFrames, OwnAvatar) {
    // Starts out filled so that the next check can tell an avatar that was cleared from one that
    // was never touched.
    std::vector<uint8_t> jpeg{1, 2};
    // The code byte alone is a valid frame and means an empty picture, which is different from the
    // refusals at the end for a wrong code or an empty frame.
    EXPECT_TRUE(ParseOwnAvatar(B({0xB4}), jpeg));
    EXPECT_TRUE(jpeg.empty());
    EXPECT_TRUE(ParseOwnAvatar(B({0xB4, 0xFF, 0xD8}), jpeg));
    EXPECT_EQ(jpeg, B({0xFF, 0xD8}));
    EXPECT_FALSE(ParseOwnAvatar(B({0xB5, 0xFF}), jpeg));
    EXPECT_FALSE(ParseOwnAvatar({}, jpeg));
}

// Flag i becomes bit i: flags 0 and 3 give 1 + 8 = 0x09, and all seven give 0x7F, so bit 7 stays
// clear.
TEST(AccountFrames, PrivacyByte) {
    std::array<bool, 7> f{};
    EXPECT_EQ(PrivacyByteOf(f), 0);
    f[0] = f[3] = true;
    EXPECT_EQ(PrivacyByteOf(f), 0x09);
    f.fill(true);
    EXPECT_EQ(PrivacyByteOf(f), 0x7F);
}

TEST(AccountRules, Email) {
    const struct {
        const char* Email;
        bool Passes;
    } cases[] = {
        {"alice@example.com", true},
        {"a.b-c_d@mail.example.cz", true},
        {"al@b.c-", true},             // a hyphen after the letter that follows the last dot
        {"alice@example.", false},     // the last dot is the last character
        {"@example.com", false},       // starts with the at sign
        {"al.ice@example", false},     // the only dot before the at sign
        {"alice@.example", false},     // a dot right after the at sign
        {"alice@@example.com", false}, // two at signs
        {"alice.example.com", false},  // no at sign
        {"alice@examplecom", false},   // no dot
        {"ali ce@example.com", false}, // a blank
        {"alic\xC3\xA9@example.com", false},  // a letter outside a-z
        {"alice-@example.com", true},
        {"alice.@example.com", false}, // a dot right before the at sign
        {"alice@ex..com", false},      // a dot right before the last dot
        {"a@example.com", true},       // the at sign at position 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EmailPassesRule(QString::fromUtf8(c.Email)), c.Passes) << c.Email;
    }
}

// The refused characters are the double quote, backslash, slash, question mark, caret, both round
// brackets and semicolon. This is a shorter list than the one for contact names: a dot, comma, at
// sign or apostrophe passes here but not in CheckContactName.
TEST(AccountRules, IllegalAccountCharacters) {
    for (const char* bad : {"a\"b", "a\\b", "a/b", "a?b", "a^b", "Main (1)", "a)b", "a;b"}) {
        EXPECT_TRUE(HasIllegalAccountChars(QString::fromUtf8(bad))) << bad;
    }
    for (const char* good : {"", "Main 1", "Nov\xC3\xA1", "a.b,c-d_e@f#g!", "O'Neil"}) {
        EXPECT_FALSE(HasIllegalAccountChars(QString::fromUtf8(good))) << good;
    }
}

// The first failure wins, in the order current, new, repeat, and only then are the two new entries
// compared. So "secret2" with "five5" reports RepeatTooShort and not Different. The limit is six
// characters, as "secret" passes and "five5" does not, and the comparison respects case.
TEST(AccountRules, PasswordChange) {
    const struct {
        const char *Current, *Next, *Repeat;
        TPasswordCheck Result;
    } cases[] = {
        {"secret", "secret2", "secret2", TPasswordCheck::Ok},
        {"short", "secret2", "secret2", TPasswordCheck::CurrentTooShort},
        {"secret", "five5", "five5", TPasswordCheck::NewTooShort},
        {"secret", "secret2", "five5", TPasswordCheck::RepeatTooShort},
        {"secret", "secret2", "secret3", TPasswordCheck::Different},
        {"secret", "Secret2", "secret2", TPasswordCheck::Different},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckPasswordChange(c.Current, c.Next, c.Repeat), c.Result)
            << c.Current << " " << c.Next << " " << c.Repeat;
    }
}

// Length is counted in UTF-8 bytes and must be 3 to 15, so 7 accented letters (14 bytes) pass and
// 8 (16 bytes) fail. It is tested before the characters: "a." gives BadLength with the length
// check and BadChars without it.
TEST(AccountRules, ContactAndGroupNames) {
    const struct {
        const char* Name;
        bool CheckLength;
        TNameCheck Result;
    } cases[] = {
        {"abcdefghijklmno", true, TNameCheck::Ok},       // 15 ASCII letters
        {"abcdefghijklmnop", true, TNameCheck::BadLength},
        {"\xC5\xA1\xC4\x8D\xC5\x99\xC5\xBE\xC3\xBD\xC3\xA1\xC3\xAD\xC3\xA9", true,
         TNameCheck::BadLength},                         // 8 Czech letters, 16 UTF-8 bytes
        {"\xC5\xA1\xC4\x8D\xC5\x99\xC5\xBE\xC3\xBD\xC3\xA1\xC3\xAD", true,
         TNameCheck::Ok},                                // 7 of them, 14 bytes
        {"ab", true, TNameCheck::BadLength},
        {"abc", true, TNameCheck::Ok},
        {"", false, TNameCheck::Ok},                     // "Original name": no length rule
        {"a.b", true, TNameCheck::BadChars},
        {"---", true, TNameCheck::Ok},
        {"my friend", true, TNameCheck::Ok},
        {"a.", true, TNameCheck::BadLength},             // length first
        {"a.", false, TNameCheck::BadChars},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckContactName(QString::fromUtf8(c.Name), c.CheckLength), c.Result)
            << c.Name;
    }
    // The sample "ab", the character, "cd" is 5 bytes long and so within the length limits, which
    // leaves the character as the only possible reason for a refusal.
    for (char bad : std::string("/'\\%<>?!&*@#;,.`\"")) {
        const QString name = QStringLiteral("ab") + QChar(bad) + QStringLiteral("cd");
        EXPECT_EQ(CheckContactName(name), TNameCheck::BadChars) << bad;
    }
}

}  // namespace
