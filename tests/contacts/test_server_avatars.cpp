// The server's avatars: answers to the avatar requests, the operator's setting of an avatar
// and the new digest told to the signed-in holders.
#include <QBuffer>
#include <QImage>

#include <cstring>
#include <fstream>
#include <set>

#include "localserver/avatars.h"
#include "session/contacts/contact_avatar.h"
#include "session/contacts/presence_messages.h"
#include "tests/localserver/signed_in_client.h"
#include "session/contacts/contact_list_messages.h"
#include "tests/localserver/test_contacts_fixture.h"
#include "tests/support/sample_jpeg.h"

namespace {

// Md5Bytes returns a vector, while stored and sent digests are 16-byte arrays, so the bytes are
// copied over for a direct compare. An MD5 digest is 16 bytes long, which fills the array exactly.
std::array<uint8_t, 16> DigestOf(const std::string& bytes) {
    const std::vector<uint8_t> md5 = Md5Bytes(bytes);
    std::array<uint8_t, 16> d{};
    std::memcpy(d.data(), md5.data(), d.size());
    return d;
}

class AvatarServiceTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        // The store has to be open before a test sets or asks for an avatar. The base SetUp runs
        // first because Dir and the account and contact stores come from it.
        ASSERT_TRUE(Avatars.Open(Dir));
        Alice = MakeAccount("alice");
        Bob = MakeAccount("bobek");
        Cyril = MakeAccount("cyril");
        // Only this pair is befriended. Cyril stays outside both lists, so a request for him names
        // an existing account that is still not a contact.
        Befriend(Alice, Bob);
    }
    // sender is the session byte the connection really has and account is its signed-in account.
    // The frame carries its own sender byte, so a test can make the two disagree.
    TOutgoingList Request(uint8_t sender, int64_t account, TBytes frame) {
        return Service.HandleFrame(frame, sender, account);
    }

    // Declared before Service on purpose: members are built in declaration order, and Service is
    // constructed from Avatars.
    TAvatarStore Avatars;
    TAvatarService Service{Accounts, Avatars, Contacts, Board};
    int64_t Alice = 0, Bob = 0, Cyril = 0;
};

}  // namespace

TEST_F(AvatarServiceTest, RequestsAnsweredForOwnContactsOnly) {
    const std::string jpeg = SampleJpeg(16, Qt::darkGreen);
    TOutgoingList ignored;
    // Nobody is signed in yet, so the frames for holders are of no interest here and the list is
    // dropped.
    ASSERT_EQ(Service.SetAvatar("alice", jpeg, ignored), TAvatarService::TSetResult::Set);
    const uint8_t b = SignIn(Bob);

    struct TCase {
        const char* What;
        TBytes Frame;
        bool Answered;
        std::string Login;
        std::string Jpeg;
    };
    // Each refused row breaks one thing in an otherwise usable request. The first row asks for
    // "ALICE" and expects "alice": the lookup ignores case and the answer carries the login as
    // stored. In "alice\xFFx" the escape ends before x because x is no hex digit; a letter from a
    // to f there would become part of the escape.
    const TCase cases[] = {
        {"contact with an avatar", Frame({mcAvatarRequest, b}, "ALICE\xFF"), true, "alice", jpeg},
        {"empty login", Frame({mcAvatarRequest, b}, std::string("\xFF", 1)), false, "", ""},
        {"forged sender byte", Frame({mcAvatarRequest, uint8_t(b + 1)}, "alice\xFF"), false, "",
         ""},
        {"no terminator", Frame({mcAvatarRequest, b}, "alice"), false, "", ""},
        {"bytes after the terminator", Frame({mcAvatarRequest, b}, "alice\xFFx"), false, "", ""},
        {"not in the sender's list", Frame({mcAvatarRequest, b}, "cyril\xFF"), false, "", ""},
        {"no such account", Frame({mcAvatarRequest, b}, "nobody\xFF"), false, "", ""},
        {"code alone", Frame({mcAvatarRequest}), false, "", ""},
    };
    for (const TCase& c : cases) {
        const TOutgoingList out = Request(b, Bob, c.Frame);
        // A refusal is silence, not an error frame. The assert also guards out[0] below.
        ASSERT_EQ(out.size(), c.Answered ? 1u : 0u) << c.What;
        if (!c.Answered)
            continue;
        EXPECT_EQ(out[0].Target, b) << c.What;
        TContactAvatarMessage m;
        ASSERT_TRUE(ParseContactAvatar(out[0].Payload, m)) << c.What;
        EXPECT_EQ(m.Login, c.Login) << c.What;
        EXPECT_EQ(std::string(m.Jpeg.begin(), m.Jpeg.end()), c.Jpeg) << c.What;
    }

    // alice asks for bobek, who has no avatar: the login and nothing after the terminator.
    const uint8_t a = SignIn(Alice);
    // This differs from a refusal: a contact without a picture still gets an answer, so the client
    // can tell "no avatar" from a request that was ignored.
    const TOutgoingList out = Request(a, Alice, Frame({mcAvatarRequest, a}, "bobek\xFF"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, Frame({mcContactAvatar}, "bobek\xFF"));
}

TEST_F(AvatarServiceTest, OwnAvatarRequest) {
    const std::string jpeg = SampleJpeg(16, Qt::darkGreen);
    TOutgoingList ignored;
    ASSERT_EQ(Service.SetAvatar("alice", jpeg, ignored), TAvatarService::TSetResult::Set);
    const uint8_t a = SignIn(Alice);
    const uint8_t b = SignIn(Bob);

    // The request is exactly two bytes, code and sender. The answer is the code followed directly
    // by the JPEG bytes, with no login and no terminator, since the client knows whose picture it
    // is.
    TOutgoingList out = Request(a, Alice, {mcOwnAvatarRequest, a});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, Frame({mcOwnAvatar}, jpeg));
    out = Request(b, Bob, {mcOwnAvatarRequest, b});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, TBytes{mcOwnAvatar});                    // no avatar: the code alone
    EXPECT_TRUE(Request(b, Bob, {mcOwnAvatarRequest, a}).empty());     // forged sender
    EXPECT_TRUE(Request(b, Bob, {mcOwnAvatarRequest, b, 0}).empty());  // wrong length
}

