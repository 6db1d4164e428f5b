// The local server process under load and faults: stored messages through a cut-off client
// and a killed server, the client's resend of unsent messages, many senders to one user, a
// recipient that never reads, and connections that never sign in. Raw clients speak the wire
// directly; every address is on loopback.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>

#include "localserver/accounts.h"
#include "tests/e2e/test_signin_support.h"

namespace {

using TBytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
constexpr uint16_t kPort = 38963;

// Accounts with password "pw" + login, made before the server opens the database.
void MakeAccounts(const QString& dir, const std::vector<std::string>& logins) {
    TAccountStore accounts(1);
    ASSERT_TRUE(accounts.Open(dir.toStdString()));
    for (const std::string& login : logins) {
        ASSERT_EQ(accounts.Create(login, Md5Hex("pw" + login)),
                  TAccountStore::TCreateResult::Created);
    }
}

TBytes Join(std::initializer_list<uint8_t> head, const std::string& tail = {}) {
    TBytes f(head);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}
void PutId(TBytes& f, uint32_t id) {
    for (int i = 0; i < 4; ++i)
        f.push_back(uint8_t(id >> (8 * i)));
}
uint32_t IdOf(const TBytes& p) {  // [08|AE][id LE]
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id |= uint32_t(p[size_t(1 + i)]) << (8 * i);
    return id;
}
TBytes ChatSend(uint8_t own, uint8_t to, const std::string& text, uint32_t id) {
    TBytes f = Join({mcChatSend, own, to}, text);
    PutId(f, id);
    return f;
}
TBytes OfflineSend(uint8_t own, const std::string& login, const std::string& text, uint32_t id) {
    TBytes f = Join({mcOfflineMessage, own}, login + "\xFF" + text);
    PutId(f, id);
    return f;
}
// The text of a mcStoredMessage: [AC][x][8-byte time][login FF][text].
std::string StoredText(const TBytes& p) {
    auto ff = std::find(p.begin() + 10, p.end(), uint8_t(0xFF));
    return ff == p.end() ? std::string() : std::string(ff + 1, p.end());
}

// mcLogin as the client builds it, with the password "pw" + login.
TBytes LoginFrame(const std::string& login) {
    TBytes p{mcLogin, 0x00, 0x02, 0x3F, 0x01, 0, 15, 1, 2, 3, 1, 144};
    const std::string hex = Md5Hex("pw" + login);
    p.insert(p.end(), login.begin(), login.end());
    p.push_back(0xFF);
    p.insert(p.end(), hex.begin(), hex.end());
    return p;
}

struct TPeer {
    std::unique_ptr<raw::TRawClient> Wire = std::make_unique<raw::TRawClient>();
    uint8_t Id = 0;

    bool Login(const std::string& host, const std::string& login) {
        TBytes r;
        if (!Wire->Connect(host, kPort) || !Wire->Handshake(r) || !Wire->Send(LoginFrame(login)))
            return false;
        return Next({mcLoginAccepted}, r) && r.size() >= 2 && (Id = r[1]) != 0;
    }
    // The next frame with a code in codes; false on time-out or a closed connection.
    bool Next(const std::set<uint8_t>& codes, TBytes& p, int timeoutMs = 5000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - Clock::now())
                                     .count());
            if (!Wire->Read(p, std::max(1, left)) || p.empty())
                return false;
            if (codes.count(p[0]))
                return true;
        }
        return false;
    }
};

// A connection to host from a source address of its own.
bool ConnectFrom(raw::TRawClient& c, const char* source, const char* host) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    inet_pton(AF_INET, host, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return false;
    }
    c.Socket = TTcpSocket(fd);
    return true;
}

class ServerLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Data.isValid());
        E2eApp();
    }
    bool StartServer(const char* host) {
        return Server.Start(host, Data.path()) || (ADD_FAILURE() << Server.Output().toStdString(),
                                                   false);
    }
    // alice stores 200 messages of 3 KB for the offline bobek, each acknowledged; their texts.
    static void StoreForBobek(TPeer& alice, std::set<std::string>& sent) {
        constexpr int kCount = 200;
        for (int i = 0; i < kCount; ++i) {
            std::string text = "m" + std::to_string(1000 + i) + ":" + std::string(3000, 'x');
            ASSERT_TRUE(alice.Wire->Send(OfflineSend(alice.Id, "bobek", text, uint32_t(i))));
            sent.insert(text);
        }
        TBytes p;
        for (int i = 0; i < kCount; ++i)
            ASSERT_TRUE(alice.Next({mcOfflineMessageAck}, p)) << i;
    }
    QTemporaryDir Data;
    TSignInServer Server;
};

