/*
 * Checks which ports a punching round k tries towards a base port. Early rounds use the base
 * alone; later ones add ports above it, then low ports from 1024 and the peer's own port. The
 * returned list is also a schedule, since PunchPause entries between the ports mark waits.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "media/desktop_punch.h"

using namespace sd;

namespace {

// The real ports of a round, pauses left out.
std::vector<uint16_t> Ports(int k, uint16_t p, uint16_t peer = 0, bool predict = true) {
    auto v = PunchPorts(k, p, peer, predict);
    std::erase(v, PunchPause);
    return v;
}

bool Has(const std::vector<uint16_t>& v, uint16_t port) {
    return std::find(v.begin(), v.end(), port) != v.end();
}

}  // namespace

TEST(DesktopPunch, RoundsAddPredictedPortsByTheTable) {
    const uint16_t P = 40000;
    struct {
        int K;
        size_t Ports;  // without pauses
    } counts[] = {{0, 1}, {11, 1}, {12, 3}, {15, 5}, {18, 7}, {21, 9}, {24, 11}, {28, 13},
                  {31, 15}, {34, 17}, {38, 21}, {41, 27}, {44, 35}, {45, 36}, {46, 42},
                  {47, 48}, {49, 56}, {59, 56}};
    // The peer port counts too: it is the one that takes round 45 from 35 to 36.
    for (auto c : counts)
        EXPECT_EQ(Ports(c.K, P, 38964).size(), c.Ports) << c.K;
    EXPECT_EQ(Ports(12, P), (std::vector<uint16_t>{P, P + 1, P + 2}));
    EXPECT_EQ(PunchPorts(15, P, 0, true),
              (std::vector<uint16_t>{P, P + 1, P + 2, PunchPause, P + 3, P + 4}));
    const auto k46 = Ports(46, P);
    // Round 46 adds six low ports, and round 47 the next six, up to 1035.
    for (uint16_t low = 1024; low <= 1029; ++low)
        EXPECT_TRUE(Has(k46, low)) << low;
    EXPECT_FALSE(Has(k46, 1030));
    EXPECT_TRUE(Has(Ports(47, P), 1035));
    // Every predicted offset from 1 to 43 shows up by the last rounds, but none twice.
    const auto last = Ports(59, P, 0);
    for (int off : {1, 17, 34, 35, 43})
        EXPECT_TRUE(Has(last, uint16_t(P + off))) << off;
    EXPECT_FALSE(Has(last, uint16_t(P + 40)));
    auto sorted = last;
    std::sort(sorted.begin(), sorted.end());
    // Equal ports are neighbours after sorting, so finding no equal pair proves that there are no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(DesktopPunch, PeerPortLimitsAndTheRelayEndpoint) {
    EXPECT_TRUE(Has(Ports(45, 40000, 38964), 38964));
    EXPECT_FALSE(Has(Ports(44, 40000, 38964), 38964)) << "only from k = 45";
    // A peer port must also be within limits: 65000 and 0 are left out even in a round that would
    // use it.
    EXPECT_FALSE(Has(Ports(45, 40000, 65000), 65000));
    EXPECT_FALSE(Has(Ports(45, 40000, 0), 0));
    // The sums wrap modulo 65,536; port 0 is left out.
    EXPECT_EQ(PunchPorts(12, 65535, 0, true), (std::vector<uint16_t>{65535, 1}));
    // The server's relay port: no predictions.
    EXPECT_EQ(Ports(59, 38962, 38964, false), std::vector<uint16_t>{38962});
}
