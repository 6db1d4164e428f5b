// Files sent between two real clients through the local server: directly over UDP (the server
// hears the direct-transfer report of both), through the server's HTTP relay when the
// rendezvous service is off, offered and refused or accepted through the chat window's links,
// and stopped, then resumed from the part already received.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>
#include <memory>
#include <random>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/support/wait_until.h"
#include "transfer/udp_transfer_engine.h"

namespace {

QByteArray RandomBytes(qsizetype n, uint32_t seed) {
    std::mt19937 g(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (auto& c : b)
        c = char(g());
    return b;
}

bool Write(const QString& path, const QByteArray& d) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(d) == d.size();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FileTransferE2e : public ::testing::Test {
protected:
    QTemporaryDir Data, Files;
    TServerProcess Server;
    TClientProfile PA, PB;
    std::unique_ptr<TDriverClient> A, B;

    void StartAll(const QString& host, const QStringList& serverArgs, double scale = 1.0,
                  const QStringList& bobbyPrefix = {}) {
        ASSERT_TRUE(Data.isValid() && Files.isValid());
        CreateAccount(Data.path(), "alice", "alicepw12");
        CreateAccount(Data.path(), "bobby", "bobbypw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bobby"));
        QStringList args = serverArgs;
        args << "--http-relay-port" << "0";
        ASSERT_TRUE(Server.Start(host, 38963, Data.path(), 1024, -1, args))
            << Server.Output().toStdString();
        ASSERT_TRUE(PA.Create(host));
        ASSERT_TRUE(PB.Create(host));
        A = std::make_unique<TDriverClient>("alice");
        B = std::make_unique<TDriverClient>("bobby");
        B->Prefix = bobbyPrefix;
        ASSERT_TRUE(A->Start(PA, scale)) << A->Errors().toStdString();
        ASSERT_TRUE(B->Start(PB, scale)) << B->Errors().toStdString();
        ASSERT_TRUE(A->SignIn("alice", "alicepw12")) << Diagnostics();
        ASSERT_TRUE(B->SignIn("bobby", "bobbypw12")) << Diagnostics();
        for (auto [c, other] : {std::pair{A.get(), "bobby"}, std::pair{B.get(), "alice"}})
            ASSERT_TRUE(c->WaitFor("contacts", [other](const QJsonObject& o) {
                const QJsonObject e = FindBy(o["contacts"].toArray(), "login", other);
                return !e.isEmpty() && e["status"].toInt() == psPresent;
            })) << Diagnostics();
        QDir(Files.path()).mkdir("in");
        ASSERT_TRUE(B->Command("fileopts " + Inbox() + " 0").startsWith("ok"));
    }
    QString Inbox() const { return Files.filePath("in"); }
    std::string Diagnostics() {
        return ("server:\n" + Server.Output() + "\nalice:\n" + (A ? A->Errors() : QString()) +
                "\nbobby:\n" + (B ? B->Errors() : QString()))
            .toStdString();
    }
    // The last transfer of a client once pred holds for it.
    bool WaitLast(TDriverClient& c, const std::function<bool(const QJsonObject&)>& pred,
                  int ms = 30000) {
        return c.WaitFor("transfers", [&](const QJsonObject& o) {
            const QJsonArray list = o["transfers"].toArray();
            return !list.isEmpty() && pred(list.last().toObject());
        }, ms);
    }
    static bool Ended(const QJsonObject& t, TTransferState s) { return t["state"].toInt() == int(s); }
    QString Offer(qsizetype size, uint32_t seed, const QString& name = "report.bin") {
        const QString src = Files.filePath(name);
        EXPECT_TRUE(Write(src, RandomBytes(size, seed)));
        EXPECT_TRUE(A->Command("sendfile bobby " + src).startsWith("ok")) << Diagnostics();
        return src;
    }
    // Both transfers windows show the finished line with its path, and an elapsed time and
    // average speed that agree with each other and with the size.
    void ExpectWindowShows(const char* connection, qint64 size) {
        for (TDriverClient* c : {A.get(), B.get()}) {
            SCOPED_TRACE(c->Name.toStdString());
            const QJsonObject v = c->Query("transferview 0");
            std::cerr << c->Name.toStdString() << ": " << v["connection"].toString().toStdString()
                      << ", " << v["elapsed"].toString().toStdString() << ", "
                      << v["speed"].toString().toStdString() << "\n";
            EXPECT_EQ(v["connection"].toString(), QString::fromUtf8(connection));
            EXPECT_TRUE(v["direction"].toString().endsWith(QString::fromUtf8(" - FINISHED")))
                << v["direction"].toString().toStdString();
            EXPECT_EQ(v["speedlabel"].toString(), QString::fromUtf8("Average speed:"));
            const QStringList hms = v["elapsed"].toString().split(':');
            ASSERT_EQ(hms.size(), 3) << v["elapsed"].toString().toStdString();
            const int seconds = hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
            QString speed = v["speed"].toString();
            ASSERT_TRUE(speed.endsWith(" KB/s")) << speed.toStdString();
            speed.chop(5);
            const double kbs = speed.toDouble();
            ASSERT_GT(kbs, 0.0);
            // The speed times the elapsed time gives the size: the time is the transfer's own.
            const double implied = double(size) / 1024.0 / kbs;
            EXPECT_GE(implied + 0.01, double(seconds)) << v["elapsed"].toString().toStdString();
            EXPECT_LT(implied, double(seconds) + 1.0) << v["elapsed"].toString().toStdString();
        }
    }
    void ExpectBothFinished(bool relay) {
        for (TDriverClient* c : {A.get(), B.get()}) {
            ASSERT_TRUE(WaitLast(*c, [](const QJsonObject& t) {
                return Ended(t, TTransferState::Finished);
            }, 60000)) << c->Name.toStdString() << " " << Diagnostics();
            EXPECT_EQ(c->Last["transfers"].toArray().last()["relay"].toBool(), relay);
        }
    }
};

TEST_F(FileTransferE2e, DirectOverUdp) {
    StartAll("127.0.0.140", {});
    const QString src = Offer(1024 * 1024 + 13, 1);
    ExpectBothFinished(false);
    EXPECT_EQ(Read(Inbox() + "/report.bin"), Read(src));
    ExpectWindowShows("Direct client - client (UDP)", 1024 * 1024 + 13);
    EXPECT_TRUE(WaitUntil([this] {
        const QString out = Server.Output();
        return out.contains("session report srDirectTransfer from 1:") &&
               out.contains("session report srDirectTransfer from 2:");
    }, 5000)) << Server.Output().toStdString();
}

TEST_F(FileTransferE2e, RelayedWhenTheRendezvousIsOff) {
    StartAll("127.0.0.141", {"--no-udp"}, 0.1);
    // Without the rendezvous only the clients' LAN addresses could open a direct path.
    for (TDriverClient* c : {A.get(), B.get()})
        ASSERT_TRUE(c->Command("nointerfaces").startsWith("ok"));
    const QString src = Offer(600 * 1024 + 7, 2);
    ExpectBothFinished(true);
    EXPECT_EQ(Read(Inbox() + "/report.bin"), Read(src));
    ExpectWindowShows("Relayed by server (HTTP)", 600 * 1024 + 7);
    EXPECT_FALSE(Server.Output().contains("srDirectTransfer"));
}

TEST_F(FileTransferE2e, RefusedThenAcceptedThroughTheLinks) {
    StartAll("127.0.0.142", {});
    ASSERT_TRUE(B->Command("fileopts " + Inbox() + " 1").startsWith("ok"));
    Offer(5000, 3, "first.txt");
    ASSERT_TRUE(B->WaitFor("chats", [](const QJsonObject& o) {
        for (const QJsonValue& v : o["chats"].toArray())
            if (v.toObject()["text"].toString().contains("is sending file"))
                return true;
        return false;
    })) << Diagnostics();
    EXPECT_TRUE(B->Chat("alice")["text"].toString().contains("first.txt"));
    ASSERT_TRUE(B->Command("filelink alice refs").startsWith("ok"));
    ASSERT_TRUE(WaitLast(*A, [](const QJsonObject& t) {
        return Ended(t, TTransferState::Rejected);
    })) << Diagnostics();
    EXPECT_FALSE(QFile::exists(Inbox() + "/first.txt"));

    const QString src = Offer(70000, 4, "second.txt");
    ASSERT_TRUE(B->WaitFor("chats", [](const QJsonObject& o) {
        for (const QJsonValue& v : o["chats"].toArray())
            if (v.toObject()["text"].toString().contains("second.txt"))
                return true;
        return false;
    })) << Diagnostics();
    ASSERT_TRUE(B->Command("filelink alice accp").startsWith("ok")) << Diagnostics();
    ExpectBothFinished(false);
    EXPECT_EQ(Read(Inbox() + "/second.txt"), Read(src));
}

TEST_F(FileTransferE2e, StoppedThenResumed) {
    StartAll("127.0.0.143", {});
    const qsizetype size = 48 * 1024 * 1024;
    const QString src = Offer(size, 5, "large.bin");
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) { return t["done"].toDouble() > 0; }))
        << Diagnostics();
    ASSERT_TRUE(A->Command("stoptransfer 0").startsWith("ok"));
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) {
        const int s = t["state"].toInt();
        return s == int(TTransferState::Cancelled) || s == int(TTransferState::Stopped);
    })) << Diagnostics();
    const qint64 part = QFile(Inbox() + "/large.bin").size();
    ASSERT_LT(part, size);

    // The second offer finds the part on disk; the dialog's resume continues from there.
    ASSERT_TRUE(B->Command("fileexist 1").startsWith("ok"));
    ASSERT_TRUE(A->Command("sendfile bobby " + src).startsWith("ok"));
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) {
        return Ended(t, TTransferState::Finished);
    }, 60000)) << Diagnostics();
    EXPECT_GT(B->Last["transfers"].toArray().last()["offset"].toDouble(), 0.0);
    EXPECT_EQ(Read(Inbox() + "/large.bin"), Read(src));
}

