// The own-account requests on the server (profile, password, privacy, avatar upload and
// removal), and what the privacy bits refuse: authorization requests and, for a recipient
// that accepts only its list, messages, typing notes and chimes from outside the list.
#include <QBuffer>
#include <QImage>

#include <algorithm>

#include "localserver/account_service.h"
#include "app/utils/wire_text.h"
#include "localserver/avatars.h"
#include "session/contacts/contact_list_messages.h"
#include "session/wire/account_frames.h"
#include "tests/localserver/test_contacts_fixture.h"
#include "tests/support/sample_jpeg.h"

namespace {

// Copies the raw bytes, so binary content such as a JPEG passes through with its zero bytes.
TBytes Bytes(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Counts the frames to one session that start with the given code. The empty check has to come
// before Payload[0] is read.
int CountTo(const TOutgoingList& out, uint8_t target, uint8_t code) {
    return int(std::count_if(out.begin(), out.end(), [&](const TOutgoing& o) {
        return o.Target == target && !o.Payload.empty() && o.Payload[0] == code;
    }));
}

// A server with three accounts: alice and bobek are in each other's lists, and cyril is the
// outsider. The account requests go through Service, while the tests of requests and messages use
// the Auth, Relay and Commands members of the base.
class AccountServiceTest : public ServerWorld {
protected:
    // The base is set up first because the accounts and Dir come from it. A failed ASSERT here
    // keeps the test body from running on a half-built server.
    void SetUp() override {
        ServerWorld::SetUp();
        ASSERT_TRUE(Avatars.Open(Dir));
        Alice = MakeAccount("alice");
        Bob = MakeAccount("bobek");
        Cyril = MakeAccount("cyril");
        Befriend(Alice, Bob);
        // Lets the relay ask whether contact is in holder's list. The order of the arguments
        // matters: for a recipient that accepts only its list, the holder is the recipient.
        Relay.SetContactCheck([this](int64_t holder, int64_t contact) {
            return Contacts.Find(holder, contact).has_value();
        });
    }
    // sender is the session id and account the stored account behind it. The frame carries an id
    // of its own, so a test can make the two disagree.
    TOutgoingList Send(uint8_t sender, int64_t account, const TBytes& frame) {
        return Service.HandleFrame(frame, sender, account);
    }
    // Writes the bits straight to the store, without a privacy request. The account is read first
    // because UpdateProfile takes a whole record, and the other fields must keep their values.
    void SetPrivacy(int64_t account, uint8_t flags) {
        auto a = Accounts.FindById(account);
        ASSERT_TRUE(a);
        a->PrivacyFlags = flags;
        ASSERT_TRUE(Accounts.UpdateProfile(*a));
    }

    TAvatarStore Avatars;
    // Members are constructed in the order of declaration, and Service takes AvatarService, which
    // takes Avatars, so these three must stay in this order.
    TAvatarService AvatarService{Accounts, Avatars, Contacts, Board};
    TAccountService Service{Accounts, Avatars, AvatarService, Contacts, Board};
    int64_t Alice = 0, Bob = 0, Cyril = 0;
};

TEST_F(AccountServiceTest, ProfileAcceptedOrRejected) {
    const uint8_t a = SignIn(Alice);
    TOutgoingList out = Send(a, Alice,
                             BuildAccountData(a, "Alice", QString::fromUtf8("Nováková"),
                                              "Main 1", "Alice@Example.com", false));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, a);
    EXPECT_EQ(out[0].Payload, TBytes{mcAccountAccepted});
    auto stored = Accounts.FindById(Alice);
    EXPECT_EQ(stored->FirstName, "Alice");
    // The name is stored as UTF-8, two bytes for each accented letter.
    EXPECT_EQ(stored->Surname, "Nov\xC3\xA1kov\xC3\xA1");
    EXPECT_EQ(stored->Address, "Main 1");
    EXPECT_EQ(stored->Email, "Alice@Example.com");
    EXPECT_FALSE(stored->EmailVisible);

    // Each frame breaks one rule. The overlong surname is one byte over the limit. In the UTF-8
    // row 0xC3 announces a second byte, but the field ends there. The last row has three closed
    // fields where four are needed before the visibility byte.
    const struct {
        const char* What;
        TBytes Frame;
    } rejected[] = {
        {"bracket in the address", BuildAccountData(a, "A", "B", "Main (1)", "", true)},
        {"slash in the first name", BuildAccountData(a, "A/B", "B", "", "", true)},
        {"e-mail failing the rule", BuildAccountData(a, "A", "B", "", "a@b.", true)},
        {"overlong surname",
         BuildAccountData(a, "A", QString(int(MaxProfileFieldBytes) + 1, 'x'), "", "", true)},
        {"not UTF-8", Frame({mcAccount, acAccountData, a}, "\xC3\xFF\xFF\xFF\xFF\x01")},
        {"three fields", Frame({mcAccount, acAccountData, a}, "A\xFF\xFF\xFF\x01")},
    };
    for (const auto& c : rejected) {
        out = Send(a, Alice, c.Frame);
        ASSERT_EQ(out.size(), 1u) << c.What;
        EXPECT_EQ(out[0].Payload, TBytes{mcAccountRejected}) << c.What;
        // A refused frame must change nothing, including fields that were valid by themselves,
        // such as the first name "A" in the address row.
        EXPECT_EQ(Accounts.FindById(Alice)->FirstName, "Alice") << c.What;
        EXPECT_EQ(Accounts.FindById(Alice)->Email, "Alice@Example.com") << c.What;
    }
    // Another user's id in the frame: nothing changes and nothing is answered.
    const uint8_t b = SignIn(Bob);
    // Alice's session sends a frame carrying Bob's id. Unlike an invalid field, which is answered
    // with a rejection, this gets no answer, and neither account may change.
    EXPECT_TRUE(Send(a, Alice, BuildAccountData(b, "X", "Y", "", "", true)).empty());
    EXPECT_EQ(Accounts.FindById(Alice)->FirstName, "Alice");
    EXPECT_EQ(Accounts.FindById(Bob)->FirstName, "");
}

TEST_F(AccountServiceTest, PasswordChangeChecksTheCurrentPassword) {
    const uint8_t a = SignIn(Alice);
    TOutgoingList out = Send(a, Alice, BuildPasswordChange(a, "wrong!", "newsecret"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcAccountRejected});
    // A rejection alone would not prove that nothing was stored, so the old password must still
    // verify and the new one must not. VerifyPassword takes the MD5 hex of the password.
    EXPECT_TRUE(Accounts.VerifyPassword(Alice, Md5Hex("pwalice")));
    EXPECT_FALSE(Accounts.VerifyPassword(Alice, Md5Hex("newsecret")));

    out = Send(a, Alice, BuildPasswordChange(a, "pwalice", "newsecret"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcAccountAccepted});
    // After the change the old password has to stop working, not merely be joined by the new one.
    EXPECT_FALSE(Accounts.VerifyPassword(Alice, Md5Hex("pwalice")));
    EXPECT_TRUE(Accounts.VerifyPassword(Alice, Md5Hex("newsecret")));
    // Malformed: answered as rejected, the password stays.
    out = Send(a, Alice, Frame({mcAccount, acPassword, a}, std::string(40, 'a')));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcAccountRejected});
    EXPECT_TRUE(Accounts.VerifyPassword(Alice, Md5Hex("newsecret")));
}

