/*
 * Drives TSignInSession with hand-built client frames and checks its replies, the stored accounts
 * and the table of signed-in users. The sessions in a test share one store, one user table and one
 * configuration, so what one session does is seen by the next. Registration either finishes at
 * once or, with terms switched on, sends a terms frame and waits for an answer with its token and
 * code. A sign-in takes a one-byte session id, which is held until the session signs out or is
 * destroyed.
 */
#include "localserver/signin.h"

#include <gtest/gtest.h>

#include <memory>

#include "crypto/md5.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

using TBytes = std::vector<uint8_t>;

// What a test varies in a login frame. The defaults pass the protocol and version checks, so a
// case overrides only what it is about. Cases fill the fields by position, so their order must not
// change.
struct TLoginFrame {
    std::string Login;
    std::string Password;
    uint8_t ProtoMajor = 0, ProtoMinor = 15;
    TClientVersion Version{1, 2, 3, 400};
};

// mcLogin as the client builds it.
TBytes LoginPayload(const TLoginFrame& f) {
    // The fixed part is 12 bytes. The 0x3F in it is what Capabilities() later returns, and the
    // build goes high byte first: 400 is sent as 0x01, 0x90.
    TBytes p{mcLogin,
             0x00,
             0x02,
             0x3F,
             0x01,
             f.ProtoMajor,
             f.ProtoMinor,
             f.Version.Major,
             f.Version.Minor,
             f.Version.Release,
             uint8_t(f.Version.Build >> 8),
             uint8_t(f.Version.Build & 0xFF)};
    p.insert(p.end(), f.Login.begin(), f.Login.end());
    // 0xFF ends the login. The password follows as the 32 hex digits of its MD5 with no
    // terminator, so the hash must end exactly where the frame does.
    p.push_back(0xFF);
    const std::string hex = Md5Hex(f.Password);
    p.insert(p.end(), hex.begin(), hex.end());
    return p;
}

// Same login and hash layout as a sign-in, but behind a two-byte head. The code is a parameter
// because mcRegisterAlt is accepted with the same body.
TBytes RegisterPayload(const std::string& login, const std::string& password,
                       uint8_t code = mcRegister) {
    TBytes p{code, 0x00};
    p.insert(p.end(), login.begin(), login.end());
    p.push_back(0xFF);
    const std::string hex = Md5Hex(password);
    p.insert(p.end(), hex.begin(), hex.end());
    return p;
}

// Base for the tests that need accounts. Sessions are locals of the tests, so they are gone before
// Store and Users are; this matters because a session's destructor still signs out.
class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database lives in memory and belongs to this fixture object, so each test starts
        // without accounts.
        ASSERT_TRUE(Store.OpenFile(":memory:"));
        Config.MinClientVersion = {1, 0, 0, 0};
    }

    std::unique_ptr<TSignInSession> NewSession() {
        return std::make_unique<TSignInSession>(Store, Users, Config);
    }
    // Uses a session of its own because a registration reply is final and signs nobody in. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void Register(const std::string& login, const std::string& password) {
        auto s = NewSession();
        const TSignInReply r = s->HandleFrame(RegisterPayload(login, password));
        ASSERT_EQ(r.Payloads, std::vector<TBytes>{TBytes{mcRegistered}}) << login;
        ASSERT_TRUE(r.Final);
    }
    // The single reply payload of a sign-in attempt on session s.
    TBytes SignIn(TSignInSession& s, const TLoginFrame& f) {
        const TSignInReply r = s.HandleFrame(LoginPayload(f));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. No
        // payload, or more than one, comes back as an empty vector.
        EXPECT_FALSE(r.ProtocolFault);
        return r.Payloads.size() == 1 ? r.Payloads[0] : TBytes{};
    }

    TAccountStore Store{1};
    TSignedInUsers Users;
    TSignInConfig Config;
};

}  // namespace

