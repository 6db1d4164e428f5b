// A file sent between two real client processes behind two NATs whose router drops every UDP
// datagram between them: the rendezvous still answers both, the punching rounds give up, and
// the transfer goes through the server's HTTP relay. Both transfers windows then show the
// relayed path, and an elapsed time and speed that are the transfer's own.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>
#include <memory>
#include <random>
#include <regex>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/nat/nat_lab.h"
#include "transfer/udp_transfer_engine.h"

namespace {

class NatFileClients : public ::testing::Test {
protected:
    void SetUp() override {
        Lab = std::make_unique<TNatLab>(false);
        if (!Lab->Ready)
            GTEST_SKIP() << Lab->Why;
        ASSERT_TRUE(Data.isValid() && Files.isValid());
        for (const char* l : {"alice", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bert"));
        Server.Prefix = {"ip", "netns", "exec", QString::fromStdString(Lab->N("srv"))};
        ASSERT_TRUE(Server.Start("203.0.113.10", 38963, Data.path(), 1024, -1,
                                 {"--http-relay-port", "0"}))
            << Server.Output().toStdString();
        const auto in = [&](const char* net) {
            return QStringList{"ip", "netns", "exec", QString::fromStdString(Lab->N(net))};
        };
        ASSERT_NO_FATAL_FAILURE(
            StartUsers("203.0.113.10", {"alice", "bert"}, Users, {in("ca"), in("cb")}));
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, [this] { return Diagnostics(); }));
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login},
                                                      [this] { return Diagnostics(); }));
        ASSERT_TRUE(QDir(Files.path()).mkpath("in"));
        ASSERT_TRUE(C(1).Command("fileopts " + Files.filePath("in") + " 0").startsWith("ok"));
    }
    void TearDown() override {
        Users.clear();
        Server.Kill();
    }
    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"transfers"}); }
    QJsonObject Last(int i) {
        const QJsonArray l = C(i).Last["transfers"].toArray();
        return l.isEmpty() ? QJsonObject() : l.last().toObject();
    }
    bool RouterNft(const std::string& args) {
        int rc = 0;
        Shell("ip netns exec " + Lab->N("rt") + " nft " + args, &rc);
        return rc == 0;
    }
    // Seconds in an "h:mm:ss" text, -1 when it is none.
    static int Seconds(const QString& hms) {
        const QStringList p = hms.split(':');
        return p.size() == 3 ? p[0].toInt() * 3600 + p[1].toInt() * 60 + p[2].toInt() : -1;
    }

    std::unique_ptr<TNatLab> Lab;
    QTemporaryDir Data, Files;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

QByteArray Digest(const QString& path) {
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

TEST_F(NatFileClients, UdpBlockedGoesThroughTheRelayAndTheWindowShowsIt) {
    // The router drops the UDP between the two NATs; their UDP to the server still passes.
    ASSERT_TRUE(RouterNft("add table ip blocked") &&
                RouterNft("add counter ip blocked dropped") &&
                RouterNft("add chain ip blocked between '{ type filter hook forward priority 0; }'") &&
                RouterNft("add rule ip blocked between ip saddr 198.51.100.0/24 ip daddr "
                          "198.51.100.0/24 meta l4proto udp counter name dropped drop"));
    const qint64 size = 50LL * 1000 * 1000;
    const QString src = Files.filePath("big.bin");
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::mt19937 g(31);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 left = size; left > 0; left -= chunk.size()) {
            for (auto& c : chunk)
                c = char(g());
            ASSERT_EQ(f.write(chunk.constData(), std::min<qint64>(left, chunk.size())),
                      std::min<qint64>(left, chunk.size()));
        }
    }
    ASSERT_TRUE(C(0).Command("sendfile bert " + src).startsWith("ok")) << Diagnostics();
    // The punching rounds (a minute) give up, then the relay carries the file.
    ASSERT_TRUE(C(1).WaitFor("transfers", [](const QJsonObject& o) {
        const QJsonArray l = o["transfers"].toArray();
        return !l.isEmpty() && l.last()["relay"].toBool();
    }, 120000)) << Diagnostics();
    QElapsedTimer relayed;
    relayed.start();
    for (int i : {0, 1})
        ASSERT_TRUE(C(i).WaitFor("transfers", [](const QJsonObject& o) {
            const QJsonArray l = o["transfers"].toArray();
            return !l.isEmpty() && l.last()["state"].toInt() == int(TTransferState::Finished);
        }, 120000)) << Diagnostics();
    const double took = double(relayed.elapsed()) / 1000.0;
    EXPECT_EQ(Digest(Files.filePath("in/big.bin")), Digest(src));
    const std::string counter = Shell("ip netns exec " + Lab->N("rt") +
                                      " nft list counter ip blocked dropped");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(counter, m, std::regex("packets ([0-9]+)"))) << counter;
    EXPECT_GT(std::stoull(m[1]), 0u);  // the direct path was tried and blocked
    for (int i : {0, 1}) {
        SCOPED_TRACE(Users[size_t(i)].Login.toStdString());
        EXPECT_TRUE(Last(i)["relay"].toBool());
        const QJsonObject v = C(i).Query("transferview 0");
        EXPECT_EQ(v["connection"].toString(), "Relayed by server (HTTP)");
        EXPECT_TRUE(v["direction"].toString().endsWith(" - FINISHED"));
        // The elapsed time is the relay's, at most the time the test saw it take (plus the
        // moment before the test noticed it started), and the speed goes with it.
        const int shown = Seconds(v["elapsed"].toString());
        EXPECT_GE(shown, 0) << v["elapsed"].toString().toStdString();
        EXPECT_LE(double(shown), took + 3.0) << v["elapsed"].toString().toStdString();
        QString speed = v["speed"].toString();
        ASSERT_TRUE(speed.endsWith(" KB/s")) << speed.toStdString();
        speed.chop(5);
        const double implied = double(size) / 1024.0 / speed.toDouble();
        EXPECT_GE(implied + 0.01, double(shown)) << speed.toStdString();
        EXPECT_LT(implied, double(shown) + 1.0) << speed.toStdString();
        std::cerr << Users[size_t(i)].Login.toStdString() << ": " << v["elapsed"].toString().toStdString()
                  << ", " << v["speed"].toString().toStdString() << ", test saw " << took << " s\n";
    }
}

}  // namespace
