// The local server's HTTP relay: the store's pairing, bounds and long polls, and whole files
// through the loopback endpoint with the client's libcurl sender and receiver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "localserver/http_relay.h"
#include "tests/support/mem_transfer_file.h"
#include "transfer/http_relay_transfer.h"

namespace {

using namespace std::chrono;
using TBytes = std::vector<uint8_t>;

TBytes Ask(TRelayStore& s, const TBytes& body, int waitMs = 0) {
    return s.Handle(body.data(), body.size(), milliseconds(waitMs));
}

TEST(RelayStore, HoldsBoundedChunksUntilFetchedAndNeverDropsOne) {
    TRelayStore store;
    const auto t = RelayToken("a", "b", {1, 2});
    const auto other = RelayToken("a", "c", {1, 2});
    const uint8_t d1[2] = {1, 1}, d2[2] = {2, 2}, d3[2] = {3, 3};
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrSenderPoll)), TBytes{hrReady});
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrGet)), TBytes{hrNoData});
    EXPECT_EQ(Ask(store, BuildRelayPut(t, false, d1, 2)), TBytes{hrReady});
    EXPECT_EQ(Ask(store, BuildRelayPut(t, false, d2, 2)), TBytes{hrWait});
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrSenderPoll)), TBytes{hrWait});
    EXPECT_TRUE(Ask(store, BuildRelayPut(t, true, d3, 2)).empty());  // full: refused, not lost
    EXPECT_EQ(store.StoredBytes(), 4u);
    EXPECT_EQ(Ask(store, BuildRelayRequest(other, hrGet)), TBytes{hrNoData});
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrGet)), (TBytes{hrData, 1, 1, 1}));
    EXPECT_EQ(Ask(store, BuildRelayPut(t, true, d3, 2)), TBytes{hrWait});
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrGet)), (TBytes{hrData, 1, 2, 2}));
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrGet)), (TBytes{hrData, 2, 3, 3}));
    EXPECT_EQ(store.StoredBytes(), 0u);
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrClose)), TBytes{hrReady});
    store.Handle(nullptr, 0, milliseconds(0));
    EXPECT_EQ(store.Transfers(), 1u);  // `other`
    EXPECT_TRUE(Ask(store, TBytes(5, 0)).empty());
}

TEST(RelayStore, LongPollWakesWhenAChunkArrives) {
    TRelayStore store;
    const auto t = RelayToken("a", "b", {9, 9});
    const uint8_t d[1] = {42};
    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(100));
        Ask(store, BuildRelayPut(t, true, d, 1));
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(Ask(store, BuildRelayRequest(t, hrGet), 5000), (TBytes{hrData, 2, 42}));
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
    poster.join();
}

struct TRelayRun {
    TTransferState Sender, Receiver;
    TBytes Got;
};

TRelayRun RelayThroughServer(const TBytes& file, int64_t resume, const TBytes& present,
                             const std::string& senderNameAtReceiver) {
    TRelayStore store;
    THttpRelayServer server(store);
    server.LongPoll = milliseconds(500);
    std::string err;
    EXPECT_TRUE(server.Start("127.0.0.1", 0, &err)) << err;
    TRelayParams p;
    p.Id = {4, 5};
    for (int i = 0; i < 32; ++i)
        p.Key[i] = uint8_t(i ^ 0x5C);
    for (int i = 0; i < 16; ++i)
        p.IV[i] = uint8_t(i * 11);
    p.FileSize = int64_t(file.size());
    p.ResumeOffset = resume;
    auto sp = p, rp = p;
    sp.SenderLogin = "anna";
    sp.ReceiverLogin = BareLogin("Bertík (bert)");
    rp.SenderLogin = BareLogin(senderNameAtReceiver);
    rp.ReceiverLogin = "bert";
    TMemFile source, target;
    source.Bytes = file;
    target.Bytes = present;
    std::atomic<bool> stopS{false}, stopR{false};
    TCurlRelayPoster ps(server.RelayUrl(), "", 0, stopS), pr(server.RelayUrl(), "", 0, stopR);
    auto fast = [](int ms) { std::this_thread::sleep_for(milliseconds(ms / 10 + 1)); };
    THttpRelaySender sender(sp, ps, source, stopS, fast);
    THttpRelayReceiver receiver(rp, pr, target, stopR, fast);
    std::thread ts([&] { sender.Run(); });
    std::thread tr([&] { receiver.Run(); });
    ts.join();
    tr.join();
    server.Stop();
    return {sender.State(), receiver.State(), target.Bytes};
}

