// The local server's HTTP relay: the store's pairing, bounds and long polls, and whole files
// through the loopback endpoint with the client's libcurl sender and receiver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "crypto/block_chain.h"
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

// The ends encipher and decipher as the bytes stream; on the wire each chunk must still be
// the one running cipher over the whole chunk. Each streaming end against a peer that posts
// and fetches whole chunks, enciphered at once.
TEST(HttpRelay, StreamedEndsMeetPeersThatCipherWholeChunks) {
    const auto file = Pattern(2 * RelayChunkSize + 4001);
    TRelayStore store;
    THttpRelayServer server(store);
    server.LongPoll = milliseconds(500);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    TRelayParams p;
    p.Id = {7, 8};
    for (int i = 0; i < 32; ++i)
        p.Key[i] = uint8_t(i * 3 + 1);
    for (int i = 0; i < 16; ++i)
        p.IV[i] = uint8_t(0xA0 + i);
    p.FileSize = int64_t(file.size());
    p.SenderLogin = "anna";
    p.ReceiverLogin = "bert";
    const auto token = RelayToken(p.SenderLogin, p.ReceiverLogin, p.Id);
    std::atomic<bool> stop{false};
    auto fast = [](int ms) { std::this_thread::sleep_for(milliseconds(ms / 10 + 1)); };
    {
        TMemFile source;
        source.Bytes = file;
        TCurlRelayPoster ps(server.RelayUrl(), "", 0, stop), pr(server.RelayUrl(), "", 0, stop);
        THttpRelaySender sender(p, ps, source, stop, fast);
        std::thread ts([&] { sender.Run(); });
        TChainedCipher cipher(BlockCipherKind::Twofish256, p.Key.data(), p.Key.size());
        cipher.SetIV(p.IV.data());
        TBytes got;
        for (int polls = 0; got.size() < file.size() && polls < 200; ++polls) {
            auto r = pr.Post(BuildRelayRequest(token, hrGet));
            ASSERT_TRUE(r);
            if (r->size() < 2 || (*r)[0] != hrData)
                continue;
            cipher.Decrypt(r->data() + 2, r->size() - 2);
            got.insert(got.end(), r->begin() + 2, r->end());
        }
        ts.join();
        EXPECT_EQ(sender.State(), TTransferState::Finished);
        EXPECT_TRUE(got == file);
    }
    {
        TMemFile target;
        TCurlRelayPoster ps(server.RelayUrl(), "", 0, stop), pr(server.RelayUrl(), "", 0, stop);
        THttpRelayReceiver receiver(p, pr, target, stop, fast);
        std::thread tr([&] { receiver.Run(); });
        TChainedCipher cipher(BlockCipherKind::Twofish256, p.Key.data(), p.Key.size());
        cipher.SetIV(p.IV.data());
        for (size_t at = 0; at < file.size(); at += RelayChunkSize) {
            const size_t n = std::min(RelayChunkSize, file.size() - at);
            TBytes piece(file.begin() + long(at), file.begin() + long(at + n));
            cipher.Encrypt(piece.data(), piece.size());
            const auto put = BuildRelayPut(token, at + n == file.size(), piece.data(), n);
            auto r = ps.Post(put);
            for (int waits = 0; r && !r->empty() && (*r)[0] == hrWait && waits < 100; ++waits)
                r = ps.Post(BuildRelayRequest(token, hrSenderPoll));
            ASSERT_TRUE(r && !r->empty());
        }
        tr.join();
        EXPECT_EQ(receiver.State(), TTransferState::Finished);
        EXPECT_TRUE(target.Bytes == file);
    }
    server.Stop();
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
    {
        // Headers that outlast the test: what closes a connection here is the relay's refusal.
        THttpRelayServer server(store);
        server.HeaderDeadline = milliseconds(60000);
        ASSERT_TRUE(server.Start(kRelay, 0));
        // 80 connections from one address, each with a header that never ends.
        std::vector<int> slow;
        for (int i = 0; i < 80; ++i) {
            const int fd = ConnectFrom(kSlow, kRelay, server.Port());
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::send(fd, "P", 1, MSG_NOSIGNAL), 1);
            slow.push_back(fd);
        }
        // The relay keeps only a few of them, refusing the rest as it takes them...
        size_t refused = 0;
        std::vector<bool> closed(slow.size());
        const auto until = steady_clock::now() + milliseconds(20000);
        while (refused < 80 - THttpRelayServer::MaxPerAddress && steady_clock::now() < until) {
            for (size_t i = 0; i < slow.size(); ++i)
                if (!closed[i] && ClosedByServer(slow[i], 0)) {
                    closed[i] = true;
                    ++refused;
                }
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_EQ(refused, 80 - THttpRelayServer::MaxPerAddress);
        // ...and still serves another address at once.
        EXPECT_EQ(Request(kOther, kRelay, server.Port()), std::string(1, char(hrReady)));
        for (int fd : slow)
            ::close(fd);
        server.Stop();
    }
    THttpRelayServer server(store);
    server.HeaderDeadline = milliseconds(1500);
    ASSERT_TRUE(server.Start(kRelay, 0));
    // The address's whole share, each a header that never ends.
    std::vector<int> slow;
    for (size_t i = 0; i < THttpRelayServer::MaxPerAddress; ++i) {
        const int fd = ConnectFrom(kSlow, kRelay, server.Port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "P", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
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

// ---------------------------------------------------------------- streaming through the relay

// Sends the head of a relay POST of `length` body bytes and the first bytes of the body.
bool SendPost(int fd, size_t length, const TBytes& start) {
    std::string req = "POST /relay HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                      std::to_string(length) + "\r\n\r\n";
    req.append(start.begin(), start.end());
    return ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size());
}

bool SendBytes(int fd, const uint8_t* p, size_t n) {
    return ::send(fd, p, n, MSG_NOSIGNAL) == ssize_t(n);
}

// Reads until `into` holds n bytes, the peer closed or ms of silence passed; whether the peer
// closed. At most `piece` bytes a read, with pauseMs between reads (a slow reader).
bool ReadUntil(int fd, std::string& into, size_t n, int ms, size_t piece = 1 << 20,
               int pauseMs = 0) {
    std::vector<char> buf(piece);
    while (into.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        const ssize_t got = ::recv(fd, buf.data(), std::min(piece, n - into.size()), 0);
        if (got <= 0)
            return true;
        into.append(buf.data(), size_t(got));
        if (pauseMs)
            std::this_thread::sleep_for(milliseconds(pauseMs));
    }
    return false;
}

// Reads until `into` holds a whole reply head; where its body begins, npos when none came.
size_t ReadHeadInto(int fd, std::string& into, int ms) {
    while (into.find("\r\n\r\n") == std::string::npos)
        if (ReadUntil(fd, into, into.size() + 1, ms) || into.empty())
            break;
    const size_t at = into.find("\r\n\r\n");
    return at == std::string::npos ? at : at + 4;
}

// The body of a reply in `raw` (head and body), empty when the head is not whole.
std::string BodyOf(const std::string& raw) {
    const size_t at = raw.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : raw.substr(at + 4);
}

TBytes PutStart(const TRelayToken& t, bool last) {
    TBytes b(RelayPutHeaderSize);
    WriteRelayPutHeader(b.data(), t, last);
    return b;
}

class RelayStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        server.LongPoll = milliseconds(3000);
        ASSERT_TRUE(server.Start("127.0.0.1", 0));
    }
    void TearDown() override { server.Stop(); }
    int Connect() { return ConnectFrom("127.0.0.1", "127.0.0.1", server.Port()); }
    // A get on its own connection, sent whole.
    int StartGet() {
        const int fd = Connect();
        EXPECT_TRUE(fd >= 0 && SendPost(fd, 17, BuildRelayRequest(token, hrGet)));
        return fd;
    }
    TRelayStore store;
    THttpRelayServer server{store};
    const TRelayToken token = RelayToken("anna", "bert", {3, 1});
    const TBytes chunk = Pattern(RelayChunkSize);
};

