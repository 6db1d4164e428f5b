// Wrong passwords are answered more and more slowly; the right one never waits.
#include <gtest/gtest.h>

#include <chrono>

#include "signed_in_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace signed_in;

// One sign-in attempt on a connection of its own: the reply code and how long it took.
uint8_t Attempt(const std::string& host, uint16_t port, const std::string& login,
                const std::string& password, long& ms) {
    TBytes p{mcLogin, 0x00, 0x02, 0x3F, 0x01, 0, 15, 1, 2, 3, 1, 144};
    p.insert(p.end(), login.begin(), login.end());
    p.push_back(0xFF);
    const std::string hex = Md5Hex(password);
    p.insert(p.end(), hex.begin(), hex.end());
    TRawClient c;
    TBytes r;
    if (!c.Connect(host, port) || !c.Handshake(r)) {
        return 0;
    }
    const auto start = Clock::now();
    if (!c.Send(p) || !c.Read(r, 20000) || r.empty()) {
        return 0;
    }
    ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return r[0];
}

}  // namespace

TEST(PasswordGuessing, RepeatedFailuresSlowDownButTheRightPasswordIsNotLockedOut) {
    const char* host = "127.0.0.31";
    TDataDir dir;
    MakeAccounts(dir.Path, {"alice"}, {});
    auto server = Start(Options(host, dir.Path));
    std::vector<long> took;
    for (int i = 0; i < 6; ++i) {
        long ms = 0;
        ASSERT_EQ(Attempt(host, server->port(), "alice", "guess" + std::to_string(i), ms),
                  mcLoginBadPassword);
        took.push_back(ms);
    }
    // Three answered at once, then 250, 500, 1000 ms.
    EXPECT_LT(took[0], 200);
    EXPECT_GE(took[3], 240);
    EXPECT_GE(took[5], 950);
    EXPECT_GT(took[5], took[4]);
    long ms = 0;
    EXPECT_EQ(Attempt(host, server->port(), "alice", "pwalice", ms), mcLoginAccepted);
    EXPECT_LT(ms, 200);
    // The count of the account started again with the right password (the address's has not).
    EXPECT_EQ(Attempt(host, server->port(), "alice", "wrong", ms), mcLoginBadPassword);
    EXPECT_GE(ms, 1900);
}
