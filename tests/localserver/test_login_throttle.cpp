#include <gtest/gtest.h>

#include "localserver/login_throttle.h"

namespace {

struct ThrottleTest : ::testing::Test {
    std::chrono::steady_clock::time_point Now{};
    TLoginThrottle Throttle{[this] { return Now; }};
};

}  // namespace

TEST_F(ThrottleTest, DelayGrowsPerFailureUpToTheCap) {
    const int expected[] = {0, 0, 0, 250, 500, 1000, 2000, 4000, 8000, 10000, 10000};
    for (int want : expected) {
        EXPECT_EQ(Throttle.Failed("alice", "127.0.0.9"), want);
        Now += std::chrono::seconds(1);
    }
}

TEST_F(ThrottleTest, AccountAndAddressAreCountedApart) {
    for (int i = 0; i < 5; ++i) {
        Throttle.Failed("alice", "10.0.0.1");  // one address against one account
    }
    // Another account from the same address: slowed by the address.
    EXPECT_EQ(Throttle.Failed("bobek", "10.0.0.1"), 1000);
    // The first account from another address: slowed by the account.
    EXPECT_EQ(Throttle.Failed("alice", "10.0.0.2"), 1000);
    // Someone else elsewhere is not slowed.
    EXPECT_EQ(Throttle.Failed("cyril", "10.0.0.3"), 0);
}

TEST_F(ThrottleTest, RightPasswordAndQuietTimeStartTheCountAgain) {
    for (int i = 0; i < 6; ++i) {
        Throttle.Failed("alice", "a" + std::to_string(i));
    }
    Throttle.Succeeded("alice");
    EXPECT_EQ(Throttle.Failed("alice", "b"), 0);
    for (int i = 0; i < 6; ++i) {
        Throttle.Failed("cyril", "c" + std::to_string(i));
    }
    Now += std::chrono::milliseconds(TLoginThrottle::ForgetAfterMs + 1);
    EXPECT_EQ(Throttle.Failed("cyril", "d"), 0);
}
