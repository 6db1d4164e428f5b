// The Jabber transport end to end without windows: the session client signed in to the local
// server, whose transport signs the imported account in to a Prosody of the test's own on
// loopback, and a plain XMPP client (the libstrophe link) on the other side.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "localserver/accounts.h"
#include "localserver/local_server.h"
#include "localserver/xmpp_strophe.h"
#include "platform/clock.h"
#include "app/utils/wire_text.h"
#include "session/contacts/contact_list_messages.h"
#include "session/jabber_transport.h"
#include "session/wire/account_frames.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/session/fake_view.h"
#include "tests/support/core_app.h"
#include "tests/support/wait_until.h"
#include "tests/support/prosody_server.h"

namespace {

// Prosody and the local server get loopback addresses of their own, so neither shares an address
// with the other or with something listening on 127.0.0.1.
constexpr const char* kXmppAddress = "127.0.0.242";
constexpr int kXmppPort = 5342;
constexpr const char* kServer = "127.0.0.243";

// Keeps the text of notes and the caption of alerts; note kind, alert image and alert text are
// dropped here.
class TRecordingView : public TJabberTransportView {
public:
    QString Status;
    QStringList Notes, Alerts;
    QString StatusText() const override { return Status; }
    void SetStatusText(const QString& Text) override { Status = Text; }
    void RecolourStatusText() override {}
    void EnableJabberMenu(bool) override {}
    void ShowNote(TJabberNote, const QString& Text) override { Notes << Text; }
    void ShowAlert(int, const QString& Caption, const QString&) override { Alerts << Caption; }
};

// Bob's plain XMPP client; its events come from its own thread.
struct TBob {
    std::mutex Lock;
    std::vector<std::string> Events;
    // Declared last and so destroyed first, while the lock and the list that its callbacks use
    // still exist.
    std::unique_ptr<TXmppLink> Link;
    // Matches a whole event string, not a part of it, and takes the lock because Add runs on the
    // link's thread.
    bool Saw(const std::string& e) {
        std::lock_guard<std::mutex> g(Lock);
        return std::find(Events.begin(), Events.end(), e) != Events.end();
    }
    void Add(std::string e) {
        std::lock_guard<std::mutex> g(Lock);
        Events.push_back(std::move(e));
    }
};

// Joins the head bytes and the raw tail without a separator or length; a 0xFF the layout needs has
// to be written into the tail.
std::vector<uint8_t> Frame(std::initializer_list<uint8_t> head, const std::string& tail = {}) {
    std::vector<uint8_t> f(head);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

}  // namespace

TEST(JabberSession, ImportChatAuthorizeSignInAgainAndDeactivate) {
    EnsureCoreApp();
    TProsodyServer xmpp(kXmppAddress, kXmppPort, "example.test");
    // This comes before any global setting is touched, so a skipped run has nothing to restore.
    if (!xmpp.AddUser("alice", "secret1") || !xmpp.AddUser("bob", "secret2") || !xmpp.Start()) {
        GTEST_SKIP() << "Prosody cannot run here: " << xmpp.Why();
    }

    ResetSettingsToDefaults();
    ofAutoReconnect = false;  // the test signs in again itself
    LanguageIndex = 1;
    AssignUiTexts(1);
    ResetSessionState();
    ResetSignInState();
    SetTimeScale(0.05);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    {
        // The block closes the store before the server is started on the same directory. The
        // account takes the MD5 hex of the password, while the session below is given the plain
        // text.
        TAccountStore store(1000);
        ASSERT_TRUE(store.Open(data.path().toStdString()));
        store.Create("tester", Md5Hex("secret1"));
    }
    LocalServerOptions o;
    o.ListenAddress = kServer;
    o.Port = DefaultServerPort;
    o.DataDir = data.path().toStdString();
    o.KeyBits = 1024;
    o.HashRounds = 1000;
    o.Log = [](const std::string&) {};
    // Points the server's transport straight at the test's Prosody, since example.test is not a
    // domain that can be looked up.
    o.Jabber.XmppHost = kXmppAddress;
    o.Jabber.XmppPort = kXmppPort;
    auto server = std::make_unique<LocalServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;

    TFakeView view;
    TRecordingView jabber;
    std::vector<std::string> messages, requests;
    std::vector<uint8_t> lastList;
    auto session = std::make_unique<TSessionClient>(view);
    // The handlers hold references to the locals above, which therefore have to outlive the
    // session.
    auto hook = [&](TSessionClient& s) {
        session->RegisterHandler(mcContactListEx, [&](TSessionClient& c) {
            // The arrival of the contact list counts as the end of signing in; signIn waits for
            // this value.
            SessionState = 2;
            const auto p = c.Payload();
            // Keeps a copy of the newest list, so that bobEntry can parse it later, outside the
            // handler.
            lastList.assign(p.begin(), p.end());
        });
        for (uint8_t code : {mcJabberDown, mcJabberImported, mcJabberDeactivated,
                             mcJabberDeactivateFailed, mcJabberLoginFailed, mcJabberLoggedIn})
            s.RegisterHandler(code, [&](TSessionClient& c) {
                HandleJabberTransportFrame(c.Payload(), jabber, {});
            });
        s.RegisterHandler(mcJabberMessage, [&](TSessionClient& c) {
            const auto p = c.Payload();
            // Byte 0 is the message code, so the stored text starts after it.
            messages.emplace_back(p.begin() + 1, p.end());
        });
        s.RegisterHandler(mcJabberAuthRequest, [&](TSessionClient& c) {
            const auto p = c.Payload();
            requests.emplace_back(p.begin() + 1, p.end());
        });
    };
    hook(*session);
    session->LoginName = "tester";
    session->PasswordText = "secret1";
    auto signIn = [&] {
        session->ServerHost = kServer;
        session->StartConnection();
        // Both conditions are needed: the contact list has arrived and the channel is encrypted.
        // The second sign-in works with the same wait because SessionState has gone back to 0 by
        // then.
        return WaitUntil([] { return SessionState == 2 && ChannelEncrypted; });
    };
    ASSERT_TRUE(signIn());
    EXPECT_FALSE(JabberAccount);
    auto send = [&](const std::vector<uint8_t>& f) {
        session->SendFrame(f.data(), int(f.size()));
    };

    // a wrong password is refused with the credentials message, the right one imports
    send(JabberImportFrame(OwnSessionId, "alice@example.test", "wrong", false));
    // Waiting for the note makes sure the refusal has arrived before the right password is sent;
    // otherwise the two answers could be mixed up.
    ASSERT_TRUE(WaitUntil([&] { return !jabber.Notes.isEmpty(); }));
    EXPECT_EQ(jabber.Notes.last(), sJabberErrCredentials);
    EXPECT_FALSE(JabberAccount);
    send(JabberImportFrame(OwnSessionId, "alice@example.test", "secret1", false));
    ASSERT_TRUE(WaitUntil([&] { return JabberAccount; }));
    EXPECT_EQ(jabber.Notes.last(), sJabberImported);
    EXPECT_EQ(OwnJid, "alice@example.test");
    EXPECT_TRUE(JabberUnencrypted);

    // chat both ways with a plain XMPP client
    TBob bob;
    TXmppLinkConfig bc;
    bc.Jid = "bob@example.test";
    bc.Password = "secret2";
    bc.RequireTls = false;
    // The link connects to this address directly instead of looking up the domain in the Jid.
    bc.Host = kXmppAddress;
    bc.Port = kXmppPort;
    TXmppLinkEvents be;
    be.Connected = [&](bool) { bob.Add("connected"); };
    be.Message = [&](const std::string& f, const std::string& t) { bob.Add("msg " + f + " " + t); };
    be.Presence = [&](const std::string& f, const std::string& s, const std::string&) {
        bob.Add("presence " + f + " " + s);
    };
    be.SubscribeRequest = [&](const std::string& f) { bob.Add("subscribe " + f); };
    bob.Link = StartStropheLink(bc, be);
    ASSERT_TRUE(WaitUntil([&] { return bob.Saw("connected"); }));
    bob.Link->SendMessage("alice@example.test", "ahoj \xC5\xA1");
    ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); }));
    // An incoming message is the sender's id, 0xFF, eight bytes that are zero here, then the text.
    // The two bytes C5 A1 are one UTF-8 letter and must come through unchanged.
    EXPECT_EQ(messages[0], std::string("bob@example.test\xFF") + std::string(8, '\0') + "ahoj \xC5\xA1");
    // The outgoing layout has our session id after the code and no eight bytes between the 0xFF
    // and the text.
    send(Frame({mcJabberMessage, OwnSessionId}, "bob@example.test\xFFhi bob"));
    EXPECT_TRUE(WaitUntil([&] { return bob.Saw("msg alice@example.test hi bob"); }));

    // bob asks for alice's presence; alice grants it and bob sees her online
    bob.Link->Subscribe("alice@example.test");
    ASSERT_TRUE(WaitUntil([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0], "bob@example.test\xFF");
    send(Frame({mcJabberAuthGrant, OwnSessionId}, "bob@example.test"));
    // The trailing space matters: the second value is empty for an available contact, and Saw
    // compares the whole string. Going offline gives "unavailable" there.
    EXPECT_TRUE(WaitUntil([&] { return bob.Saw("presence alice@example.test "); }));

    // bob is now a roster item: a Jabber contact of alice's list; a new name goes to the
    // roster and comes back in the next list
    const auto bobEntry = [&]() -> std::optional<Tklient> {
        TContactListUpdate u;
        if (!ParseContactList(lastList, OwnSessionId, u))
            return std::nullopt;
        for (size_t i = 1; i < u.List.size(); ++i)
            if (u.List[i].Kind == ckJabber && u.List[i].Jid == "bob@example.test")
                return u.List[i];
        return std::nullopt;
    };
    ASSERT_TRUE(WaitUntil([&] { return bobEntry().has_value(); }));
    send(BuildContactAlias(OwnSessionId, ckJabber, QStringLiteral("bob@example.test"),
                           QString::fromUtf8("Bobík")));
    // Lists arrive on their own time, and one with the old name may come first, so the wait looks
    // for the new alias and not just for another list.
    ASSERT_TRUE(WaitUntil([&] { return bobEntry() && bobEntry()->Alias == QString::fromUtf8("Bobík"); }));
    // Login holds CP1250 bytes, so it is converted before comparing; for this contact it shows the
    // alias and not the Jid.
    EXPECT_EQ(FromCp1250(bobEntry()->Login), QString::fromUtf8("Bobík"));

    // the kept account is signed in again at the next sign-in
    const int cleaned = view.CleanedUp;
    session->DisconnectClient();
    ASSERT_TRUE(WaitUntil([&] { return SessionState == 0 && view.CleanedUp > cleaned; }));
    // The client's side being down does not mean the server has finished; signing in again waits
    // until it counts no session.
    ASSERT_TRUE(WaitUntil([&] { return server->EncryptedSessionCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return bob.Saw("presence alice@example.test unavailable"); }));
    // Alerts and the list are emptied before the second sign-in, so the waits after it can be met
    // only by new frames.
    jabber.Alerts.clear();
    // A condition that is never true turns the wait into a plain pause.
    WaitUntil([] { return false; }, 1000);  // the server lets the id go after the link's end
    lastList.clear();
    ASSERT_TRUE(signIn()) << (view.Statuses.isEmpty() ? "" : view.Statuses.last().toStdString())
                          << " / " << (view.Messages.empty() ? std::string() : view.Messages[0].second.toStdString());
    EXPECT_TRUE(JabberAccount);
    ASSERT_TRUE(WaitUntil([&] { return !jabber.Alerts.isEmpty(); }));
    EXPECT_EQ(jabber.Alerts.last(), sAlertJabberLoggedIn);
    EXPECT_FALSE(JabberLoginPending);
    EXPECT_EQ(OwnJid, "alice@example.test");
    // the roster comes again with the new sign-in, the name kept by the XMPP server; a
    // removal is pushed back and the contact leaves the list
    ASSERT_TRUE(WaitUntil([&] { return bobEntry() && bobEntry()->Alias == QString::fromUtf8("Bobík"); }));
    send(Frame({mcJabberRemoveContact, OwnSessionId}, "bob@example.test"));
    // bobEntry is also empty for an empty list, so the first condition keeps that from passing as
    // a removal.
    EXPECT_TRUE(WaitUntil([&] { return !lastList.empty() && !bobEntry(); }));

    // deactivation ends it, and the next sign-in has no account
    send(JabberDeactivateFrame(OwnSessionId));
    ASSERT_TRUE(WaitUntil([&] { return !JabberAccount; })) << jabber.Notes.join('|').toStdString();
    EXPECT_EQ(jabber.Notes.last(), sJabberDeactivated);

    // The order of the shutdown matters: bob's link goes first, as its callbacks write into a
    // local. Then the connecting thread is joined and the reader given time to end, before the
    // session they work with is destroyed, and the server goes last.
    bob.Link.reset();
    AppClosing = true;
    session->JoinConnectThread();
    session->DisconnectClient();
    WaitUntil([] { return !ReaderRunning; }, 5000);
    session.reset();
    server.reset();
    // These globals belong to the whole process, so they are put back for the tests that run after
    // this one.
    AppClosing = false;
    ResetSessionState();
    ResetSignInState();
    SetTimeScale(1.0);
}
