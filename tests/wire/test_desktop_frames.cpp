/*
 * Checks the byte layout and the parsing limits of the desktop messages that two peers exchange.
 * Frames are built from sample structures and compared byte by byte or parsed back, while
 * hand-made frames go straight to the parsers, which give an empty optional for a malformed one.
 * Accept and endpoints frames end in the same address list: texts each closed by 0xFF, then a 0
 * byte, then a two-byte port with the high byte first.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "session/wire/desktop_frames.h"
#include "session/wire/message_codes.h"

using namespace desktopframes;

namespace {

TBytes Text(std::string_view s) { return TBytes(s.begin(), s.end()); }

TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Called anew for each comparison, so it must give the same values every time. Key and IV count up
// from 0xA0 and 0x10, which makes a shifted or swapped field show in the byte checks.
TAccept SampleAccept() {
    TAccept a;
    a.ViewerId = 4;
    a.SharerId = 9;
    a.Id = {0x12, 0x34};
    std::iota(a.Key.begin(), a.Key.end(), uint8_t(0xA0));
    std::iota(a.IV.begin(), a.IV.end(), uint8_t(0x10));
    a.Local = {{"192.168.1.5", "10.0.0.7"}, 38964};
    return a;
}

}  // namespace

TEST(DesktopFrames, AcceptWithTwoInterfacesIs77BytesEndingInThePort) {
    const TBytes m = BuildAccept(SampleAccept());
    // The fixed part takes 5 + 32 + 16 = 53 bytes, the two addresses with their terminators 12 + 9
    // = 21, and the 0 byte with the port 3, which gives 77.
    ASSERT_EQ(m.size(), 77u);
    EXPECT_EQ(m[0], mcDesktopAccept);
    EXPECT_EQ(m[1], 4);
    EXPECT_EQ(m[2], 9);
    EXPECT_EQ(m[3], 0x12);
    EXPECT_EQ(m[4], 0x34);
    EXPECT_EQ(m[5], 0xA0);
    EXPECT_EQ(m[37], 0x10);
    // 38964 is 0x9834; the 0xFF before the 0 still belongs to the last address.
    EXPECT_EQ(TBytes(m.end() - 4, m.end()), (TBytes{0xFF, 0x00, 0x98, 0x34}));

    const auto back = ParseAccept(m);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Key, SampleAccept().Key);
    EXPECT_EQ(back->IV, SampleAccept().IV);
    EXPECT_EQ(back->Local.Addresses, SampleAccept().Local.Addresses);
    EXPECT_EQ(back->Local.Port, 38964);
    EXPECT_EQ(back->Id, (TDesktopId{0x12, 0x34}));
}

TEST(DesktopFrames, EveryPortValueIsReadBack) {
    // Port bytes may equal the list's own marks, 0xFF and 0, so the two bytes after the closing 0
    // must be taken by position and not searched for marks.
    for (uint16_t port : {0, 1, 0xFF, 0x100, 0x1FF, 0xFF00, 0xFFFF, 38962}) {
        TEndpoints e{9, 4, {1, 2}, {{"10.1.2.3"}, port}};
        const auto back = ParseEndpoints(BuildEndpoints(e));
        ASSERT_TRUE(back) << port;
        EXPECT_EQ(back->Local.Port, port);
        EXPECT_EQ(back->Local.Addresses, std::vector<std::string>{"10.1.2.3"}) << port;
    }
}

TEST(DesktopFrames, OnlyNumericAddressesAreKept) {
    struct TCase {
        const char* Text;
        bool Kept;
    } cases[] = {
        {"10.0.0.7", true},          {"255.255.255.255", true}, {"0.0.0.0", true},
        {"1.2.3", false},            {"1.2.3.256", false},      {"1.2.3.4.5", false},
        {"example.org", false},      {"1..2.3", false},         {"1.2.3.", false},
        {"0001.2.3.4", false},       {"1.2.3.4 ", false},       {"", false},
        {"12345678901234567890", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(NumericIPv4(c.Text), c.Kept) << c.Text;
        const TBytes list = Cat({Text(c.Text), {0xFF, 0, 0x12, 0x34}});
        const auto back = ParseAddresses(list);
        // A text that is no address is dropped without failing the list, so the port behind it is
        // still found.
        ASSERT_TRUE(back) << c.Text;
        EXPECT_EQ(back->Addresses.size(), c.Kept ? 1u : 0u) << c.Text;
        EXPECT_EQ(back->Port, 0x1234);
    }
}

TEST(DesktopFrames, AddressListIsBounded) {
    TBytes list;
    for (int i = 0; i < 40; ++i)
        list = Cat({list, Text("10.0.0." + std::to_string(i)), {0xFF}});
    // An overlong text is cut and dropped, and the next one still read.
    list = Cat({list, TBytes(300, '1'), {0xFF}, Text("1.2.3.4"), {0xFF, 0, 1, 2}});
    const auto back = ParseAddresses(list);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Addresses.size(), MaxAddresses);
    EXPECT_EQ(back->Addresses.front(), "10.0.0.0");
    EXPECT_EQ(back->Port, 0x0102);
}

TEST(DesktopFrames, MalformedFramesGiveNothing) {
    const TBytes accept = BuildAccept(SampleAccept());
    struct TCase {
        const char* Name;
        TBytes Frame;
    } cases[] = {
        {"accept without port", TBytes(accept.begin(), accept.end() - 2)},
        {"accept without list", TBytes(accept.begin(), accept.begin() + AcceptFixed)},
        {"accept cut in the key", TBytes(accept.begin(), accept.begin() + 20)},
        {"accept overlong", Cat({TBytes(accept.begin(), accept.begin() + AcceptFixed),
                                 TBytes(MaxAddressBytes + 10, '1'), {0, 1, 2}})},
        {"endpoints without port", {mcDesktopEndpoints, 9, 4, 1, 2, 0, 1}},
        {"endpoints with text but no 0", Cat({{mcDesktopEndpoints, 9, 4, 1, 2}, Text("1.2.3.4")})},
    };
    for (const TCase& c : cases) {
        // The first byte picks the parser, so a case with any other code goes to ParseEndpoints.
        if (c.Frame.size() > 0 && c.Frame[0] == mcDesktopAccept) {
            EXPECT_FALSE(ParseAccept(c.Frame)) << c.Name;
        } else {
            EXPECT_FALSE(ParseEndpoints(c.Frame)) << c.Name;
        }
    }
    // A notice has exactly 5 bytes, so 4 and 6 are both refused. A refusal needs a sixth byte for
    // its reason, and the right length under the wrong code doesn't help.
    EXPECT_FALSE(ParseNotice(TBytes{mcDesktopOffer, 1, 2, 3}));
    EXPECT_FALSE(ParseNotice(TBytes{mcDesktopOffer, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(ParseNotice(TBytes{mcDesktopRefused, 1, 2, 3, 4}));
    EXPECT_FALSE(ParseRefused(TBytes{mcDesktopRefused, 1, 2, 3, 4}));
    EXPECT_FALSE(ParseRefused(TBytes{mcDesktopEnded, 1, 2, 3, 4, 1}));
}

TEST(DesktopFrames, ShortMessagesRoundTrip) {
    EXPECT_EQ(BuildNotice({mcDesktopOffer, 3, 8, {0xAB, 0xCD}}),
              (TBytes{mcDesktopOffer, 3, 8, 0xAB, 0xCD}));
    EXPECT_EQ(BuildRefused({8, 3, {0xAB, 0xCD}, RefusedNotContact}),
              (TBytes{mcDesktopRefused, 8, 3, 0xAB, 0xCD, 2}));
    const auto ended = ParseNotice(TBytes{mcDesktopEnded, 8, 3, 0xAB, 0xCD});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->SenderId, 8);
    EXPECT_EQ(ended->PeerId, 3);
    EXPECT_EQ(ended->Id, (TDesktopId{0xAB, 0xCD}));
}
