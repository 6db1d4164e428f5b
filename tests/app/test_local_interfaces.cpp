/*
 * Checks how interface records from the platform are narrowed down to the machine's own addresses.
 * Hand-built records go through SelectLocalInterfaces, whose returned vector is inspected
 * directly; the last case runs GetLocalInterfaces on the real machine, which refills the global
 * NetInterfaces, and then compares IsOwnAddress with that list.
 */
#include "app/utils/local_interfaces.h"

#include <gtest/gtest.h>

#include <string>

namespace {

PlatformIPv4Interface Raw(std::string Address, bool Up, bool Loopback) {
    return {"if", Address, "255.255.255.0", "0.0.0.0", Up, Loopback};
}

TEST(LocalInterfaces, SkipsLoopbackAndKeepsOrder) {
    const std::vector<PlatformIPv4Interface> List = {
        Raw("127.0.0.1", true, true),  Raw("192.168.1.5", true, false),
        Raw("127.0.0.1", true, false),  // without the loopback flag, still left out
        Raw("127.0.1.1", true, true),  Raw("10.0.0.7", false, false),
        Raw("5.1.2.3", true, false),
    };
    const std::vector<TnetIFs> Kept = SelectLocalInterfaces(List);
    ASSERT_EQ(Kept.size(), 3u);
    EXPECT_EQ(Kept[0].Address, "192.168.1.5");
    EXPECT_TRUE(Kept[0].IsUp);
    EXPECT_EQ(Kept[0].Netmask, "255.255.255.0");
    EXPECT_EQ(Kept[1].Address, "10.0.0.7");
    EXPECT_FALSE(Kept[1].IsUp);
    EXPECT_EQ(Kept[2].Address, "5.1.2.3");
}

TEST(LocalInterfaces, KeepsEveryInterfaceHoweverMany) {
    std::vector<PlatformIPv4Interface> List;
    for (int I = 0; I < 40; ++I) {
        List.push_back(Raw("10.1.0." + std::to_string(I + 1), true, false));
    }
    const std::vector<TnetIFs> Kept = SelectLocalInterfaces(List);
    ASSERT_EQ(Kept.size(), 40u);
    EXPECT_EQ(Kept.back().Address, "10.1.0.40");
}

TEST(LocalInterfaces, SystemListHasNoLoopback) {
    NetInterfaces.push_back({"1.2.3.4", "", "", true});
    GetLocalInterfaces();
    for (const TnetIFs& Entry : NetInterfaces) {
        EXPECT_NE(Entry.Address, "127.0.0.1");
        EXPECT_NE(Entry.Address, "1.2.3.4");  // the list was emptied first
        EXPECT_NE(Entry.Address.rfind("127.", 0), 0u) << Entry.Address;
    }
    EXPECT_FALSE(IsOwnAddress("127.0.0.1"));
    EXPECT_FALSE(IsOwnAddress(""));
    // A machine with loopback alone leaves the list empty, and front() would then be undefined.
    if (!NetInterfaces.empty()) {
        EXPECT_TRUE(IsOwnAddress(NetInterfaces.front().Address));
    }
}

}  // namespace
