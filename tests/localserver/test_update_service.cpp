// The server's in-session update download: size first, one piece per request of the next,
// checked senders, abort, and the client's receiver against it.
#include <gtest/gtest.h>

#include <vector>

#include "localserver/update_service.h"

namespace {

std::vector<uint8_t> File(size_t n) {
    std::vector<uint8_t> f(n);
    for (size_t i = 0; i < n; ++i) f[i] = uint8_t(i * 13);
    return f;
}

TEST(UpdateService, AnnouncesTheSizeAndSendsAPiecePerNext) {
    TUpdateService s;
    const auto file = File(TUpdateService::PieceSize * 2 + 100);
    s.SetFile(file);
    auto out = s.HandleFrame(std::vector<uint8_t>{0x68, 5}, 5);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, 5);
    const uint32_t n = uint32_t(file.size());
    EXPECT_EQ(out[0].Payload, (std::vector<uint8_t>{0x69, uint8_t(n), uint8_t(n >> 8),
                                                    uint8_t(n >> 16), uint8_t(n >> 24)}));
    std::vector<uint8_t> got;
    for (int i = 0; i < 3; ++i) {
        out = s.HandleFrame(std::vector<uint8_t>{0x6C, 5}, 5);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].Payload[0], 0x6A);
        got.insert(got.end(), out[0].Payload.begin() + 1, out[0].Payload.end());
    }
    EXPECT_EQ(got, file);
    EXPECT_FALSE(s.Running(5));
    EXPECT_TRUE(s.HandleFrame(std::vector<uint8_t>{0x6C, 5}, 5).empty());  // done
}

TEST(UpdateService, RefusesWrongSendersAndStopsOnAbort) {
    TUpdateService s;
    s.SetFile(File(10000));
    struct Case {
        std::vector<uint8_t> Frame;
        uint8_t Sender;
    };
    const Case ignored[] = {
        {{0x68, 6}, 5},     // another session's id
        {{0x68}, 5},        // too short
        {{0x68, 5, 0}, 5},  // too long
        {{0x6C, 5}, 5},     // next without a request
    };
    for (const Case& c : ignored) EXPECT_TRUE(s.HandleFrame(c.Frame, c.Sender).empty());
    ASSERT_EQ(s.HandleFrame(std::vector<uint8_t>{0x68, 5}, 5).size(), 1u);
    ASSERT_EQ(s.HandleFrame(std::vector<uint8_t>{0x6C, 5}, 5).size(), 1u);
    EXPECT_TRUE(s.HandleFrame(std::vector<uint8_t>{0x6B, 5}, 5).empty());
    EXPECT_FALSE(s.Running(5));
    EXPECT_TRUE(s.HandleFrame(std::vector<uint8_t>{0x6C, 5}, 5).empty());
}

TEST(UpdateService, WithoutAFileARequestIsAborted) {
    TUpdateService s;
    const auto out = s.HandleFrame(std::vector<uint8_t>{0x68, 3}, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Payload, std::vector<uint8_t>{0x6B});
    EXPECT_FALSE(s.Load("/nonexistent/update.exe"));
}

// Before the sign-in the frames carry id 0; two such sessions and a signed-in session with
// id 1 each keep their own place in the file.
TEST(UpdateService, SessionsBeforeTheSignInAreToldApart) {
    TUpdateService s;
    const auto file = File(TUpdateService::PieceSize + 10);
    s.SetFile(file);
    const std::vector<uint8_t> request{0x68, 0}, next{0x6C, 0};
    ASSERT_EQ(s.HandleFrameBeforeSignIn(request, 1).size(), 1u);
    ASSERT_EQ(s.HandleFrameBeforeSignIn(request, 2).size(), 1u);
    ASSERT_EQ(s.HandleFrame(std::vector<uint8_t>{0x68, 1}, 1).size(), 1u);
    const auto first = s.HandleFrameBeforeSignIn(next, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size(), TUpdateService::PieceSize + 1);
    const auto second = s.HandleFrameBeforeSignIn(next, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].size(), 11u);  // the rest
    // The other session and the signed-in one are still at their first piece.
    EXPECT_EQ(s.HandleFrameBeforeSignIn(next, 2)[0].size(), TUpdateService::PieceSize + 1);
    EXPECT_EQ(s.HandleFrame(std::vector<uint8_t>{0x6C, 1}, 1)[0].Payload.size(),
              TUpdateService::PieceSize + 1);
    // A frame with a session's id is not one of a session before its sign-in.
    EXPECT_TRUE(s.HandleFrameBeforeSignIn(std::vector<uint8_t>{0x68, 3}, 3).empty());
    // An abort ends that session's download only.
    EXPECT_TRUE(s.HandleFrameBeforeSignIn(std::vector<uint8_t>{0x6B, 0}, 2).empty());
    EXPECT_TRUE(s.HandleFrameBeforeSignIn(next, 2).empty());
}

}  // namespace
