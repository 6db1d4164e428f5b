/*
 * Tests the random byte generator at two levels. The first group steps private TRandomState
 * objects and checks the table, the registers and the output byte by themselves. The second drives
 * the one shared state through the free functions and TRandomByteRun, comparing snapshots with a
 * private copy or counting steps through I, which moves by one a step. The last group checks the
 * range and buffer functions built for general use. Tests of the shared state seed it first and
 * take their starting point from a snapshot, so they don't depend on the order in which they run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "crypto/random.h"
#include "crypto/random_byte.h"

namespace {

// Looks only for a duplicate: 256 byte values without a repeat must contain each value from 0 to
// 255 once.
bool IsPermutation(const TRandomState& st) {
    std::array<bool, 256> seen{};
    for (uint8_t v : st.S) {
        if (seen[v]) {
            return false;
        }
        seen[v] = true;
    }
    return true;
}

// Compares the table and all five registers, so a difference that has not yet reached the output A
// still counts.
bool SameState(const TRandomState& a, const TRandomState& b) {
    return a.S == b.S && a.I == b.I && a.J == b.J && a.K == b.K && a.Z == b.Z && a.A == b.A;
}

TEST(RandomByteState, InitialContentsAreValid) {
    TRandomState st;
    EXPECT_TRUE(IsPermutation(st));
    // A set drops duplicates, so five elements remain only if no two registers are equal.
    std::set<uint8_t> regs = {st.I, st.J, st.K, st.Z, st.A};
    EXPECT_EQ(regs.size(), 5u) << "I, J, K, Z and A start distinct";
}

TEST(RandomByteState, StaysPermutationOverLongRun) {
    TRandomState st;
    for (int n = 0; n < 200000; ++n) {
        // Since 7 is odd, n * 7 cut to a byte runs through all 256 inputs in every 256 steps.
        st.Step(uint8_t(n * 7));
        // The scan runs at n = 0, 997, 1994 and so on up to 199400; the check after the loop
        // covers the remaining steps.
        if (n % 997 == 0) {
            ASSERT_TRUE(IsPermutation(st)) << "after step " << n;
        }
    }
    EXPECT_TRUE(IsPermutation(st));
}

TEST(RandomByteState, StaysPermutationWhenIndicesCollide) {
    // Small register values make I, J, Z and A hit the same cells in every combination.
    TRandomState identity;
    // With S[i] == i the new J is simply j + i, so the collisions can be worked out by hand. For i
    // = 0, j = 1, z = 1, a = 1 the step uses newI = 1 and newJ = 1 + 0 = 1, and all four indices
    // meet in cell 1.
    for (int i = 0; i < 256; ++i) {
        identity.S[size_t(i)] = uint8_t(i);
    }
    int allFourEqual = 0;
    for (const TRandomState& base : {identity, TRandomState()}) {
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                for (int z = 0; z < 6; ++z) {
                    for (int a = 0; a < 6; ++a) {
                        // A fresh copy for each combination, since a step changes both the table
                        // and the registers.
                        TRandomState st = base;
                        st.I = uint8_t(i);
                        st.J = uint8_t(j);
                        st.Z = uint8_t(z);
                        st.A = uint8_t(a);
                        // Predicts the indices the step will use. J adds the cell at the old I,
                        // and this must be read before Step moves the table cells.
                        uint8_t newJ = uint8_t(j + st.S[size_t(i)]);
                        uint8_t newI = uint8_t(i + 1);
                        allFourEqual += (newI == newJ && newJ == z && z == a);
                        st.Step(0x5A);
                        ASSERT_TRUE(IsPermutation(st)) << i << ' ' << j << ' ' << z << ' ' << a;
                    }
                }
            }
        }
    }
    // Proves that the loops reached the hardest case; without it the test could pass with no full
    // collision at all.
    EXPECT_GT(allFourEqual, 0);
}

TEST(RandomByteState, RingMoveWithDistinctIndices) {
    TRandomState st;
    st.I = 10;
    st.J = 20;
    st.Z = 30;
    st.A = 40;
    const TRandomState before = st;
    const uint8_t j = uint8_t(before.J + before.S[10]);  // J advances with I before its increment
    const uint8_t i = 11;
    // The expectations below hold only for four separate cells, and j depends on the starting
    // table, so this is checked before the step.
    ASSERT_EQ(std::set<uint8_t>({i, j, 30, 40}).size(), 4u);
    st.Step(0);
    EXPECT_EQ(st.I, i);
    EXPECT_EQ(st.J, j);
    // The four cells rotate: the old S[j] goes to cell 40, S[30] to j, S[11] to 30 and S[40] to
    // 11. The literals 30 and 40 are needed because the step has by now replaced Z and A.
    EXPECT_EQ(st.S[40], before.S[j]);
    EXPECT_EQ(st.S[j], before.S[30]);
    EXPECT_EQ(st.S[30], before.S[i]);
    EXPECT_EQ(st.S[i], before.S[40]);
    EXPECT_EQ(st.Z, 0);
}

TEST(RandomByteState, OutputIsInputXorIndependentValue) {
    struct Case {
        uint8_t x1, x2;
    };
    const Case cases[] = {{0, 0}, {0, 1}, {0x80, 0x01}, {0xFF, 0x00}, {0x5A, 0xA5}, {7, 200}};
    // Different warm-ups put the table and registers in different positions, so the property is
    // not checked at the fixed start alone.
    for (int warmup : {0, 1, 13, 500}) {
        TRandomState base;
        for (int n = 0; n < warmup; ++n) {
            base.Step(uint8_t(n));
        }
        for (const auto& c : cases) {
            TRandomState a = base, b = base;
            a.Step(c.x1);
            b.Step(c.x2);
            // If A is the input xor a value v that both copies share, v cancels out: inputs 0x5A
            // and 0xA5 must give outputs that differ by 0xFF, whatever v is.
            EXPECT_EQ(uint8_t(a.A ^ b.A), uint8_t(c.x1 ^ c.x2)) << "warmup " << warmup;
            EXPECT_EQ(a.S, b.S) << "the table does not depend on the input";
            // Z keeps the input and is a table index in the next step, which is how an input
            // reaches the table one step late.
            EXPECT_EQ(a.Z, c.x1);
        }
    }
}

// The first step leaves different values in Z and A, so the following steps move different cells.
// From then on both get equal inputs, and any difference in A comes from the state alone.
TEST(RandomByteState, DifferentInputChangesLaterOutputs) {
    TRandomState a, b;
    a.Step(1);
    b.Step(2);
    bool differ = false;
    for (int n = 0; n < 32; ++n) {
        a.Step(uint8_t(n));
        b.Step(uint8_t(n));
        differ |= (a.A != b.A);
    }
    EXPECT_TRUE(differ);
}

TEST(RandomByteState, SameInputsGiveSameOutputs) {
    TRandomState a, b;
    for (int n = 0; n < 5000; ++n) {
        // The shifted term keeps the inputs from repeating every 256 steps, as n * 131 cut to a
        // byte would.
        uint8_t x = uint8_t((n * 131) ^ (n >> 3));
        a.Step(x);
        b.Step(x);
        ASSERT_EQ(a.A, b.A) << "step " << n;
    }
    EXPECT_TRUE(SameState(a, b));
}

TEST(RandomByteState, Feed32IsFourStepsLowByteFirst) {
    TRandomState fed, stepped;
    // Four different bytes make the order visible: low byte first ends with Z = 4, high byte first
    // would end with Z = 1.
    fed.Feed32(67305985);  // 0x04030201
    for (uint8_t x : {1, 2, 3, 4}) {
        stepped.Step(x);
    }
    EXPECT_TRUE(SameState(fed, stepped));
}

TEST(RandomByteGlobal, FreeFunctionsDriveTheSharedState) {
    RandomSeed();
    // A separate copy that is stepped by hand alongside the shared state; the comparisons hold
    // only while nothing else steps that state.
    TRandomState expect = RandomStateSnapshot();
    EXPECT_TRUE(IsPermutation(expect));
    EXPECT_FALSE(SameState(expect, TRandomState())) << "seeding moves away from the fixed start";

    RandomFeed32(67305985);
    for (uint8_t x : {1, 2, 3, 4}) {
        expect.Step(x);
    }
    EXPECT_TRUE(SameState(RandomStateSnapshot(), expect));

    RandomStep(0x42);
    expect.Step(0x42);
    EXPECT_TRUE(SameState(RandomStateSnapshot(), expect));

    // RandomByte is one step with a clock byte and returns the new A.
    const uint8_t out = RandomByte();
    const TRandomState after = RandomStateSnapshot();
    EXPECT_EQ(out, after.A);
    EXPECT_EQ(after.I, uint8_t(expect.I + 1));
}

TEST(RandomByteGlobal, RunStepsOncePerByteAndExcludesOtherCallers) {
    RandomSeed();
    const uint8_t startI = RandomStateSnapshot().I;
    std::atomic<bool> go{false};
    std::thread other([&go] {
        // Spins until the run exists, so that the calls of this thread compete with a run already
        // under way.
        while (!go) {
        }
        for (int n = 0; n < 5000; ++n) {
            RandomByte();
        }
    });
    std::array<int, 256> counts{};
    uint32_t steps = 0;
    {
        // The block ends the run before the join. The other thread is meant to be kept out while
        // the run lives, so a join inside the block could wait forever.
        TRandomByteRun run;
        go = true;
        for (int n = 0; n < 3000; ++n) {
            counts[run.Byte()]++;
            const uint32_t skip = uint32_t(n % 37);
            run.Discard(skip);
            steps += 1 + skip;
        }
    }
    other.join();
    const TRandomState st = RandomStateSnapshot();
    EXPECT_TRUE(IsPermutation(st));
    EXPECT_EQ(st.I, uint8_t(startI + steps + 5000));
    EXPECT_GT(std::count_if(counts.begin(), counts.end(), [](int v) { return v > 0; }), 200);
}

TEST(RandomByteGlobal, ConcurrentCallersKeepPermutation) {
    RandomSeed();
    const uint8_t startI = RandomStateSnapshot().I;
    constexpr int kThreads = 6;
    constexpr int kCalls = 20000;
    std::vector<std::thread> threads;
    // One row per thread, so the counters need no lock; they are read only after the joins.
    std::array<std::array<int, 256>, kThreads> counts{};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &counts] {
            for (int n = 0; n < kCalls; ++n) {
                counts[size_t(t)][RandomByte()]++;
                if (n % 1000 == 0) {
                    RandomFeed32(uint32_t(n * t));
                    RandomStir();
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    TRandomState st = RandomStateSnapshot();
    EXPECT_TRUE(IsPermutation(st));
    // Every step advances I by one, so a lost step would show: each thread ran
    // kCalls bytes plus 20 x (four fed steps and one stir).
    const int steps = kThreads * (kCalls + 20 * 5);
    EXPECT_EQ(st.I, uint8_t(startI + steps));
    for (const auto& c : counts) {
        EXPECT_GT(std::count_if(c.begin(), c.end(), [](int v) { return v > 0; }), 200);
    }
}

TEST(RandomGeneral, StaysInRange) {
    // Range 1 leaves 0 as the only legal result, and INT32_MAX tries the upper end of the type.
    for (int32_t range : {1, 2, 3, 7, 100, 256, 1000003, INT32_MAX}) {
        for (int n = 0; n < 200; ++n) {
            int32_t v = Random(range);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, range);
        }
    }
    // A range with no legal value gives 0 instead of failing.
    for (int32_t range : {0, -1, INT32_MIN}) {
        EXPECT_EQ(Random(range), 0);
    }
}

TEST(RandomGeneral, CoversSmallRange) {
    std::set<int32_t> seen;
    // Stops as soon as all six values are seen. With even odds, 600 draws miss one with a chance
    // of about 6 * (5/6)^600, which is negligible.
    for (int n = 0; n < 600 && seen.size() < 6; ++n) {
        seen.insert(Random(6));
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(RandomGeneral, RandomBytesFillsBuffer) {
    std::array<uint8_t, 32> a{}, b{};
    RandomBytes(a.data(), a.size());
    RandomBytes(b.data(), b.size());
    // Both buffers start as zeros, so a call that wrote nothing would leave them equal and fail
    // here.
    EXPECT_NE(a, b);
    RandomBytes(nullptr, 0);
}

}  // namespace