TEST_F(ServerLoadTest, StoredMessagesSurviveACutOffClientAndAKilledServer) {
    const char* host = "127.0.0.221";
    MakeAccounts(Data.path(), {"alice", "bobek"});
    ASSERT_TRUE(StartServer(host));
    TPeer alice;
    ASSERT_TRUE(alice.Login(host, "alice"));
    std::set<std::string> sent;
    ASSERT_NO_FATAL_FAILURE(StoreForBobek(alice, sent));
    TBytes p;

    // Cut off: the sign-in is sent and the connection gone before any reply is read.
    {
        TPeer bob;
        TBytes r;
        ASSERT_TRUE(bob.Wire->Connect(host, kPort) && bob.Wire->Handshake(r));
        ASSERT_TRUE(bob.Wire->Send(LoginFrame("bobek")));
        bob.Wire->Socket.Close();
    }
    ASSERT_TRUE(WaitUntil([&] { return Server.Output().contains("signed in as bobek"); }, 5000));
    ASSERT_TRUE(Server.SignedIn({"alice"}));

    // Killed: bob reads a few, the server dies with -9, bob reads what reached him.
    std::set<std::string> got;
    {
        TPeer bob;
        ASSERT_TRUE(bob.Login(host, "bobek")) << Server.Output().toStdString();
        for (int i = 0; i < 20 && bob.Next({mcStoredMessage}, p); ++i)
            got.insert(StoredText(p));
        Server.Kill();
        while (bob.Next({mcStoredMessage}, p, 2000))
            got.insert(StoredText(p));
    }
    TSignInServer again;
    ASSERT_TRUE(again.Start(host, Data.path()));
    TPeer bob;
    ASSERT_TRUE(bob.Login(host, "bobek")) << again.Output().toStdString();
    while (got.size() < sent.size() && bob.Next({mcStoredMessage}, p, 3000))
        got.insert(StoredText(p));
    EXPECT_EQ(got, sent) << got.size() << " of " << sent.size() << " arrived";
}

