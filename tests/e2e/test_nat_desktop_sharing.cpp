// A shared desktop between two real clients behind two NATs. The sharer's NAT shifts its
// ports towards the viewer's NAT: the server sees the sharer's socket on port P, the viewer's
// NAT sees it on P + 12. Both NATs let in only what answers their own traffic (a new inbound
// datagram is dropped before it makes a connection entry). The viewer's hellos to P are
// refused; the path opens once its predicted ports reach P + 12, and the picture flows there.
// A file transfer's sockets bind from the same port and take the same predicted path.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <regex>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/nat/nat_lab.h"
#include "tests/support/xvfb.h"
#include "transfer/udp_transfer_engine.h"

#if defined(VANTOK_HAVE_X11)

namespace {

// The desktop and transfer sockets bind from 38964 upward; the sharer's NAT maps the first
// ten of those ports to the viewer's NAT at Shift above them.
constexpr int FirstPort = 38964, Ports = 10, Shift = 12;

class NatDesktopSharing : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb.Display.empty())
            GTEST_SKIP() << "Xvfb could not be started";
        Lab = std::make_unique<TNatLab>(false);
        if (!Lab->Ready)
            GTEST_SKIP() << Lab->Why;
        ASSERT_NO_FATAL_FAILURE(ShiftTheSharersNat());
        ASSERT_TRUE(Data.isValid() && Files.isValid());
        for (const char* l : {"anna", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        Server.Prefix = {"ip", "netns", "exec", QString::fromStdString(Lab->N("srv"))};
        ASSERT_TRUE(Server.Start("203.0.113.10", 38963, Data.path(), 1024, -1,
                                 {"--http-relay-port", "0"}))
            << Server.Output().toStdString();
        for (const char* l : {"anna", "bert"}) {
            TClientUser u;
            u.Login = l;
            u.Profile = std::make_unique<TClientProfile>();
            ASSERT_TRUE(u.Profile->Create("203.0.113.10"));
            u.Client = std::make_unique<TDriverClient>(l);
            const bool sharer = u.Login == "anna";
            u.Client->Prefix = {"ip", "netns", "exec",
                                QString::fromStdString(Lab->N(sharer ? "ca" : "cb"))};
            if (sharer)
                u.Client->Display = QString::fromStdString(Xvfb.Display);
            ASSERT_TRUE(u.Client->Start(*u.Profile)) << u.Client->Errors().toStdString();
            Users.push_back(std::move(u));
        }
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, [this] { return Diagnostics(); }));
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login},
                                                      [this] { return Diagnostics(); }));
    }
    void TearDown() override {
        Users.clear();
        Server.Kill();
    }

    bool Nft(const char* ns, const std::string& args) {
        int rc = 0;
        const std::string out = Shell("ip netns exec " + Lab->N(ns) + " nft " + args, &rc);
        if (rc != 0)
            ADD_FAILURE() << "nft " << args << ": " << out;
        return rc == 0;
    }
    uint64_t Counter(const char* ns, const char* name) {
        const std::string out =
            Shell("ip netns exec " + Lab->N(ns) + " nft list counter ip fw " + name);
        std::smatch m;
        return std::regex_search(out, m, std::regex("packets ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
    static std::string Range(int from) {
        return std::to_string(from) + "-" + std::to_string(from + Ports - 1);
    }

    // na: UDP from the sharer to nb's address leaves from its port + Shift (before the
    // masquerade rule, which keeps the port towards the server). Both NATs drop new inbound
    // datagrams; na counts those from nb to the unshifted ports and what comes in from nb on
    // the shifted ones, nb counts what arrives from na by source port.
    void ShiftTheSharersNat() {
        std::string elements;
        for (int p = FirstPort; p < FirstPort + Ports; ++p)
            elements += (elements.empty() ? "" : ", ") + std::to_string(p) + " : " +
                        std::to_string(p + Shift);
        ASSERT_TRUE(Nft("na", "add map ip nat shift '{ type inet_service : inet_service; }'"));
        ASSERT_TRUE(Nft("na", "add element ip nat shift '{ " + elements + " }'"));
        ASSERT_TRUE(Nft("na", "insert rule ip nat post ip daddr 198.51.100.18 meta l4proto udp "
                              "snat ip to 198.51.100.2 : udp sport map @shift"));
        for (const char* ns : {"na", "nb"}) {
            ASSERT_TRUE(Nft(ns, "add table ip fw"));
            ASSERT_TRUE(Nft(ns, "add counter ip fw refused"));
            ASSERT_TRUE(Nft(ns, "add chain ip fw in '{ type filter hook input priority 0; }'"));
            ASSERT_TRUE(Nft(ns, "add rule ip fw in iifname wan0 ct state new counter name refused drop"));
        }
        ASSERT_TRUE(Nft("na", "add counter ip fw endpoint"));
        ASSERT_TRUE(Nft("na", "insert rule ip fw in iifname wan0 ip saddr 198.51.100.18 udp dport " +
                              Range(FirstPort) + " ct state new counter name endpoint drop"));
        ASSERT_TRUE(Nft("na", "add counter ip fw predicted"));
        ASSERT_TRUE(Nft("na", "add chain ip fw pre '{ type filter hook prerouting priority -150; }'"));
        ASSERT_TRUE(Nft("na", "add rule ip fw pre iifname wan0 ip saddr 198.51.100.18 udp dport " +
                              Range(FirstPort + Shift) + " ct state established counter name predicted"));
        ASSERT_TRUE(Nft("nb", "add counter ip fw shifted"));
        ASSERT_TRUE(Nft("nb", "add counter ip fw unshifted"));
        ASSERT_TRUE(Nft("nb", "add chain ip fw pre '{ type filter hook prerouting priority -300; }'"));
        ASSERT_TRUE(Nft("nb", "add rule ip fw pre ip saddr 198.51.100.2 udp sport " +
                              Range(FirstPort + Shift) + " counter name shifted"));
        ASSERT_TRUE(Nft("nb", "add rule ip fw pre ip saddr 198.51.100.2 udp sport " +
                              Range(FirstPort) + " counter name unshifted"));
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"desktop", "transfers"}); }
    // The sharer's NAT passed only shifted ports towards the viewer's, and the viewer's
    // datagrams came back in on them; its hellos to the ports the server saw were refused.
    void ExpectThePredictedPath() {
        EXPECT_GT(Counter("nb", "shifted"), 0u);
        EXPECT_EQ(Counter("nb", "unshifted"), 0u);
        EXPECT_GT(Counter("na", "predicted"), 0u);
        EXPECT_GT(Counter("na", "endpoint"), 0u);
    }

    TXvfb Xvfb;
    std::unique_ptr<TNatLab> Lab;
    QTemporaryDir Data, Files;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(NatDesktopSharing, OpensOnThePredictedPortBehindAPortShiftingNat) {
    ASSERT_TRUE(C(0).Command("desktop-offer bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("desktop", [](const QJsonObject& o) { return o["role"].toInt() == 2; }))
        << Diagnostics();
    ASSERT_TRUE(C(1).Command("desktop-activate").startsWith("ok"));
    // Registration, the gate phase and the punching rounds up to the shift come first.
    ASSERT_TRUE(C(1).WaitFor(
        "desktop", [](const QJsonObject& o) { return o["width"].toInt() == 640; }, 90000))
        << Diagnostics();
    ExpectThePredictedPath();
    ASSERT_TRUE(C(1).Command("desktop-close").startsWith("ok"));
    EXPECT_TRUE(C(0).WaitFor("desktop", [](const QJsonObject& o) { return !o["visible"].toBool(); }))
        << Diagnostics();
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

TEST_F(NatDesktopSharing, AFileTakesThePredictedPathToo) {
    ASSERT_TRUE(QDir(Files.path()).mkpath("in"));
    ASSERT_TRUE(C(1).Command("fileopts " + Files.filePath("in") + " 0").startsWith("ok"));
    const QString src = Files.filePath("some.bin");
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::mt19937 g(12);
        QByteArray bytes(5 << 20, Qt::Uninitialized);
        for (auto& b : bytes)
            b = char(g());
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_TRUE(C(0).Command("sendfile bert " + src).startsWith("ok")) << Diagnostics();
    // The gate phase and the punching rounds (one a second) up to the shift come first.
    for (int i : {0, 1})
        ASSERT_TRUE(C(i).WaitFor("transfers", [](const QJsonObject& o) {
            const QJsonArray l = o["transfers"].toArray();
            return !l.isEmpty() && l.last()["state"].toInt() == int(TTransferState::Finished);
        }, 120000)) << Diagnostics();
    EXPECT_EQ(Digest(Files.filePath("in/some.bin")), Digest(src));
    for (int i : {0, 1})
        EXPECT_FALSE(C(i).Last["transfers"].toArray().last()["relay"].toBool());
    ExpectThePredictedPath();
}

}  // namespace

#endif
