/*
 * Checks that call secrets get an unused id pair and a new key each time, with the caller's
 * predicate deciding which pairs are taken, and that a full id space yields an empty result.
 */
#include <gtest/gtest.h>

#include <set>

#include "media/call_keys.h"

TEST(CallKeys, FreshSecretsAndFreeIds) {
    std::set<std::pair<int, int>> held;
    std::set<std::array<uint8_t, 32>> keys;
    for (int i = 0; i < 200; ++i) {
        auto s = MakeCallSecrets([&](uint8_t a, uint8_t b) { return held.count({a, b}) > 0; });
        ASSERT_TRUE(s);
        EXPECT_LT(s->Id1, 255);
        EXPECT_LT(s->Id2, 255);
        // Insertion fails on a duplicate, so this proves the predicate's answer was respected; the
        // pair then counts as taken in later rounds.
        EXPECT_TRUE(held.insert({s->Id1, s->Id2}).second);
        EXPECT_TRUE(keys.insert(s->Key).second);
        EXPECT_NE(s->IV, (std::array<uint8_t, 16>{}));
    }
    // Only one pair left: it is found.
    auto last = MakeCallSecrets([](uint8_t a, uint8_t b) { return !(a == 17 && b == 200); });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Id1, 17);
    EXPECT_EQ(last->Id2, 200);
    EXPECT_FALSE(MakeCallSecrets([](uint8_t, uint8_t) { return true; }));
}
