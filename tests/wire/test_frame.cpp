/*
 * Tests the lowest layer of the wire format: the two-byte length header, the bounded reader that
 * takes a payload apart, and the table that says which message codes are accepted before and after
 * encryption. The reader tests follow its position through successful and refused reads, because
 * callers depend on a refused read consuming nothing. Most cases sit in small tables whose rows
 * straddle a limit, so a changed limit shows up as one named row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/wire/frame.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

TEST(Frame, HeaderAndLengthLimits) {
    struct Case {
        size_t Len;
        bool Sendable;
        uint8_t Hi, Lo;
    };
    const Case cases[] = {
        {0, false, 0x00, 0x00},     {1, true, 0x00, 0x01},     {255, true, 0x00, 0xFF},
        {256, true, 0x01, 0x00},    {65533, true, 0xFF, 0xFD}, {65534, false, 0xFF, 0xFE},
        {65535, false, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Len);
        EXPECT_EQ(IsSendableLength(c.Len), c.Sendable);
        uint8_t h[2];
        // The encoder sets no limit of its own: it writes 0 and 65,534 as readily as 1. Code that
        // makes a header directly therefore has to ask IsSendableLength first.
        EncodeFrameHeader(static_cast<uint16_t>(c.Len), h);
        EXPECT_EQ(h[0], c.Hi);
        EXPECT_EQ(h[1], c.Lo);
        EXPECT_EQ(DecodeFrameHeader(h), c.Len);
        // Receivers skip 0 and read everything from 1 to 65,535.
        EXPECT_EQ(ReceiveActionFor(static_cast<uint16_t>(c.Len)),
                  c.Len == 0 ? TFrameLengthAction::Skip : TFrameLengthAction::Read);
        std::vector<uint8_t> payload(c.Len, 0x5A);
        std::vector<uint8_t> frame = BuildPlainFrame(payload.data(), payload.size());
        if (c.Sendable) {
            ASSERT_EQ(frame.size(), c.Len + 2);
            EXPECT_EQ(frame[0], c.Hi);
            EXPECT_EQ(frame[1], c.Lo);
            EXPECT_EQ(frame.back(), 0x5A);
        } else {
            // A refused length gives an empty vector, not a bare header, so emptiness is the error
            // sign.
            EXPECT_TRUE(frame.empty());
        }
    }
}

TEST(FrameReader, FixedFieldsNeverReadPastThePayload) {
    const uint8_t data[] = {0x66, 0x01, 0x02, 0x03, 0x04, 0x05};
    struct Case {
        size_t Len;  // payload length given to the reader
        bool U8, U16, U32;
    };
    // After the code byte: how many bytes are left decides what fits.
    const Case cases[] = {
        {0, false, false, false}, {1, false, false, false}, {2, true, false, false},
        {3, true, true, false},   {4, true, true, false},   {5, true, true, true},
        {6, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Len);
        TFrameReader r(data, c.Len);
        uint8_t code = 0;
        ASSERT_EQ(r.U8(code), c.Len >= 1);
        // This is 1 after the code byte, or 0 for the empty payload, where reading the code
        // already failed.
        const size_t pos = r.Pos();
        uint8_t b;
        uint16_t w;
        uint32_t d;
        // A fresh reader for each width starts at the same place, so one read can't use up the
        // bytes of the next. With Len 3 two bytes are left: U8 and U16BE fit, U32BE does not.
        EXPECT_EQ(TFrameReader(data + pos, c.Len - pos).U8(b), c.U8);
        EXPECT_EQ(TFrameReader(data + pos, c.Len - pos).U16BE(w), c.U16);
        EXPECT_EQ(TFrameReader(data + pos, c.Len - pos).U32BE(d), c.U32);
        // A failed read leaves the position and marks the reader.
        if (!c.U32) {
            EXPECT_FALSE(r.U32BE(d));
            EXPECT_EQ(r.Pos(), pos);
            EXPECT_TRUE(r.Failed());
        }
    }
}

TEST(FrameReader, ValuesAndByteOrder) {
    // Each group stands twice so that the same bytes are read in both orders; the widths add up to
    // 2 + 2 + 4 + 4 = 12, the whole array.
    const uint8_t data[] = {0x12, 0x34, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04};
    TFrameReader r(data, sizeof data);
    uint16_t be, le;
    uint32_t dbe, dle;
    ASSERT_TRUE(r.U16BE(be));
    ASSERT_TRUE(r.U16LE(le));
    ASSERT_TRUE(r.U32BE(dbe));
    ASSERT_TRUE(r.U32LE(dle));
    EXPECT_EQ(be, 0x1234);
    EXPECT_EQ(le, 0x3412);
    EXPECT_EQ(dbe, 0x01020304u);
    EXPECT_EQ(dle, 0x04030201u);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Failed());
    uint8_t b;
    EXPECT_FALSE(r.Peek(b));
    EXPECT_FALSE(r.Failed());  // a peek at the end is no failure
}

TEST(FrameReader, BytesSkipAndSeekAreBounded) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    TFrameReader r(data, sizeof data);
    std::string s;
    // A request for too much takes nothing, and the reads after it still work although one has
    // failed.
    EXPECT_FALSE(r.Bytes(6, s));
    EXPECT_EQ(r.Pos(), 0u);
    EXPECT_TRUE(r.Bytes(2, s));
    EXPECT_EQ(s, std::string("\x01\x02", 2));
    // Two of the five bytes are gone, so a skip of 4 is refused whole and a skip of 3 lands
    // exactly on the end.
    EXPECT_FALSE(r.Skip(4));
    EXPECT_TRUE(r.Skip(3));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Bytes(0, s));  // zero bytes at the end fit
    EXPECT_TRUE(s.empty());
    // Position 5, the end itself, is a valid target and 6 is not. Seeking back is allowed, so 1
    // leaves four bytes for the view.
    EXPECT_FALSE(r.Seek(6));
    EXPECT_TRUE(r.Seek(5));
    EXPECT_TRUE(r.Seek(1));
    std::span<const uint8_t> view;
    EXPECT_TRUE(r.Bytes(4, view));
    EXPECT_EQ(view.size(), 4u);
    EXPECT_EQ(view[3], 5);
    TFrameReader empty(nullptr, 10);  // no buffer: nothing to read
    EXPECT_EQ(empty.Size(), 0u);
    uint8_t b = 0;
    EXPECT_FALSE(empty.U8(b));
}

TEST(FrameReader, TextFields) {
    struct Case {
        std::string Payload;
        std::vector<std::string> Fields;  // what successive Field() calls give
        std::vector<bool> Terminated;
    };
    // The literals are split after \xFF because a hex escape takes in every hex digit that
    // follows, and "de" would become part of it.
    const Case cases[] = {
        {"abc\xFF"
         "de\xFF",
         {"abc", "de", ""},
         {true, true, false}},
        {"abc\xFF"
         "rest",
         {"abc", "rest", ""},
         {true, false, false}},
        {"\xFF\xFF", {"", "", ""}, {true, true, false}},
        {"", {""}, {false}},
        {"no-terminator", {"no-terminator", ""}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Payload);
        TFrameReader r(reinterpret_cast<const uint8_t*>(c.Payload.data()), c.Payload.size());
        for (size_t i = 0; i < c.Fields.size(); ++i) {
            // The start value shows that Field overwrites its output even when nothing is left to
            // read.
            std::string f = "x";
            auto end = r.Field(f);
            EXPECT_EQ(f, c.Fields[i]) << i;
            EXPECT_EQ(end == TFrameReader::TFieldEnd::Terminator, c.Terminated[i]) << i;
        }
        EXPECT_TRUE(r.AtEnd());
        // Field accepts the end of the payload as the end of the text, so running out is reported
        // in its result and not as a failure.
        EXPECT_FALSE(r.Failed());
    }
}

TEST(FrameReader, TerminatedFieldFailsWithoutTerminator) {
    const std::string p = std::string("login\xFF", 6) + "hash-without-end";
    TFrameReader r(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    std::string s;
    EXPECT_TRUE(r.TerminatedField(s));
    EXPECT_EQ(s, "login");
    const size_t pos = r.Pos();
    // Here the terminator is required. The text read so far is thrown away and the position goes
    // back to 6, just after "login" and its 0xFF, so the caller could still read the rest another
    // way.
    EXPECT_FALSE(r.TerminatedField(s));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(r.Pos(), pos);
    EXPECT_TRUE(r.Failed());
    // A zero-ended field.
    const uint8_t z[] = {'a', 0, 'b'};
    TFrameReader rz(z, sizeof z);
    EXPECT_TRUE(rz.TerminatedField(s, 0x00));
    EXPECT_EQ(s, "a");
    EXPECT_EQ(rz.Rest(), "b");
    EXPECT_TRUE(rz.AtEnd());
}

TEST(MessageCodes, TableCountsAndLookups) {
    int plain = 0, encrypted = 0;
    for (const TIncomingCode& c : IncomingCodes()) {
        plain += c.Plaintext;
        encrypted += c.Encrypted;
        // Comparing addresses, not contents, also proves that no code stands in the table twice: a
        // second entry would find the first one.
        EXPECT_EQ(FindIncomingCode(c.Code), &c);
        EXPECT_STREQ(IncomingCodeName(c.Code), c.Name);
    }
    // FC and 66 are accepted in both states and so count in both sums.
    EXPECT_EQ(plain, 4);       // BE, C1, FC, 66
    EXPECT_EQ(encrypted, 78);  // every handled code but BE and C1
    EXPECT_TRUE(IsIncomingCodeHandled(mcKeyOffer, false));
    EXPECT_FALSE(IsIncomingCodeHandled(mcKeyOffer, true));
    EXPECT_FALSE(IsIncomingCodeHandled(mcChatMessage, false));
    EXPECT_TRUE(IsIncomingCodeHandled(mcChatMessage, true));
    EXPECT_TRUE(IsIncomingCodeHandled(mcKicked, false));
    EXPECT_TRUE(IsIncomingCodeHandled(mcKicked, true));
    EXPECT_EQ(FindIncomingCode(0x00), nullptr);
    // A code outside the table is named by its hex value, so a log line can still show it.
    EXPECT_STREQ(IncomingCodeName(0x00), "0x00");
    EXPECT_STREQ(IncomingCodeName(0xC0), "0xC0");
}