TEST_F(AccountServiceTest, PrivacyStoredKeepingOtherBits) {
    // Bits 5 and 6 are set beforehand and are absent from the first request. They must survive it:
    // 0x60 | 0x09 = 0x69.
    SetPrivacy(Alice, 0x60);
    const uint8_t a = SignIn(Alice);
    TOutgoingList out = Send(a, Alice, BuildPrivacy(a, 0x09));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcPrivacyAccepted});
    EXPECT_EQ(Accounts.FindById(Alice)->PrivacyFlags, 0x69);
    out = Send(a, Alice, Frame({mcAccount, acPrivacy, a, 0xFF}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Accounts.FindById(Alice)->PrivacyFlags, 0x7F);  // bit 7 is never stored
    // Without the flags byte the request is dropped with no answer, unlike a malformed password
    // change, which is answered as rejected.
    EXPECT_TRUE(Send(a, Alice, Frame({mcAccount, acPrivacy, a})).empty());
}

TEST_F(AccountServiceTest, AvatarUploadAndRemovalReachTheHolders) {
    const uint8_t a = SignIn(Alice);
    const uint8_t b = SignIn(Bob);
    const uint8_t c = SignIn(Cyril);  // alice is not in his list
    const std::string jpeg = SampleJpeg(8, Qt::red);
    TOutgoingList out = Send(a, Alice, BuildAvatarUpload(a, Bytes(jpeg)));
    // The single frame goes to Bob, who has alice in his list. Neither the uploader nor Cyril gets
    // one, though both are signed in.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, b);
    const std::vector<uint8_t> md5 = Md5Bytes(jpeg);
    std::array<uint8_t, 16> digest{};
    std::copy(md5.begin(), md5.end(), digest.begin());
    // Holders are sent the MD5 of the JPEG rather than the picture, so they can tell whether the
    // one they have is still current.
    EXPECT_EQ(out[0].Payload, BuildAvatarDigestInfo("alice", digest));
    EXPECT_EQ(Avatars.Of(Alice), jpeg);
    EXPECT_EQ(Accounts.FindById(Alice)->AvatarDigest, digest);

    // Not a JPEG: refused, the stored one stays.
    out = Send(a, Alice, BuildAvatarUpload(a, TBytes{1, 2, 3, 4}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcAccountRejected});
    EXPECT_EQ(Avatars.Of(Alice), jpeg);

    out = Send(a, Alice, BuildAvatarRemove(a));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, b);
    // A removal is announced by an avatar frame with the login and no picture after it, not by a
    // digest.
    EXPECT_EQ(out[0].Payload, Frame({mcContactAvatar}, "alice\xFF"));
    EXPECT_FALSE(Avatars.Of(Alice));
    EXPECT_EQ(Accounts.FindById(Alice)->AvatarDigest, (std::array<uint8_t, 16>{}));
    // Alice's own request now returns the bare code, which is the answer for an account without an
    // avatar.
    TOutgoingList own = AvatarService.HandleFrame(TBytes{mcOwnAvatarRequest, a}, a, Alice);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Payload, TBytes{mcOwnAvatar});
    // Removing again tells nobody.
    EXPECT_TRUE(Send(a, Alice, BuildAvatarRemove(a)).empty());
    (void)c;
}

