// The sign-in window's OK checks, the placeholder of a remembered password, the port dialog's
// check and the client's reading of the sign-in messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "session/signin_checks.h"
#include "session/signin_messages.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/alt_port_window.h"
#include "ui/dialogs/sign_in_window.h"

namespace {

// Follows a sign-in from the typed fields to the bytes on the wire: the checks behind OK, the
// window that fills the fields, the parsers of the server's messages and the builders of the
// client's frames. Checks and window share the globals LastLogin, LastServer, SavedPasswordHash
// and UseSavedPassword, which the fixture sets before each of its tests. A remembered password
// appears in the field as a placeholder, and a flag, not the text, tells it from typed characters.
// The parsers take raw bytes that begin with the message code, and most text fields in them end
// with 0xFF.
void EnsureApp() {
    if (QCoreApplication::instance() == nullptr) {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // must outlast this function; hence the statics.
        static int argc = 1;
        static char name[] = "test_session";
        static char* argv[] = {name, nullptr};
        // Not deleted, so that later tests find the same instance through
        // QCoreApplication::instance().
        new QApplication(argc, argv);
    }
}

// The settings keep the MD5 hex of the password, not its text. A test that finds this value
// afterwards knows that the remembered password was left alone.
const QString kSaved = QString::fromStdString(Md5Hex("remembered"));

class SignInChecks : public ::testing::Test {
protected:
    // Leaves a user who signed in before: a login, a server and a saved hash are known, but the
    // choice to use that hash has not been made yet.
    void SetUp() override {
        ResetSettingsToDefaults();
        LanguageIndex = 1;
        AssignUiTexts(1);
        LastLogin = "alice";
        LastServer = "chat.example";
        SavedPasswordHash = kSaved;
        UseSavedPassword = false;
    }
    void TearDown() override {
        ResetSettingsToDefaults();
        UseSavedPassword = false;
        SavedPasswordHash.clear();
    }
};

TEST_F(SignInChecks, OkButtonTable) {
    // One character, but two bytes in UTF-8; it separates a limit counted in bytes from one
    // counted in characters.
    const QString cz = QString::fromUtf8("č");
    struct Case {
        const char* what;
        TSignInFields f;
        TSignInFault fault;
        bool useSaved;
        QString hashAfter;
    };
    // The defaults agree with the login and server of the fixture, so a row names only what it
    // changes.
    auto signIn = [](QString login, QString pw, bool placeholder = false, bool remember = true,
                     bool edited = false, QString server = "chat.example") {
        TSignInFields f;
        f.Mode = 1;
        f.Server = server;
        f.Login = login;
        f.Password = pw;
        f.Placeholder = placeholder;
        f.Remember = remember;
        f.PasswordEdited = edited;
        return f;
    };
    // Mode 2 is a registration, which compares two passwords; server and placeholder keep the
    // defaults of TSignInFields.
    auto reg = [](QString login, QString pw, QString pw2) {
        TSignInFields f;
        f.Mode = 2;
        f.Login = login;
        f.Password = pw;
        f.Password2 = pw2;
        return f;
    };
    // The hash of the same six characters that the placeholder rows carry. Equal text must give
    // kSaved with the flag and this value without it.
    const QString typed = QString::fromStdString(Md5Hex("000000"));
    // Three outcomes for the globals: a fault or a registration leaves the saved hash alone and
    // UseSavedPassword false; a remembered sign-in sets UseSavedPassword and stores the hash of
    // what was typed, or keeps the old one for a valid placeholder; a sign-in not to be remembered
    // clears the hash.
    const Case cases[] = {
        {"short password", signIn("alice", "12345"), TSignInFault::PasswordTooShort, false, kSaved},
        {"3-character login, length checked before the start", signIn("1ab", "secret1"),
         TSignInFault::LoginTooShort, false, kSaved},
        {"digit at the start", signIn("1abc", "secret1"), TSignInFault::LoginBadStart, false,
         kSaved},
        {"underscore among the first three", signIn("ab_c", "secret1"), TSignInFault::LoginBadStart,
         false, kSaved},
        {"hyphen after the third character", signIn("abcd-e", "secret1"),
         TSignInFault::IllegalCharacters, false, kSaved},
        {"space", signIn("ab cd", "secret1"), TSignInFault::IllegalCharacters, false, kSaved},
        {"20 characters, one national = 21 bytes", signIn(QString(19, 'a') + cz, "secret1"),
         TSignInFault::LoginTooLong, false, kSaved},
        {"19 characters, one national = 20 bytes", signIn(QString(18, 'a') + cz, "secret1"),
         TSignInFault::None, true, QString::fromStdString(Md5Hex("secret1"))},
        {"placeholder, unchanged login and server: the remembered hash",
         signIn("alice", "000000", true), TSignInFault::None, true, kSaved},
        {"placeholder with a changed login", signIn("alicia", "000000", true),
         TSignInFault::EnterAccountPassword, false, kSaved},
        {"placeholder on another server", signIn("alice", "000000", true, true, false, "other"),
         TSignInFault::EnterAccountPassword, false, kSaved},
        {"typed 000000 is a password like any other", signIn("alicia", "000000", false),
         TSignInFault::None, true, typed},
        {"typed over the placeholder", signIn("alice", "000000", false, true, true),
         TSignInFault::None, true, typed},
        {"not remembered: the saved hash goes", signIn("alice", "secret1", false, false),
         TSignInFault::None, false, QString()},
        {"registration, passwords differ", reg("alice", "secret1", "secret2"),
         TSignInFault::PasswordsDiffer, false, kSaved},
        {"registration, passwords equal", reg("alice", "secret1", "secret1"), TSignInFault::None,
         false, kSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SignInOkChecks writes both globals, so without this reset a row would start from the
        // result of the one before.
        SavedPasswordHash = kSaved;
        UseSavedPassword = false;
        EXPECT_EQ(SignInOkChecks(c.f), c.fault);
        EXPECT_EQ(UseSavedPassword, c.useSaved);
        EXPECT_EQ(SavedPasswordHash, c.hashAfter);
        // A fault text exists exactly when there is a fault; None gives an empty one.
        EXPECT_EQ(SignInFaultText(c.fault).isEmpty(), c.fault == TSignInFault::None);
    }
}

TEST_F(SignInChecks, OfficialServerInEitherLanguageIsTheSameServer) {
    TSignInFields f;
    f.Login = "alice";
    f.Password = "000000";
    f.Placeholder = true;
    f.Remember = true;
    // No stored server, the Czech name and the host name must all count as the official server. If
    // one of them did not, the placeholder would be refused with EnterAccountPassword, as it is
    // for a different server in the table above.
    for (const char* last : {"", "Oficiální server", "server.vantok.example"}) {
        SCOPED_TRACE(last);
        LastServer = QString::fromUtf8(last);
        f.Server = "Official server";
        UseSavedPassword = false;
        EXPECT_EQ(SignInOkChecks(f), TSignInFault::None);
        EXPECT_TRUE(UseSavedPassword);
    }
}

TEST_F(SignInChecks, NationalCharacters) {
    EXPECT_FALSE(LoginHasNationalChars("alice"));
    EXPECT_TRUE(LoginHasNationalChars(QString::fromUtf8("alžběta")));
}

TEST_F(SignInChecks, PortDialogCheck) {
    // A port of 0 in the result means refused. The list holds both neighbours of the range 1 to
    // 65535, text that is no number, and the two reserved ports.
    for (const char* bad : {"0", "65536", "abc", "", "38961", "38962", "-5"})
        EXPECT_FALSE(CheckAltPort(bad).Port) << bad;
    // The first number after the reserved pair is accepted, which pins the upper edge of that gap.
    EXPECT_EQ(CheckAltPort("38963").Port, 38963);
    EXPECT_EQ(CheckAltPort("80").Port, 80);
    EXPECT_TRUE(CheckAltPort("38962").Error.contains("reserved"));
}

// The window keeps the placeholder apart from typed text by its flag.
TEST_F(SignInChecks, WindowPlaceholder) {
    EnsureApp();
    // Together with the hash saved by the fixture this makes FormShow check the remember box and
    // fill in the placeholder.
    ofAutoLogin = true;
    TForm11 w;
    w.FormShow();
    EXPECT_TRUE(w.PasswordPlaceholder);
    EXPECT_TRUE(w.sCheckBox1->isChecked());
    EXPECT_EQ(w.LoginText(), "alice");

    // A key in the password field replaces the placeholder with what is typed.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // sendEvent delivers at once, without the event loop, so the effects can be checked on the
    // next lines.
    QApplication::sendEvent(w.sEdit1, &key);
    EXPECT_FALSE(w.PasswordPlaceholder);
    EXPECT_TRUE(w.PasswordEdited);
    // The field holds the typed letter alone; placeholder characters left beside it would be
    // hashed as part of the password.
    EXPECT_EQ(w.sEdit1->text(), "x");

    // An edit of the login empties the placeholder and drops the remembered sign-in.
    w.FormShow();
    // Set by hand, as OK would have done, so that the edit below has a choice to drop.
    UseSavedPassword = true;
    w.sComboBox1->setEditText("bob");
    EXPECT_FALSE(w.PasswordPlaceholder);
    EXPECT_TRUE(w.sEdit1->text().isEmpty());
    EXPECT_FALSE(UseSavedPassword);

    // Unchecking the remember box empties it too.
    w.FormShow();
    // FormShow has just filled the placeholder again, so what is checked here comes from the box
    // and not from the earlier edit of the login.
    w.sCheckBox1->setChecked(false);
    EXPECT_FALSE(w.PasswordPlaceholder);
    EXPECT_TRUE(w.sEdit1->text().isEmpty());

    // Without a remembered password the field starts empty.
    SavedPasswordHash.clear();
    w.FormShow();
    EXPECT_FALSE(w.PasswordPlaceholder);
    EXPECT_FALSE(w.sCheckBox1->isChecked());
}

TEST(SignInMessages, ChannelReady) {
    {
        // Seven bytes are a whole message without an announcement. The 42 after the code turns
        // RegisterAlt on, where the next frame has 0.
        const uint8_t seven[] = {0x01, 42, 0, 9, 9, 9, 0};
        const TChannelReady r = ParseChannelReady(seven, sizeof seven);
        EXPECT_TRUE(r.RegisterAlt);
        EXPECT_FALSE(r.HasAnnouncement);
    }
    {
        // The version is 1, 2, 3 and then 0x0102, high byte first. The 0x00 after it closes an
        // empty list of update addresses, "relay" runs to its 0xFF, and the last byte is the voice
        // quality.
        const uint8_t empty[] = {0x01, 0,   0,   1,   2,   3,   0x01, 0x02,
                                 0x00, 'r', 'e', 'l', 'a', 'y', 0xFF, 4};
        const TChannelReady r = ParseChannelReady(empty, sizeof empty);
        EXPECT_FALSE(r.RegisterAlt);
        EXPECT_TRUE(r.UpdateUrls.isEmpty());
        EXPECT_EQ(r.RelayUrl, "relay");
        EXPECT_EQ(r.VoiceQuality, 4);
        // Packed puts the parts at bits 32, 24 and 16 with the two-byte part lowest, so packed
        // versions compare as plain numbers.
        EXPECT_EQ(r.Newest.Packed(), (1ull << 32) + (2ull << 24) + (3ull << 16) + 0x0102);
    }
    struct Case {
        std::vector<uint8_t> tail;
        QStringList urls;
        QString relay;
        bool hasQuality;
        uint8_t quality;
    };
    // Each address ends with 0xFF and a 0x00 closes the list. Quality falls back to 3 when it is
    // 0, 9 or absent, and HasVoiceQuality tells an absent byte from a replaced one.
    const Case cases[] = {
        {{'a', 0xFF, 'b', 0xFF, 0x00, 'r', 0xFF, 9}, {"a", "b"}, "r", true, 3},  // 9 becomes 3
        {{'a', 0xFF, 0x00, 'r', 0xFF, 0}, {"a"}, "r", true, 3},
        {{'a', 0xFF, 0x00, 'r'}, {"a"}, "r", false, 3},  // relay runs to the end
        {{'a', 0xFF}, {"a"}, "", false, 3},              // list cut short
        {{'a'}, {"a"}, "", false, 3},
    };
    for (const Case& c : cases) {
        // Eight bytes of head, so each tail begins where the address list does.
        std::vector<uint8_t> p{0x01, 0, 0, 0, 0, 0, 0, 0};
        p.insert(p.end(), c.tail.begin(), c.tail.end());
        const TChannelReady r = ParseChannelReady(p.data(), p.size());
        EXPECT_EQ(r.UpdateUrls, c.urls);
        EXPECT_EQ(r.RelayUrl, c.relay);
        EXPECT_EQ(r.HasVoiceQuality, c.hasQuality);
        EXPECT_EQ(r.VoiceQuality, c.quality);
    }
}

TEST(SignInMessages, LoginAccepted) {
    std::vector<uint8_t> p{0x64, 7};
    // Name, surname, address and e-mail in this order. The byte 0xFF cannot occur in UTF-8 text,
    // so it can end a field without escaping.
    for (const char* f : {"Jan", "Nov\xC3\xA1k", " ", "Jan@x.cz"}) {
        p.insert(p.end(), f, f + strlen(f));
        p.push_back(0xFF);
    }
    // The digest has a fixed length and no end mark. Its last byte is 15, so the check of
    // AvatarDigest[15] fails if the text fields before it were cut at the wrong place.
    for (int i = 0; i < 16; ++i)
        p.push_back(uint8_t(i));
    p.push_back(0xD9);
    for (char c : std::string("jan@jabber"))
        p.push_back(uint8_t(c));
    p.push_back(0xFF);
    p.push_back(0x85);
    const auto a = ParseLoginAccepted(p.data(), p.size());
    // The result is an optional; stopping here keeps the lines below from reading an empty one.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->SessionId, 7);
    EXPECT_EQ(a->Surname, QString::fromUtf8("Novák"));
    EXPECT_EQ(a->Address, " ");  // a single blank stays as its bytes
    EXPECT_EQ(a->Email, "Jan@x.cz");
    EXPECT_EQ(a->AvatarDigest[15], 15);
    EXPECT_EQ(a->Jid, "jan@jabber");
    EXPECT_TRUE(a->HasFlags);
    EXPECT_EQ(a->Flags, 0x85);

    // Every cut of the frame reads safely; only a missing session id refuses it.
    for (size_t n = 0; n < p.size(); ++n)
        EXPECT_EQ(ParseLoginAccepted(p.data(), n).has_value(), n >= 2) << n;
}

TEST(SignInMessages, ServerTerms) {
    // Code, four bytes of token, then the picture's length as two bytes, low byte first: 3, 0
    // means the three bytes that follow.
    std::vector<uint8_t> p{0xF0, 1, 2, 3, 4, 3, 0, 0xAA, 0xBB, 0xCC, 0x00};
    for (char c : std::string("Name\xFFOwner\xFF"))
        p.push_back(uint8_t(c));
    const auto t = ParseServerTerms(p.data(), p.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Token, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(t->Picture, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(t->Title, "Name");
    EXPECT_EQ(t->Owner, "Owner");
    ASSERT_EQ(t->Eulas.size(), 2u);  // no entries: the two default texts
    EXPECT_EQ(t->Eulas[1].Text, "Server End User License is not specified.");

    // Starts from the frame above, which ends after the owner, and appends one licence entry: a
    // language byte, then its text up to 0xFF.
    std::vector<uint8_t> withText = p;
    // The length is given because the last byte is a zero, which would end a plain C string: 1 + 5
    // + 1 + 1 = 8 bytes.
    for (char c : std::string("\x02"
                              "Terms\xFF"
                              "\x00",
                              8))
        withText.push_back(uint8_t(c));
    const auto e = ParseServerTerms(withText.data(), withText.size());
    ASSERT_TRUE(e);
    // One entry in the frame replaces both default texts.
    ASSERT_EQ(e->Eulas.size(), 1u);
    EXPECT_EQ(e->Eulas[0].Lang, 2);
    EXPECT_EQ(e->Eulas[0].Text, "Terms");

    // A picture longer than the frame refuses the frame.
    std::vector<uint8_t> cut{0xF0, 1, 2, 3, 4, 0x10, 0, 1, 2};
    // The length field says 16, but only two bytes are left.
    EXPECT_FALSE(ParseServerTerms(cut.data(), cut.size()));
}

TEST(SignInMessages, Frames) {
    const std::string hash(32, 'a');
    const auto login = BuildLoginFrame(0, false, {1, 2, 3, 0x0405}, "bob", hash);
    // The last part of the version, 0x0405, goes out as 4, 5, high byte first. The login ends with
    // 0xFF; the 32 characters of the hash follow it without an end mark, which the size check
    // below counts.
    const std::vector<uint8_t> head{0x02, 0, 0x02, 0x33, 0x01, 0x00, 0x0F, 1,
                                    2,    3, 4,    5,    'b',  'o',  'b',  0xFF};
    ASSERT_EQ(login.size(), head.size() + 32);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), login.begin()));
    // The second argument changes the fourth byte from the 0x33 seen above to 0x3F.
    EXPECT_EQ(BuildLoginFrame(0, true, {}, "b", hash)[3], 0x3F);
    // The first argument picks the message code: 0x2A for true, 0x28 for false.
    const auto reg = BuildRegisterFrame(true, "bob", hash);
    EXPECT_EQ(reg[0], 0x2A);
    EXPECT_EQ(reg[1], 0x00);
    EXPECT_EQ(BuildRegisterFrame(false, "bob", hash)[0], 0x28);
    // The answer sends the four token bytes back unchanged, and the text after them runs to the
    // end of the frame.
    EXPECT_EQ(BuildServerTermsAnswer({9, 8, 7, 6}, "AB12"),
              (std::vector<uint8_t>{0xF1, 9, 8, 7, 6, 'A', 'B', '1', '2'}));
}

}  // namespace

// The server typed last time comes back after a restart, also once the language is applied
// to the shown window, and in both languages; the official one follows the language.
TEST_F(SignInChecks, ServerBoxKeepsTheLastServerOverARestart) {
    EnsureApp();
    LastServer = "127.0.0.5";  // as the settings file's [Servers] Last gives it at start-up
    TForm11 w;
    w.FormShow();
    EXPECT_EQ(w.ServerText(), "127.0.0.5");
    // Applying the texts renews the labels of the open window; a typed server has to survive that.
    ApplyCzechTexts();
    EXPECT_EQ(w.ServerText(), "127.0.0.5");
    ApplyEnglishTexts();
    EXPECT_EQ(w.ServerText(), "127.0.0.5");

    // An empty LastServer stands for the official server, whose label is translated, so this text
    // does change with the language.
    LastServer.clear();
    w.FormShow();
    EXPECT_EQ(w.ServerText(), "Official server");
    ApplyCzechTexts();
    EXPECT_EQ(w.ServerText(), QString::fromUtf8("Oficiální server"));
    // Leaves the texts in English, since they are shared by the whole process.
    ApplyEnglishTexts();
}
