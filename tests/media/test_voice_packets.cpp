/*
 * Checks the rules and byte layouts of a voice call in memory, without sockets or sound devices.
 * Datagrams are built, encrypted, decrypted by a second cipher with the same key and IV, and
 * parsed. Relay bodies take a longer way: they are wrapped into frames with a length in front,
 * joined into one stream, cut apart again by the frame reader and only then decrypted and parsed.
 * The rules for sequence numbers, quality and playback queue keep state between calls, so their
 * tests feed one object a timeline of steps, and the order of those steps is part of each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/crc32.h"
#include "media/voice_packets.h"
#include "media/voice_playback.h"

namespace {

// All 32 bytes differ, so a key copied to the wrong offset of a message shows up in the
// comparison.
const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kIV[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const TCallIds kIds{0x41, 0x42};

// Lost and Received are the running totals after the step, not what the step added.
struct SeqStep {
    uint16_t Seq;
    bool Accepted;
    uint32_t Lost, Received;
};

struct SeqCase {
    const char* Name;
    std::vector<SeqStep> Steps;
};

TEST(VoiceSequence, AcceptsAndCountsLoss) {
    // A new tracker acts as if 0 had come last: 0 itself is dropped, and starting with 5 counts 1
    // to 4 as lost. A wrap counts the numbers skipped across zero, so 65535 to 2 adds two to
    // 65,534. A step back of 500 is late, while one of 600 is a restart that adds a received
    // datagram but no loss.
    const std::vector<SeqCase> cases = {
        {"first datagram after the start", {{1, true, 0, 1}}},
        {"start signal 0 is dropped", {{0, false, 0, 0}}},
        {"gap of two", {{1, true, 0, 1}, {4, true, 2, 2}}},
        {"duplicate changes nothing", {{5, true, 4, 1}, {5, false, 4, 1}}},
        {"late datagram dropped", {{10, true, 9, 1}, {8, false, 9, 1}}},
        {"wrap 65535 -> 2 loses 0 and 1", {{65535, true, 65534, 1}, {2, true, 65536, 2}}},
        {"100 after 700 is a restart, nothing lost", {{700, true, 699, 1}, {100, true, 699, 2}}},
        {"500 back is still late", {{600, true, 599, 1}, {100, false, 599, 1}}},
    };
    for (const SeqCase& c : cases) {
        TSeqTracker t;
        for (const SeqStep& s : c.Steps) {
            EXPECT_EQ(t.Accept(s.Seq), s.Accepted) << c.Name << " seq " << s.Seq;
            EXPECT_EQ(t.Lost(), s.Lost) << c.Name << " seq " << s.Seq;
            EXPECT_EQ(t.Received(), s.Received) << c.Name << " seq " << s.Seq;
        }
    }
}

TEST(VoiceSequence, LossPercentRestartsTheCounts) {
    TSeqTracker t;
    // The result -1 means that nothing was counted, which is not the same as 0 percent loss.
    EXPECT_EQ(t.TakeLossPercent(), -1);
    t.Accept(1);
    t.Accept(5);  // 3 lost, 2 received
    // Numbers 2, 3 and 4 are missing, so 3 of 5 expected datagrams are lost, or 60 percent.
    EXPECT_EQ(t.TakeLossPercent(), 60);
    EXPECT_EQ(t.Lost(), 0u);
    EXPECT_EQ(t.TakeLossPercent(), -1);
    // Only the counts were cleared, not the last sequence number. Had that been forgotten too, 6
    // would count 1 to 5 as lost and the result wouldn't be 0.
    t.Accept(6);
    EXPECT_EQ(t.TakeLossPercent(), 0);
}

TEST(VoiceQuality, FollowsALossTimeline) {
    // loss per second -> wanted quality after that second
    struct Step { int Loss; uint8_t Q; };
    // The quality moves between 5, 3 and 1, with one step for each second. Going down is
    // immediate, and 30% skips 3 altogether; going up needs a hold time, so a single good second
    // doesn't raise it. A loss of 8% lowers 5 to 3 only if the last switch to 3 is recent: it does
    // so five seconds after the switch, but no longer after seven.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"8% at the start keeps 5 (no recent switch to 3)", {{8, 5}, {8, 5}, {8, 5}}},
        {"12% lowers to 3", {{12, 3}}},
        {"30% goes to 1 at once", {{30, 1}}},
        {"1 back to 3 only after more than a second at 1",
         {{30, 1}, {10, 1}, {10, 3}}},
        {"3 back to 5 after more than 3 seconds", {{12, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 5}}},
        {"8% within 7 s of the last switch to 3 lowers again",
         {{12, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 5}, {8, 3}}},
        {"8% 7 s after the switch keeps 5",
         {{12, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 5}, {0, 5}, {0, 5}, {8, 5}}},
        {"17% at 1 climbs to 3, 18% stays",
         {{30, 1}, {18, 1}, {17, 3}}},
    };
    for (const auto& [name, steps] : cases) {
        TQualityRule r;
        // Restart puts the rule at quality 5 with no switch to 3 on record, which is the state the
        // first steps rely on.
        r.Restart();
        int second = 0;
        for (const Step& s : steps) {
            EXPECT_EQ(r.Step(s.Loss), s.Q) << name << " at second " << second;
            ++second;
        }
    }
}

TEST(VoiceQuality, HoldCountersDoNotWrapAtTheStart) {
    TQualityRule r;
    r.Restart();
    for (int i = 0; i < 5; ++i)
        r.Step(0);
    // The counter stays at its top value. A byte that wrapped would read 4 after five steps, and
    // the 8% loss that follows would look like one shortly after a switch to 3.
    EXPECT_EQ(r.HoldQ3(), 255);
    EXPECT_EQ(r.Step(8), 5);  // no switch to 3 has ever happened
}

TEST(VoiceDuplication, ByQualityAndSide) {
    struct Case { TVoiceSide Side; int Q; uint16_t Seq; int Times; };
    // At quality 5 each datagram goes out once, and at 1 twice. At 3 only half are doubled, and
    // the sides take different halves: the bridge repeats odd sequence numbers and the leaf even
    // ones.
    const std::vector<Case> cases = {
        {TVoiceSide::Bridge, 5, 3, 1}, {TVoiceSide::Bridge, 3, 3, 2}, {TVoiceSide::Bridge, 3, 4, 1},
        {TVoiceSide::Bridge, 1, 7, 2}, {TVoiceSide::Leaf, 3, 4, 2},    {TVoiceSide::Leaf, 3, 3, 1},
        {TVoiceSide::Leaf, 1, 1, 2},   {TVoiceSide::Leaf, 5, 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceSendCount(c.Side, c.Q, c.Seq), c.Times)
            << "side " << int(c.Side) << " q " << c.Q << " seq " << c.Seq;
    EXPECT_EQ(KeepAliveSendCount(11), 1);
    EXPECT_EQ(KeepAliveSendCount(12), 2);
    EXPECT_EQ(CapQuality(12), 10);
}

// Encrypt as a sender, decrypt as a reader with its own cipher, parse.
TDatagramError RoundTrip(TBytes plain, TVoiceDatagram& out, TBytes& wire, TCallIds expect = kIds) {
    TVoiceCipher send(kKey, kIV), recv(kKey, kIV);
    // The work is done in the caller's buffer, so after the call the test can look at the
    // decrypted bytes as well as the parsed fields.
    wire = plain;
    send.Encrypt(wire.data(), wire.size());
    recv.Decrypt(wire.data(), wire.size());
    EXPECT_EQ(wire, plain);
    return ParseVoiceDatagram(wire, expect, out);
}

TEST(VoiceDatagrams, RoundTripEveryType) {
    // With the 5 header bytes this makes a datagram of 23 bytes, which is no multiple of 16, so
    // the cipher has to cope with a partial last block without padding.
    const std::vector<uint8_t> speex = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01, 0x02, 0x03, 0x04,
                                        0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    TVoiceDatagram d;
    TBytes wire;

    ASSERT_EQ(RoundTrip(BuildVoice(0x1234, false, kIds, speex), d, wire), TDatagramError::None);
    EXPECT_EQ(d.Type, vpVoice);
    EXPECT_EQ(d.Seq, 0x1234);
    EXPECT_EQ(wire[0], 0x34);  // little-endian
    EXPECT_EQ(std::vector<uint8_t>(d.Speex.begin(), d.Speex.end()), speex);

    // The flag alone turns the datagram into the end of a spurt, and the bare 5-byte header is a
    // valid one.
    ASSERT_EQ(RoundTrip(BuildVoice(7, true, kIds, {}), d, wire), TDatagramError::None);
    EXPECT_EQ(d.Type, vpSpurtEnd);
    EXPECT_EQ(wire.size(), 5u);
    EXPECT_TRUE(d.Speex.empty());

    ASSERT_EQ(RoundTrip(BuildKeepAlive(0x5A, 3, kIds, true), d, wire), TDatagramError::None);
    EXPECT_EQ(wire.size(), 6u);
    EXPECT_EQ(d.Type, vpKeepAlive);
    EXPECT_EQ(d.WantQuality, 3);
    EXPECT_TRUE(d.Recording);

    ASSERT_EQ(RoundTrip(BuildHello(kIds, {"alice", "bob"}), d, wire), TDatagramError::None);
    EXPECT_EQ(d.Type, vpHello);
    EXPECT_EQ(d.Names, (std::vector<std::string>{"alice", "bob"}));

    // The same result object was last filled with two names, so an empty list also shows that the
    // parser clears what an earlier datagram left.
    ASSERT_EQ(RoundTrip(BuildHello(kIds, {}), d, wire), TDatagramError::None);  // empty list
    EXPECT_EQ(wire.size(), 5u);
    EXPECT_TRUE(d.Names.empty());

    ASSERT_EQ(RoundTrip(BuildHelloAnswer(kIds), d, wire), TDatagramError::None);
    EXPECT_EQ(d.Type, vpHelloAnswer);
}

TEST(VoiceDatagrams, HelloChecksumIsTheSixteenBitForm) {
    TBytes h = BuildHello(kIds, {"x"});
    // The two check bytes count as zero in the CRC, so they are cleared in a copy before it is
    // computed again.
    TBytes zeroed = h;
    zeroed[0] = zeroed[1] = 0;
    const uint32_t crc = CalcCRC32(zeroed.data(), uint32_t(zeroed.size()));
    EXPECT_EQ(h[0], uint8_t(crc >> 16));
    EXPECT_EQ(h[1], uint8_t(crc >> 8));
    h[6] ^= 1;  // a changed name byte
    TVoiceDatagram d;
    EXPECT_EQ(ParseVoiceDatagram(h, kIds, d), TDatagramError::BadChecksum);
}

TEST(VoiceDatagrams, RejectsShortAndForeign) {
    TVoiceDatagram d;
    // The fixed header takes 5 bytes, so anything shorter is refused before its fields are looked
    // at.
    for (size_t n = 0; n < 5; ++n) {
        TBytes b(n, 0x0F);
        EXPECT_EQ(ParseVoiceDatagram(b, kIds, d), TDatagramError::TooShort) << n;
    }
    TBytes v = BuildVoice(1, false, kIds, {});
    EXPECT_EQ(ParseVoiceDatagram(v, TCallIds{0x41, 0x43}, d), TDatagramError::WrongIds);
    // A datagram encrypted with another key decrypts to garbage ids.
    uint8_t other[32] = {};
    TVoiceCipher foreign(other, kIV), recv(kKey, kIV);
    TBytes w = BuildVoice(1, false, kIds, std::vector<uint8_t>(20, 7));
    foreign.Encrypt(w.data(), w.size());
    recv.Decrypt(w.data(), w.size());
    // Which error comes out depends on the bytes the wrong key produces, so the test only demands
    // that there is one.
    EXPECT_NE(ParseVoiceDatagram(w, kIds, d), TDatagramError::None);
    // The ids are right here, so the refusal can only come from the type.
    TBytes u = {0, 0, 99, kIds.Id1, kIds.Id2};
    EXPECT_EQ(ParseVoiceDatagram(u, kIds, d), TDatagramError::UnknownType);
}

// Equal datagrams encrypt to equal bytes on one cipher, so no state passes from one to the next. A
// reader that lost a datagram can therefore still decrypt the one after it.
TEST(VoiceDatagrams, EveryDatagramStartsFromTheIV) {
    TVoiceCipher c(kKey, kIV);
    TBytes a = BuildVoice(1, false, kIds, std::vector<uint8_t>(30, 1));
    TBytes b = a;
    c.Encrypt(a.data(), a.size());
    c.Encrypt(b.data(), b.size());
    EXPECT_EQ(a, b);
}

TEST(RelayFrames, RoundTripThroughAStream) {
    TVoiceCipher send(kKey, kIV), recv(kKey, kIV);
    const uint8_t rnd[5] = {1, 2, 3, 4, 5};
    const std::vector<TBytes> bodies = {
        BuildRelayVoice(kIds, std::vector<uint8_t>{9, 9, 9}),
        BuildRelayVoice(kIds, {}),  // acceptance
        BuildRelayMembers(kIds, {"carol"}),
        BuildRelayMembers(kIds, {}),
        BuildRelayKeepAlive(kIds, true, rnd, true),
        BuildRelayKeepAlive(kIds, false, rnd, false),
    };
    TBytes stream;
    for (const TBytes& b : bodies) {
        const TBytes f = WrapRelayFrame(send, b);
        // The length stands in front, low byte first and unencrypted, and counts the body without
        // its own two bytes.
        EXPECT_EQ(size_t(f[0] | (f[1] << 8)), b.size());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    TRelayFrameReader reader(RelayMaxFrame);
    // Fed a byte at a time, as TCP may deliver it.
    std::vector<TBytes> got;
    for (uint8_t byte : stream) {
        reader.Feed({&byte, 1});
        // Next gives one frame per call, so it is repeated until it has none left; most single
        // bytes complete no frame.
        while (auto f = reader.Next()) {
            recv.Decrypt(f->data(), f->size());
            got.push_back(*f);
        }
    }
    ASSERT_EQ(got, bodies);

    TRelayBody r;
    ASSERT_EQ(ParseRelayBody(got[0], kIds, r), TRelayError::None);
    EXPECT_EQ(r.Type, vrVoice);
    EXPECT_EQ(r.Speex.size(), 3u);
    ASSERT_EQ(ParseRelayBody(got[1], kIds, r), TRelayError::None);
    EXPECT_TRUE(r.Speex.empty());
    ASSERT_EQ(ParseRelayBody(got[2], kIds, r), TRelayError::None);
    EXPECT_EQ(r.Names, std::vector<std::string>{"carol"});
    ASSERT_EQ(ParseRelayBody(got[3], kIds, r), TRelayError::None);
    EXPECT_TRUE(r.Names.empty());
    // With the first flag set, two zero bytes take the lead and only the first three of the five
    // given bytes follow; without it all five are sent. The last byte is the recording flag.
    EXPECT_EQ(got[4], (TBytes{22, 0x41, 0x42, 0, 0, 1, 2, 3, 1}));
    EXPECT_EQ(got[5], (TBytes{22, 0x41, 0x42, 1, 2, 3, 4, 5, 0}));
    ASSERT_EQ(ParseRelayBody(got[4], kIds, r), TRelayError::None);
    EXPECT_TRUE(r.Recording);
}

TEST(RelayFrames, TruncatedAndOversized) {
    TRelayBody r;
    // A voice body needs its type and both ids, so three bytes are the least. Type 33 is not held
    // to the call's ids: seven bytes pass although zeros stand where the ids would be, and six are
    // too short.
    const std::vector<std::pair<TBytes, TRelayError>> cases = {
        {{}, TRelayError::TooShort},
        {{15}, TRelayError::TooShort},
        {{15, 0x41}, TRelayError::TooShort},
        {{15, 0x41, 0x43}, TRelayError::WrongIds},
        {{22, 0x41, 0x42, 0, 0}, TRelayError::TooShort},
        {{33, 0, 0, 0, 0, 0}, TRelayError::TooShort},
        {{33, 0, 0, 0, 0, 0, 3}, TRelayError::None},
        {{77, 0x41, 0x42}, TRelayError::UnknownType},
    };
    for (const auto& [body, err] : cases)
        EXPECT_EQ(ParseRelayBody(body, kIds, r), err) << "size " << body.size();

    TRelayFrameReader reader(RelayMaxFrame);
    // 1100 is 0x044C, so the length bytes are 0x4C and 0x04. The whole body has to be present,
    // because the reader must step over it to find the next frame.
    TBytes big(2 + 1100, 0);
    big[0] = uint8_t(1100 & 0xFF);
    big[1] = uint8_t(1100 >> 8);
    TBytes small = {3, 0, 15, 0x41, 0x42};
    reader.Feed(big);
    reader.Feed(small);
    // One call is enough to pass over the dropped frame and return the small one behind it.
    auto f = reader.Next();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), 3u);  // the oversized frame was read and dropped
    EXPECT_EQ(reader.Dropped(), 1u);
    // The length announces 5 bytes but only 2 have come, so the reader keeps them and reports no
    // frame yet.
    reader.Feed(TBytes{5, 0, 1, 2});  // cut short: waits
    EXPECT_FALSE(reader.Next().has_value());
}

TEST(RelayOpening, HelloAndReply) {
    const std::vector<uint8_t> seed(32, 0x11);
    const TBytes plain = BuildRelayHello(false, 3, 4, kIds, seed);
    // Four leading bytes and the 32-byte seed make 36; the tagged form puts four more bytes in
    // front and leaves the rest unchanged.
    ASSERT_EQ(plain.size(), 36u);
    EXPECT_EQ(TBytes(plain.begin(), plain.begin() + 4), (TBytes{3, 4, 0x41, 0x42}));
    const TBytes tagged = BuildRelayHello(true, 3, 4, kIds, seed);
    ASSERT_EQ(tagged.size(), 40u);
    EXPECT_EQ(TBytes(tagged.begin(), tagged.begin() + 4), (TBytes{0xEF, 0x01, 0x25, 0x69}));
    EXPECT_EQ(TBytes(tagged.begin() + 4, tagged.end()), plain);
    // A good reply repeats the two numbers and the ids and then has a 10. Another last byte is
    // refused, and so is a reply that ends before it.
    EXPECT_TRUE(CheckRelayHelloReply(TBytes{3, 4, 0x41, 0x42, 10}, 3, 4, kIds));
    EXPECT_FALSE(CheckRelayHelloReply(TBytes{3, 4, 0x41, 0x42, 11}, 3, 4, kIds));
    EXPECT_FALSE(CheckRelayHelloReply(TBytes{3, 4, 0x41, 0x42}, 3, 4, kIds));
}

TEST(VoiceSessionMessages, Layouts) {
    const TBytes inv = BuildCallInvite(1, 2, kIds, kKey, kIV, {"10.0.0.5", "5.1.2.3", "192.168.1.2"},
                                       true, 0x1234);
    ASSERT_EQ(inv[0], 0x10);
    // The type, two numbers and two ids fill bytes 0 to 4, so the key starts at 5 and the IV at 5
    // + 32 = 37.
    EXPECT_EQ(std::memcmp(inv.data() + 5, kKey, 32), 0);
    EXPECT_EQ(std::memcmp(inv.data() + 37, kIV, 16), 0);
    EXPECT_EQ(inv[inv.size() - 3], 0);
    EXPECT_EQ(inv[inv.size() - 2], 0x12);  // port high byte first
    EXPECT_EQ(inv[inv.size() - 1], 0x34);
    auto parsed = ParseCallInvite(inv);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Addresses, (std::vector<std::string>{"10.0.0.5", "192.168.1.2"}));
    EXPECT_EQ(parsed->Port, 0x1234);
    EXPECT_EQ(parsed->Ids, kIds);
    // Every shorter beginning of the message must be refused, from no bytes at all to all but the
    // last one.
    for (size_t cut = 0; cut < inv.size(); ++cut)
        EXPECT_FALSE(ParseCallInvite(std::span<const uint8_t>(inv.data(), cut)).has_value()) << cut;

    EXPECT_EQ(BuildCallHangup(1, 2, kIds), (TBytes{0x15, 1, 2, 0x41, 0x42}));
    EXPECT_EQ(BuildDirectCallReport(1, kIds, 2), (TBytes{0xFA, 1, 10, 0x41, 0x42, 2}));
}

}  // namespace

namespace {

TEST(VoiceJitter, ShortensWhileTooMuchIsQueued) {
    // queued before the frame -> shortened?, drop counter after
    struct Step { int QueuedBefore; bool Shorten; int DropAfter; };
    // A frame is 1920 bytes, so 7,680 is four frames queued and 38,400 is twenty. Above the first
    // limit a run of four shortened frames starts and the counter shows how many are left: 3, 2,
    // 1, 0, then a new run. Above the second limit a run has three frames. A low queue ends a run
    // early, so the counter falls from 3 straight to 0.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"little queued plays whole", {{0, false, 0}, {1920, false, 0}, {7680, false, 0}}},
        {"above 7,680 shortens 4 frames in a row",
         {{7681, true, 3}, {7681, true, 2}, {7681, true, 1}, {7681, true, 0}, {7681, true, 3}}},
        {"the queue running low stops it", {{8000, true, 3}, {1920, false, 0}}},
        {"38,401 and more always shortens", {{38401, true, 2}, {38401, true, 1}, {38401, true, 0},
                                             {38401, true, 2}}},
    };
    for (const auto& [name, steps] : cases) {
        TJitterRule r;
        int i = 0;
        for (const Step& s : steps) {
            // Sets the queue to the level the step wants by reporting the difference as played.
            // The amount is negative when the queue has to grow: from 0 to 7,681 it is -7,681.
            r.Played(r.QueuedBytes() - s.QueuedBefore);
            const TJitterDecision d = r.Next(1920);
            EXPECT_EQ(d.Shorten, s.Shorten) << name << " step " << i;
            EXPECT_EQ(d.Bytes, s.Shorten ? 1280 : 1920) << name << " step " << i;
            EXPECT_EQ(r.DropFramesLeft(), s.DropAfter) << name << " step " << i;
            // The queue grows by the bytes really handed over, 1,280 for a shortened frame, and
            // not by the 1,920 offered.
            EXPECT_EQ(r.QueuedBytes(), s.QueuedBefore + d.Bytes) << name << " step " << i;
            ++i;
        }
    }
}

}  // namespace