// The digest goes to the signed-in holders of the account (bobek, and cyril whose entry is
// not authorized yet), not to an offline holder nor to the account itself.
TEST_F(AvatarServiceTest, SetAvatarStoresTheDigestAndTellsTheHolders) {
    const int64_t dana = MakeAccount("danka");
    // One-way entry: cyril holds alice, but she does not hold him. He is told all the same, so the
    // fan-out follows who has the account in their list and not whom the account has in its own.
    Contacts.Add(Cyril, Alice, false);
    Befriend(Alice, dana);
    // Alice is signed in so that her absence from the targets below means something; offline she
    // would get no frame anyway.
    SignIn(Alice);
    const uint8_t b = SignIn(Bob);
    const uint8_t c = SignIn(Cyril);

    struct TBad {
        const char* Login;
        std::string Bytes;
        TAvatarService::TSetResult Result;
    };
    // The rows separate the checks. The unknown login comes with a good picture, so only the
    // account can fail. The last row starts with the JPEG marker bytes and is MaxAvatarBytes + 3
    // long, so it fails on size and not on format.
    const TBad bad[] = {
        {"nobody", SampleJpeg(16, Qt::darkGreen), TAvatarService::TSetResult::NoAccount},
        {"alice", "GIF89a...", TAvatarService::TSetResult::NotJpeg},
        {"alice", "", TAvatarService::TSetResult::NotJpeg},
        {"alice", "\xFF\xD8\xFF" + std::string(MaxAvatarBytes, 'x'),
         TAvatarService::TSetResult::TooLarge},
    };
    for (const TBad& t : bad) {
        TOutgoingList out;
        EXPECT_EQ(Service.SetAvatar(t.Login, t.Bytes, out), t.Result) << t.Login;
        EXPECT_TRUE(out.empty());
    }
    // A refused picture must leave the account as it was: the digest is still all zeros, the state
    // before a first avatar.
    EXPECT_EQ(Accounts.FindById(Alice)->AvatarDigest, (std::array<uint8_t, 16>{}));

    const std::string jpeg = SampleJpeg(16, Qt::darkGreen);
    TOutgoingList out;
    // The login is given as "Alice" and still finds the account "alice".
    ASSERT_EQ(Service.SetAvatar("Alice", jpeg, out), TAvatarService::TSetResult::Set);
    EXPECT_EQ(Accounts.FindById(Alice)->AvatarDigest, DigestOf(jpeg));
    EXPECT_EQ(Avatars.Of(Alice), jpeg);
    // A set would hide a second frame to the same holder, so the frame count is checked as well:
    // two targets and two frames mean one each.
    std::set<uint8_t> targets;
    for (const TOutgoing& o : out) {
        targets.insert(o.Target);
        TContactInfoMessage m;
        ASSERT_TRUE(ParseContactInfo(o.Payload, m));
        EXPECT_EQ(m.SubCode, ciAvatarDigest);
        EXPECT_EQ(m.Login, "alice");
        EXPECT_EQ(m.Digest, DigestOf(jpeg));
    }
    EXPECT_EQ(targets, (std::set<uint8_t>{b, c}));
    EXPECT_EQ(out.size(), 2u);

    // The full list that bobek gets from now on carries the same digest.
    TContactListUpdate list;
    ASSERT_TRUE(ParseContactList(BuildContactList(Bob, Accounts, Contacts, Board), b, list));
    // Contacts start at index 1 of List; Count() leaves out entry 0.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.List[1].AvatarHash, DigestOf(jpeg));
}