// A get receives the first half of a chunk while the put has not sent the second, and a
// reader slower than the sender still gets the chunk whole while the put is answered.
TEST_F(RelayStreaming, AGetReceivesAPutsBytesAsTheyArrive) {
    const struct {
        const char* name;
        size_t piece;
        int pauseMs;
    } cases[] = {{"fast reader", 1 << 20, 0}, {"slow reader", 4096, 2}};
    const size_t half = chunk.size() / 2;
    for (const auto& c : cases) {
        const int get = StartGet();
        const int put = Connect();
        ASSERT_GE(put, 0);
        ASSERT_TRUE(SendPost(put, RelayPutHeaderSize + chunk.size(), PutStart(token, false)));
        ASSERT_TRUE(SendBytes(put, chunk.data(), half));
        std::string got;
        const size_t bodyAt = ReadHeadInto(get, got, 3000);
        ASSERT_NE(bodyAt, std::string::npos) << c.name;
        EXPECT_NE(got.find("Content-Length: " + std::to_string(2 + chunk.size())),
                  std::string::npos)
            << c.name;
        const size_t lead = bodyAt + 2;
        EXPECT_FALSE(ReadUntil(get, got, lead + half, 3000, c.piece, c.pauseMs)) << c.name;
        ASSERT_EQ(got.size(), lead + half) << c.name << ": the first half did not come through";
        ASSERT_TRUE(SendBytes(put, chunk.data() + half, chunk.size() - half));
        // The put is answered whatever the reader's pace: the chunk is no longer queued.
        std::string putReply;
        const size_t putBodyAt = ReadHeadInto(put, putReply, 3000);
        ASSERT_NE(putBodyAt, std::string::npos) << c.name;
        ReadUntil(put, putReply, putBodyAt + 1, 3000);
        EXPECT_EQ(BodyOf(putReply), std::string(1, char(hrReady))) << c.name;
        ReadUntil(get, got, lead + chunk.size(), 3000, c.piece, c.pauseMs);
        const std::string body = BodyOf(got);
        ASSERT_EQ(body.size(), 2 + chunk.size()) << c.name;
        EXPECT_EQ(uint8_t(body[0]), hrData) << c.name;
        EXPECT_EQ(uint8_t(body[1]), hrFlagMore) << c.name;
        EXPECT_EQ(std::memcmp(chunk.data(), body.data() + 2, chunk.size()), 0) << c.name;
        ::close(get);
        ::close(put);
    }
    EXPECT_EQ(store.StoredBytes(), 0u);
}