TEST_F(AccountServiceTest, RefusedAuthorizationsAreNeverAsked) {
    const uint8_t a = SignIn(Alice);
    const uint8_t c = SignIn(Cyril);
    SetPrivacy(Alice, pfRefuseNativeAuth);
    TOutgoingList out = Auth.HandleFrame(Frame({mcAddContact, c}, "alice"), c, Cyril);
    // Cyril may still put alice in his list. The bit stops the request alone: none is sent to her
    // and none is kept for later.
    EXPECT_EQ(CountTo(out, c, mcContactAdded), 1);
    EXPECT_EQ(CountTo(out, a, mcAuthRequest), 0);
    EXPECT_FALSE(Contacts.HasRequest(Cyril, Alice));
    // Asking again while the bit is set yields no frame at all, not even for Cyril.
    EXPECT_TRUE(Auth.HandleFrame(Frame({mcAuthReRequest, c, 0x00}, "alice"), c, Cyril).empty());

    // Without the bit the request is made again.
    SetPrivacy(Alice, 0);
    out = Auth.HandleFrame(Frame({mcAuthReRequest, c, 0x00}, "alice"), c, Cyril);
    // The repeated request works from the contact Cyril added earlier; he need not add alice
    // again.
    EXPECT_EQ(CountTo(out, a, mcAuthRequest), 1);
}

TEST_F(AccountServiceTest, KeptRequestsDroppedAtSignInWhenRefused) {
    const uint8_t c = SignIn(Cyril);
    Auth.HandleFrame(Frame({mcAddContact, c}, "alice"), c, Cyril);  // alice is offline
    ASSERT_TRUE(Contacts.HasRequest(Cyril, Alice));
    // The bit is set after the request was stored and before Alice signs in, so the refusal has to
    // be applied to kept requests as well as to new ones.
    SetPrivacy(Alice, pfRefuseNativeAuth);
    const uint8_t a = SignIn(Alice);
    EXPECT_TRUE(Auth.PendingRequests(Alice, a).empty());
    // The kept request is deleted, not just held back; otherwise it would reappear once the bit
    // was cleared.
    EXPECT_FALSE(Contacts.HasRequest(Cyril, Alice));
}

