#include <gtest/gtest.h>

#include <vector>

#include "media/call_mix.h"

TEST(CallMix, SaturatingMixOfTwoTalkers) {
    struct Case {
        std::vector<int16_t> A, B, Want;
    } cases[] = {
        {{100, -200, 300}, {1, 2, 3}, {101, -198, 303}},
        {{30000, -30000, 5}, {5000, -5000, -5}, {32767, -32767, 0}},  // 3 samples: floor -32,767
        {{30000, -30000, 5, 0}, {5000, -5000, -5, 0}, {32767, -32768, 0, 0}},  // 4: -32,768
        {{1, 2}, {10, 20, 30, 40, 50}, {11, 22, 30, 40, 50}},  // the longer one's rest is copied
        {{1, 2, 3, 4, 5}, {10}, {11, 2, 3, 4, 5}},
        {{}, {7, 8}, {7, 8}},
        {{7, 8}, {}, {7, 8}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> dst(std::max(c.A.size(), c.B.size()), 0);
        std::copy(c.A.begin(), c.A.end(), dst.begin());
        const size_t n = MixLonger(dst.data(), c.A.size(), c.B.data(), c.B.size());
        dst.resize(n);
        EXPECT_EQ(dst, c.Want);
    }
}

TEST(CallMix, InputSlotsHearEachPacketInTheFirstMixAfterIt) {
    // Packets are numbered by their samples' value; each step writes some, then mixes once.
    struct TStep {
        std::vector<int> Arrive;
        int Heard;  // 0: nothing
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"one per mix, right after the last mix", {{{1}, 1}, {{2}, 2}, {{}, 0}, {{3}, 3}}},
        {"two for one mix keep their order", {{{1, 2}, 1}, {{}, 2}, {{3}, 3}}},
        {"a third pushes the oldest out", {{{1, 2, 3}, 2}, {{}, 3}, {{}, 0}}},
        // Four at once after a stall, then one per mix: the stream would stay a mix behind;
        // after three such mixes one packet goes and the delay is one mix again.
        {"a late burst drains",
         {{{1, 2, 3, 4}, 3}, {{5}, 4}, {{6}, 5}, {{7}, 7}, {{8}, 8}, {{9}, 9}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInputSlots s;
        for (size_t i = 0; i < c.Steps.size(); ++i) {
            for (int p : c.Steps[i].Arrive)
                s.Write(std::vector<int16_t>(960, int16_t(p)));
            const auto heard = s.Read();
            EXPECT_EQ(heard.empty() ? 0 : heard[0], c.Steps[i].Heard) << "mix " << i;
            s.EndMix();
            EXPECT_EQ(s.SpokeLastTick(), c.Steps[i].Heard != 0);
        }
    }
    // Oversized packets are cut to a slot.
    TInputSlots big;
    EXPECT_TRUE(big.Write(std::vector<int16_t>(5000, 9)));
    EXPECT_EQ(big.Read().size(), MixSamples);
}

TEST(CallMix, PortPrediction) {
    struct Case {
        int Tick, Rounds;
        uint16_t P;
        std::vector<uint16_t> Want;
    } cases[] = {
        {1, 3, 5000, {}},  // rounds must be above the row's minimum
        {1, 4, 5000, {5001, 5002}},
        {2, 6, 5000, {5003, 5004, 5005, 5006}},
        {3, 8, 5000, {5008, 5010, 5012, 5014, 5016}},
        {4, 10, 5000, {5007, 5009, 5011, 5013, 5015, 5017}},
        {5, 12, 5000, {5018, 5021, 5019, 5022, 5020}},
        {6, 14, 5000, {5024, 5026, 5028, 5023, 5025}},
        {7, 14, 5000, {5027, 5029, 5031, 5030, 5032}},
        {8, 15, 5000, {38964}},
        {8, 14, 5000, {}},
        {9, 16, 5000, {1024, 1025, 1026, 1027, 1028, 1029, 1030, 5034, 5033}},
        {10, 20, 5000, {5036, 5035, 5038, 5039, 5037}},
        {11, 22, 5000, {5040, 5041, 5043, 5042, 5044}},
        {12, 24, 5000, {5045, 5046, 5047, 5048, 5049}},
        {13, 26, 5000, {5050, 5052, 5051, 5053, 5054}},
        {13, 25, 5000, {}},
        {14, 39, 5000, {}},
        {0, 39, 5000, {}},
        {2, 6, 65533, {}},  // no port past 65,535
        {2, 6, 65532, {65535}},
        {1, -100, 5000, {}},  // a heard peer stops the prediction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.Tick << " rounds " << c.Rounds);
        EXPECT_EQ(PredictedPorts(c.Tick, c.Rounds, c.P, 38964), c.Want);
    }
}

TEST(CallMix, PlayerBlocksNeverPassTheFrame) {
    EXPECT_EQ(PlayerBlocks(1920), (std::vector<int>{640, 640, 640}));
    EXPECT_EQ(PlayerBlocks(1280), (std::vector<int>{640, 640}));
    EXPECT_EQ(PlayerBlocks(1000), (std::vector<int>{640, 360}));
    EXPECT_EQ(PlayerBlocks(2), (std::vector<int>{2}));
    EXPECT_TRUE(PlayerBlocks(0).empty());
}