// A put that breaks off mid-chunk leaves nothing queued: a get already sending it is cut
// short (never completed with other bytes), later gets find nothing, the next put flows.
TEST_F(RelayStreaming, APutDroppedMidChunkLeavesNothingBehind) {
    for (const bool getWaiting : {true, false}) {
        const int get = getWaiting ? StartGet() : -1;
        const int put = Connect();
        ASSERT_GE(put, 0);
        ASSERT_TRUE(SendPost(put, RelayPutHeaderSize + chunk.size(), PutStart(token, false)));
        ASSERT_TRUE(SendBytes(put, chunk.data(), 1000));
        if (getWaiting) {
            std::string got;
            EXPECT_NE(ReadHeadInto(get, got, 3000), std::string::npos);
            ::close(put);
            EXPECT_TRUE(ReadUntil(get, got, chunk.size() * 2, 3000)) << "the get was not closed";
            EXPECT_LT(BodyOf(got).size(), 2 + chunk.size());
            ::close(get);
        } else {
            const auto start = steady_clock::now();
            while (store.StoredBytes() == 0 && steady_clock::now() - start < seconds(3))
                std::this_thread::sleep_for(milliseconds(5));  // the put has begun
            EXPECT_EQ(store.StoredBytes(), chunk.size());
            ::close(put);
        }
        const auto start = steady_clock::now();
        while (store.StoredBytes() != 0 && steady_clock::now() - start < seconds(3))
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(store.StoredBytes(), 0u) << getWaiting;
        EXPECT_EQ(Ask(store, BuildRelayRequest(token, hrGet)), TBytes{hrNoData}) << getWaiting;
        const uint8_t d[3] = {7, 8, 9};
        EXPECT_EQ(Ask(store, BuildRelayPut(token, true, d, 3)), TBytes{hrReady}) << getWaiting;
        EXPECT_EQ(Ask(store, BuildRelayRequest(token, hrGet)), (TBytes{hrData, 2, 7, 8, 9}))
            << getWaiting;
    }
}

// Puts still arriving count against the transfer's queue: a sender that opens many puts at
// once without a reader holds no more than the queue's chunks.
TEST_F(RelayStreaming, PutsUnderWayAreBoundedLikeStoredOnes) {
    server.LongPoll = milliseconds(200);
    std::vector<int> puts;
    for (int i = 0; i < 5; ++i) {
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendPost(fd, RelayPutHeaderSize + chunk.size(), PutStart(token, false)));
        ASSERT_TRUE(SendBytes(fd, chunk.data(), 100));
        puts.push_back(fd);
    }
    std::this_thread::sleep_for(milliseconds(600));  // past the long poll of the refused
    EXPECT_EQ(store.StoredBytes(), TRelayStore::RelayQueueChunks * chunk.size());
    for (int fd : puts)
        ::close(fd);
    const auto start = steady_clock::now();
    while (store.StoredBytes() != 0 && steady_clock::now() - start < seconds(3))
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(store.StoredBytes(), 0u);
}

// ---------------------------------------------------------------- ends that fail midway

