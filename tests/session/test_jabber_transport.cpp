// The client's side of the Jabber transport without windows: the frames it sends, the
// imported id rule, the questions, and the server's transport messages against a fake view.
#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/jabber_transport.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> head, const std::string& tail = {},
                           std::initializer_list<int> end = {}) {
    std::vector<uint8_t> v;
    for (int b : head)
        v.push_back(uint8_t(b));
    v.insert(v.end(), tail.begin(), tail.end());
    for (int b : end)
        v.push_back(uint8_t(b));
    return v;
}

class TRecordingView : public TJabberTransportView {
public:
    QString Status;
    int Recolours = 0;
    // Keeps every call, so a comparison with {true} checks the number of calls as well as the
    // value.
    std::vector<bool> MenuStates;
    std::vector<std::pair<TJabberNote, QString>> Notes;
    QStringList Alerts;  // "image|caption|text"

    QString StatusText() const override { return Status; }
    void SetStatusText(const QString& Text) override { Status = Text; }
    void RecolourStatusText() override { ++Recolours; }
    void EnableJabberMenu(bool Enabled) override { MenuStates.push_back(Enabled); }
    void ShowNote(TJabberNote Kind, const QString& Text) override { Notes.emplace_back(Kind, Text); }
    void ShowAlert(int Image, const QString& Caption, const QString& Text) override {
        Alerts << QString::number(Image) + u'|' + Caption + u'|' + Text;
    }
};

class JabberTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ApplyEnglishTexts();
        // 2 is the signed-in state. With another value the status line is left alone, and the
        // status checks below would fail.
        SessionState = 2;
        JabberAccount = false;
        JabberLoginPending = false;
        JabberUnencrypted = false;
        OwnJid.clear();
    }
    // The session values are globals, so they are cleared again for tests outside this fixture.
    void TearDown() override {
        SessionState = 0;
        JabberAccount = JabberLoginPending = JabberUnencrypted = false;
        OwnJid.clear();
    }
    TRecordingView View;
};

}  // namespace

// A frame needs at least three bytes to be Full. If byte 1 is 0xFF it is the unencrypted flag and
// the id starts at byte 2; otherwise byte 1 is already the id's first letter. The id runs to the
// next 0xFF or to the end of the frame, and what follows is ignored.
TEST_F(JabberTransport, AccountFrameByteOneIsTheFlagOrTheFirstCharacter) {
    struct Case {
        std::vector<uint8_t> Frame;
        bool Full, Unencrypted;
        const char* Jid;
    } cases[] = {
        {Bytes({0xD3}), false, false, ""},
        {Bytes({0xD3, 'a'}), false, false, ""},
        {Bytes({0xD3, 0xFF}), false, false, ""},
        {Bytes({0xD9, 0xFF}, "al@x.cz", {0xFF}), true, true, "al@x.cz"},
        {Bytes({0xD3}, "al@x.cz", {0xFF}), true, false, "al@x.cz"},
        {Bytes({0xD3}, "al@x.cz"), true, false, "al@x.cz"},           // no closing FF
        {Bytes({0xD3}, "al@x.cz", {0xFF, 'z', 'z'}), true, false, "al@x.cz"},
        {Bytes({0xD3, 0xFF, 0xFF}), true, true, ""},
        {Bytes({0xD3, 0xFF, 'q'}), true, true, "q"},
    };
    for (const Case& c : cases) {
        const TJabberAccountFrame f = ParseJabberAccountFrame(c.Frame);
        // The rows have no names, so the id is the trace. Several rows have an empty one and can
        // be told apart only by the values in the failure.
        SCOPED_TRACE(c.Jid);
        EXPECT_EQ(f.Full, c.Full);
        EXPECT_EQ(f.Unencrypted, c.Unencrypted);
        EXPECT_EQ(f.Jid, QString::fromLatin1(c.Jid));
    }
}

