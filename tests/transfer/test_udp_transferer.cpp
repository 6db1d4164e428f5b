// Two transfer threads over loopback UDP through an impairment forwarder of the test's own
// (loss, duplication, reordering): files on disk arrive byte-identical (SHA-256), also when
// resumed from an unaligned offset.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "crypto/block_chain.h"
#include "transfer/udp_transferer.h"
#include "tests/support/transfer_events.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;
using namespace std::chrono;

// Sits between the two ends: the sender talks to Left, the receiver to Right.
class TForwarder {
public:
    // Chances from 0 to 1, drawn against for each datagram. The tests set these fields before
    // Connect starts the callbacks, because they write them without taking Lock.
    double Loss = 0, Duplicate = 0;
    int ReorderMs = 0;

    TForwarder() {
        EXPECT_TRUE(Left.Bind("127.0.0.1", 0));
        EXPECT_TRUE(Right.Bind("127.0.0.1", 0));
        // The thread uses the lock, the queue and the sockets, so it starts only once both sockets
        // are bound.
        Releaser = std::thread([this] { Release(); });
    }
    ~TForwarder() {
        {
            // Quit changes under Lock so that Release cannot test it, miss the notification and
            // then wait for good. Datagrams still pending at that point are dropped.
            std::lock_guard<std::mutex> g(Lock);
            Quit = true;
        }
        Cv.notify_all();
        // Release sends through Left and Right with Lock released, so the thread must have ended
        // before they close.
        Releaser.join();
        Left.Close();
        Right.Close();
    }
    // The sender's and the receiver's addresses, learnt from their first datagram or given.
    void Connect(uint16_t senderPort, uint16_t receiverPort) {
        // The ports are stored before the callbacks start, because Release reads them for the
        // first queued datagram. The source address a callback gets is ignored: the socket a
        // datagram came in on decides its direction.
        SenderPort = senderPort;
        ReceiverPort = receiverPort;
        Left.Start([this](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            Queue(d, n, true);
        });
        Right.Start([this](const uint8_t* d, size_t n, const std::string&, uint16_t) {
            Queue(d, n, false);
        });
    }
    uint16_t LeftPort() const { return Left.LocalPort(); }
    uint16_t RightPort() const { return Right.LocalPort(); }

private:
    struct TMsg {
        bool ToReceiver;
        TBytes Data;
    };
    // Both sockets' callbacks end here, and Lock guards the random generator as well as the queue.
    // The draws lie in [0, 1), so a Loss of 0 drops nothing and a Loss of 1 drops everything.
    void Queue(const uint8_t* d, size_t n, bool toReceiver) {
        std::lock_guard<std::mutex> g(Lock);
        std::uniform_real_distribution<> u(0, 1);
        if (u(Rng) < Loss)
            return;
        const int copies = u(Rng) < Duplicate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            // Each copy draws its own delay, so a later datagram with a shorter one overtakes.
            // With ReorderMs 15 the delay is 0 to 14999 microseconds; the test for 0 avoids a
            // remainder by zero.
            const auto at = steady_clock::now() +
                            microseconds(ReorderMs ? Rng() % uint32_t(ReorderMs * 1000) : 0);
            Pending.emplace(at, TMsg{toReceiver, TBytes(d, d + n)});
        }
        // The new datagram may be due before the one Release is waiting for, so the wait has to be
        // cut short.
        Cv.notify_all();
    }
    // Delivers the datagrams in order of due time. After a wait the loop starts over and looks at
    // the front of the queue again, so an early or spurious wake does no harm.
    void Release() {
        std::unique_lock<std::mutex> g(Lock);
        while (!Quit) {
            if (Pending.empty()) {
                Cv.wait(g);
                continue;
            }
            const auto at = Pending.begin()->first;
            if (steady_clock::now() < at) {
                Cv.wait_until(g, at);
                continue;
            }
            // The message is taken out of the queue before the lock is dropped, since Queue may
            // change the map while the send runs.
            auto m = std::move(Pending.begin()->second);
            Pending.erase(Pending.begin());
            g.unlock();
            if (m.ToReceiver)
                Right.SendTo("127.0.0.1", ReceiverPort, m.Data);
            else
                Left.SendTo("127.0.0.1", SenderPort, m.Data);
            g.lock();
        }
    }

    TUdpEndpoint Left{1 << 20}, Right{1 << 20};
    uint16_t SenderPort = 0, ReceiverPort = 0;
    std::mutex Lock;
    std::condition_variable Cv;
    std::multimap<steady_clock::time_point, TMsg> Pending;
    std::mt19937 Rng{99};
    bool Quit = false;
    std::thread Releaser;
};