TEST_F(SignInTest, RegisterThenSignInWithTheAccountFields) {
    Register("Karel", "heslo123");
    // The lookup ignores case: the account was registered as "Karel". a is a copy, so the edits
    // below count only once UpdateProfile has stored them.
    TAccount a = *Store.FindByLogin("karel");
    a.FirstName = "Karel";
    // The literal is split because a hex escape swallows every hex digit after it, and the "a"
    // that follows would be read as part of \x8C.
    a.Surname =
        "\xC4\x8C"
        "apek";
    a.Address = "Praha";
    a.Email = "karel@example.cz";
    a.EmailVisible = false;
    // The last byte equals the field terminator on purpose of layout: the digest is read as a
    // fixed 16 bytes, so 0xFF inside it ends nothing.
    a.AvatarDigest = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};
    a.PrivacyFlags = 0x55;
    ASSERT_TRUE(Store.UpdateProfile(a));

    auto s = NewSession();
    const TSignInReply r = s->HandleFrame(LoginPayload({"KAREL", "heslo123"}));
    ASSERT_EQ(r.Payloads.size(), 1u);
    EXPECT_FALSE(r.Final);
    ASSERT_TRUE(s->SignedIn());
    EXPECT_EQ(s->SessionId(), 1);
    EXPECT_EQ(s->AccountId(), a.Id);
    // The session reports the login as it was typed, not the stored spelling "Karel".
    EXPECT_EQ(s->Login(), "KAREL");
    EXPECT_EQ(s->Capabilities(), 0x3F);
    EXPECT_EQ(s->ClientVersion().Packed(), TClientVersion({1, 2, 3, 400}).Packed());

    // Read back the way the client reads it.
    TFrameReader rd(r.Payloads[0]);
    uint8_t code = 0, id = 0, jabber = 0, flags = 0;
    std::string first, surname, address, email;
    uint8_t digest[16];
    // The reads must follow the order on the wire: code, id, four terminated fields, 16 digest
    // bytes, the Jabber byte and the flags. && stops at the first read that fails.
    ASSERT_TRUE(rd.U8(code) && rd.U8(id));
    EXPECT_EQ(code, mcLoginAccepted);
    EXPECT_EQ(id, 1);
    ASSERT_TRUE(rd.TerminatedField(first) && rd.TerminatedField(surname) &&
                rd.TerminatedField(address) && rd.TerminatedField(email));
    EXPECT_EQ(first, "Karel");
    EXPECT_EQ(surname, a.Surname);
    EXPECT_EQ(address, "Praha");
    EXPECT_EQ(email, "Karel@example.cz");  // capital first letter: hidden
    ASSERT_TRUE(rd.Bytes(digest, 16) && rd.U8(jabber) && rd.U8(flags));
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + 16),
              std::vector<uint8_t>(a.AvatarDigest.begin(), a.AvatarDigest.end()));
    EXPECT_NE(jabber, 0xD3);
    EXPECT_NE(jabber, 0xD9);
    EXPECT_EQ(flags, 0x55);
    EXPECT_TRUE(rd.AtEnd());

    // A second sign-in frame on the same connection is not answered.
    EXPECT_TRUE(s->HandleFrame(LoginPayload({"KAREL", "heslo123"})).Payloads.empty());
}

TEST_F(SignInTest, VisibleEmailAndEmptyFieldsLayout) {
    TAccount a;
    // Stored with a capital, so the lower-case letter expected below shows that the builder sets
    // the case from EmailVisible in both directions and does not just copy the address.
    a.Email = "Karel@example.cz";
    a.EmailVisible = true;
    a.FirstName = "x\xFFy";  // a stray terminator byte never reaches the wire
    const TBytes p = BuildLoginAccepted(9, a);
    // After "xy" and its terminator come two bare 0xFF bytes: an empty surname and an empty
    // address still take up their places.
    TBytes expected{mcLoginAccepted, 9, 'x', 'y', 0xFF, 0xFF, 0xFF};
    const std::string e = "karel@example.cz";
    expected.insert(expected.end(), e.begin(), e.end());
    expected.push_back(0xFF);
    expected.insert(expected.end(), 16, 0);
    expected.push_back(0x00);  // no Jabber account
    expected.push_back(0x00);  // flags
    EXPECT_EQ(p, expected);
}

