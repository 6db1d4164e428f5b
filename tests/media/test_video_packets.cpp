// The video call's datagrams: layouts, the reader's refusals, picture reassembly with loss and
// sequence wrap, and the header exchange with a lost chunk.
#include <gtest/gtest.h>

#include <numeric>

#include "crypto/crc32.h"
#include "media/video_packets.h"

namespace {

const TCallIds Ids{0x5A, 0xC3};

// The values rise by one and wrap after 255, so a lost, repeated or swapped piece breaks the
// pattern. Two fragments of 542 bytes start 30 values apart (542 modulo 256), and another start
// value gives a picture that can't be mistaken for its neighbour.
std::vector<uint8_t> Bytes(size_t n, uint8_t start = 0) {
    std::vector<uint8_t> b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. A refused
// datagram therefore fails the test but still hands back whatever the reader left in the result.
TVideoDatagram Parse(const TBytes& d) {
    TVideoDatagram out;
    EXPECT_EQ(ParseVideoDatagram(d, Ids, out), TVideoError::None);
    return out;
}

TEST(VideoPackets, MediaFragmentsCutThePicture) {
    struct TCase {
        size_t Picture, Speex;
        std::vector<size_t> Sizes;  // datagram sizes
    };
    // A datagram holds at most 548 bytes. The first fragment spends 8 on its header and then
    // carries the sound, so 30 speex bytes leave 510 for the picture; later fragments spend 6 and
    // carry up to 542. With 511 picture bytes the last one goes alone in a datagram of 7. An empty
    // picture still yields one fragment, because the sound needs it.
    const TCase cases[] = {
        {0, 40, {8 + 40}},
        {1000, 30, {8 + 30 + 510, 6 + 490}},
        {510, 30, {8 + 30 + 510}},
        {511, 30, {8 + 30 + 510, 6 + 1}},
        {540 + 542 * 2, 0, {548, 548, 548}},
        {540 + 542 * 2 + 1, 0, {548, 548, 548, 7}},
    };
    for (const auto& c : cases) {
        const auto picture = Bytes(c.Picture, 3);
        const auto speex = Bytes(c.Speex, 200);
        const auto frags = BuildMediaFragments(0x1234, Ids, speex, picture);
        // The count has to match before the loop, which uses the same index for the expected
        // sizes.
        ASSERT_EQ(frags.size(), c.Sizes.size()) << c.Picture;
        TBytes joined;
        for (size_t i = 0; i < frags.size(); ++i) {
            EXPECT_EQ(frags[i].size(), c.Sizes[i]);
            const TVideoDatagram d = Parse(frags[i]);
            EXPECT_EQ(d.Seq, 0x1234);
            // Fragment indexes start at 1, unlike header chunk indexes, which start at 0.
            EXPECT_EQ(d.Index, i + 1);
            // The count and the sound are checked on the first fragment alone; the two extra bytes
            // of its header are the fragment count and the speex length.
            if (i == 0) {
                EXPECT_EQ(d.Count, frags.size());
                EXPECT_EQ(std::vector<uint8_t>(d.Speex.begin(), d.Speex.end()), speex);
            }
            joined.insert(joined.end(), d.Data.begin(), d.Data.end());
        }
        EXPECT_EQ(joined, picture);
        EXPECT_EQ(frags[0][0], 0x34);  // little-endian sequence number
        EXPECT_EQ(frags[0][1], 0x12);
    }
    // The speex length travels in one byte, so 256 bytes of sound can't be described and nothing
    // is built.
    EXPECT_TRUE(BuildMediaFragments(1, Ids, Bytes(256), {}).empty());
    // The one-byte index ends at 255: 540 + 254 * 542 = 138,208 picture bytes fill exactly 255
    // fragments, and one byte more gives an empty result instead of a cut picture.
    EXPECT_TRUE(BuildMediaFragments(1, Ids, {}, Bytes(540 + 542 * 254 + 1)).empty());
    EXPECT_EQ(BuildMediaFragments(1, Ids, {}, Bytes(540 + 542 * 254)).size(), 255u);
    // Sequence number low byte first, the type, both ids, index 1 of count 1, and a speex length
    // of 0.
    EXPECT_EQ(BuildPausedMedia(0x0102, Ids), (TBytes{0x02, 0x01, 0x28, 0x5A, 0xC3, 1, 1, 0}));
}

TEST(VideoPackets, HeaderChunksAndAcksCarryTheirCheck) {
    // Two full chunks of 537 bytes and a rest of 10, each behind a 7-byte header.
    const auto header = Bytes(537 * 2 + 10);
    const auto chunks = BuildHeaderChunks(header, Ids);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 7u + 537);
    EXPECT_EQ(chunks[2].size(), 7u + 10);
    for (size_t i = 0; i < chunks.size(); ++i) {
        TBytes d = chunks[i];
        EXPECT_EQ(d[2], vdHeaderChunk);
        EXPECT_EQ(d[5], i);
        EXPECT_EQ(d[6], 3);
        // The check covers the whole datagram with its own two bytes taken as zero, so they must
        // be cleared in a copy before the CRC is computed again.
        const uint32_t crc = [&] {
            TBytes z = d;
            z[0] = z[1] = 0;
            return CalcCRC32(z.data(), uint32_t(z.size()));
        }();
        // The two middle bytes of the CRC are sent, the higher one first: 0xAABBCCDD would give
        // 0xBB and then 0xCC.
        EXPECT_EQ(d[0], uint8_t(crc >> 16));
        EXPECT_EQ(d[1], uint8_t(crc >> 8));
    }
    const TBytes ack = BuildHeaderAck(Ids, 7);
    ASSERT_EQ(ack.size(), 6u);
    const TVideoDatagram a = Parse(ack);
    EXPECT_EQ(a.Kind, TVideoKind::HeaderAck);
    EXPECT_EQ(a.Index, 7);

    // An empty header gives no chunks. The upper limit is 122 chunks, or 65,514 bytes; a single
    // byte more yields nothing at all.
    EXPECT_TRUE(BuildHeaderChunks({}, Ids).empty());
    EXPECT_EQ(BuildHeaderChunks(Bytes(537 * 122), Ids).size(), 122u);
    EXPECT_TRUE(BuildHeaderChunks(Bytes(537 * 122 + 1), Ids).empty());
}

// Puts a chunk together by hand, so a test can pick counts and sizes that BuildHeaderChunks won't
// produce. The check is stored last because it covers all the other bytes; with it correct, a
// refusal must come from the field under test.
TBytes Chunk(uint8_t index, uint8_t count, size_t n) {
    TBytes d{0, 0, vdHeaderChunk, Ids.Id1, Ids.Id2, index, count};
    const auto data = Bytes(n);
    d.insert(d.end(), data.begin(), data.end());
    StoreCrc16Field(d.data(), d.size(), 0);
    return d;
}

TEST(VideoPackets, ReaderRefusesBadFields) {
    TBytes badCheck = Chunk(0, 1, 20);
    // Byte 10 lies in the chunk's data, behind the 7 header bytes, and is changed after the check
    // was stored.
    badCheck[10] ^= 1;
    TBytes badAck = BuildHeaderAck(Ids, 1);
    badAck[5] = 2;
    TBytes wrongIds = BuildPausedMedia(5, Ids);
    wrongIds[4] ^= 0xFF;
    TBytes speexPastEnd = BuildPausedMedia(5, Ids);
    // Byte 7 is the speex length. It now announces one byte, but the datagram ends right there.
    speexPastEnd[7] = 1;
    // The trailing bytes keep the datagram long enough, so the index of 0 is the reason for the
    // refusal and not the length.
    TBytes fragmentZero{1, 0, vdMedia, Ids.Id1, Ids.Id2, 0, 9, 9, 9};
    TBytes unknown{0, 0, 0x21, Ids.Id1, Ids.Id2, 0};
    struct TCase {
        const char* Name;
        TBytes Data;
        TVideoError Error;
    };
    // The limits are tested from both sides: 537 data bytes pass and 538 don't, a count of 122
    // passes and 123 doesn't. With a count of 3 the valid indexes are 0 to 2, so index 3 is
    // refused.
    const TCase cases[] = {
        {"four bytes", {0, 0, vdMedia, Ids.Id1}, TVideoError::TooShort},
        {"chunk of 537", Chunk(0, 1, 537), TVideoError::None},
        {"chunk over 537", Chunk(0, 1, 538), TVideoError::BadField},
        {"count 0", Chunk(0, 0, 10), TVideoError::BadField},
        {"count 122", Chunk(121, 122, 10), TVideoError::None},
        {"count 123", Chunk(0, 123, 10), TVideoError::BadField},
        {"index at count", Chunk(3, 3, 10), TVideoError::BadField},
        {"bad check", badCheck, TVideoError::BadChecksum},
        {"bad ack check", badAck, TVideoError::BadChecksum},
        {"wrong ids", wrongIds, TVideoError::WrongIds},
        {"speex past the end", speexPastEnd, TVideoError::TooShort},
        {"fragment index 0", fragmentZero, TVideoError::BadField},
        {"following fragment without bytes", {1, 0, vdMedia, Ids.Id1, Ids.Id2, 2}, TVideoError::TooShort},
        {"unknown type", unknown, TVideoError::UnknownType},
    };
    for (const auto& c : cases) {
        TVideoDatagram out;
        EXPECT_EQ(ParseVideoDatagram(c.Data, Ids, out), c.Error) << c.Name;
    }
    TVideoDatagram paused = Parse(BuildPausedMedia(5, Ids));
    EXPECT_TRUE(paused.Paused);
    EXPECT_TRUE(paused.Speex.empty());
    EXPECT_TRUE(paused.Data.empty());
}

// Feeds datagrams of packets to one assembly; returns the pictures completed.
struct TReceiver {
    TFrameAssembly Frames;
    std::vector<TBytes> Pictures;
    // Counts accepted first fragments that carry sound, whether or not their picture is ever
    // completed.
    int Sounds = 0;