// Bobby's download folder is a small disk of its own (a tmpfs in his own mount namespace),
// filled up after he accepted: the write fails, the error box says so, what arrived stays on
// disk, and once there is room again the next offer resumes from it.
TEST_F(FileTransferE2e, FullDiskShowsTheErrorAndKeepsThePartForAResume) {
    const QString disk = Files.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const QStringList prefix = {
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs -o size=12m tmpfs '" + disk + "' && exec \"$@\"", "sh"};
    StartAll("127.0.0.145", {}, 1.0, prefix);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(B->Command("fileopts " + disk + " 0").startsWith("ok"));
    const qsizetype size = 8 * 1024 * 1024 + 5;
    const QString src = Offer(size, 9, "big.bin");
    // Accepted with room for the whole file; then the disk fills before the data comes.
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) { return t["direction"].toInt() == 2; }))
        << Diagnostics();
    ASSERT_TRUE(B->Command("fill " + disk + "/filler " + QString::number(9 * 1024 * 1024))
                    .startsWith("ok"));
    ASSERT_TRUE(B->WaitFor("messages", [](const QJsonObject& o) {
        for (const QJsonValue& v : o["shown"].toArray())
            if (v.toString().startsWith("Error writing the file") && v.toString().contains("big.bin"))
                return true;
        return false;
    }, 30000)) << Diagnostics();
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) {
        return t["state"].toInt() == int(TTransferState::Stopped);
    })) << Diagnostics();
    const double done = B->Last["transfers"].toArray().last()["done"].toDouble();
    const QJsonObject part = B->Query("sha256 " + disk + "/big.bin");
    EXPECT_GT(part["size"].toDouble(), 0.0) << Diagnostics();
    EXPECT_LT(part["size"].toDouble(), double(size));
    // What reached the disk stays (the last buffered write may be what failed).
    EXPECT_LE(part["size"].toDouble(), done);
    EXPECT_GT(part["size"].toDouble(), done - 64 * 1024);
    // The part is the beginning of the file.
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(qint64(part["size"].toDouble()));
    EXPECT_EQ(part["sha256"].toString(),
              QString::fromLatin1(QCryptographicHash::hash(head, QCryptographicHash::Sha256).toHex()));
    // The sender was told and stopped sending.
    ASSERT_TRUE(WaitLast(*A, [](const QJsonObject& t) {
        return t["state"].toInt() == int(TTransferState::Cancelled);
    })) << Diagnostics();

    // Room again: the second offer resumes from the part and the file ends whole.
    ASSERT_TRUE(B->Command("fill " + disk + "/filler 0").startsWith("ok"));
    ASSERT_TRUE(B->Command("fileexist 1").startsWith("ok"));
    ASSERT_TRUE(A->Command("sendfile bobby " + src).startsWith("ok"));
    ASSERT_TRUE(WaitLast(*B, [](const QJsonObject& t) {
        return Ended(t, TTransferState::Finished);
    }, 60000)) << Diagnostics();
    EXPECT_GT(B->Last["transfers"].toArray().last()["offset"].toDouble(), 0.0);
    f.seek(0);
    EXPECT_EQ(B->Query("sha256 " + disk + "/big.bin")["sha256"].toString(),
              QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
}