// The valid rows show the rule: letters, hyphens and single dots, exactly one @, and a dot after
// it with something on both sides. A dot before the @ does not count, and a lone hyphen is enough
// as the last part.
TEST(JabberImportId, Rule) {
    struct Case {
        const char* Id;
        bool Valid;
    } cases[] = {
        {"alice@example.org", true},
        {"a-b.c@x-y.example.cz", true},
        {"a@b.c", true},
        {"al_ice@example.org", false},  // accepted for contacts, never for an import
        {"alice@exam_ple.org", false},
        {"", false},
        {"@example.org", false},
        {"alice@examplecom", false},
        {"alice.x@examplecom", false},  // the last dot before the @
        {"alice@example.", false},
        {"alice@@example.org", false},
        {"al@ice@example.org", false},
        {"alice@.example.org", false},
        {"alice.@example.org", false},
        {"alice@example..org", false},
        {"alice@example.-", true},
        {"alice @example.org", false},
        {"al+ice@example.org", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidImportJid(QString::fromLatin1(c.Id)), c.Valid) << c.Id;
    // Written as a QString literal because the table's ids are char strings read as Latin-1. An
    // accented letter is refused although Qt counts it as a letter.
    EXPECT_FALSE(IsValidImportJid(QStringLiteral("al\u00EDce@example.cz")));
}

TEST(JabberFrames, Layouts) {
    const auto import = JabberImportFrame(7, QStringLiteral("al@x.cz"), QStringLiteral("pw1"), true);
    // The order is code, session id, Jid, 0xFF, password, 0xFF and the flag byte, which is 1 for
    // true.
    EXPECT_EQ(import, Bytes({0xC8, 7}, "al@x.cz", {0xFF, 'p', 'w', '1', 0xFF, 1}));
    // 7 for the id, 3 for the password and 5 fixed bytes: code, session id, two separators and the
    // flag.
    EXPECT_EQ(import.size(), size_t(7 + 3 + 5));
    // An empty password keeps its place, so the two separators stand side by side.
    EXPECT_EQ(JabberImportFrame(7, QStringLiteral("al@x.cz"), QString(), false),
              Bytes({0xC8, 7}, "al@x.cz", {0xFF, 0xFF, 0}));
    EXPECT_EQ(JabberDeactivateFrame(9), Bytes({0xC9, 9}));
    // Here the session id is the third byte, after 1 or 2 for the bool, whereas the import and
    // deactivate frames have it second.
    EXPECT_EQ(JabberAgentFrame(3, true, QStringLiteral("icq.x.cz")), Bytes({0xFD, 1, 3}, "icq.x.cz"));
    EXPECT_EQ(JabberAgentFrame(3, false, QStringLiteral("icq.x.cz")), Bytes({0xFD, 2, 3}, "icq.x.cz"));
}

TEST_F(JabberTransport, Questions) {
    // The double space before "jabber" belongs to the text and has to match exactly.
    EXPECT_EQ(JabberDeactivateQuestion(false, QStringLiteral("al@x.cz")),
              QStringLiteral("You have imported and activated  jabber account \"al@x.cz\", do you "
                             "want to deactivate it?"));
    EXPECT_EQ(JabberDeactivateQuestion(true, QStringLiteral("al@x.cz")),
              QStringLiteral("You have imported and activated (not encrypted) jabber account "
                             "\"al@x.cz\", do you want to deactivate it?"));
    // The flag is the agent's present state, so true asks about deactivating it.
    EXPECT_EQ(JabberAgentQuestion(true, QStringLiteral("icq.x.cz")),
              QStringLiteral("Do you want to DEACTIVATE jabber transport agent \"icq.x.cz\"?"));
    EXPECT_EQ(JabberAgentQuestion(false, QStringLiteral("icq.x.cz")),
              QStringLiteral("Do you want to ACTIVATE jabber transport agent \"icq.x.cz\"?"));
    // The question is built from the texts in force at the time of the call, so the same arguments
    // now give Czech. The texts are shared by the process, hence the return to English at the end.
    ApplyCzechTexts();
    EXPECT_EQ(JabberDeactivateQuestion(true, QStringLiteral("al@x.cz")),
              QStringLiteral("Máte importován a aktivován (nešifrovaně) jabber účet \"al@x.cz\", "
                             "chcete jej odpojit?"));
    ApplyEnglishTexts();
}

TEST_F(JabberTransport, ImportedAndLoggedIn) {
    OwnJid = QStringLiteral("old@x.cz");
    // Starts from an old id, to show that the frame replaces it and does not just fill an empty
    // one.
    HandleJabberTransportFrame(Bytes({0xD3, 0xFF}, "al@x.cz", {0xFF}), View, {});
    EXPECT_TRUE(JabberAccount);
    EXPECT_TRUE(JabberUnencrypted);
    EXPECT_EQ(OwnJid, QStringLiteral("al@x.cz"));
    EXPECT_EQ(View.MenuStates, std::vector<bool>{true});
    ASSERT_EQ(View.Notes.size(), 1u);
    EXPECT_EQ(View.Notes[0].first, TJabberNote::Information);
    EXPECT_EQ(View.Notes[0].second, sJabberImported);

    // a letter in byte 1 clears the flag
    HandleJabberTransportFrame(Bytes({0xD3}, "bo@x.cz", {0xFF}), View, {});
    EXPECT_FALSE(JabberUnencrypted);
    EXPECT_EQ(OwnJid, QStringLiteral("bo@x.cz"));

    View.Status = QStringLiteral("Status: busy");  // a custom line survives rule B
    JabberLoginPending = true;
    // A login replaces the status line only while it reads sStatusActivatingJabber. "Status: busy"
    // therefore stays, and the custom text "other" is not used.
    HandleJabberTransportFrame(Bytes({0xD9}, "al@x.cz", {0xFF}), View, QStringLiteral("other"));
    EXPECT_FALSE(JabberLoginPending);
    EXPECT_EQ(View.Status, QStringLiteral("Status: busy"));
    EXPECT_EQ(View.Alerts.last(), QStringLiteral("5|Jabber account LOGGED|al@x.cz"));

    View.Status = sStatusActivatingJabber;
    // The same frame with the activating line showing: now the line goes over to the signed-in
    // text.
    HandleJabberTransportFrame(Bytes({0xD9}, "al@x.cz", {0xFF}), View, {});
    EXPECT_EQ(View.Status, sStatusLoggedIn);
    // A lower bound only, so the test does not fix how often the four frames recolour the line.
    EXPECT_GE(View.Recolours, 2);
}

// Two bytes are too few for an id, yet the account still becomes active. The old id must be
// cleared, not left to look like the new account's, and neither a note nor an alert appears.
TEST_F(JabberTransport, ShortFramesActivateWithoutId) {
    for (uint8_t code : {mcJabberImported, mcJabberLoggedIn}) {
        OwnJid = QStringLiteral("old@x.cz");
        JabberAccount = false;
        TRecordingView v;
        HandleJabberTransportFrame(Bytes({code, 'a'}), v, {});
        EXPECT_TRUE(JabberAccount);
        EXPECT_TRUE(OwnJid.isEmpty());
        EXPECT_TRUE(v.Notes.empty());
        EXPECT_TRUE(v.Alerts.isEmpty());
        EXPECT_EQ(v.MenuStates, std::vector<bool>{true});
    }
}

TEST_F(JabberTransport, LoginFailedOnlyWithAnAccount) {
    View.Status = sStatusActivatingJabber;
    // No account is active, so the frame has to leave the menu, the alerts and even the activating
    // line untouched.
    HandleJabberTransportFrame(Bytes({0xD8}), View, {});
    EXPECT_TRUE(View.MenuStates.empty());
    EXPECT_TRUE(View.Alerts.isEmpty());
    EXPECT_EQ(View.Status, sStatusActivatingJabber);

    // With an account the same frame clears both flags, puts the status line back and raises one
    // alert.
    JabberAccount = JabberLoginPending = true;
    HandleJabberTransportFrame(Bytes({0xD8}), View, {});
    EXPECT_FALSE(JabberAccount);
    EXPECT_FALSE(JabberLoginPending);
    EXPECT_EQ(View.Status, sStatusLoggedIn);
    // The odd spelling is part of the expected text; the comparison is exact.
    EXPECT_EQ(View.Alerts, QStringList{QStringLiteral("6|Jabber transport|* Loggining failed *")});
}

TEST_F(JabberTransport, DeactivatedAndFailed) {
    JabberAccount = true;
    OwnJid = QStringLiteral("al@x.cz");
    // The failure comes first on purpose of the check: the account must survive it, so that the
    // 0xD6 after it has something to end.
    HandleJabberTransportFrame(Bytes({0xD7}), View, {});
    EXPECT_TRUE(JabberAccount);
    EXPECT_EQ(View.Notes.back().first, TJabberNote::Error);
    EXPECT_EQ(View.Notes.back().second, sJabberDeactivateFailed);
    HandleJabberTransportFrame(Bytes({0xD6}), View, {});
    EXPECT_FALSE(JabberAccount);
    EXPECT_TRUE(OwnJid.isEmpty());
    EXPECT_EQ(View.Notes.back().second, sJabberDeactivated);
    // One entry for each of the two frames: the menu is enabled again after a failure as well as
    // after a success.
    EXPECT_EQ(View.MenuStates, (std::vector<bool>{true, true}));
}

TEST_F(JabberTransport, DownReasonsAndStatusRules) {
    // Active decides how the reason byte is read. Without an account, a missing reason or one
    // without its own text, such as 7, gives the general import error. With one, a missing reason
    // or 0 is a mere warning that it went offline, and other reasons are errors. Bytes after the
    // reason are ignored.
    struct Case {
        bool Active;
        std::vector<uint8_t> Frame;
        // Rule A writes "Status: " and Custom, or the signed-in text when Custom is empty. Without
        // an account it applies only to the activating line, so "Status: x" stays; with one,
        // "Status: busy" and "lunch" give "Status: lunch".
        QString StatusBefore, Custom;
        TJabberNote Kind;
        QString Note, StatusAfter;
        bool Alert;
        bool JidKept;
    } cases[] = {
        // an import that failed: the activating line goes back by rule A
        {false, Bytes({0xD2, 10}), sStatusActivatingJabber, {}, TJabberNote::Error,
         sJabberErrCredentials, sStatusLoggedIn, false, false},
        {false, Bytes({0xD2, 7}), sStatusActivatingJabber, {}, TJabberNote::Error,
         sJabberImportFailed, sStatusLoggedIn, false, false},
        {false, Bytes({0xD2}), sStatusActivatingJabber, QStringLiteral("away"), TJabberNote::Error,
         sJabberImportFailed, QStringLiteral("Status: away"), false, false},
        {false, Bytes({0xD2, 5}), QStringLiteral("Status: x"), {}, TJabberNote::Error,
         sJabberErrUnreachable, QStringLiteral("Status: x"), false, false},
        // an active account went down: rule A always, the id is kept
        {true, Bytes({0xD2, 1}), QStringLiteral("Status: busy"), QStringLiteral("lunch"),
         TJabberNote::Error, sJabberErrDisconnected, QStringLiteral("Status: lunch"), true, true},
        {true, Bytes({0xD2, 0xFF}), sStatusLoggedIn, {}, TJabberNote::Error, sJabberErrDisabled,
         sStatusLoggedIn, true, true},
        {true, Bytes({0xD2, 0}), QStringLiteral("Status: busy"), {}, TJabberNote::Warning,
         sJabberWentOffline, sStatusLoggedIn, true, true},
        {true, Bytes({0xD2}), sStatusLoggedIn, {}, TJabberNote::Warning, sJabberWentOffline,
         sStatusLoggedIn, true, true},
        {true, Bytes({0xD2, 2, 9, 9}), sStatusLoggedIn, {}, TJabberNote::Error, sJabberErrOverloaded,
         sStatusLoggedIn, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Note.toStdString());
        JabberAccount = c.Active;
        // Set in every row, with or without an account, so that each one shows the flag being
        // cleared.
        JabberLoginPending = true;
        OwnJid = QStringLiteral("al@x.cz");
        TRecordingView v;
        v.Status = c.StatusBefore;
        HandleJabberTransportFrame(c.Frame, v, c.Custom);
        EXPECT_FALSE(JabberAccount);
        EXPECT_FALSE(JabberLoginPending);
        // The id goes when an import failed, but stays when an active account went down.
        EXPECT_EQ(OwnJid.isEmpty(), !c.JidKept);
        EXPECT_EQ(v.MenuStates, std::vector<bool>{true});
        ASSERT_EQ(v.Notes.size(), 1u);
        EXPECT_EQ(v.Notes[0].first, c.Kind);
        EXPECT_EQ(v.Notes[0].second, c.Note);
        EXPECT_EQ(v.Status, c.StatusAfter);
        // An alert belongs only to the loss of an active account; a failed import shows just its
        // note.
        EXPECT_EQ(v.Alerts.size(), c.Alert ? 1 : 0);
        if (c.Alert) {
            EXPECT_EQ(v.Alerts[0], QStringLiteral("6|Jabber transport|* Is not active *"));
        }
    }
}

TEST_F(JabberTransport, StatusLineStaysWhileNotSignedIn) {
    // Any value but 2 would do for not signed in. With an active account and a custom text, rule A
    // would otherwise have written "Status: x" here.
    SessionState = 3;
    JabberAccount = true;
    View.Status = QStringLiteral("connecting");
    HandleJabberTransportFrame(Bytes({0xD2, 1}), View, QStringLiteral("x"));
    EXPECT_EQ(View.Status, QStringLiteral("connecting"));
    EXPECT_EQ(View.Recolours, 1);  // the colour is set all the same
}