TBytes Pattern(size_t n) {
    TBytes b(n);
    std::mt19937 g{uint32_t(n)};
    for (auto& x : b)
        x = uint8_t(g());
    return b;
}

TEST(HttpRelay, WholeFilesArriveThroughTheLoopbackRelay) {
    for (size_t size : {size_t(1), size_t(1000), RelayChunkSize, 3 * RelayChunkSize,
                        3 * RelayChunkSize + 7}) {
        const auto file = Pattern(size);
        const auto r = RelayThroughServer(file, 0, {}, "Anička (anna)");
        EXPECT_EQ(r.Sender, TTransferState::Finished) << size;
        EXPECT_EQ(r.Receiver, TTransferState::Finished) << size;
        EXPECT_TRUE(r.Got == file) << size;
    }
}

TEST(HttpRelay, ResumesFromAnUnalignedOffset) {
    const auto file = Pattern(RelayChunkSize + 5000);
    const TBytes prefix(file.begin(), file.begin() + 77777);
    const auto r = RelayThroughServer(file, 77777, prefix, "anna");
    EXPECT_EQ(r.Sender, TTransferState::Finished);
    EXPECT_EQ(r.Receiver, TTransferState::Finished);
    EXPECT_TRUE(r.Got == file);
}

TEST(HttpRelay, AStoppedReceiverAbortsItsLongPoll) {
    TRelayStore store;
    THttpRelayServer server(store);
    server.LongPoll = milliseconds(20000);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    TRelayParams p;
    p.FileSize = 10;
    p.SenderLogin = "a";
    p.ReceiverLogin = "b";
    std::atomic<bool> stop{false};
    TCurlRelayPoster poster(server.RelayUrl(), "", 0, stop);
    TMemFile target;
    THttpRelayReceiver receiver(p, poster, target, stop);
    std::thread t([&] { receiver.Run(); });
    std::this_thread::sleep_for(milliseconds(300));
    const auto start = steady_clock::now();
    stop = true;
    t.join();
    EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
    EXPECT_NE(receiver.State(), TTransferState::Finished);
    server.Stop();
}

// A TCP connection from one loopback address to another; -1 when it cannot be made.
int ConnectFrom(const char* from, const char* to, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(port);
    inet_pton(AF_INET, to, &b.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed the connection (within ms).
bool ClosedByServer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// One request of the relay from the address; the reply's body, empty when none came.
std::string Request(const char* from, const char* to, uint16_t port) {
    const int fd = ConnectFrom(from, to, port);
    if (fd < 0)
        return {};
    std::string body(16, 'T');
    body.push_back(char(hrSenderPoll));
    const std::string req = "POST /relay HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                            body;
    std::string reply;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
        char buf[1024];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 3000) == 1) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, size_t(n));
        }
    }
    ::close(fd);
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

TEST(HttpRelay, SlowConnectionsOfOneAddressLockOutNobody) {
    constexpr const char* kRelay = "127.0.0.154";
    constexpr const char* kSlow = "127.0.0.155";
    constexpr const char* kOther = "127.0.0.156";
    TRelayStore store;
    THttpRelayServer server(store);
    server.HeaderDeadline = milliseconds(1500);
    ASSERT_TRUE(server.Start(kRelay, 0));
    // 80 connections from one address, each with a header that never ends.
    std::vector<int> slow;
    for (int i = 0; i < 80; ++i) {
        const int fd = ConnectFrom(kSlow, kRelay, server.Port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "P", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
    // The relay keeps only a few of them and still serves another address at once.
    std::this_thread::sleep_for(milliseconds(300));
    size_t refused = 0;
    for (int fd : slow)
        refused += ClosedByServer(fd, 0) ? 1 : 0;
    EXPECT_EQ(refused, 80 - THttpRelayServer::MaxPerAddress);
    EXPECT_EQ(Request(kOther, kRelay, server.Port()), std::string(1, char(hrReady)));
    // A byte now and then does not keep a header alive past its deadline.
    const auto start = steady_clock::now();
    size_t open = THttpRelayServer::MaxPerAddress;
    while (open > 0 && steady_clock::now() - start < milliseconds(5000)) {
        open = 0;
        for (int fd : slow) {
            if (!ClosedByServer(fd, 0)) {
                ++open;
                ::send(fd, "O", 1, MSG_NOSIGNAL);
            }
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_EQ(open, 0u);
    EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
    // Its places are free again.
    EXPECT_EQ(Request(kSlow, kRelay, server.Port()), std::string(1, char(hrReady)));
    for (int fd : slow)
        ::close(fd);
    server.Stop();
}

}  // namespace
