#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"

namespace {

constexpr const char* Host = "127.0.0.21";

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Pair {
    TTcpListener Listener;
    TTcpSocket Client, Server;
};

void Connect(Pair& p) {
    ASSERT_TRUE(p.Listener.Listen(Host, 0));
    ASSERT_NE(p.Listener.Port(), 0);
    ASSERT_EQ(p.Client.Connect(Host, p.Listener.Port(), 2000), TIoResult::Ok);
    ASSERT_EQ(p.Listener.Accept(p.Server, 2000), TIoResult::Ok);
}

}  // namespace

TEST(TcpSocket, ConnectAcceptAndAddresses) {
    Pair p;
    Connect(p);
    EXPECT_EQ(p.Client.PeerAddress(), Host);
    EXPECT_EQ(p.Client.PeerPort(), p.Listener.Port());
    EXPECT_EQ(p.Server.PeerPort(), p.Client.LocalPort());
    EXPECT_EQ(p.Server.LocalAddress(), Host);
    EXPECT_EQ(p.Listener.Address(), Host);
}

TEST(TcpSocket, ConnectRefusedIsAnError) {
    TTcpListener l;
    ASSERT_TRUE(l.Listen(Host, 0));
    const uint16_t port = l.Port();
    l.Close();
    TTcpSocket s;
    std::string err;
    EXPECT_EQ(s.Connect(Host, port, 2000, nullptr, &err), TIoResult::Error);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(s.Valid());
    EXPECT_EQ(s.Connect("no-such-host.invalid", 1, 2000, nullptr, &err), TIoResult::Error);
}

TEST(TcpSocket, ReadExactResults) {
    Pair p;
    Connect(p);
    uint8_t buf[8] = {};
    size_t got = 99;
    // Nothing there: a time-out after about the time asked for.
    auto t = Clock::now();
    EXPECT_EQ(p.Server.ReadExact(buf, 1, 150, &got), TIoResult::Timeout);
    EXPECT_GE(MsSince(t), 140);
    EXPECT_EQ(got, 0u);
    // Only some of the bytes asked for: a time-out that reports the bytes stored.
    ASSERT_TRUE(p.Client.WriteAll("abc", 3));
    EXPECT_EQ(p.Server.ReadExact(buf, 5, 300, &got), TIoResult::Timeout);
    EXPECT_EQ(got, 3u);
    // The rest arrives in pieces: one read gathers them.
    std::thread writer([&] {
        p.Client.WriteAll("de", 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.Client.WriteAll("fgh", 3);
    });
    EXPECT_EQ(p.Server.ReadExact(buf, 5, 2000, &got), TIoResult::Ok);
    writer.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "defgh");
    // The peer ends the stream.
    p.Client.ShutdownWrite();
    EXPECT_EQ(p.Server.ReadExact(buf, 1, 2000, &got), TIoResult::Closed);
}

TEST(TcpSocket, ReadSomeAndShutdownFromAnotherThread) {
    Pair p;
    Connect(p);
    ASSERT_TRUE(p.Client.WriteAll("xy", 2));
    uint8_t buf[16];
    size_t got = 0;
    EXPECT_EQ(p.Server.ReadSome(buf, sizeof buf, got, 2000), TIoResult::Ok);
    EXPECT_EQ(got, 2u);
    // A reader blocked without a limit wakes when another thread shuts the socket down.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.Server.Shutdown();
    });
    auto start = Clock::now();
    TIoResult r = p.Server.ReadExact(buf, 1, -1);
    t.join();
    EXPECT_EQ(r, TIoResult::Closed);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(TcpSocket, WriteToAClosedPeerFailsWithoutSignal) {
    Pair p;
    Connect(p);
    p.Server.Close();
    std::vector<uint8_t> data(65536, 1);
    bool failed = false;
    // The first write may still be taken by the kernel; a later one meets the reset.
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !p.Client.WriteAll(data.data(), data.size(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);  // and the process is still here: no SIGPIPE
}

TEST(TcpSocket, WriteThatCannotProgressTimesOut) {
    Pair p;
    Connect(p);
    p.Client.SetBufferSizes(4096, 4096);
    p.Server.SetBufferSizes(4096, 4096);
    std::vector<uint8_t> data(8 << 20, 7);  // far more than the buffers hold; nobody reads
    auto t = Clock::now();
    EXPECT_FALSE(p.Client.WriteAll(data.data(), data.size(), 300));
    EXPECT_LT(MsSince(t), 3000);
}

TEST(TcpListener, AcceptTimesOutAndBadAddressIsRefused) {
    TTcpListener l;
    ASSERT_TRUE(l.Listen(Host, 0));
    TTcpSocket s;
    EXPECT_EQ(l.Accept(s, 50), TIoResult::Timeout);
    TTcpListener bad;
    std::string err;
    EXPECT_FALSE(bad.Listen("not-an-address", 0, 4, &err));
    EXPECT_FALSE(err.empty());
    // The same port twice: the second bind fails.
    TTcpListener twice;
    EXPECT_FALSE(twice.Listen(Host, l.Port(), 4, &err));
}