    // Returns whether the assembly took the fragment, which is separate from whether it completed
    // a picture.
    bool Feed(const TBytes& datagram) {
        const TVideoDatagram d = Parse(datagram);
        const auto r = Frames.Add(d);
        if (r.First && !r.Speex.empty())
            ++Sounds;
        if (r.PictureComplete)
            Pictures.emplace_back(r.Picture.begin(), r.Picture.end());
        return r.Accepted;
    }
};

TEST(VideoPackets, PicturesReassembleInAnyOrderAndALostFragmentLosesOnlyItsPicture) {
    TReceiver rx;
    const auto speex = Bytes(30, 9);
    // With 30 bytes of sound these pictures take 6, 4 and 2 fragments; 3000, for example, is 510,
    // four times 542 and a rest of 322.
    const auto p1 = Bytes(3000, 1), p2 = Bytes(2000, 2), p3 = Bytes(700, 3);
    auto f1 = BuildMediaFragments(1, Ids, speex, p1);
    ASSERT_EQ(f1.size(), 6u);
    // Following fragments out of order, one repeated.
    for (int i : {0, 3, 1, 5, 3, 2, 4})
        rx.Feed(f1[size_t(i)]);
    // If the repeated fragment had been counted twice, the sixth datagram fed would have completed
    // a picture that still lacked a piece.
    ASSERT_EQ(rx.Pictures.size(), 1u);
    EXPECT_EQ(rx.Pictures[0], p1);

    auto f2 = BuildMediaFragments(2, Ids, speex, p2);
    for (size_t i = 0; i < f2.size(); ++i)
        if (i != 2)
            rx.Feed(f2[i]);  // fragment 3 lost
    EXPECT_EQ(rx.Pictures.size(), 1u);

    // The next first fragment starts a new picture; the lost one's late fragment is refused.
    auto f3 = BuildMediaFragments(3, Ids, speex, p3);
    rx.Feed(f3[0]);
    EXPECT_FALSE(rx.Feed(f2[2]));
    rx.Feed(f3[1]);
    ASSERT_EQ(rx.Pictures.size(), 2u);
    EXPECT_EQ(rx.Pictures[1], p3);
    EXPECT_EQ(rx.Sounds, 3);  // sound rides in every first fragment, pictures or not

    // A fragment index beyond the announced count writes nothing.
    auto f4 = BuildMediaFragments(4, Ids, speex, Bytes(600));
    ASSERT_EQ(f4.size(), 2u);
    rx.Feed(f4[0]);
    TBytes beyond = f4[1];
    // Byte 5 is the fragment index; the first fragment announced a count of 2.
    beyond[5] = 200;
    EXPECT_FALSE(rx.Feed(beyond));
    // The true second fragment still completes the picture, so the refused one did no harm to the
    // assembly.
    rx.Feed(f4[1]);
    EXPECT_EQ(rx.Pictures.size(), 3u);
}

TEST(VideoPackets, FirstFragmentsFollowTheSequenceRules) {
    struct TCase {
        uint16_t Last, Next;
        bool Accepted;
    };
    // A step back of less than 255 means a late or repeated packet; a step back of 255 or more is
    // read as a counter that started over. From 65500 to 300 the step back is 65,200, so the
    // packet is accepted.
    const TCase cases[] = {
        {12, 10, false},    // late
        {12, 12, false},    // repeated
        {12, 13, true},
        {65500, 300, true}, // wrapped: the distance is 255 or more
        {300, 46, false},   // 254 back: late
        {300, 45, true},    // 255 back: taken as a wrapped counter
        {65535, 0, true},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh receiver, since the assembly remembers the last sequence number.
        TReceiver rx;
        ASSERT_TRUE(rx.Feed(BuildMediaFragments(c.Last, Ids, Bytes(4), {})[0]));
        EXPECT_EQ(rx.Feed(BuildMediaFragments(c.Next, Ids, Bytes(4), {})[0]), c.Accepted)
            << c.Last << " then " << c.Next;
    }
    // A following fragment of an older packet is refused and its picture stays incomplete.
    TReceiver rx;
    // Without sound, 1000 bytes split into 540 and 460, so each packet has one first and one
    // following fragment.
    auto old = BuildMediaFragments(20, Ids, {}, Bytes(1000));
    auto now = BuildMediaFragments(21, Ids, {}, Bytes(1000, 7));
    rx.Feed(old[0]);
    rx.Feed(now[0]);
    EXPECT_FALSE(rx.Feed(old[1]));
    EXPECT_TRUE(rx.Pictures.empty());
    rx.Feed(now[1]);
    ASSERT_EQ(rx.Pictures.size(), 1u);
    EXPECT_EQ(rx.Pictures[0], Bytes(1000, 7));
}

TEST(VideoPackets, HeaderAssemblyJoinsChunksAndIgnoresForeignOnes) {
    TVideoHeader parsed;
    EXPECT_EQ(ParseVideoHeader(TBytes{3, 1, 0}, parsed), TVideoHeaderError::TooShort);
    // Four bytes are enough to get past the length check, so here the second byte, 0x10, causes
    // the refusal. The headers built below have 0x11 or 0x01 in that place, depending on the
    // no-video flag.
    EXPECT_EQ(ParseVideoHeader(TBytes{3, 0x10, 0, 0}, parsed), TVideoHeaderError::NotAVideoHeader);

    const TBytes header = BuildVideoHeader(3, true, Bytes(1500, 4));
    ASSERT_EQ(ParseVideoHeader(header, parsed), TVideoHeaderError::None);
    EXPECT_EQ(parsed.Format, 3);
    EXPECT_TRUE(parsed.NoVideo);
    EXPECT_EQ(parsed.TheoraBlob, Bytes(1500, 4));
    EXPECT_EQ(header[1], 0x11);
    EXPECT_EQ(BuildVideoHeader(0, false, {})[1], 0x01);

    const auto chunks = BuildHeaderChunks(header, Ids);
    ASSERT_EQ(chunks.size(), 3u);
    THeaderAssembly a;
    // The last chunk comes first and is then repeated. A repeat is accepted, but it doesn't stand
    // in for the missing chunk 1.
    for (size_t i : {2u, 0u, 2u}) {
        const auto d = Parse(chunks[i]);
        EXPECT_TRUE(a.Add(d.Index, d.Count, d.Data));
    }
    // Index 1 is the very chunk still missing; if this one were taken despite its count of 4, its
    // ten bytes would end up inside the header.
    EXPECT_FALSE(a.Add(1, 4, Bytes(10)));  // another count
    EXPECT_FALSE(a.Complete());
    const auto d = Parse(chunks[1]);
    EXPECT_TRUE(a.Add(d.Index, d.Count, d.Data));
    ASSERT_TRUE(a.Complete());
    EXPECT_EQ(a.Join(), header);
    a.Clear();
    EXPECT_TRUE(a.Empty());
}

TEST(VideoPackets, LostHeaderChunkIsResentUntilAcknowledged) {
    const auto chunks = BuildHeaderChunks(Bytes(537 * 3 + 100), Ids);
    ASSERT_EQ(chunks.size(), 4u);
    THeaderSender tx;
    tx.Start(chunks, 1000);
    THeaderAssembly rx;
    // Chunk 2 is lost on the first sending; the others are acknowledged.
    for (size_t i = 0; i < tx.Count(); ++i) {
        if (i == 2)
            continue;
        const auto d = Parse(tx.Datagram(i));
        rx.Add(d.Index, d.Count, d.Data);
        // Ack returns true only when the last open chunk is acknowledged, so it stays false while
        // chunk 2 is outstanding.
        EXPECT_FALSE(tx.Ack(Parse(BuildHeaderAck(Ids, d.Index)).Index));
    }
    EXPECT_TRUE(tx.Due(1300).empty());  // 300 ms are not more than 300 ms
    // Asking for the due chunks also restarts their wait: the next resend is counted from 1301 and
    // is due at 1602, which is 301 ms later.
    const auto due = tx.Due(1301);
    ASSERT_EQ(due, std::vector<size_t>{2});
    const auto d = Parse(tx.Datagram(2));
    rx.Add(d.Index, d.Count, d.Data);
    EXPECT_TRUE(rx.Complete());
    EXPECT_TRUE(tx.Due(1602).size() == 1);  // still unacknowledged: again
    EXPECT_FALSE(tx.Ack(200));  // a foreign index changes nothing
    EXPECT_TRUE(tx.Ack(2));
    EXPECT_TRUE(tx.Due(5000).empty());
    EXPECT_TRUE(tx.AllAcked());

    // A tick counter that wrapped around restarts the wait instead of resending at once.
    THeaderSender wrap;
    wrap.Start(BuildHeaderChunks(Bytes(10), Ids), 0xFFFFFF00u);
    EXPECT_EQ(wrap.Due(0x0000002Cu).size(), 0u);   // 300 ms across zero
    EXPECT_EQ(wrap.Due(0x0000002Du).size(), 1u);   // 301 ms across zero
    // Plain unsigned subtraction from 0x2D would give 0xFFFFFDD3 elapsed ms and resend at once.
    // The step back is taken as a new starting point instead, so the next resend comes 301 ms
    // after it.
    EXPECT_EQ(wrap.Due(0xFFFFFE00u).size(), 0u);   // a step backwards restarts the wait
    EXPECT_EQ(wrap.Due(0xFFFFFE00u + 300).size(), 0u);
    EXPECT_EQ(wrap.Due(0xFFFFFE00u + 301).size(), 1u);
}

}  // namespace
