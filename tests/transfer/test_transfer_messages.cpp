// Session messages of file transfer: byte layouts both ways and what the parsers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/wire/message_codes.h"
#include "transfer/transfer_messages.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TBytes Text(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Each field gets different bytes, so a swapped or shifted field shows up in the layout test. The
// size needs five bytes, each with its own value, which exposes both the byte order and any cut to
// 32 bits.
TFileOffer SampleOffer() {
    TFileOffer o;
    o.SenderId = 0x11;
    o.ReceiverId = 0x22;
    o.Id = {0x0A, 0xFE};
    o.Size = 0x0102030405LL;
    for (int i = 0; i < 32; ++i)
        o.Key[i] = static_cast<uint8_t>(0x40 + i);
    for (int i = 0; i < 16; ++i)
        o.IV[i] = static_cast<uint8_t>(0x90 + i);
    o.FileName = "a b.txt";
    return o;
}

TEST(TransferMessages, OfferLayout) {
    const auto o = SampleOffer();
    TBytes key(o.Key.begin(), o.Key.end()), iv(o.IV.begin(), o.IV.end());
    // After the code come sender, receiver, the two id bytes and the size as five bytes, highest
    // first. Key and IV follow, and the name runs to the end of the frame without a length or a
    // terminator.
    const TBytes expected = Concat({{0x82, 0x11, 0x22, 0x0A, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x05},
                                    key, iv, Text("a b.txt")});
    EXPECT_EQ(BuildFileOffer(o), expected);
    const auto back = ParseFileOffer(expected.data(), expected.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SenderId, 0x11);
    EXPECT_EQ(back->ReceiverId, 0x22);
    EXPECT_EQ(back->Id, (TTransferId{0x0A, 0xFE}));
    EXPECT_EQ(back->Size, 0x0102030405LL);
    EXPECT_EQ(back->Key, o.Key);
    EXPECT_EQ(back->IV, o.IV);
    EXPECT_EQ(back->FileName, "a b.txt");
}

TEST(TransferMessages, OfferSizeLimits) {
    struct TCase {
        int64_t Size;
        bool Offered;
    };
    // The limit itself is still offered and one byte more is not. The builder reports a size it
    // won't send by returning an empty frame, so callers have to check for that before sending.
    const TCase cases[] = {{0, true},
                           {(int64_t(1) << 32), true},
                           {MaxOfferSize, true},
                           {MaxOfferSize + 1, false},
                           {-1, false}};
    for (const auto& c : cases) {
        auto o = SampleOffer();
        o.Size = c.Size;
        const auto bytes = BuildFileOffer(o);
        EXPECT_EQ(!bytes.empty(), c.Offered) << c.Size;
        if (c.Offered) {
            const auto back = ParseFileOffer(bytes.data(), bytes.size());
            ASSERT_TRUE(back);
            EXPECT_EQ(back->Size, c.Size);
        }
    }
}

TEST(TransferMessages, OfferWithoutNameAndShortFrames) {
    auto o = SampleOffer();
    o.FileName.clear();
    auto bytes = BuildFileOffer(o);
    // Without a name the frame is just its fixed part: 1 code + 2 contact ids + 2 id bytes + 5
    // size + 32 key + 16 IV = 58. One byte less cuts the IV and must be refused, while an empty
    // name is allowed.
    ASSERT_EQ(bytes.size(), 58u);
    ASSERT_TRUE(ParseFileOffer(bytes.data(), bytes.size()));
    EXPECT_FALSE(ParseFileOffer(bytes.data(), 57));
    // Only the code changes here, so the refusal that follows comes from the first byte and not
    // from the length.
    bytes[0] = mcFileAccept;
    EXPECT_FALSE(ParseFileOffer(bytes.data(), bytes.size()));
}

TEST(TransferMessages, AcceptLayout) {
    TFileAccept a;
    a.ReceiverId = 0x22;
    a.SenderId = 0x11;
    a.Id = {0x01, 0x02};
    a.ResumeOffset = 0x0000010203040506LL;
    a.Endpoints = TEndpointList{{"10.0.0.2", "192.168.1.5"}, 0x9876, ReceiverWindowByte};
    // The accepting side writes its own id first, so the receiver comes before the sender. The
    // resume offset is eight bytes with the lowest first, the opposite of the offer's size. Each
    // address ends with 0xFF, a zero byte closes the list, and the port follows with its high byte
    // first.
    const TBytes expected =
        Concat({{0x83, 0x22, 0x11, 0x01, 0x02, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00},
                Text("10.0.0.2"), {0xFF}, Text("192.168.1.5"), {0xFF}, {0x00, 0x98, 0x76, 63}});
    EXPECT_EQ(BuildFileAccept(a), expected);
    const auto back = ParseFileAccept(expected.data(), expected.size());
    ASSERT_TRUE(back && back->Endpoints);
    EXPECT_EQ(back->ResumeOffset, a.ResumeOffset);
    EXPECT_EQ(back->Endpoints->Addresses, a.Endpoints->Addresses);
    EXPECT_EQ(back->Endpoints->Port, 0x9876);
    EXPECT_EQ(back->Endpoints->WindowByte, std::optional<uint8_t>(63));
    // The window byte counts steps of 32 blocks, less one: (63 + 1) * 32 = 2048.
    EXPECT_EQ(WindowBlocksOf(back->Endpoints->WindowByte), 2048);
}

