/*
 * Checks that the transfer relay hands a valid frame to its receiver byte for byte and answers a
 * bad one with nothing. The fixture signs in two accounts and keeps their session ids;
 * TransferFrame builds frames between them, and the tests pass these to HandleFrame together with
 * the id of the session that sent them.
 */
#include <string>

#include "localserver/server_modules.h"
#include "localserver/transfer_relay.h"
#include "session/wire/message_codes.h"
#include "test_contacts_fixture.h"

namespace {

class TransferRelayTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        for (const char* login : {"anna", "bert"})
            Ids.push_back(SignIn(MakeAccount(login)));
    }
    TTransferRelay Relay{Users};
    std::vector<uint8_t> Ids;
};

// Needs a len of at least 5, as the code, both session ids and the two bytes of the transfer id
// are written without a check.
TBytes TransferFrame(uint8_t code, uint8_t from, uint8_t to, size_t len) {
    TBytes f(len, 0x41);
    f[0] = code;
    f[1] = from;
    f[2] = to;
    f[3] = 7;
    f[4] = 9;
    return f;
}

TEST_F(TransferRelayTest, ForwardsEachMessageUnchangedToItsReceiver) {
    const uint8_t a = Ids[0], b = Ids[1];
    struct TCase {
        uint8_t Code;
        size_t Len;
    };
    // 58, 13 and 8 are the shortest offer, acceptance and endpoints frames, which may be longer;
    // the other three kinds are exactly 5 bytes.
    const TCase cases[] = {{mcFileOffer, 58},          {mcFileOffer, 58 + 300},
                           {mcFileAccept, 13},         {mcFileAccept, 30},
                           {mcTransferEndpoints, 8},   {mcTransferEndpoints, 40},
                           {mcFileRefuse, 5},          {mcFileNotAllowed, 5},
                           {mcTransferCancel, 5}};
    for (const auto& c : cases) {
        const auto f = TransferFrame(c.Code, a, b, c.Len);
        const auto out = Relay.HandleFrame(f, a);
        ASSERT_EQ(out.size(), 1u) << int(c.Code) << " " << c.Len;
        EXPECT_EQ(out[0].Target, b);
        EXPECT_EQ(out[0].Payload, f);
    }
}

TEST_F(TransferRelayTest, RefusesForgedSendersWrongLengthsAndAbsentReceivers) {
    const uint8_t a = Ids[0], b = Ids[1];
    struct TCase {
        const char* What;
        TBytes Frame;
        uint8_t Sender;
    };
    // Apart from the last case, each frame breaks one rule. There the sender byte and the session
    // agree on 0, so comparing the two is not enough to refuse it.
    const TCase cases[] = {
        {"forged sender", TransferFrame(mcFileOffer, b, a, 60), a},
        {"to itself", TransferFrame(mcTransferCancel, a, a, 5), a},
        {"to nobody", TransferFrame(mcTransferCancel, a, 200, 5), a},
        {"to id 0", TransferFrame(mcTransferCancel, a, 0, 5), a},
        {"short offer", TransferFrame(mcFileOffer, a, b, 57), a},
        {"long offer", TransferFrame(mcFileOffer, a, b, 58 + TTransferRelay::MaxFileName + 1), a},
        {"short accept", TransferFrame(mcFileAccept, a, b, 12), a},
        {"long notice", TransferFrame(mcFileRefuse, a, b, 6), a},
        {"short endpoints", TransferFrame(mcTransferEndpoints, a, b, 7), a},
        {"no session id", TransferFrame(mcTransferCancel, 0, b, 5), 0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Relay.HandleFrame(c.Frame, c.Sender).empty()) << c.What;
}

}  // namespace
