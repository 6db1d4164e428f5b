// The endpoint: a bounded sweep of a port range, and delivery on the receive thread or posted
// to the owner's thread, switchable while datagrams flow.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/udp_endpoint.h"

namespace {

bool WaitUntil(const std::function<bool()>& f, int ms = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

}  // namespace

TEST(UdpEndpoint, PortRangeIsSweptOnce) {
    TUdpEndpoint first;
    ASSERT_TRUE(first.Bind("127.0.0.1", 0));
    const uint16_t taken = first.LocalPort();

    TUdpEndpoint next;
    std::string error;
    // The first port is taken: the next one of the range.
    if (taken < 65535 && next.BindRange("127.0.0.1", taken, taken + 1, &error)) {
        EXPECT_EQ(next.LocalPort(), taken + 1);
    }
    // Every port of the range taken: an error that names the range, no endless retry.
    TUdpEndpoint none;
    EXPECT_FALSE(none.BindRange("127.0.0.1", taken, taken, &error));
    EXPECT_NE(error.find(std::to_string(taken)), std::string::npos) << error;
    EXPECT_FALSE(none.Bound());
    // The range ends at the top port without wrapping to 0.
    TUdpEndpoint top;
    const bool topBound = top.BindRange("127.0.0.1", 65535, 65535, &error);
    if (topBound) {
        EXPECT_EQ(top.LocalPort(), 65535);
    }
    EXPECT_FALSE(TUdpEndpoint().BindRange("127.0.0.1", 10, 9, &error));
    EXPECT_FALSE(TUdpEndpoint().Bind("256.1.1.1", 0, &error));
}

TEST(UdpEndpoint, DeliveryOnThreadThenPostedThenDroppedAfterClose) {
    TUdpEndpoint receiver, sender;
    ASSERT_TRUE(receiver.Bind("127.0.0.1", 0));
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0));

    std::mutex m;
    std::vector<std::pair<std::string, std::thread::id>> got;
    std::vector<std::function<void()>> posted;
    auto handler = [&](const uint8_t* d, size_t n, const std::string& from, uint16_t port) {
        EXPECT_EQ(from, "127.0.0.1");
        EXPECT_EQ(port, sender.LocalPort());
        std::lock_guard<std::mutex> g(m);
        got.emplace_back(std::string(reinterpret_cast<const char*>(d), n),
                         std::this_thread::get_id());
    };
    auto poster = [&](std::function<void()> f) {
        std::lock_guard<std::mutex> g(m);
        posted.push_back(std::move(f));
    };
    auto count = [&] {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    };
    receiver.Start(handler);
    ASSERT_TRUE(sender.SendTo("127.0.0.1", receiver.LocalPort(),
                              reinterpret_cast<const uint8_t*>("one"), 3));
    ASSERT_TRUE(WaitUntil([&] { return count() == 1; }));
    EXPECT_NE(got[0].second, std::this_thread::get_id());  // on the receive thread

    // Handed over: datagrams now wait for the owner's thread.
    receiver.SetDelivery(TUdpEndpoint::TDelivery::Posted, poster);
    ASSERT_TRUE(sender.SendTo("127.0.0.1", receiver.LocalPort(),
                              reinterpret_cast<const uint8_t*>("two"), 3));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return posted.size() == 1;
    }));
    EXPECT_EQ(count(), 1u);
    std::function<void()> run;
    {
        std::lock_guard<std::mutex> g(m);
        run = posted[0];
    }
    run();
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(got[1].first, "two");
    EXPECT_EQ(got[1].second, std::this_thread::get_id());

    // A posted datagram that has not run when the endpoint closes is dropped.
    ASSERT_TRUE(sender.SendTo("127.0.0.1", receiver.LocalPort(),
                              reinterpret_cast<const uint8_t*>("three"), 5));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return posted.size() == 2;
    }));
    const auto t0 = std::chrono::steady_clock::now();
    receiver.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    {
        std::lock_guard<std::mutex> g(m);
        run = posted[1];
    }
    run();
    EXPECT_EQ(count(), 2u);
}