TEST(TransferMessages, AcceptVariants) {
    // Offset only; list without a window byte; list cut before the port.
    const TBytes offsetOnly{0x83, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0};
    auto a = ParseFileAccept(offsetOnly.data(), offsetOnly.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ResumeOffset, 5);
    EXPECT_FALSE(a->Endpoints);

    // The frame ends right after the port, which is valid. A missing window byte reads as 0
    // blocks, but 0 is written back as 7, the byte for 256 blocks, so the two conversions are not
    // exact inverses.
    const TBytes noWindow = Concat({offsetOnly, Text("1.2.3.4"), {0xFF, 0x00, 0x12, 0x34}});
    a = ParseFileAccept(noWindow.data(), noWindow.size());
    ASSERT_TRUE(a && a->Endpoints);
    EXPECT_FALSE(a->Endpoints->WindowByte);
    EXPECT_EQ(WindowBlocksOf(a->Endpoints->WindowByte), 0);
    EXPECT_EQ(WindowByteOf(WindowBlocksOf(a->Endpoints->WindowByte)), 7);

    // With half a port the whole acceptance is refused; the parser doesn't fall back to the offset
    // alone. The 12-byte frame below lacks the last offset byte.
    const TBytes cut = Concat({offsetOnly, Text("1.2.3.4"), {0xFF, 0x00, 0x12}});
    EXPECT_FALSE(ParseFileAccept(cut.data(), cut.size()));
    EXPECT_FALSE(ParseFileAccept(offsetOnly.data(), 12));
}

TEST(TransferMessages, PeerAddressListsAreNumericAndBounded) {
    TBytes frame{0x81, 1, 2, 3, 4};
    // Entries that are not four numbers of at most 255 are skipped without failing the frame. Of
    // these eight only the first and the last survive, so they become entries 0 and 1 of the
    // result.
    const std::vector<std::string> sent = {"10.1.1.1", "host.example", "1.2.3", "../x",
                                           "300.1.1.1", "1.2.3.4.5", "", "127.0.0.1"};
    for (const auto& s : sent) {
        frame.insert(frame.end(), s.begin(), s.end());
        frame.push_back(0xFF);
    }
    // These are all valid, 42 with the two above, and are there to run into the address limit.
    for (int i = 0; i < 40; ++i) {
        const auto s = "10.0.0." + std::to_string(i);
        frame.insert(frame.end(), s.begin(), s.end());
        frame.push_back(0xFF);
    }
    const std::string huge(5000, '9');
    frame.insert(frame.end(), huge.begin(), huge.end());
    // The port and the window byte come after the oversized entry. They are read correctly only if
    // the parser walks on to the closing zero once the list is full.
    frame.insert(frame.end(), {0xFF, 0x00, 0x01, 0x02, 7});
    const auto e = ParseTransferEndpoints(frame.data(), frame.size());
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Endpoints.Addresses.size(), MaxPeerAddresses);
    EXPECT_EQ(e->Endpoints.Addresses[0], "10.1.1.1");
    EXPECT_EQ(e->Endpoints.Addresses[1], "127.0.0.1");
    EXPECT_EQ(e->Endpoints.Addresses[2], "10.0.0.0");
    EXPECT_EQ(e->Endpoints.Port, 0x0102);
    EXPECT_EQ(WindowBlocksOf(e->Endpoints.WindowByte), 256);
}

TEST(TransferMessages, EndpointsLayoutAndWindowByte) {
    TTransferEndpoints e;
    e.SenderId = 0x11;
    e.ReceiverId = 0x22;
    e.Id = {0xAB, 0xCD};
    // With true only the private address is announced, with false both are. Port 40000 is 0x9C40
    // in the frame.
    e.Endpoints = {AnnouncedAddresses({"5.1.2.3", "10.0.0.1"}, true), 40000,
                   WindowByteOf(2048)};
    const TBytes expected =
        Concat({{0x81, 0x11, 0x22, 0xAB, 0xCD}, Text("10.0.0.1"), {0xFF, 0x00, 0x9C, 0x40, 63}});
    EXPECT_EQ(BuildTransferEndpoints(e), expected);
    EXPECT_EQ(AnnouncedAddresses({"5.1.2.3", "10.0.0.1"}, false).size(), 2u);

    struct TCase {
        int Blocks;
        uint8_t Byte;
    };
    // The byte is blocks / 32 - 1, so 256 gives 7 and 32 gives 0. Zero blocks would fall below the
    // range and is written as 7 instead.
    for (const auto& c : {TCase{0, 7}, TCase{256, 7}, TCase{2048, 63}, TCase{32, 0}})
        EXPECT_EQ(WindowByteOf(c.Blocks), c.Byte) << c.Blocks;
}

TEST(TransferMessages, Notices) {
    // All three notices share one five-byte layout and differ only in the code.
    for (uint8_t code : {mcFileRefuse, mcFileNotAllowed, mcTransferCancel}) {
        const auto bytes = BuildTransferNotice(code, 0x05, 0x07, {0x10, 0x20});
        EXPECT_EQ(bytes, (TBytes{code, 0x05, 0x07, 0x10, 0x20}));
        const auto n = ParseTransferNotice(code, bytes.data(), bytes.size());
        ASSERT_TRUE(n);
        EXPECT_EQ(n->FromId, 0x05);
        EXPECT_EQ(n->ToId, 0x07);
        EXPECT_EQ(n->Id, (TTransferId{0x10, 0x20}));
        EXPECT_FALSE(ParseTransferNotice(code, bytes.data(), 4));
        // Flipping the lowest bit asks for another code than the frame carries, so a notice can't
        // be parsed as a different kind.
        EXPECT_FALSE(ParseTransferNotice(uint8_t(code ^ 1), bytes.data(), bytes.size()));
    }
}

}  // namespace