TEST_F(SignInTest, Refusals) {
    Register("Karel", "heslo123");
    Register("Josef", "heslo456");
    // Must outlive the loop. It keeps Josef signed in for the "already signed in" row and fills
    // the single place in the "limit reached" row; destroying it would sign him out.
    auto holder = NewSession();
    ASSERT_EQ(SignIn(*holder, {"Josef", "heslo456"})[0], mcLoginAccepted);

    struct TCase {
        const char* Name;
        TLoginFrame Frame;
        int Limit;
        TBytes Expected;
    };
    // A protocol mismatch is answered with the version the server speaks, 0.15, for an older and a
    // newer client alike. The last row is wrong in two ways, a bad password and a user already
    // signed in, and the password reply wins.
    const TCase cases[] = {
        {"wrong password", {"Karel", "heslo124"}, 255, {mcLoginBadPassword}},
        {"unknown account", {"Nikdo", "heslo123"}, 255, {mcLoginNoAccount}},
        {"already signed in", {"JOSEF", "heslo456"}, 255, {mcLoginInUse}},
        {"limit reached", {"Karel", "heslo123"}, 1, {mcServerFull}},
        {"other protocol", {"Karel", "heslo123", 0, 14}, 255, {mcProtocolMismatch, 0, 15}},
        {"newer protocol", {"Karel", "heslo123", 1, 0}, 255, {mcProtocolMismatch, 0, 15}},
        {"old client", {"Karel", "heslo123", 0, 15, {0, 9, 9, 9999}}, 255, {mcClientRejected}},
        {"wrong password for a signed-in user", {"Josef", "x"}, 255, {mcLoginBadPassword}},
    };
    for (const TCase& c : cases) {
        // Set before NewSession, which passes Config to the session.
        Config.MaxUsers = c.Limit;
        auto s = NewSession();
        const TSignInReply r = s->HandleFrame(LoginPayload(c.Frame));
        EXPECT_EQ(r.Payloads, std::vector<TBytes>{c.Expected}) << c.Name;
        EXPECT_TRUE(r.Final) << c.Name;
        EXPECT_FALSE(s->SignedIn()) << c.Name;
    }
    // Only the holder is counted, so no refused attempt kept a place.
    EXPECT_EQ(Users.Count(), 1);

    // The minimum version itself is accepted.
    Config.MaxUsers = 255;
    auto s = NewSession();
    EXPECT_EQ(SignIn(*s, {"Karel", "heslo123", 0, 15, {1, 0, 0, 0}})[0], mcLoginAccepted);
}

TEST_F(SignInTest, SessionIdsAreUniqueAndReusedAfterSignOut) {
    // Keeps the sessions alive, since a destroyed one gives its id back and the table would never
    // fill up.
    std::vector<std::unique_ptr<TSignInSession>> sessions;
    std::vector<bool> seen(256, false);
    // One account more than there are ids: an id is one byte and 0 is not handed out, so 255
    // sign-ins succeed and the last, user255, finds the server full.
    for (int i = 0; i < 256; ++i) {
        const std::string login = "user" + std::to_string(i);
        // Goes straight to the store, which takes the same MD5 hex text that a frame carries.
        ASSERT_EQ(Store.Create(login, Md5Hex("heslo123")), TAccountStore::TCreateResult::Created);
        sessions.push_back(NewSession());
        const TBytes reply = SignIn(*sessions.back(), {login, "heslo123"});
        if (i < 255) {
            ASSERT_EQ(reply.size() > 1 ? reply[0] : 0, mcLoginAccepted) << i;
            const uint8_t id = reply[1];
            ASSERT_GE(id, 1);
            ASSERT_FALSE(seen[id]) << int(id);
            seen[id] = true;
        } else {
            EXPECT_EQ(reply, TBytes{mcServerFull});
        }
    }
    EXPECT_EQ(Users.Count(), 255);

    const uint8_t freed = sessions[6]->SessionId();
    sessions[6]->SignOut();
    EXPECT_FALSE(Users.AccountOf(freed));
    sessions[10].reset();  // the destructor signs out too
    EXPECT_EQ(Users.Count(), 253);

    auto again = NewSession();
    // user255 has an account but was refused above, so it can take one of the two places just
    // freed.
    const TBytes reply = SignIn(*again, {"user255", "heslo123"});
    ASSERT_EQ(reply.size() > 1 ? reply[0] : 0, mcLoginAccepted);
    // The lowest free id is handed out first. Ids were given in order from 1, so sessions[6] held
    // 7 and sessions[10] held 11, and 7 is expected here.
    EXPECT_EQ(reply[1], std::min<uint8_t>(freed, 11));
    EXPECT_EQ(Users.SessionOf(again->AccountId()), again->SessionId());
}