// Over the wire: the operator's command on a running server reaches a signed-in watcher, who
// then asks for the picture and gets it.
TEST(AvatarServer, OperatorCommandReachesTheWatcher) {
    using namespace signed_in;
    TDataDir dir;
    MakeAccounts(dir.Path, {"alice", "bobek"}, {{0, 1}});
    auto server = Start(Options("127.0.0.110", dir.Path));
    TClient bob;
    ASSERT_TRUE(bob.SignIn("127.0.0.110", server->port(), "bobek"));
    // Waiting for the contact list makes sure bobek's sign-in is complete before the operator's
    // command runs. Otherwise the digest could go out before he counts as signed in.
    ASSERT_TRUE(bob.ReadCode(mcContactListEx));

    const std::string jpeg = SampleJpeg(16, Qt::darkGreen);
    // The command has to take the rest of the line after the login as the path; splitting at
    // blanks would look for ".../alice".
    const std::string file = dir.Path + "/alice picture.jpg";  // a blank in the path
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the server reads it.
    std::ofstream(file, std::ios::binary) << jpeg;
    std::ofstream(dir.Path + "/not.jpg", std::ios::binary) << "plain text";

    struct TCase {
        std::string Line;
        bool Ok;
    };
    // The one good command comes last, so the contact info frame that bobek reads afterwards
    // belongs to it. Its two trailing blanks must be trimmed, or no such file would be found.
    const TCase cases[] = {
        {"avatar", false},
        {"avatar alice", false},
        {"avatar nobody " + file, false},
        {"avatar alice " + dir.Path + "/missing.jpg", false},
        {"avatar alice " + dir.Path + "/not.jpg", false},
        {"avatar alice " + dir.Path, false},  // a folder
        {"avatar alice " + file + "  ", true},
    };
    for (const TCase& c : cases) {
        std::string reply;
        EXPECT_EQ(server->HandleCommand(c.Line, reply), c.Ok) << c.Line << ": " << reply;
        // The operator gets some text in both cases, on success as well as on failure.
        EXPECT_FALSE(reply.empty()) << c.Line;
    }

    TBytes p;
    ASSERT_TRUE(bob.ReadCode(mcContactInfo, &p));
    TContactInfoMessage info;
    ASSERT_TRUE(ParseContactInfo(p, info));
    EXPECT_EQ(info.SubCode, ciAvatarDigest);
    EXPECT_EQ(info.Login, "alice");
    EXPECT_EQ(info.Digest, DigestOf(jpeg));

    ASSERT_TRUE(bob.Raw.Send(Frame({mcAvatarRequest, bob.Id}, "alice\xFF")));
    ASSERT_TRUE(bob.ReadCode(mcContactAvatar, &p));
    // After the terminator the picture runs to the end of the payload, with no length field in
    // front of it.
    EXPECT_EQ(p, Frame({mcContactAvatar}, "alice\xFF" + jpeg));

    // A request with another sender byte is dropped; the session goes on.
    ASSERT_TRUE(bob.Raw.Send(Frame({mcAvatarRequest, uint8_t(bob.Id + 1)}, "alice\xFF")));
    ASSERT_TRUE(bob.Raw.Send({mcOwnAvatarRequest, bob.Id}));
    // The own-avatar request serves as a marker. Had the forged request been answered, its
    // mcContactAvatar would come first and stop the read, and the compare below would fail. Seeing
    // mcOwnAvatar first shows that the forged one was skipped and the connection still works.
    ASSERT_TRUE(bob.ReadUntil(
        [](const TBytes& f) { return f[0] == mcContactAvatar || f[0] == mcOwnAvatar; }, &p));
    EXPECT_EQ(p, TBytes{mcOwnAvatar});
    EXPECT_EQ(server->DroppedCount(), 0);
}