// Posts straight to a store in the same process, passing the stream's bytes as the real
// poster does.
class TStorePoster : public IRelayPoster {
public:
    explicit TStorePoster(TRelayStore& s) : Store(s) {}
    std::optional<std::vector<uint8_t>> Post(const std::vector<uint8_t>& body) override {
        return Store.Handle(body.data(), body.size(), milliseconds(20));
    }
    std::optional<std::vector<uint8_t>> Post(std::vector<uint8_t>& body,
                                             const TRelayStream& stream) override {
        if (stream.Outgoing && body.size() > stream.BodyFrom)
            stream.Outgoing(body.data() + stream.BodyFrom, body.size() - stream.BodyFrom);
        auto r = Store.Handle(body.data(), body.size(), milliseconds(20));
        if (stream.Incoming && r.size() > stream.ReplyFrom && r[0] == stream.ReplyCode)
            stream.Incoming(r.data() + stream.ReplyFrom, r.size() - stream.ReplyFrom);
        return r;
    }
    TRelayStore& Store;
};

// A file that fails (or raises a stop flag) from an offset on.
class TFailingFile : public TMemFile {
public:
    int64_t FailReadAt = -1, FailWriteAt = -1, StopAt = -1;
    std::atomic<bool>* Stop = nullptr;
    long Read(int64_t pos, uint8_t* buf, size_t len) override {
        if (StopAt >= 0 && pos >= StopAt)
            *Stop = true;
        return FailReadAt >= 0 && pos >= FailReadAt ? -1 : TMemFile::Read(pos, buf, len);
    }
    bool Write(int64_t pos, const uint8_t* buf, size_t len) override {
        return !(FailWriteAt >= 0 && pos >= FailWriteAt) && TMemFile::Write(pos, buf, len);
    }
};

// The cipher threads of both ends: a failed read or write or a stop midway ends both ends
// (no thread left waiting), tells the peer on a file error, and what was written before is
// the file's own bytes. The peer of a failed receiver may finish first: its last chunk is
// taken by the relay before the cancel comes.
TEST(RelayEnds, AFailureMidwayEndsBothSidesAndKeepsWhatWasWritten) {
    const int64_t at = 2 * int64_t(RelayChunkSize);
    const struct {
        const char* name;
        int64_t failRead, failWrite, stopAt;
        std::optional<TTransferState> sender;
        TTransferState receiver;
        int senderCancels, receiverCancels;
    } cases[] = {
        {"read fails", at, -1, -1, TTransferState::Stopped, TTransferState::Terminated, 1, 0},
        {"write fails", -1, at, -1, std::nullopt, TTransferState::Stopped, 0, 1},
        {"stopped", -1, -1, at, TTransferState::Terminated, TTransferState::Terminated, 0, 0},
    };
    const auto file = Pattern(6 * RelayChunkSize + 99);
    for (const auto& c : cases) {
        TRelayStore store;
        TStorePoster ps(store), pr(store);
        TRelayParams p;
        p.Id = {1, 9};
        p.Key[0] = 5;
        p.FileSize = int64_t(file.size());
        p.SenderLogin = "anna";
        p.ReceiverLogin = "bert";
        std::atomic<bool> stop{false};
        TFailingFile source, target;
        source.Bytes = file;
        source.FailReadAt = c.failRead;
        source.StopAt = c.stopAt;
        source.Stop = &stop;
        target.FailWriteAt = c.failWrite;
        auto fast = [](int) { std::this_thread::sleep_for(milliseconds(1)); };
        THttpRelaySender sender(p, ps, source, stop, fast);
        THttpRelayReceiver receiver(p, pr, target, stop, fast);
        int senderCancels = 0, receiverCancels = 0;
        sender.CancelToPeer = [&] { ++senderCancels; };
        receiver.CancelToPeer = [&] { ++receiverCancels; };
        std::atomic<int> ended{0};
        std::thread ts([&] { sender.Run(); ++ended; });
        std::thread tr([&] { receiver.Run(); ++ended; });
        // The peer's cancel stops the other side, as the transfer's handlers do.
        const auto start = steady_clock::now();
        while (ended == 0 && steady_clock::now() - start < seconds(10))
            std::this_thread::sleep_for(milliseconds(5));
        stop = true;
        ts.join();
        tr.join();
        if (c.sender)
            EXPECT_EQ(sender.State(), *c.sender) << c.name;
        else
            EXPECT_TRUE(sender.State() == TTransferState::Finished ||
                        sender.State() == TTransferState::Terminated)
                << c.name;
        EXPECT_EQ(receiver.State(), c.receiver) << c.name;
        EXPECT_EQ(senderCancels, c.senderCancels) << c.name;
        EXPECT_EQ(receiverCancels, c.receiverCancels) << c.name;
        EXPECT_LE(target.Bytes.size(), size_t(at)) << c.name;
        EXPECT_TRUE(std::equal(target.Bytes.begin(), target.Bytes.end(), file.begin()))
            << c.name;
        EXPECT_LE(receiver.Done(), int64_t(target.Bytes.size())) << c.name;
    }
}

}  // namespace