TEST(SignedInUsers, LimitAndBadAccountIds) {
    TSignedInUsers users;
    uint8_t id = 0;
    // Account id 0 is refused as Full even though the table is empty.
    EXPECT_EQ(users.Allocate(0, 255, id), TSignedInUsers::TAllocation::Full);
    ASSERT_EQ(users.Allocate(5, 2, id), TSignedInUsers::TAllocation::Ok);
    EXPECT_EQ(id, 1);
    // An account that already holds an id gets InUse, although one of the two places is still
    // free.
    EXPECT_EQ(users.Allocate(5, 2, id), TSignedInUsers::TAllocation::InUse);
    ASSERT_EQ(users.Allocate(6, 2, id), TSignedInUsers::TAllocation::Ok);
    EXPECT_EQ(users.Allocate(7, 2, id), TSignedInUsers::TAllocation::Full);
    EXPECT_EQ(users.SignedInIds(), (std::vector<uint8_t>{1, 2}));
    users.Release(1);
    users.Release(1);  // twice is harmless
    // 0 is never a session id, so releasing it changes nothing and account 6 keeps id 2.
    users.Release(0);
    EXPECT_EQ(users.Count(), 1);
    ASSERT_EQ(users.Allocate(7, 2, id), TSignedInUsers::TAllocation::Ok);
    EXPECT_EQ(id, 1);
}

TEST_F(SignInTest, RegistrationWithoutTerms) {
    auto s = NewSession();
    TSignInReply r = s->HandleFrame(RegisterPayload("Karel", "heslo123", mcRegisterAlt));
    EXPECT_EQ(r.Payloads, std::vector<TBytes>{TBytes{mcRegistered}});
    EXPECT_TRUE(r.Final);
    EXPECT_EQ(Store.Count(), 1);

    // In turn: a name already taken in another case, a three-letter name, a leading digit and a
    // hyphen. The refusal is the bare code, without the extra byte that a wrong terms answer gets.
    const struct { const char* Login; } refused[] = {{"kAREL"}, {"abc"}, {"1karel"}, {"kar-el"}};
    for (const auto& c : refused) {
        auto t = NewSession();
        r = t->HandleFrame(RegisterPayload(c.Login, "heslo123"));
        EXPECT_EQ(r.Payloads, std::vector<TBytes>{TBytes{mcRegisterFailed}}) << c.Login;
        EXPECT_TRUE(r.Final);
    }
    EXPECT_EQ(Store.Count(), 1);
}

namespace {

struct TTermsFrame {
    TTermsToken Token{};
    TBytes Picture;
    std::string Name, Owner;
    std::vector<TTermsText> Texts;
};

// mcServerTerms read the way the client reads it.
bool ParseTerms(const TBytes& p, TTermsFrame& out) {
    TFrameReader r(p);
    uint8_t code = 0;
    uint16_t len = 0;
    std::span<const uint8_t> pic;
    // Layout: code, 4 token bytes, picture length with the low byte first, the picture, one byte
    // passed over, then name and owner. The length has to be read before the picture, and || keeps
    // that order and stops at the first failure.
    if (!r.U8(code) || code != mcServerTerms || !r.Bytes(out.Token.data(), 4) || !r.U16LE(len) ||
        !r.Bytes(len, pic) || !r.Skip(1) || !r.TerminatedField(out.Name) ||
        !r.TerminatedField(out.Owner)) {
        return false;
    }
    // pic is only a view of the bytes, so they are copied for the frame to stay usable after the
    // reply is gone.
    out.Picture.assign(pic.begin(), pic.end());
    uint8_t lang = 0;
    // Each text is a non-zero language byte and a terminated field. Language 0 ends the list, and
    // bytes left after it make the final AtEnd check fail.
    while (r.U8(lang) && lang != 0) {
        TTermsText t;
        t.Lang = lang;
        if (!r.TerminatedField(t.Text)) {
            return false;
        }
        out.Texts.push_back(t);
    }
    return r.AtEnd();
}

// Builds code byte, 4 token bytes and the typed code, which has no terminator and simply runs to
// the end of the frame.
TBytes AnswerPayload(const TTermsToken& token, const std::string& code) {
    TBytes p(token.begin(), token.end());
    p.insert(p.begin(), mcServerTermsAnswer);
    p.insert(p.end(), code.begin(), code.end());
    return p;
}

}  // namespace

