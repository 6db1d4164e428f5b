// mcSessionReport frames of calls, video calls and transfers, and mcUnknownSender.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "media/session_report.h"

using TBytes = std::vector<uint8_t>;

TEST(SessionReport, EveryCodeHasItsLength) {
    struct TCase {
        uint8_t Code;
        uint8_t Length;
        TReportTarget Target;
    };
    const TCase cases[] = {
        {10, 6, TReportTarget::Call},      {11, 6, TReportTarget::Call},
        {12, 6, TReportTarget::Call},      {20, 5, TReportTarget::Transfer},
        {30, 6, TReportTarget::Call},      {31, 6, TReportTarget::Call},
        {32, 6, TReportTarget::Call},      {36, 6, TReportTarget::Call},
        {37, 6, TReportTarget::Call},      {38, 6, TReportTarget::Call},
        {39, 14, TReportTarget::Call},
    };
    // Equal sizes, together with finding every code below, show that the table holds no further
    // kinds.
    ASSERT_EQ(SessionReportKinds().size(), std::size(cases));
    std::set<uint8_t> seen;
    for (const TCase& c : cases) {
        const TSessionReportKind* k = FindSessionReportKind(c.Code);
        ASSERT_NE(k, nullptr) << int(c.Code);
        EXPECT_EQ(k->Length, c.Length) << k->Name;
        EXPECT_EQ(k->Target, c.Target) << k->Name;
        seen.insert(c.Code);
        // A 6-byte frame is 0xFA, the session, the code and three arguments. The 5-byte and
        // 14-byte codes have builders of their own, so this one returns an empty frame for them.
        if (c.Length == 6) {
            EXPECT_EQ(BuildCallReport(7, c.Code, 1, 2, 9), (TBytes{0xFA, 7, c.Code, 1, 2, 9}));
        } else {
            EXPECT_TRUE(BuildCallReport(7, c.Code, 1, 2, 9).empty()) << k->Name;
        }
    }
    // Values below, between and above the known codes, so a lookup by range instead of exact match
    // would fail.
    for (int code : {0, 13, 21, 33, 40, 255})
        EXPECT_EQ(FindSessionReportKind(static_cast<uint8_t>(code)), nullptr) << code;
    EXPECT_TRUE(BuildCallReport(7, 13, 1, 2, 9).empty());
}

TEST(SessionReport, FramesOfTheOtherForms) {
    EXPECT_EQ(BuildTransferReport(7, 0xAB, 0xCD), (TBytes{0xFA, 7, 20, 0xAB, 0xCD}));
    // 640 x 480 received, 320 x 240 own.
    EXPECT_EQ(BuildVideoRunningReport(7, 1, 2, 9, 640, 480, 320, 240),
              (TBytes{0xFA, 7, 39, 1, 2, 9, 0x02, 0x80, 0x01, 0xE0, 0x01, 0x40, 0x00, 0xF0}));
    // The last byte is optional: given, the frame has three bytes, otherwise two.
    EXPECT_EQ(BuildUnknownSender(7, 33), (TBytes{0x67, 7, 33}));
    EXPECT_EQ(BuildUnknownSender(7), (TBytes{0x67, 7}));

    std::vector<TBytes> sent;
    // The sink holds sent by reference and is called during each report, so sent is declared first
    // and outlives the reporter.
    TSessionReporter r([&](const TBytes& f) { sent.push_back(f); });
    r.Call(3, srDirectCall, 4, 5, 6);
    r.Call(3, srDirectTransfer, 4, 5, 6);  // not a call code: nothing leaves
    r.Transfer(3, 1, 2);
    r.UnknownSender(3, 8);
    r.VideoRunning(3, 4, 5, 6, 1, 2, 3, 4);
    // Five reports were made but the transfer code passed to Call produced no frame, so the
    // transfer's own frame is at index 1.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (TBytes{0xFA, 3, 10, 4, 5, 6}));
    EXPECT_EQ(sent[1], (TBytes{0xFA, 3, 20, 1, 2}));
    EXPECT_EQ(sent[2], (TBytes{0x67, 3, 8}));
    EXPECT_EQ(sent[3].size(), 14u);
    TSessionReporter none({});
    none.Transfer(1, 2, 3);  // no sink: nothing happens
}
