// The session's socket work against a raw loopback peer: frames cut from buffered reads
// however the bytes arrive, the writer's bounded queue, and a stalled server that never
// blocks the sender.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/random.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "session/frame_sender.h"
#include "session/frame_writer.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/session/fake_view.h"
#include "tests/support/core_app.h"
#include "tests/support/wait_until.h"

namespace {

TEST(FrameQueue, KeepsOrderWithinItsBoundAndRefusesOnceStopped) {
    TFrameQueue q;
    const uint8_t a[] = {1, 2}, b[] = {3};
    ASSERT_TRUE(q.Push(a, sizeof a));
    ASSERT_TRUE(q.Push(b, sizeof b));
    EXPECT_EQ(q.QueuedBytes(), 3u);
    std::vector<uint8_t> out;
    ASSERT_TRUE(q.Pop(out, 0));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
    ASSERT_TRUE(q.Pop(out, 0));
    EXPECT_EQ(out, (std::vector<uint8_t>{3}));
    EXPECT_FALSE(q.Pop(out, 10));  // empty: times out
    ASSERT_TRUE(q.Push(a, sizeof a));
    ASSERT_TRUE(q.Push(b, sizeof b));
    ASSERT_TRUE(q.PopAll(out, 0));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(q.QueuedBytes(), 0u);

    std::vector<uint8_t> big(TFrameQueue::MaxQueuedBytes - 1, 7);
    EXPECT_TRUE(q.Push(big.data(), big.size()));
    EXPECT_FALSE(q.Push(a, sizeof a));  // over the bound
    EXPECT_TRUE(q.Push(b, sizeof b));   // exactly at it
    q.Stop();
    EXPECT_EQ(q.QueuedBytes(), 0u);
    EXPECT_FALSE(q.Push(b, sizeof b));
    EXPECT_FALSE(q.Pop(out, 0));
}

// A wanted disconnect waits for the last frames: drained only once the writer has written
// what it took, never longer than asked, and not at all for a stopped queue.
TEST(FrameQueue, DrainWaitsForTheWriterWithinItsBound) {
    const uint8_t a[] = {1, 2};
    std::vector<uint8_t> out;
    TFrameQueue q;
    EXPECT_TRUE(q.WaitDrained(0));  // nothing queued
    ASSERT_TRUE(q.Push(a, sizeof a));
    EXPECT_FALSE(q.WaitDrained(20));  // nobody writes
    ASSERT_TRUE(q.PopAll(out, 0));
    EXPECT_FALSE(q.WaitDrained(20));  // taken, not yet written
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.Written();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(q.WaitDrained(5000));
    EXPECT_LT(t.elapsed(), 4000);
    writer.join();
    ASSERT_TRUE(q.Push(a, sizeof a));
    q.Stop();
    t.restart();
    EXPECT_FALSE(q.WaitDrained(5000));  // at once: the frames are gone
    EXPECT_LT(t.elapsed(), 4000);
}

// A session connected to a raw peer that plays the server.
class SessionIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApp();
        ResetSettingsToDefaults();
        ResetSessionState();
        SetTimeScale(0.05);
        // Each test its own address: ctest runs them side by side on the standard port.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const char* address = name == "FramesAreCutFromWhateverTheReadsGive" ? "127.0.0.167"
                              : name == "AHeaderCutShortBreaksTheSession"    ? "127.0.0.168"
                                                                             : "127.0.0.169";
        ASSERT_TRUE(Listener.Listen(address, DefaultServerPort));
        Session = std::make_unique<TSessionClient>(View);
        Session->ServerHost = address;
        Session->StartConnection();
        ASSERT_TRUE(WaitUntil([&] { return Listener.Accept(Peer, 1) == TIoResult::Ok; }, 5000));
        // The connection's continuation runs in this thread: it writes the hello and starts
        // the reader.
        ASSERT_TRUE(WaitUntil([] { return ReaderRunning.load(); }, 5000));
        const auto hello = HelloFrame();
        std::vector<uint8_t> got(hello.size());
        ASSERT_EQ(Peer.ReadExact(got.data(), got.size(), 5000), TIoResult::Ok);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), hello.begin()));
    }
    void TearDown() override {
        AppClosing = true;
        if (Session) {
            Session->DisconnectClient();
            WaitUntil([] { return !ReaderRunning; }, 5000);
            Session.reset();
        }
        ResetSessionState();
        SetTimeScale(1.0);
    }

    TFakeView View;
    TTcpListener Listener;
    TTcpSocket Peer;
    std::unique_ptr<TSessionClient> Session;
};

