#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "session/wire/channel_ciphers.h"
#include "session/wire/frame.h"

namespace {

TSessionKeys KeysFor(uint16_t bits, uint64_t seed) {
    std::vector<uint8_t> block = BuildKeyBlock(bits, MakeKeyBlockSeeds(seed, seed + 1));
    return *DeriveSessionKeys(block.data(), block.size(), bits);
}

std::vector<uint8_t> Pattern(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Sends payload from one side and opens it on the other as a receiver does: header bytes one
// by one, then the payload.
void Carry(TChannelDirection& send, TChannelDirection& recv, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> wire = send.Seal(payload.data(), payload.size());
    ASSERT_EQ(wire.size(), payload.size() + 2);
    // A short frame may encipher to itself by chance (1 in 256 for one byte).
    if (payload.size() >= 16) {
        EXPECT_NE(std::vector<uint8_t>(wire.begin() + 2, wire.end()), payload);
    }
    uint8_t hdr[2] = {wire[0], wire[1]};
    ASSERT_TRUE(recv.OpenHeaderByte(hdr[0]));
    ASSERT_TRUE(recv.OpenHeaderByte(hdr[1]));
    ASSERT_EQ(DecodeFrameHeader(hdr), payload.size());
    ASSERT_TRUE(recv.OpenPayload(wire.data() + 2, payload.size()));
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 2, wire.end()), payload);
}

}  // namespace

TEST(ChannelCiphers, ClientAndServerTalkBothWaysAcrossFrames) {
    const TSessionKeys keys = KeysFor(1024, 42);
    TChannelCiphers client, server;
    client.Key(keys);
    server.Key(keys);
    ASSERT_TRUE(client.Keyed());
    ASSERT_TRUE(server.Keyed());
    // Partial blocks and the largest frame in a row: chaining value and keystream run on.
    const size_t sizes[] = {1, 3, 16, 65533, 3, 1, 17};
    uint8_t start = 0;
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        Carry(client.Send, server.Receive, Pattern(n, start++));
        Carry(server.Send, client.Receive, Pattern(n, start++));
    }
}

TEST(ChannelCiphers, StateRunsOnFromFrameToFrame) {
    const TSessionKeys keys = KeysFor(1024, 5);
    TChannelDirection a, b;
    a.Key(keys);
    b.Key(keys);
    const std::vector<uint8_t> p = Pattern(3, 9);
    std::vector<uint8_t> first = a.Seal(p.data(), p.size());
    std::vector<uint8_t> second = a.Seal(p.data(), p.size());
    EXPECT_NE(first, second);  // same payload, later keystream and chaining value
    EXPECT_EQ(b.Seal(p.data(), p.size()), first);  // a fresh direction starts where a did

    // A receiver that missed a frame no longer decodes the stream.
    TChannelDirection late;
    late.Key(keys);
    uint8_t hdr[2] = {second[0], second[1]};
    uint16_t len = 0;
    ASSERT_TRUE(late.OpenHeader(hdr, len));
    EXPECT_NE(len, 3);
}

TEST(ChannelCiphers, RefusesBadLengthsAndUnkeyedUse) {
    TChannelDirection d;
    const std::vector<uint8_t> p = Pattern(4, 0);
    uint8_t out[8];
    EXPECT_FALSE(d.Keyed());
    EXPECT_FALSE(d.Seal(p.data(), p.size(), out));
    uint8_t b = 0;
    EXPECT_FALSE(d.OpenHeaderByte(b));
    const TSessionKeys keys = KeysFor(1024, 9);
    d.Key(keys);
    EXPECT_FALSE(d.Seal(p.data(), 0, out));
    std::vector<uint8_t> big(65534);
    EXPECT_TRUE(d.Seal(big.data(), big.size()).empty());
    // A refused length consumes nothing: the next frame still matches a fresh peer.
    TChannelDirection peer;
    peer.Key(keys);
    EXPECT_EQ(d.Seal(p.data(), p.size()), peer.Seal(p.data(), p.size()));
    d.Burn();
    EXPECT_FALSE(d.Keyed());
    EXPECT_FALSE(d.Seal(p.data(), p.size(), out));
    std::vector<uint8_t> buf(4);
    EXPECT_FALSE(d.OpenPayload(buf.data(), buf.size()));
}