class TermsFlowTest : public SignInTest {
protected:
    void SetUp() override {
        // The base step opens the store and sets the minimum version; without it there is nowhere
        // to register.
        SignInTest::SetUp();
        Config.TermsOn = true;
        Config.Terms.Name = "Test server";
        Config.Terms.Owner = "Owner";
        Config.Terms.Texts = {{TermsLangCzech, "Podm\xEDnky"}, {TermsLangEnglish, "Terms"}};
        // A fixed code lets the tests answer without reading the picture.
        Config.CodeSource = [] { return std::string("K7MXP"); };
    }
    // Starts a registration and returns the terms frame it got.
    TTermsFrame Start(TSignInSession& s, const std::string& login) {
        const TSignInReply r = s.HandleFrame(RegisterPayload(login, "heslo123"));
        TTermsFrame f;
        EXPECT_EQ(r.Payloads.size(), 1u);
        EXPECT_FALSE(r.Final);
        EXPECT_TRUE(r.Payloads.size() == 1 && ParseTerms(r.Payloads[0], f));
        return f;
    }
};

TEST_F(TermsFlowTest, RightCodeInAnyCaseRegisters) {
    auto s = NewSession();
    const TTermsFrame f = Start(*s, "Karel");
    EXPECT_EQ(f.Name, "Test server");
    EXPECT_EQ(f.Owner, "Owner");
    ASSERT_EQ(f.Texts.size(), 2u);
    EXPECT_EQ(f.Texts[0].Lang, TermsLangCzech);
    EXPECT_EQ(f.Texts[0].Text, "Podm\xEDnky");
    ASSERT_GE(f.Picture.size(), 4u);
    EXPECT_EQ(f.Picture[0], 0xFF);  // JPEG start of image
    EXPECT_EQ(f.Picture[1], 0xD8);
    EXPECT_EQ(Store.Count(), 0);  // nothing before the answer

    const TSignInReply r = s->HandleFrame(AnswerPayload(f.Token, "k7mXp"));
    EXPECT_EQ(r.Payloads, std::vector<TBytes>{TBytes{mcRegistered}});
    EXPECT_TRUE(r.Final);
    // A new session, because the registration reply was final. Signing in shows that the password
    // hash sent before the terms window was kept until the answer.
    auto t = NewSession();
    EXPECT_EQ(SignIn(*t, {"karel", "heslo123"})[0], mcLoginAccepted);
}

TEST_F(TermsFlowTest, WrongCodeOrTokenFails) {
    struct TCase {
        const char* Name;
        bool BadToken;
        std::string Code;
    };
    const TCase cases[] = {
        {"wrong code", false, "K7MXQ"},
        {"code too short", false, "K7MX"},
        {"no code", false, ""},
        {"token mismatch", true, "K7MXP"},
    };
    for (const TCase& c : cases) {
        auto s = NewSession();
        TTermsFrame f = Start(*s, "Karel");
        if (c.BadToken) {
            // XOR with a non-zero value always changes the byte, so the token is wrong whatever
            // was drawn.
            f.Token[2] ^= 0x5A;
        }
        const TSignInReply r = s->HandleFrame(AnswerPayload(f.Token, c.Code));
        // Two bytes here: a failed answer carries a 1 after the code, unlike a refused name. No
        // row creates an account, so all of them can use the same login.
        EXPECT_EQ(r.Payloads, std::vector<TBytes>{TBytes({mcRegisterFailed, 1})}) << c.Name;
        EXPECT_TRUE(r.Final);
        // The picture's code cannot be tried again on the same registration.
        EXPECT_TRUE(s->HandleFrame(AnswerPayload(f.Token, "K7MXP")).Payloads.empty()) << c.Name;
    }
    EXPECT_EQ(Store.Count(), 0);
}

