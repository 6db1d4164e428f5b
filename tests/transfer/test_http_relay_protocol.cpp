// Relay request layouts and the pairing token.
#include <gtest/gtest.h>

#include "crypto/md5.h"
#include "transfer/http_relay_protocol.h"

namespace {

// The expected digest runs over nine bytes: both logins in upper case with no separator, then the
// two id bytes. Case must not change the token, while a different id or swapped logins must, so
// both ends have to pass the logins in the same order.
TEST(HttpRelayProtocol, TokenIsMd5OfUpperCasedLoginsAndId) {
    TMD5 md5;
    md5.UpdateString("ANNAB0B");
    const uint8_t id[2] = {0x01, 0xFE};
    md5.Update(id, 2);
    md5.Final();
    const auto t = RelayToken("anna", "b0b", {0x01, 0xFE});
    EXPECT_TRUE(std::equal(t.begin(), t.end(), md5.DigestBytes().begin()));
    EXPECT_EQ(t, RelayToken("ANNA", "B0b", {0x01, 0xFE}));
    EXPECT_NE(t, RelayToken("anna", "b0b", {0x01, 0xFD}));
    EXPECT_NE(t, RelayToken("b0b", "anna", {0x01, 0xFE}));
}

TEST(HttpRelayProtocol, BothEndsPairWhenAliasesDiffer) {
    // Each end holds the peer as shown: alias and login in brackets, or the login.
    struct TCase {
        std::string Shown, Login;
    };
    // Only the last bracket pair counts, so "x (y) (zed)" gives "zed". A name that is nothing but
    // brackets has no alias in front and comes back whole.
    const TCase cases[] = {{"Anička (anna)", "anna"}, {"bert", "bert"},
                           {"x (y) (zed)", "zed"},    {"(odd)", "(odd)"}};
    for (const auto& c : cases)
        EXPECT_EQ(BareLogin(c.Shown), c.Login) << c.Shown;
    // The sender's login goes first on both sides. Each end knows its own login bare and strips
    // only the peer's, and the tokens still have to match or the two would never pair.
    const auto senderSide = RelayToken("anna", BareLogin("Bertík (bert)"), {3, 4});
    const auto receiverSide = RelayToken(BareLogin("Anička (anna)"), "bert", {3, 4});
    EXPECT_EQ(senderSide, receiverSide);
}

TEST(HttpRelayProtocol, RequestLayouts) {
    TRelayToken t{};
    for (int i = 0; i < 16; ++i)
        t[i] = uint8_t(i + 1);
    // A request without data is the 16 token bytes plus one command byte, 17 in all.
    auto poll = BuildRelayRequest(t, hrSenderPoll);
    ASSERT_EQ(poll.size(), 17u);
    EXPECT_EQ(poll[16], 21);
    const uint8_t data[3] = {9, 8, 7};
    const auto put = BuildRelayPut(t, true, data, 3);
    // After the token come the put command, 17, then the flag, 2 for the last chunk, then the data
    // unchanged.
    EXPECT_EQ(TTransferBytes(put.begin() + 16, put.end()), (TTransferBytes{17, 2, 9, 8, 7}));
    const auto r = ParseRelayRequest(put.data(), put.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Token, t);
    EXPECT_EQ(r->Command, hrPut);
    EXPECT_EQ(r->Flag, hrFlagLast);
    EXPECT_EQ(r->Data, (std::vector<uint8_t>{9, 8, 7}));

    struct TBad {
        const char* What;
        TTransferBytes Body;
    };
    auto bad = [&](uint8_t cmd, std::initializer_list<uint8_t> tail) {
        TTransferBytes b(t.begin(), t.end());
        b.push_back(cmd);
        b.insert(b.end(), tail);
        return b;
    };
    // A valid empty put is 18 bytes: token, command and flag. Growing it to one byte past a full
    // chunk leaves the length as the only reason to refuse it.
    TTransferBytes huge = BuildRelayPut(t, false, data, 0);
    huge.resize(18 + RelayChunkSize + 1);
    const TBad cases[] = {{"short", TTransferBytes(16, 0)},
                          {"unknown", bad(99, {})},
                          {"get with data", bad(hrGet, {0})},
                          {"put without flag", bad(hrPut, {})},
                          {"put flag 3", bad(hrPut, {3, 1})},
                          {"put too long", huge}};
    for (const auto& c : cases)
        EXPECT_FALSE(ParseRelayRequest(c.Body.data(), c.Body.size())) << c.What;
    // These commands carry no data, so exactly 17 bytes must pass. The temporary body lives until
    // the end of the full expression, which keeps its data pointer valid during the parse.
    for (uint8_t cmd : {hrSenderPoll, hrGet, hrClose})
        EXPECT_TRUE(ParseRelayRequest(bad(cmd, {}).data(), 17));
}

}  // namespace
