/*
 * Checks the lookup tables that scale 16-bit samples for input and output, and the functions that
 * apply them to a buffer. The tables are shared globals, so each test first builds the ones it
 * reads and does not rely on the order of tests.
 */
#include "app/utils/gain_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Shifts the sample range -32768..32767 to the indices 0..65535.
int16_t InputEntry(int S) {
    return InputGainTable[S + 32768].load();
}
int16_t OutputEntry(int S) {
    return OutputGainTable[S + 32768].load();
}

struct GainCase {
    double Factor;
    int Sample;
    int Want;
};

TEST(GainTables, EntriesTruncateAndClip) {
    // Products are cut toward zero, then limited to 16 bits: 0.5 * -3 = -1.5 gives -1, and 2 *
    // 16384 = 32768 is one too many and gives 32767.
    const GainCase Cases[] = {
        {1.0, -32768, -32768}, {1.0, 32767, 32767},   {1.0, 0, 0},     {1.0, -1, -1},
        {2.0, 20000, 32767},   {2.0, -20000, -32768}, {2.0, 100, 200}, {2.0, 16384, 32767},
        {2.0, -16384, -32768}, {0.5, -3, -1},         {0.5, 3, 1},     {0.5, -32768, -16384},
        {0.0, 1234, 0},        {6.0, 6000, 32767},    {0.02, 49, 0},   {0.02, -50, -1},
    };
    for (const GainCase& C : Cases) {
        BuildInputGainTable(C.Factor);
        BuildOutputGainTable(C.Factor);
        EXPECT_EQ(InputEntry(C.Sample), C.Want) << C.Factor << " x " << C.Sample;
        EXPECT_EQ(OutputEntry(C.Sample), C.Want) << C.Factor << " x " << C.Sample;
    }
}

TEST(GainTables, FactorOneIsIdentity) {
    BuildInputGainTable(1.0);
    for (int S = -32768; S <= 32767; ++S) {
        // ASSERT stops at the first wrong entry instead of reporting up to 65536 of them.
        ASSERT_EQ(InputEntry(S), S);
    }
}

TEST(GainTables, TablesAreIndependent) {
    BuildInputGainTable(2.0);
    BuildOutputGainTable(0.5);
    EXPECT_EQ(InputEntry(100), 200);
    EXPECT_EQ(OutputEntry(100), 50);
}

TEST(GainTables, ApplyChangesOnlyWholeGroupsOfEight) {
    BuildInputGainTable(2.0);
    BuildOutputGainTable(0.5);
    const std::vector<int16_t> Start = {1, -2, 3, -4, 5, -6, 7, -8, 9, 10, 11, 12, 13, 14};

    struct ApplyCase {
        int Count;
        int Changed;
    };
    // A count is rounded down to a multiple of eight: 13 changes samples 0 to 7 and leaves the
    // other five, while 7 and negative counts change nothing.
    for (const ApplyCase C :
         {ApplyCase{13, 8}, ApplyCase{7, 0}, ApplyCase{0, 0}, ApplyCase{-5, 0}, ApplyCase{8, 8}}) {
        std::vector<int16_t> In = Start;
        std::vector<int16_t> Out = Start;
        ApplyInputGain(In.data(), C.Count);
        ApplyOutputGain(Out.data(), C.Count);
        for (size_t I = 0; I < Start.size(); ++I) {
            const bool Changed = static_cast<int>(I) < C.Changed;
            EXPECT_EQ(In[I], Changed ? Start[I] * 2 : Start[I])
                << "count " << C.Count << " i " << I;
            // Integer division also cuts toward zero, as the table does: 3 becomes 1.
            EXPECT_EQ(Out[I], Changed ? static_cast<int16_t>(Start[I] / 2) : Start[I])
                << "count " << C.Count << " i " << I;
        }
    }
}

}  // namespace