TBytes FileDigest(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    TBytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Sha256(all.data(), all.size());
}

// The same size and seed give the same bytes, so a failing run can be repeated with the same file.
void WritePattern(const fs::path& p, size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    TBytes b(n);
    for (auto& x : b)
        x = uint8_t(g());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be read on return.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(n));
}

struct TResult {
    TTransferState Sender, Receiver;
};

// Runs one transfer through the forwarder and returns how both ends finished. With a resume offset
// above 0, the target must already hold that many leading bytes of the source.
TResult Transfer(TForwarder& net, const fs::path& from, const fs::path& to, int64_t resume) {
    TTransferParams p;
    p.Id = {0x31, 0x07};
    for (int i = 0; i < 32; ++i)
        p.Key[i] = uint8_t(200 - i);
    for (int i = 0; i < 16; ++i)
        p.IV[i] = uint8_t(i * 3);
    p.FileSize = int64_t(fs::file_size(from));
    p.ResumeOffset = resume;
    p.WindowBlocks = 2048;
    // Port 0 lets the system choose, so both sockets must be bound before the forwarder can be
    // told their ports.
    auto s = std::make_unique<TUdpEndpoint>(1 << 20);
    auto r = std::make_unique<TUdpEndpoint>(1 << 20);
    EXPECT_TRUE(s->Bind("127.0.0.1", 0));
    EXPECT_TRUE(r->Bind("127.0.0.1", 0));
    net.Connect(s->LocalPort(), r->LocalPort());
    auto sp = p, rp = p;
    // Each end takes the forwarder's socket on its own side for its peer; neither learns the
    // other's real port.
    sp.Peer = {"127.0.0.1", net.LeftPort()};
    rp.Peer = {"127.0.0.1", net.RightPort()};
    TUdpTransferer sender(TUdpTransferer::TSide::Sender, sp, std::move(s),
                          TDiskTransferFile::Open(from.string(), false, false), std::make_unique<TTransferEventLog>());
    TUdpTransferer receiver(TUdpTransferer::TSide::Receiver, rp, std::move(r),
                            TDiskTransferFile::Open(to.string(), true, resume == 0),
                            std::make_unique<TTransferEventLog>());
    sender.Start();
    receiver.Start();
    // A transfer that hangs ends the wait after two minutes, and the caller's check of the states
    // then fails.
    const auto limit = steady_clock::now() + seconds(120);
    while ((!sender.Progress().Ended || !receiver.Progress().Ended) &&
           steady_clock::now() < limit)
        std::this_thread::sleep_for(milliseconds(10));
    // The states are read before Stop, because stopping can itself set Finished on an incomplete
    // transfer, as the engine's stop test shows.
    const TResult res{sender.Progress().State, receiver.Progress().State};
    sender.Stop();
    receiver.Stop();
    return res;
}

class UdpTransferer : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        Dir = fs::temp_directory_path() /
              ("vantok_udp_transfer_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
};

TEST_F(UdpTransferer, FilesArriveByteIdenticalOverImpairedLoopback) {
    // The sizes cover an empty file and both sides of the 512-byte block: 513 needs a second block
    // for one byte. 3 MiB makes 6144 blocks, three times the window of 2048.
    for (size_t size : {size_t(0), size_t(1), size_t(511), size_t(512), size_t(513),
                        size_t(16384), size_t(3 << 20)}) {
        const auto from = Dir / "src.bin", to = Dir / "dst.bin";
        WritePattern(from, size, uint32_t(size));
        // Without this, the target of the previous size would still be there when the next
        // transfer opens it.
        fs::remove(to);
        TForwarder net;
        net.Loss = 0.03;
        net.Duplicate = 0.03;
        net.ReorderMs = 15;
        const auto r = Transfer(net, from, to, 0);
        EXPECT_EQ(r.Sender, TTransferState::Finished) << size;
        EXPECT_EQ(r.Receiver, TTransferState::Finished) << size;
        EXPECT_EQ(FileDigest(to), FileDigest(from)) << size;
    }
}