TEST_F(AccountServiceTest, ContactsOnlyPrivacyRefusesOutsiders) {
    const uint8_t a = SignIn(Alice);
    const uint8_t b = SignIn(Bob);
    const uint8_t c = SignIn(Cyril);
    // Four bytes that follow the text in the chat and offline message frames.
    const std::string id(4, '\x01');
    // The offline message names its recipient by login, the others by session id, so both ways of
    // finding the recipient have to respect the bit. Bob's rows expect delivery in both passes,
    // which shows that the bit does not block everybody.
    const struct {
        const char* What;
        uint8_t Sender;
        int64_t Account;
        TBytes Frame;
        bool WithBit;     // reaches alice with the bit set
        bool WithoutBit;  // reaches alice without it
    } cases[] = {
        {"chat from a contact", b, Bob, Frame({mcChatSend, b, a}, "hi" + id), true, true},
        {"chat from an outsider", c, Cyril, Frame({mcChatSend, c, a}, "hi" + id), false, true},
        {"typing from an outsider", c, Cyril, Frame({mcTyping, c, a, 0}), false, true},
        {"chime from an outsider", c, Cyril, Frame({mcChime, c, a}), false, true},
        {"chime from a contact", b, Bob, Frame({mcChime, b, a}), true, true},
        {"offline message from an outsider", c, Cyril,
         Frame({mcOfflineMessage, c}, "alice\xFFhi" + id), false, true},
    };
    for (bool bit : {true, false}) {
        SetPrivacy(Alice, bit ? pfNativeContactsOnly : 0);
        for (const auto& k : cases) {
            const TOutgoingList out = Relay.HandleFrame(k.Frame, k.Sender, k.Account);
            // Looks for a frame addressed to alice and ignores the rest of the output, so a reply
            // to the sender does not count as delivery.
            const bool reached = std::any_of(out.begin(), out.end(), [&](const TOutgoing& o) {
                return o.Target == a;
            });
            EXPECT_EQ(reached, bit ? k.WithBit : k.WithoutBit) << k.What << " bit " << bit;
        }
    }
    // Alice may still write to outsiders.
    SetPrivacy(Alice, pfNativeContactsOnly);
    // The recipient's privacy decides, not the sender's: Cyril has no such bit, so the chime from
    // Alice reaches him.
    const TOutgoingList out = Relay.HandleFrame(Frame({mcChime, a, c}), a, Alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, c);
}

// The client's alias and group frames are stored and come back in the next full list.
TEST_F(AccountServiceTest, AliasAndGroupEchoedInTheList) {
    const uint8_t a = SignIn(Alice);
    ASSERT_EQ(Commands.HandleFrame(BuildContactAlias(a, 0, "bobek", "Bobby"), a, Alice).size(),
              1u);
    // This reply must hold the alias from the previous frame as well as the new group, which shows
    // that the alias was stored and not just echoed.
    const TOutgoingList out =
        Commands.HandleFrame(BuildContactGroup(a, 0, "bobek", QString::fromUtf8("Práce")), a,
                             Alice);
    ASSERT_EQ(out.size(), 1u);
    TContactListUpdate parsed;
    // Parsing starts from a list with the placeholder alone and a count of 0, so whatever is found
    // afterwards came from the frame.
    ASSERT_TRUE(ReadContactList(out[0].Payload, a, {Tklient()}, 0, "alice", parsed));
    ASSERT_EQ(parsed.Count(), 1);
    ASSERT_EQ(parsed.Groups.size(), 1u);
    // The parsed group name is in Windows-1250 bytes, hence the conversion, while the alias is
    // compared as a QString.
    EXPECT_EQ(parsed.Groups[0].Name, ToCp1250(QString::fromUtf8("Práce")));
    EXPECT_EQ(parsed.List[1].Login, "bobek");
    EXPECT_EQ(parsed.List[1].Alias, QStringLiteral("Bobby"));
    // Groups are indexed from 0 although contacts start at 1, so 0 here means the first group, not
    // "none".
    EXPECT_EQ(parsed.List[1].GroupIndex, 0);
}

}  // namespace