// The hand-over is cut by a reset after the first frame: what bob's TCP stack had taken in
// counts as his (a client reading on gets it), everything else comes at his next sign-in.
TEST_F(ServerLoadTest, AHandOverCutAfterTheFirstFrameLosesNothing) {
    const char* host = "127.0.0.228";
    MakeAccounts(Data.path(), {"alice", "bobek"});
    ASSERT_TRUE(StartServer(host));
    TPeer alice;
    ASSERT_TRUE(alice.Login(host, "alice"));
    std::set<std::string> sent;
    ASSERT_NO_FATAL_FAILURE(StoreForBobek(alice, sent));
    TBytes p;

    std::set<std::string> got;
    {
        TPeer bob;
        // A small receive window: most of the hand-over waits in the server's socket.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        inet_pton(AF_INET, host, &to.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        bob.Wire->Socket = TTcpSocket(fd);
        ASSERT_TRUE(bob.Wire->Handshake(p) && bob.Wire->Send(LoginFrame("bobek")));
        ASSERT_TRUE(bob.Next({mcStoredMessage}, p)) << Server.Output().toStdString();
        got.insert(StoredText(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window fills
        // What the stack holds unread (taken without reading, so no window opens again).
        std::vector<uint8_t> held(size_t(1) << 20);
        const ssize_t n = ::recv(fd, held.data(), held.size(), MSG_PEEK | MSG_DONTWAIT);
        for (size_t at = 0; n > 0 && at + 2 <= size_t(n);) {
            uint16_t len = DecodeFrameHeader(held.data() + at);
            ASSERT_TRUE(bob.Wire->Ciphers.Receive.OpenHeader(held.data() + at, len));
            if (at + 2 + len > size_t(n))
                break;  // cut inside: not his
            TBytes frame(held.begin() + long(at + 2), held.begin() + long(at + 2 + len));
            ASSERT_TRUE(bob.Wire->Ciphers.Receive.OpenPayload(frame.data(), len));
            if (!frame.empty() && frame[0] == mcStoredMessage)
                got.insert(StoredText(frame));
            at += 2 + len;
        }
        ASSERT_LT(got.size(), sent.size()) << "the cut came too late to test anything";
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        bob.Wire->Socket.Close();
    }
    ASSERT_TRUE(Server.SignedIn({"alice"}));
    TPeer bob;
    ASSERT_TRUE(bob.Login(host, "bobek")) << Server.Output().toStdString();
    while (got.size() < sent.size() && bob.Next({mcStoredMessage}, p, 3000))
        got.insert(StoredText(p));
    EXPECT_EQ(got, sent) << got.size() << " of " << sent.size() << " arrived";
}

TEST_F(ServerLoadTest, ResentUnsentMessageReachesTheRecipient) {
    const char* host = "127.0.0.222";
    MakeAccounts(Data.path(), {"alice", "bobek"});
    ASSERT_TRUE(StartServer(host));
    TPeer alice;
    ASSERT_TRUE(alice.Login(host, "alice"));
    // [AC][own][login FF][text], as the unsent-messages window sends it.
    ASSERT_TRUE(alice.Wire->Send(Join({mcStoredMessage, alice.Id}, "bobek\xFFnot sent before")));
    ASSERT_TRUE(alice.Wire->Send(Join({mcKeepAlive})));
    TBytes p;
    ASSERT_TRUE(alice.Next({mcKeepAlive}, p));  // the resend was handled before this
    TPeer bob;
    ASSERT_TRUE(bob.Login(host, "bobek"));
    ASSERT_TRUE(bob.Next({mcStoredMessage}, p)) << Server.Output().toStdString();
    EXPECT_EQ(StoredText(p), "not sent before");
    const auto ff = std::find(p.begin() + 10, p.end(), uint8_t(0xFF));
    EXPECT_EQ(std::string(p.begin() + 10, ff), "alice");
}

TEST_F(ServerLoadTest, ManySendersToOneUserEachGetTheirOwnAcknowledgements) {
    const char* host = "127.0.0.223";
    constexpr int kSenders = 49, kEach = 200;
    std::vector<std::string> logins{"target"};
    for (int i = 0; i < kSenders; ++i)
        logins.push_back("sender" + std::to_string(i));
    MakeAccounts(Data.path(), logins);
    ASSERT_TRUE(StartServer(host));
    TPeer target;
    ASSERT_TRUE(target.Login(host, "target"));
    std::vector<TPeer> senders(kSenders);
    for (int i = 0; i < kSenders; ++i)
        ASSERT_TRUE(senders[size_t(i)].Login(host, logins[size_t(i + 1)])) << i;

    // The target acknowledges every message and checks it names its real sender.
    std::atomic<int> received{0}, misnamed{0};
    std::thread reader([&] {
        TBytes p;
        while (received < kSenders * kEach && target.Next({mcChatMessage}, p, 20000)) {
            const std::string text(p.begin() + 3, p.end());
            const int from = std::stoi(text.substr(0, text.find(':')));
            misnamed += senders[size_t(from)].Id == p[1] ? 0 : 1;
            target.Wire->Send(Join({mcChatAck, target.Id, p[2]}));
            ++received;
        }
    });
    std::vector<std::set<uint32_t>> acked(kSenders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSenders; ++i) {
        threads.emplace_back([&, i] {
            TPeer& s = senders[size_t(i)];
            for (int k = 0; k < kEach; ++k) {
                const uint32_t id = uint32_t(i * 100000 + k);
                s.Wire->Send(ChatSend(s.Id, target.Id, std::to_string(i) + ":" + std::to_string(k),
                                      id));
            }
            TBytes p;
            while (int(acked[size_t(i)].size()) < kEach && s.Next({mcChatDelivered}, p, 20000))
                acked[size_t(i)].insert(IdOf(p));
        });
    }
    for (std::thread& t : threads)
        t.join();
    reader.join();
    EXPECT_EQ(received.load(), kSenders * kEach);
    EXPECT_EQ(misnamed.load(), 0);
    for (int i = 0; i < kSenders; ++i) {
        ASSERT_EQ(int(acked[size_t(i)].size()), kEach) << "sender " << i;
        EXPECT_EQ(*acked[size_t(i)].begin(), uint32_t(i * 100000));
        EXPECT_EQ(*acked[size_t(i)].rbegin(), uint32_t(i * 100000 + kEach - 1));
    }
}

TEST_F(ServerLoadTest, ARecipientThatNeverReadsDelaysNobodyAndLosesNothing) {
    const char* host = "127.0.0.224";
    MakeAccounts(Data.path(), {"sleeper", "writer", "friend"});
    ASSERT_TRUE(StartServer(host));
    TPeer sleeper, writer, pal;
    ASSERT_TRUE(sleeper.Login(host, "sleeper"));  // never reads from here on
    ASSERT_TRUE(writer.Login(host, "writer"));
    ASSERT_TRUE(pal.Login(host, "friend"));

    // writer floods the sleeper and chats with its friend in between; every chat message
    // arrives and is acknowledged within a second on a quiet machine (a server that waited on
    // the sleeper's socket would hold it until the sleeper is cut off). The waits allow for a
    // busy machine.
    const std::string big(16000, 'z');
    int offlineAcks = 0;
    long worstMs = 0;
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 40; ++k)
            ASSERT_TRUE(writer.Wire->Send(ChatSend(writer.Id, sleeper.Id, big, uint32_t(k))));
        const auto start = Clock::now();
        ASSERT_TRUE(writer.Wire->Send(ChatSend(writer.Id, pal.Id, "hi", 900000u + round)));
        TBytes p;
        ASSERT_TRUE(pal.Next({mcChatMessage}, p, 5000)) << "round " << round;
        EXPECT_EQ(std::string(p.begin() + 3, p.end()), "hi");
        ASSERT_TRUE(pal.Wire->Send(Join({mcChatAck, pal.Id, p[2]})));
        for (;;) {
            ASSERT_TRUE(writer.Next({mcChatDelivered, mcOfflineMessageAck}, p, 5000))
                << "round " << round;
            if (p[0] == mcOfflineMessageAck) {
                ++offlineAcks;
                continue;
            }
            if (IdOf(p) == 900000u + round)
                break;
        }
        worstMs = std::max<long>(
            worstMs,
            long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                     .count()));
    }
    EXPECT_LT(worstMs, 5000);
    // The sleeper was cut off; what it had not acknowledged was kept for it.
    ASSERT_TRUE(Server.SignedIn({"writer", "friend"}));
    TBytes p;
    while (offlineAcks == 0 && writer.Next({mcOfflineMessageAck}, p, 2000))
        ++offlineAcks;
    EXPECT_GT(offlineAcks, 0);
    TPeer back;
    ASSERT_TRUE(back.Login(host, "sleeper"));
    ASSERT_TRUE(back.Next({mcStoredMessage}, p));
    EXPECT_EQ(StoredText(p), big);
}

TEST_F(ServerLoadTest, ConnectionsThatNeverSignInDoNotLockOutARealUser) {
    const char* host = "127.0.0.225";
    MakeAccounts(Data.path(), {"real"});
    ASSERT_TRUE(StartServer(host));
    // 254 silent connections from one address and 254 that only keep alive from another.
    std::vector<std::unique_ptr<raw::TRawClient>> silent, alive;
    for (int i = 0; i < 254; ++i) {
        auto c = std::make_unique<raw::TRawClient>();
        if (ConnectFrom(*c, "127.0.0.2", host))
            silent.push_back(std::move(c));
    }
    for (int i = 0; i < 254; ++i) {
        auto c = std::make_unique<raw::TRawClient>();
        TBytes r;
        if (ConnectFrom(*c, "127.0.0.3", host) && c->Handshake(r) &&
            c->Send(Join({mcKeepAlive})))
            alive.push_back(std::move(c));
    }
    EXPECT_GT(silent.size() + alive.size(), 0u);
    TPeer user;
    ASSERT_TRUE(user.Login(host, "real")) << Server.Output().toStdString();
    EXPECT_TRUE(Server.SignedIn({"real"}));
}

}  // namespace