// A plain frame of any length a receiver takes (1 to 65535).
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(FrameHeaderSize);
    EncodeFrameHeader(uint16_t(payload.size()), f.data());
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

TEST_F(SessionIoTest, FramesAreCutFromWhateverTheReadsGive) {
    // Admin messages are dispatched in the plaintext phase; the handler sees each payload.
    std::vector<std::vector<uint8_t>> seen;
    ASSERT_TRUE(Session->RegisterHandler(mcAdminMessage, [&](TSessionClient& s) {
        const auto p = s.Payload();
        seen.emplace_back(p.begin(), p.end());
    }));
    std::vector<uint8_t> large(65535, 0x5A);
    large[0] = mcAdminMessage;
    const std::vector<std::vector<uint8_t>> payloads{
        {mcAdminMessage, 1}, {mcAdminMessage, 2, 2}, {mcAdminMessage, 3}, large, {mcAdminMessage}};

    // Three frames in one write, an empty frame, a large frame in uneven pieces and the last
    // one byte by byte.
    std::vector<uint8_t> burst;
    for (int i = 0; i < 3; ++i) {
        const auto f = Frame(payloads[size_t(i)]);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    burst.push_back(0);
    burst.push_back(0);
    ASSERT_TRUE(Peer.WriteAll(burst.data(), burst.size(), 2000));
    const auto big = Frame(large);
    for (size_t at = 0; at < big.size();) {
        const size_t n = std::min<size_t>(big.size() - at, 7000 + at % 5);
        ASSERT_TRUE(Peer.WriteAll(big.data() + at, n, 2000));
        at += n;
        QThread::msleep(2);
    }
    for (uint8_t byte : Frame(payloads[4])) {
        ASSERT_TRUE(Peer.WriteAll(&byte, 1, 2000));
        QThread::msleep(2);
    }
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == payloads.size(); }, 5000))
        << seen.size() << " frames, broken " << ConnectionBroken;
    EXPECT_EQ(seen, payloads);
    EXPECT_FALSE(ConnectionBroken);
}

TEST_F(SessionIoTest, AHeaderCutShortBreaksTheSession) {
    const uint8_t half = 0x00;
    ASSERT_TRUE(Peer.WriteAll(&half, 1, 2000));
    // The second length byte must follow within the header bound (200 nominal ms).
    EXPECT_TRUE(WaitUntil([] { return ConnectionBroken.load(); }, 3000));
}

TEST_F(SessionIoTest, AStalledServerNeverBlocksTheSender) {
    TSessionKeys keys;
    RandomBytes(keys.KeySeed.data(), keys.KeySeed.size());
    RandomBytes(keys.IVSeed.data(), keys.IVSeed.size());
    RandomBytes(keys.SessionRc4Key.data(), keys.SessionRc4Key.size());
    {
        std::lock_guard<std::mutex> guard(SendLock);
        Session->Channel->Ciphers.Send.Key(keys);
    }
    // The peer reads nothing: the socket buffers fill, then the writer's queue.
    std::vector<uint8_t> payload(60000, 0x11);
    int sent = 0;
    qint64 slowest = 0;
    while (!ConnectionBroken && sent < 200) {
        QElapsedTimer t;
        t.start();
        Session->SendFrame(payload.data(), int(payload.size()));
        slowest = std::max(slowest, t.elapsed());
        ++sent;
    }
    EXPECT_TRUE(ConnectionBroken) << sent << " frames went out to a peer that reads nothing";
    EXPECT_LT(slowest, 200) << "a send waited on the full socket";
}

}  // namespace