TEST_F(UdpTransferer, ResumesAnUnalignedPrefix) {
    const size_t size = 1 << 20;
    const auto from = Dir / "src.bin", to = Dir / "dst.bin";
    WritePattern(from, size, 5);
    {
        std::ifstream in(from, std::ios::binary);
        // 300001 is 585 blocks of 512 bytes plus 481, so the resume point falls inside a block.
        // The same number must be passed to Transfer below.
        TBytes prefix(300001);
        in.read(reinterpret_cast<char*>(prefix.data()), long(prefix.size()));
        std::ofstream(to, std::ios::binary)
            .write(reinterpret_cast<const char*>(prefix.data()), long(prefix.size()));
    }
    TForwarder net;
    net.Loss = 0.05;
    net.ReorderMs = 10;
    const auto r = Transfer(net, from, to, 300001);
    EXPECT_EQ(r.Sender, TTransferState::Finished);
    EXPECT_EQ(r.Receiver, TTransferState::Finished);
    EXPECT_EQ(FileDigest(to), FileDigest(from));
}

TEST(TransferSocket, TakesTheNextFreePortWithinItsBound) {
    TUdpEndpoint taken;
    ASSERT_TRUE(taken.Bind("127.0.0.1", 0));
    const uint16_t first = taken.LocalPort();
    // Near the top of the range the search would run out of ports before its tries, and the bound
    // checked below would not apply.
    if (first > 65535 - TransferPortTries) {
        GTEST_SKIP() << "the system gave a port at the top of the range";
    }
    auto s = OpenTransferSocket(first, nullptr, "127.0.0.1");
    ASSERT_TRUE(s);
    EXPECT_GT(s->LocalPort(), first);
    // The taken port counts as the first try, so the last one possible is first +
    // TransferPortTries - 1.
    EXPECT_LT(s->LocalPort(), first + TransferPortTries);
    // Port 0 is refused here, not taken as a request for any free port.
    EXPECT_FALSE(OpenTransferSocket(0));
}

// The user's acceptance searches on from the low ports above the top ones; the other
// searches end at 65535.
TEST(TransferSocket, TheSearchWrapsAboveTheTopPorts) {
    struct TCase {
        const char* What;
        uint16_t First;
        std::vector<uint16_t> Taken;
        bool Wrap;
        uint16_t Port;  // 0: none binds
    };
    // Read together, the rows put TransferPortTop at 65500 and TransferPortWrap at 1024. A start
    // above the top, such as 65510, is tried itself, but with wrap the next try is 1024 and not
    // 65511.
    const TCase cases[] = {
        {"the top port taken", TransferPortTop, {TransferPortTop}, true, TransferPortWrap},
        {"up to the top port", 65498, {65498, 65499}, true, TransferPortTop},
        {"a start above the top is tried", 65510, {}, true, 65510},
        {"a start above the top wraps next", 65510, {65510}, true, TransferPortWrap},
        {"the low ports taken, too", 65535, {65535, 1024, 1025}, true, 1026},
        {"without wrap past the top", TransferPortTop, {TransferPortTop}, false, 65501},
        {"without wrap nothing after 65535", 65535, {65535}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The sockets stay open until the row ends, which keeps their ports occupied during the
        // search and frees them for the next row.
        std::vector<std::unique_ptr<TUdpEndpoint>> held;
        for (uint16_t p : c.Taken) {
            held.push_back(std::make_unique<TUdpEndpoint>());
            held.back()->Bind("127.0.0.1", p);  // taken either way when another has it
        }
        const auto s = OpenTransferSocket(c.First, nullptr, "127.0.0.1", c.Wrap);
        if (c.Port == 0) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(s->LocalPort(), c.Port);
    }
}

}  // namespace
