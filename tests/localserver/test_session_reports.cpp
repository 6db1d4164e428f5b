/*
 * Feeds raw frames with a sender id to TSessionReportLog and checks which it keeps, what it logs
 * for them and how it drops old ones. A frame is kept when its kind is known, its length fits that
 * kind and its second byte equals the sender.
 */
#include <gtest/gtest.h>

#include "localserver/session_reports.h"

namespace {
using TBytes = std::vector<uint8_t>;
}

TEST(SessionReportLog, KeepsWellFormedReportsOfTheirSender) {
    TSessionReportLog log;
    std::vector<std::string> lines;
    log.SetLog([&](const std::string& s) { lines.push_back(s); });
    struct Case {
        // Byte 1 is the claimed sender and byte 2 the kind; kinds 10, 20 and 39 are kept here at
        // 6, 5 and 14 bytes.
        TBytes Frame;
        uint8_t Sender;
        bool Kept;
    } cases[] = {
        {{0xFA, 3, 10, 0x12, 0x34, 8}, 3, true},            // direct call
        {{0xFA, 3, 20, 0x01, 0x02}, 3, true},               // direct transfer
        {{0xFA, 3, 39, 1, 2, 8, 0, 1, 0, 2, 0, 3, 0, 4}, 3, true},  // video running
        {{0xFA, 4, 10, 0x12, 0x34, 8}, 3, false},           // not its own
        {{0xFA, 3, 10, 0x12, 0x34}, 3, false},              // short
        {{0xFA, 3, 10, 0x12, 0x34, 8, 0}, 3, false},        // long
        {{0xFA, 3, 99, 0x12, 0x34, 8}, 3, false},           // unknown kind
        {{0xFA, 3}, 3, false},
    };
    size_t kept = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(log.HandleFrame(c.Frame, c.Sender), c.Kept) << int(c.Frame.size());
        kept += c.Kept;
    }
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), kept);
    EXPECT_EQ(entries[0], (TSessionReportEntry{3, 10, {0xFA, 3, 10, 0x12, 0x34, 8}}));
    ASSERT_EQ(lines.size(), kept);
    // The bytes after the kind are logged in decimal: 0x12, 0x34, 8 become 18 52 8.
    EXPECT_EQ(lines[0], "session report srDirectCall from 3: 18 52 8");
}

TEST(SessionReportLog, KeepsOnlyTheNewest) {
    TSessionReportLog log;
    for (size_t i = 0; i < TSessionReportLog::MaxKept + 5; ++i)
        log.HandleFrame(TBytes{0xFA, 1, 10, uint8_t(i), uint8_t(i >> 8), 2}, 1);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), TSessionReportLog::MaxKept);
    // Frames 0 to 4 were pushed out, so the oldest one left carries 5 in its low counter byte.
    EXPECT_EQ(entries.front().Frame[3], 5);
}
