// A voice call between two real clients that cannot open a direct path: the server answers no
// UDP (no rendezvous) and neither client announces a local address, so both sides fall back
// to the server's TCP voice relay with the set-up's own timers. Each side hears the other's
// tone and not its own, the callee's window says the call runs over the server, the server
// pairs the two halves, and the caller's hang-up ends both windows.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"

namespace {

constexpr double Tone[] = {613, 1009};
constexpr const char* Host = "127.0.0.247";

class RelayedVoiceCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), "anna", "annapw12");
        CreateAccount(Data.path(), "bert", "bertpw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path(), 1024, -1, {"--no-udp"}))
            << Server.Output().toStdString();
        const char* logins[] = {"anna", "bert"};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Profiles[i].Create(Host));
            Clients[i] = std::make_unique<TDriverClient>(logins[i]);
            ASSERT_TRUE(Clients[i]->Start(Profiles[i])) << Clients[i]->Errors().toStdString();
            // Before the sign-in: the tone backend (it tells the server calls can be made) and
            // no local addresses (nothing for the local probes to find).
            ASSERT_TRUE(C(i).Command("calltone " + QString::number(Tone[i])).startsWith("ok"));
            ASSERT_TRUE(C(i).Command("nointerfaces").startsWith("ok"));
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(C(i).SignIn(logins[i], QString(logins[i]) + "pw12")) << Diagnostics();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(C(i).WaitFor("contacts", [&](const QJsonObject& o) {
                const QJsonObject c = FindBy(o["contacts"].toArray(), "login", logins[1 - i]);
                return !c.isEmpty() && c["status"].toInt() == psPresent;
            })) << Diagnostics();
            ASSERT_TRUE(C(i).WaitFor(
                "state", [](const QJsonObject& o) { return o["natdone"].toBool(); }, 30000))
                << Diagnostics();
        }
    }

    TDriverClient& C(int i) { return *Clients[i]; }
    std::string Diagnostics() {
        std::string out = "server:\n" + Server.Output().toStdString();
        for (auto& c : Clients)
            if (c)
                out += "\n" + c->Name.toStdString() + ":\n" + c->Errors().toStdString() +
                       c->Command("messages").toStdString() + "\n" + c->Command("callwin").toStdString();
        return out;
    }
    bool Window(int i, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }

    QTemporaryDir Data;
    TServerProcess Server;
    TClientProfile Profiles[2];
    std::unique_ptr<TDriverClient> Clients[2];
};

TEST_F(RelayedVoiceCall, FallsBackToTheServersRelayAndCarriesBothTones) {
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(Window(0, true)) << Diagnostics();
    // No hello ever comes over a direct path: the callee rings only once its side has fallen
    // back to the relay (about 20 s of registrations without an answer).
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
    }, 45000)) << Diagnostics();
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        const QString conn = o["conn"].toString();
        return !o["incoming"].toBool() && (conn == "Over server" || conn == QString::fromUtf8("Přes server"));
    }, 30000)) << Diagnostics();
    EXPECT_TRUE(WaitUntil([this] { return Server.Output().contains("voice relay paired"); }, 30000))
        << Diagnostics();
    QThread::msleep(5000);  // both talk through the relay
    ASSERT_TRUE(C(0).Command("callhangup").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(Window(0, false)) << Diagnostics();
    EXPECT_TRUE(Window(1, false)) << Diagnostics();
    for (int i : {0, 1}) {
        const QJsonObject h = C(i).Query("callheard " + QString::number(Tone[1 - i]) + " " +
                                         QString::number(Tone[i]));
        EXPECT_GT(h["samples"].toInt(), 16000 * 3) << Diagnostics();
        EXPECT_GT(h["ratio"].toDouble(), 20) << Diagnostics();
    }
    // Nothing went the direct way.
    EXPECT_FALSE(Server.Output().contains("srDirectCall")) << Server.Output().toStdString();
    EXPECT_LT(took.elapsed(), 90000);
}

}  // namespace
