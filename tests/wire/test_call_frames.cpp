/*
 * Checks the frames that set up, answer, refuse and end voice and video calls, byte by byte and
 * then back through the parsers. Offers and answers carry an address list and a port, and the
 * short messages just ids, a call id and sometimes a reason. The expected bytes are written out by
 * hand, so a mistake shared by a builder and its parser still shows. Voice and video frames differ
 * in their first byte, and the last test pins how those codes pair up.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "session/wire/call_frames.h"

using namespace callframes;

namespace {

// Consecutive values from 0xA0 up make every byte different, so a shifted or cut copy cannot
// compare equal. The other helper starts at 0x10, which keeps the two blocks apart.
std::array<uint8_t, KeySize> Key() {
    std::array<uint8_t, KeySize> k;
    std::iota(k.begin(), k.end(), uint8_t(0xA0));
    return k;
}
std::array<uint8_t, IVSize> IV() {
    std::array<uint8_t, IVSize> v;
    std::iota(v.begin(), v.end(), uint8_t(0x10));
    return v;
}

}  // namespace

TEST(CallFrames, OfferBytes) {
    TOffer o;
    o.CallerId = 7;
    o.CalleeId = 9;
    o.Call = {0x31, 0x32};
    o.Key = Key();
    o.IV = IV();
    o.HasIV = true;
    o.Local = {{"10.0.0.2", "5.1.2.3"}, 38964};
    // The layout is code, caller, callee, two bytes of call id, key, IV, then each address closed
    // by 0xFF, a 0 that ends the list, and the port with its high byte first: 38964 is 0x9834.
    TBytes want{0x10, 7, 9, 0x31, 0x32};
    want.insert(want.end(), o.Key.begin(), o.Key.end());
    want.insert(want.end(), o.IV.begin(), o.IV.end());
    for (char c : std::string("10.0.0.2"))
        want.push_back(uint8_t(c));
    want.push_back(0xFF);
    const size_t hamachiAt = want.size();
    for (char c : std::string("5.1.2.3"))
        want.push_back(uint8_t(c));
    want.push_back(0xFF);
    want.insert(want.end(), {0, 0x98, 0x34});
    EXPECT_EQ(BuildOffer(o), want);

    TBytes skipped = want;
    skipped.erase(skipped.begin() + long(hamachiAt), skipped.begin() + long(hamachiAt + 8));
    EXPECT_EQ(BuildOffer(o, true), skipped);

    // Video changes the first byte from 0x10 to 0x1E and nothing else in the frame.
    o.Video = true;
    TBytes video = want;
    video[0] = 0x1E;
    EXPECT_EQ(BuildOffer(o), video);

    auto back = ParseOffer(video);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Video);
    EXPECT_EQ(back->CallerId, 7);
    EXPECT_EQ(back->CalleeId, 9);
    EXPECT_EQ(back->Call, (TCallId{0x31, 0x32}));
    EXPECT_EQ(back->Key, o.Key);
    EXPECT_TRUE(back->HasIV);
    EXPECT_EQ(back->IV, o.IV);
    EXPECT_EQ(back->Local.Addresses, o.Local.Addresses);
    EXPECT_EQ(back->Local.Port, 38964);
}

// Cuts one good offer at the lengths where its meaning changes. The header and key take 5 + 32 =
// 37 bytes and the IV 16 more, up to 53. An offer may stop after the key, but once bytes follow
// the IV the address list and port must be complete.
TEST(CallFrames, OfferLengths) {
    TOffer o;
    o.Key = Key();
    o.IV = IV();
    o.Local = {{"192.0.2.1"}, 4000};
    const TBytes full = BuildOffer(o);
    struct Case {
        size_t Length;
        bool Parses, HasIV;
    } cases[] = {
        {36, false, false},         // key cut short
        {37, true, false},          // key only
        {53, true, false},          // key and IV but nothing after: no IV taken
        {54, false, false},         // IV and a started address without its end
        {full.size() - 1, false, false},  // port cut
        {full.size(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        auto r = ParseOffer(std::span(full).first(c.Length));
        // ASSERT rather than EXPECT, because the result is read below only if parsing matched the
        // expectation.
        ASSERT_EQ(r.has_value(), c.Parses);
        if (r) {
            EXPECT_EQ(r->HasIV, c.HasIV);
        }
    }
    // Only the invite codes.
    TBytes wrong = full;
    wrong[0] = 0x11;
    EXPECT_FALSE(ParseOffer(wrong));
    // An empty list is well formed.
    o.Local = {{}, 1};
    auto r = ParseOffer(BuildOffer(o));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Local.Addresses.empty());
    EXPECT_EQ(r->Local.Port, 1);
}

TEST(CallFrames, AnswerBytes) {
    // The port 0x1234 has two different bytes, so swapping them would show. Unlike an offer, an
    // answer carries no key or IV.
    TAnswer a{false, 9, 7, {1, 2}, {{"10.1.1.1"}, 0x1234}};
    const TBytes want{0x11, 9, 7, 1, 2, '1', '0', '.', '1', '.', '1', '.', '1', 0xFF, 0, 0x12, 0x34};
    EXPECT_EQ(BuildAnswer(a), want);
    auto back = ParseAnswer(want);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->AnsweringId, 9);
    EXPECT_EQ(back->PeerId, 7);
    EXPECT_EQ(back->Local.Addresses, std::vector<std::string>{"10.1.1.1"});
    EXPECT_EQ(back->Local.Port, 0x1234);

    a.Video = true;
    EXPECT_EQ(BuildAnswer(a)[0], 0x1F);
    const TBytes broken[] = {
        {0x11, 9, 7, 1, 2},              // no list
        {0x11, 9, 7, 1, 2, 0, 0x12},     // port cut
        {0x11, 9, 7, 1, 2, 'x', 0x12},   // text without end
        {0x12, 9, 7, 1, 2, 0, 0x12, 1},  // not an answer
    };
    // The last row has a complete list and port, so its code 0x12 is the only thing that can get
    // it refused.
    for (const TBytes& b : broken)
        EXPECT_FALSE(ParseAnswer(b)) << int(b.size());
}

// A short message has 5 bytes and, for some codes, a reason as the sixth. The reason is optional
// for 0x20, required for 0x19 and 0x25, and ignored for 0x12. Offer and answer codes are refused
// here even at the right length.
TEST(CallFrames, ShortMessages) {
    struct Case {
        TBytes Frame;
        bool Parses;
        std::optional<uint8_t> Reason;
    } cases[] = {
        {{0x12, 1, 2, 3, 4}, true, std::nullopt},
        {{0x12, 1, 2, 3, 4, 0xFF}, true, std::nullopt},  // voice refusals carry no reason
        {{0x20, 1, 2, 3, 4}, true, std::nullopt},
        {{0x20, 1, 2, 3, 4, 0xFE}, true, 0xFE},
        {{0x15, 1, 2, 3, 4}, true, std::nullopt},
        {{0x22, 1, 2, 3, 4}, true, std::nullopt},
        {{0x16, 1, 2, 3, 4}, true, std::nullopt},
        {{0x24, 1, 2, 3, 4}, true, std::nullopt},
        {{0x18, 1, 2, 3, 4}, true, std::nullopt},
        {{0x23, 1, 2, 3, 4}, true, std::nullopt},
        {{0x19, 0, 0, 3, 4, 1}, true, 1},
        {{0x25, 0, 0, 3, 4, 7}, true, 7},
        {{0x19, 0, 0, 3, 4}, false, std::nullopt},  // blocked without its reason
        {{0x15, 1, 2, 3}, false, std::nullopt},
        {{0x10, 1, 2, 3, 4}, false, std::nullopt},
        {{0x11, 1, 2, 3, 4}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Frame[0]));
        auto r = ParseShort(c.Frame);
        ASSERT_EQ(r.has_value(), c.Parses);
        if (!r)
            continue;
        EXPECT_EQ(r->Reason, c.Reason);
        EXPECT_EQ(r->Call, (TCallId{3, 4}));
        TBytes again = c.Frame;
        // A voice refusal with a sixth byte parses without a reason, so building it again gives 5
        // bytes; the expected frame is cut to match.
        if (!c.Reason)
            again.resize(5);
        EXPECT_EQ(BuildShort(*r), again);
    }
}

// A refusal is two frames sharing the same ids and call: the general refusal first, then the one
// that names the cause. The cause lies in the second code, so the first frame has no reason byte,
// even for video.
TEST(CallFrames, RefusalPairs) {
    struct Case {
        bool Video;
        TRefusalReason Reason;
        uint8_t First, Second;
    } cases[] = {
        {false, TRefusalReason::Busy, 0x12, 0x16},
        {false, TRefusalReason::NotInContacts, 0x12, 0x18},
        {true, TRefusalReason::Busy, 0x20, 0x24},
        {true, TRefusalReason::NotInContacts, 0x20, 0x23},
    };
    for (const Case& c : cases) {
        auto pair = BuildRefusal(c.Video, 5, 8, {0xAA, 0xBB}, c.Reason);
        EXPECT_EQ(pair[0], (TBytes{c.First, 5, 8, 0xAA, 0xBB}));
        EXPECT_EQ(pair[1], (TBytes{c.Second, 5, 8, 0xAA, 0xBB}));
    }
    EXPECT_EQ(BuildUnknownSender(5, 8), (TBytes{0x67, 5, 8}));
}

TEST(CallFrames, CodeTwins) {
    // The distance between twins is not constant: 0x10 to 0x1E is 14, 0x15 to 0x22 is 13 and 0x18
    // to 0x23 is 11. A video code therefore cannot be had by adding a fixed number.
    const std::pair<uint8_t, uint8_t> twins[] = {{0x10, 0x1E}, {0x11, 0x1F}, {0x12, 0x20},
                                                 {0x15, 0x22}, {0x16, 0x24}, {0x18, 0x23},
                                                 {0x19, 0x25}};
    for (auto [voice, video] : twins) {
        EXPECT_EQ(CodeFor(voice, false), voice);
        EXPECT_EQ(CodeFor(voice, true), video);
        EXPECT_TRUE(IsCallCode(voice));
        EXPECT_TRUE(IsVideoCode(video));
        EXPECT_FALSE(IsVideoCode(voice));
    }
    // These values include the gaps between the call codes, such as 0x17 and 0x21, so a plain
    // range check in IsCallCode would fail here.
    for (uint8_t other : {0x13, 0x14, 0x17, 0x1A, 0x21, 0x26, 0x05})
        EXPECT_FALSE(IsCallCode(other)) << int(other);
}