TEST_F(TermsFlowTest, RefusedNameNeedsNoTermsAndStrayAnswersAreIgnored) {
    ASSERT_EQ(Store.Create("Karel", Md5Hex("heslo123")), TAccountStore::TCreateResult::Created);
    // Terms on, but the name exists: refused at once.
    auto s = NewSession();
    const TSignInReply r = s->HandleFrame(RegisterPayload("KAREL", "heslo123"));
    EXPECT_EQ(r.Payloads, std::vector<TBytes>{TBytes{mcRegisterFailed}});

    // This session never started a registration, so there is no terms window to answer and the
    // frame gets no reply.
    auto t = NewSession();
    EXPECT_TRUE(t->HandleFrame(AnswerPayload({1, 2, 3, 4}, "K7MXP")).Payloads.empty());
}

TEST_F(TermsFlowTest, NameTakenWhileTheTermsWindowWasOpen) {
    auto a = NewSession();
    auto b = NewSession();
    // Both get the terms, since a pending registration does not reserve the name. It is checked
    // again on the answer, so the first to answer wins and the other gets the plain refusal. Each
    // must answer with its own token.
    const TTermsFrame fa = Start(*a, "Karel");
    const TTermsFrame fb = Start(*b, "karel");
    EXPECT_EQ(a->HandleFrame(AnswerPayload(fa.Token, "K7MXP")).Payloads,
              std::vector<TBytes>{TBytes{mcRegistered}});
    EXPECT_EQ(b->HandleFrame(AnswerPayload(fb.Token, "K7MXP")).Payloads,
              std::vector<TBytes>{TBytes{mcRegisterFailed}});
    EXPECT_EQ(Store.Count(), 1);
}

TEST_F(SignInTest, TruncatedAndMalformedFramesAreFaults) {
    Register("Karel", "heslo123");
    const TBytes login = LoginPayload({"Karel", "heslo123"});
    const TBytes reg = RegisterPayload("Josef", "heslo123");
    for (const TBytes* full : {&login, &reg}) {
        // Cuts each frame at every length short of the whole. It starts at 1 because an empty
        // frame is ignored and not a fault, and each cut gets a new session so that an earlier
        // fault cannot affect it.
        for (size_t n = 1; n < full->size(); ++n) {
            auto s = NewSession();
            const TSignInReply r = s->HandleFrame(std::span(full->data(), n));
            EXPECT_TRUE(r.ProtocolFault) << int((*full)[0]) << " cut at " << n;
            EXPECT_TRUE(r.Payloads.empty());
            EXPECT_FALSE(s->SignedIn());
        }
    }
    // A hash that is not 32 hex digits, or longer.
    TBytes bad = login;
    // Spoils the last hash digit while the length stays right; the next case keeps 32 good digits
    // and adds one more.
    bad.back() = 'z';
    EXPECT_TRUE(NewSession()->HandleFrame(bad).ProtocolFault);
    bad = login;
    bad.push_back('0');
    EXPECT_TRUE(NewSession()->HandleFrame(bad).ProtocolFault);
    // Empty and foreign payloads are not ours.
    EXPECT_TRUE(NewSession()->HandleFrame({}).Payloads.empty());
    EXPECT_FALSE(TSignInSession::Handles(mcChatMessage));
    EXPECT_TRUE(NewSession()->HandleFrame(TBytes{mcChatMessage, 1}).Payloads.empty());
    // Only Karel from the start of the test exists: no cut registration created Josef, and no cut
    // login took a place.
    EXPECT_EQ(Store.Count(), 1);
    EXPECT_EQ(Users.Count(), 0);
}