// A sender's hostile file names, sent as raw offers: bobby keeps each inside his download
// folder (the reserved file is all that appears; alice has no such transfer and cancels).
TEST_F(FileTransferE2e, HostileNamesStayInTheDownloadFolder) {
    StartAll("127.0.0.144", {});
    const int own = A->Query("state")["own"].toInt();
    const int peer = B->Query("state")["own"].toInt();
    struct TCase {
        QByteArray Name;
        const char* Saved;
    };
    const TCase cases[] = {{"../../x", "x"}, {"a\\b", "b"}, {"..", "_"}};
    int lo = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        QByteArray f;
        f.append(char(0x82)).append(char(own)).append(char(peer)).append(char(9)).append(char(lo++));
        f.append(QByteArray::fromHex("0000000064"));  // 100 bytes
        f.append(QByteArray(48, char(0x5A)));          // key and IV
        f.append(c.Name);
        ASSERT_TRUE(A->Command("rawframe " + QString::fromLatin1(f.toHex())).startsWith("ok"));
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Inbox() + "/" + c.Saved); }, 10000))
            << Diagnostics();
    }
    EXPECT_FALSE(QFile::exists(Files.filePath("x")));
    EXPECT_FALSE(QFile::exists(QFileInfo(Files.path()).dir().filePath("x")));
    ASSERT_TRUE(B->WaitFor("transfers", [](const QJsonObject& o) {
        const QJsonArray list = o["transfers"].toArray();
        for (const QJsonValue& v : list)
            if (v.toObject()["state"].toInt() != int(TTransferState::Cancelled))
                return false;
        return list.size() == 3;
    })) << Diagnostics();
}

}  // namespace
