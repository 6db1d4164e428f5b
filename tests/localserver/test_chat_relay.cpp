/*
 * Drives the chat relay with hand-built client frames and checks the frames it returns, their
 * targets and what stays in the offline store. A chat message to a signed-in user goes out with a
 * one-byte sequence number and stays pending until the recipient acknowledges that number, which
 * sends a delivery report to the sender. Offline messages are stored first and leave the store
 * once their Written callback reports success. When the 256 sequence values are used up, further
 * messages are held until one is freed. Sign-ins and sign-outs shape much of this, since session
 * ids are reused.
 */
#include <cstring>

#include "test_contacts_fixture.h"

namespace {

constexpr int64_t NowMs = 1'700'000'000'000;  // the fixture's clock

// The text has no length or terminator: the message id is the last four bytes, low byte first, and
// the text is what lies before it. Id 0x11223344 ends the frame as 44 33 22 11.
TBytes ChatSend(uint8_t own, uint8_t to, const std::string& text, uint32_t id) {
    TBytes f = Frame({mcChatSend, own, to}, text);
    for (int i = 0; i < 4; ++i) {
        f.push_back(uint8_t(id >> (8 * i)));
    }
    return f;
}

TBytes OfflineFrame(uint8_t own, const std::string& login, const std::string& text, uint32_t id) {
    TBytes f = Frame({mcOfflineMessage, own}, login);
    // 0xFF ends the login, since the text follows it directly; the text again runs up to the four
    // id bytes at the end.
    f.push_back(0xFF);
    f.insert(f.end(), text.begin(), text.end());
    for (int i = 0; i < 4; ++i) {
        f.push_back(uint8_t(id >> (8 * i)));
    }
    return f;
}

TBytes IdFrame(uint8_t code, uint32_t id) {
    // Reports and acknowledgements are the code plus the sender's own message id, in the same
    // low-byte-first order in which it was sent.
    return {code, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
}

struct TStored {
    double Days = 0;
    std::string Login, Text;
};

// mcStoredMessage as the client reads it: [AC][x][8-byte double][login FF][text].
bool ReadStored(const TBytes& p, TStored& out) {
    // The shortest valid frame has 11 bytes: code, one byte that is not examined, 8 for the time
    // and the terminator of an empty login.
    if (p.size() < 11 || p[0] != mcStoredMessage) {
        return false;
    }
    // The bits are put together by value, so the result does not depend on the host's byte order;
    // memcpy then turns them into a double without breaking the aliasing rules.
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= uint64_t(p[size_t(2 + i)]) << (8 * i);
    }
    std::memcpy(&out.Days, &bits, sizeof bits);
    // The search starts at 10 because the bytes of the time may themselves be 0xFF. The first
    // match ends the login, and an empty text after it is fine.
    auto ff = std::find(p.begin() + 10, p.end(), uint8_t(0xFF));
    if (ff == p.end()) {
        return false;
    }
    out.Login.assign(p.begin() + 10, ff);
    out.Text.assign(ff + 1, p.end());
    return true;
}

class ChatRelayTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        // Nobody is signed in here, because several tests need the recipient to be away. Alice and
        // Cyril are not befriended, yet the first test expects a chat message between them to
        // pass.
        Alice = MakeAccount("alice");
        Bob = MakeAccount("bobek");
        Cyril = MakeAccount("cyril");
        Befriend(Alice, Bob);
        Befriend(Cyril, Bob);
    }
    int64_t Alice = 0, Bob = 0, Cyril = 0;
};

}  // namespace

TEST_F(ChatRelayTest, OnlineDeliveryCarriesSequenceBytesAndAcknowledgesTheRightSender) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob), c = SignIn(Cyril);

    struct TSend {
        uint8_t From;
        // HandleFrame takes the account beside the session id and drops the frame when the two do
        // not belong together.
        int64_t FromAccount;
        uint8_t To;
        const char* Text;
        uint32_t Id;
        uint8_t Seq;  // expected
    };
    const TSend sends[] = {
        {a, Alice, b, "ahoj", 0x11223344, 0},
        {a, Alice, b, "", 0x01020304, 1},  // an empty text still travels
        {c, Cyril, b, "čau", 0xA0B0C0D0, 2},
        {a, Alice, c, "x", 7, 0},  // sequences count per recipient
    };
    for (const TSend& s : sends) {
        const TOutgoingList out =
            Relay.HandleFrame(ChatSend(s.From, s.To, s.Text, s.Id), s.From, s.FromAccount);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Target, s.To);
        // The delivered frame carries neither the recipient's id nor the message id. The sequence
        // byte stands in for them, so the relay has to remember which message it belongs to.
        EXPECT_EQ(out[0].Payload, Frame({mcChatMessage, s.From, s.Seq}, s.Text));
    }
    // Three messages wait for Bob and one for Cyril.
    EXPECT_EQ(Relay.PendingCount(), 4u);

    // Acknowledged out of order; each delivery report goes to its own sender.
    struct TAck {
        uint8_t By;
        int64_t ByAccount;
        uint8_t Seq;
        uint8_t To;
        uint32_t Id;
    };
    // Sequence 2 at Bob is Cyril's message, so its report goes to Cyril although Alice's two are
    // still open. Sequence 0 occurs twice, once per recipient, and must lead to two different ids.
    const TAck acks[] = {
        {b, Bob, 2, c, 0xA0B0C0D0},
        {b, Bob, 0, a, 0x11223344},
        {c, Cyril, 0, a, 7},
        {b, Bob, 1, a, 0x01020304},
    };
    for (const TAck& k : acks) {
        const TOutgoingList out =
            Relay.HandleFrame(Frame({mcChatAck, k.By, k.Seq}), k.By, k.ByAccount);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Target, k.To);
        EXPECT_EQ(out[0].Payload, IdFrame(mcChatDelivered, k.Id));
    }
    // An acknowledgement removes its pending entry, which is why repeating one below finds
    // nothing.
    EXPECT_EQ(Relay.PendingCount(), 0u);
    // Acknowledging again, or a sequence that was never sent, reports nothing.
    EXPECT_TRUE(Relay.HandleFrame(Frame({mcChatAck, b, 0}), b, Bob).empty());
    EXPECT_TRUE(Relay.HandleFrame(Frame({mcChatAck, b, 9}), b, Bob).empty());
}

TEST_F(ChatRelayTest, AcknowledgementForADepartedSenderGoesNowhere) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob);
    ASSERT_EQ(Relay.HandleFrame(ChatSend(a, b, "hi", 5), a, Alice).size(), 1u);
    SignOut(Alice);
    const uint8_t c = SignIn(Cyril);  // takes alice's old id
    ASSERT_EQ(c, a);
    // The pending entry must remember more than the session id; otherwise Cyril, who now has that
    // id, would get the report for Alice's message.
    EXPECT_TRUE(Relay.HandleFrame(Frame({mcChatAck, b, 0}), b, Bob).empty());
    // And a delivery waiting for a recipient that left is forgotten with it.
    ASSERT_EQ(Relay.HandleFrame(ChatSend(c, b, "hi", 6), c, Cyril).size(), 1u);
    SignOut(Bob);
    EXPECT_EQ(Relay.PendingCount(), 0u);
}

TEST_F(ChatRelayTest, OfflineMessageIsStoredAcknowledgedAndDeliveredOnce) {
    const uint8_t a = SignIn(Alice);
    // The recipient is named by login, matched without regard to case, and the acknowledgement
    // goes back to the sender rather than to Bob.
    TOutgoingList out = Relay.HandleFrame(OfflineFrame(a, "BOBEK", "první", 0xCAFE), a, Alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, a);
    EXPECT_EQ(out[0].Payload, IdFrame(mcOfflineMessageAck, 0xCAFE));
    out = Relay.HandleFrame(OfflineFrame(a, "bobek", "druhá", 0xBEEF), a, Alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Offline.CountFor(Bob), 2);

    const uint8_t b = SignIn(Bob);
    out = Relay.StoredMessagesFor(Bob, b);
    ASSERT_EQ(out.size(), 2u);
    const char* texts[] = {"první", "druhá"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].Target, b);
        TStored m;
        ASSERT_TRUE(ReadStored(out[i].Payload, m));
        EXPECT_EQ(m.Login, "alice");
        EXPECT_EQ(m.Text, texts[i]);
        // 25569 is the day number of 1970-01-01 when counting from 1899-12-30, and 86400000 is a
        // day in milliseconds. The fixture's clock gives 19675.9259 + 25569 = 45244.9259. The
        // tolerance is under a tenth of a second.
        EXPECT_NEAR(m.Days, 25569.0 + double(NowMs) / 86400000.0, 1e-6);
    }
    // While on their way they are not handed over twice; once written they are gone.
    EXPECT_TRUE(Relay.StoredMessagesFor(Bob, b).empty());
    // Handing a message over only marks it as on its way; it still counts as stored until the
    // write is confirmed.
    EXPECT_EQ(Offline.CountFor(Bob), 2);
    for (TOutgoing& o : out) {
        ASSERT_TRUE(o.Written);
        // Reports a complete write, which is what removes the message from the store.
        o.Written(true);
    }
    EXPECT_TRUE(Relay.StoredMessagesFor(Bob, b).empty());
    SignOut(Bob);
    // A fresh session finds nothing either, so the messages were really deleted and not just
    // marked for the old one.
    EXPECT_TRUE(Relay.StoredMessagesFor(Bob, SignIn(Bob)).empty());
    EXPECT_EQ(Offline.CountFor(Bob), 0);
}

TEST_F(ChatRelayTest, OfflineMessageToASignedInUserIsHandedOverAtOnce) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob);
    const TOutgoingList out = Relay.HandleFrame(OfflineFrame(a, "bobek", "hned", 1), a, Alice);
    // One frame in, two out: the stored-message frame for Bob comes first, then the
    // acknowledgement for Alice.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Target, b);
    TStored m;
    ASSERT_TRUE(ReadStored(out[0].Payload, m));
    EXPECT_EQ(m.Text, "hned");
    EXPECT_EQ(out[1].Target, a);
    EXPECT_EQ(out[1].Payload, IdFrame(mcOfflineMessageAck, 1));
    // Kept until the frame has gone out in full.
    EXPECT_EQ(Offline.CountFor(Bob), 1);
    ASSERT_TRUE(out[0].Written);
    out[0].Written(true);
    EXPECT_EQ(Offline.CountFor(Bob), 0);
}

TEST_F(ChatRelayTest, StoredMessagesNotWrittenComeAgainAtTheNextSignIn) {
    const uint8_t a = SignIn(Alice);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Relay.HandleFrame(OfflineFrame(a, "bobek", "m" + std::to_string(i), i), a, Alice)
                      .size(),
                  1u);
    }
    // The first one went out, then the connection broke.
    TOutgoingList out = Relay.StoredMessagesFor(Bob, SignIn(Bob));
    ASSERT_EQ(out.size(), 3u);
    // True deletes m0; false leaves m1 and m2 in the store and makes them available again.
    out[0].Written(true);
    out[1].Written(false);
    out[2].Written(false);
    SignOut(Bob);
    out = Relay.StoredMessagesFor(Bob, SignIn(Bob));
    // The unwritten messages come back in their original order, without m0.
    ASSERT_EQ(out.size(), 2u);
    TStored m;
    ASSERT_TRUE(ReadStored(out[0].Payload, m));
    EXPECT_EQ(m.Text, "m1");
    ASSERT_TRUE(ReadStored(out[1].Payload, m));
    EXPECT_EQ(m.Text, "m2");
}

TEST_F(ChatRelayTest, AllSequenceValuesInFlightHoldFurtherMessagesUntilAnAcknowledgement) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob), c = SignIn(Cyril);
    // 256 deliveries to bob, alternating senders, none acknowledged yet.
    for (uint32_t i = 0; i < 256; ++i) {
        const bool fromAlice = i % 2 == 0;
        const TOutgoingList out =
            Relay.HandleFrame(ChatSend(fromAlice ? a : c, b, "t", i), fromAlice ? a : c,
                              fromAlice ? Alice : Cyril);
        ASSERT_EQ(out.size(), 1u);
        // The sequence is one byte, so 256 messages use each value from 0 to 255 once. Even
        // numbers are Alice's and odd ones Cyril's, which the reports below rely on.
        EXPECT_EQ(out[0].Payload[2], uint8_t(i));
    }
    // The 257th and 258th wait instead of taking the oldest slot.
    EXPECT_TRUE(Relay.HandleFrame(ChatSend(c, b, "late", 1000), c, Cyril).empty());
    EXPECT_TRUE(Relay.HandleFrame(ChatSend(a, b, "later", 1001), a, Alice).empty());
    EXPECT_EQ(Relay.HeldCount(), 2u);

    // Acknowledging sequence 7 (cyril's message 7) reports to cyril and sends the first held
    // one with the freed value.
    TOutgoingList out = Relay.HandleFrame(Frame({mcChatAck, b, 7}), b, Bob);
    // Two frames: the report for the old message, then the held one. The queue is first in, first
    // out, so "late" leaves before "later".
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Target, c);
    EXPECT_EQ(out[0].Payload, IdFrame(mcChatDelivered, 7));
    EXPECT_EQ(out[1].Target, b);
    EXPECT_EQ(out[1].Payload, Frame({mcChatMessage, c, 7}, "late"));
    EXPECT_EQ(Relay.HeldCount(), 1u);

    // Its acknowledgement credits cyril's "late", not the message that held 7 before.
    out = Relay.HandleFrame(Frame({mcChatAck, b, 7}), b, Bob);
    // Value 7 is freed once more and goes to Alice's "later", which empties the queue.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Target, c);
    EXPECT_EQ(out[0].Payload, IdFrame(mcChatDelivered, 1000));
    EXPECT_EQ(out[1].Payload, Frame({mcChatMessage, a, 7}, "later"));
    EXPECT_EQ(Relay.HeldCount(), 0u);
    out = Relay.HandleFrame(Frame({mcChatAck, b, 8}), b, Bob);
    // Sequence 8 still belongs to Alice's message 8, so reusing 7 did not disturb its neighbour.
    // With nothing held any more, the report comes alone.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, a);
    EXPECT_EQ(out[0].Payload, IdFrame(mcChatDelivered, 8));
}

TEST_F(ChatRelayTest, UnacknowledgedDeliveriesAreStoredWhenTheRecipientLeaves) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob), c = SignIn(Cyril);
    ASSERT_EQ(Relay.HandleFrame(ChatSend(a, b, "jedna", 1), a, Alice).size(), 1u);
    ASSERT_EQ(Relay.HandleFrame(ChatSend(c, b, "dva", 2), c, Cyril).size(), 1u);
    ASSERT_EQ(Relay.HandleFrame(ChatSend(a, b, "tri", 3), a, Alice).size(), 1u);
    ASSERT_EQ(Relay.HandleFrame(Frame({mcChatAck, b, 1}), b, Bob).size(), 1u);  // "dva" arrived

    // The relay is told before the id is released, while b still stands for Bob. It is called
    // directly so that the frames it returns can be checked.
    const TOutgoingList told = Relay.SessionEnded(b);
    Users.Release(b);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].Target, a);
    // The sender learns that the message was stored, not that it was delivered. Ids 1 and 3 are
    // reported; 2 was acknowledged before Bob left and is not stored again.
    EXPECT_EQ(told[0].Payload, IdFrame(mcOfflineMessageAck, 1));
    EXPECT_EQ(told[1].Target, a);
    EXPECT_EQ(told[1].Payload, IdFrame(mcOfflineMessageAck, 3));
    EXPECT_EQ(Relay.PendingCount(), 0u);

    const TOutgoingList out = Relay.StoredMessagesFor(Bob, SignIn(Bob));
    // The stored copies keep the order of sending.
    ASSERT_EQ(out.size(), 2u);
    TStored m;
    ASSERT_TRUE(ReadStored(out[0].Payload, m));
    EXPECT_EQ(m.Login, "alice");
    EXPECT_EQ(m.Text, "jedna");
    ASSERT_TRUE(ReadStored(out[1].Payload, m));
    EXPECT_EQ(m.Text, "tri");
}

TEST_F(ChatRelayTest, ResentUnsentMessagesAreKeptForTheLoginWithoutAnAnswer) {
    const uint8_t a = SignIn(Alice);
    // [AC][own][login FF][text]
    TBytes resend = Frame({mcStoredMessage, a}, "Bobek");
    resend.push_back(0xFF);
    resend.insert(resend.end(), {'z', 'p', 'e', 't'});
    // This layout has no message id, so there is nothing to acknowledge, and the count in the
    // store is the proof that it was taken.
    EXPECT_TRUE(Relay.HandleFrame(resend, a, Alice).empty());
    EXPECT_EQ(Offline.CountFor(Bob), 1);
    // Forged, cut short or for nobody: not kept.
    TBytes forged = resend;
    // Byte 1 no longer matches the session that the frame arrives on.
    forged[1] = uint8_t(a + 1);
    const TBytes cases[] = {forged, Frame({mcStoredMessage, a}, "bobek"),
                            Frame({mcStoredMessage, a}, "nikdoÿx"), Frame({mcStoredMessage, a})};
    for (const TBytes& f : cases) {
        EXPECT_TRUE(Relay.HandleFrame(f, a, Alice).empty());
    }
    EXPECT_EQ(Offline.CountFor(Bob), 1);

    const uint8_t b = SignIn(Bob);
    TOutgoingList out = Relay.StoredMessagesFor(Bob, b);
    ASSERT_EQ(out.size(), 1u);
    TStored m;
    ASSERT_TRUE(ReadStored(out[0].Payload, m));
    EXPECT_EQ(m.Login, "alice");
    EXPECT_EQ(m.Text, "zpet");
    // With the recipient signed in it is handed over at once.
    out = Relay.HandleFrame(resend, a, Alice);
    // The first copy was handed over above but its write was not confirmed, so it is still on its
    // way and does not come out again. The single frame is the new copy, again without an answer
    // for Alice.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, b);
    ASSERT_TRUE(ReadStored(out[0].Payload, m));
    EXPECT_EQ(m.Text, "zpet");
}

TEST_F(ChatRelayTest, TypingAndChimeAreRelayedWithTheSendersId) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob);
    TOutgoingList out = Relay.HandleFrame(Frame({mcTyping, a, b, 0x41, 0x42}), a, Alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, b);
    // The recipient's id is taken out and the bytes after it are passed on unchanged.
    EXPECT_EQ(out[0].Payload, Frame({mcTyping, a, 0x41, 0x42}));
    out = Relay.HandleFrame(Frame({mcTyping, a, b}), a, Alice);  // no filler: one is added
    ASSERT_EQ(out.size(), 1u);
    // Code, sender and one filler byte. The value of the filler is left open; its presence is what
    // counts.
    EXPECT_EQ(out[0].Payload.size(), 3u);
    out = Relay.HandleFrame(Frame({mcChime, a, b}), a, Alice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Target, b);
    // A chime has no filler, so two bytes are enough.
    EXPECT_EQ(out[0].Payload, Frame({mcChime, a}));
}

TEST_F(ChatRelayTest, ForgedTruncatedAndUndeliverableFramesAreDropped) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob);
    const uint8_t nobody = 200;
    // All of these arrive on Alice's session. The chat frame ending in 1, 2, 3 is one byte short:
    // it needs 3 header bytes and 4 for the id. Sending to oneself counts as undeliverable too.
    const TBytes cases[] = {
        // Forged sender: byte 1 is someone else's id.
        ChatSend(b, b, "x", 1),
        OfflineFrame(b, "cyril", "x", 1),
        Frame({mcTyping, b, b, 1}),
        Frame({mcChime, b, b}),
        Frame({mcChatAck, b, 0}),
        // Truncated.
        Frame({mcChatSend}),
        Frame({mcChatSend, a, b, 1, 2, 3}),  // no room for the message id
        Frame({mcChatAck, a}),
        Frame({mcOfflineMessage, a}, "cyril"),         // no terminator
        Frame({mcOfflineMessage, a}, "cyril\xFFxyz"),  // 3 bytes for a 4-byte id
        Frame({mcTyping, a}),
        Frame({mcChime, a}),
        // Nobody to deliver to.
        ChatSend(a, nobody, "x", 1),
        ChatSend(a, 0, "x", 1),
        ChatSend(a, a, "x", 1),
        OfflineFrame(a, "nikdo", "x", 1),
        Frame({mcChime, a, nobody}),
    };
    for (const TBytes& f : cases) {
        EXPECT_TRUE(Relay.HandleFrame(f, a, Alice).empty()) << int(f[0]);
    }
    // A session id that is not signed in as the account it claims.
    EXPECT_TRUE(Relay.HandleFrame(ChatSend(a, b, "x", 1), a, Cyril).empty());
    EXPECT_EQ(Relay.PendingCount(), 0u);
    // Several of the bad offline frames name Cyril, who has an account and is away, so one that
    // slipped through would be counted here.
    EXPECT_EQ(Offline.CountFor(Cyril), 0);
}

TEST_F(ChatRelayTest, OfflineMessageTooLongToHandOverIsNotAcknowledged) {
    const uint8_t a = SignIn(Alice);
    // [AC][x][time 8]["alice" FF][text] may take at most one frame.
    const size_t fits = MaxPayloadSize - 16;
    // One byte too many gets no reply, so the sender is not told that a message was kept when it
    // was not.
    EXPECT_TRUE(Relay.HandleFrame(OfflineFrame(a, "bobek", std::string(fits + 1, 'x'), 1), a, Alice)
                    .empty());
    EXPECT_EQ(Offline.CountFor(Bob), 0);
    EXPECT_EQ(
        Relay.HandleFrame(OfflineFrame(a, "bobek", std::string(fits, 'x'), 2), a, Alice).size(),
        1u);
    const TOutgoingList out = Relay.StoredMessagesFor(Bob, SignIn(Bob));
    ASSERT_EQ(out.size(), 1u);
    // The longest accepted text fills the frame exactly.
    EXPECT_EQ(out[0].Payload.size(), MaxPayloadSize);
}

TEST_F(ChatRelayTest, AHeldMessageWhoseSenderLeftGoesOverAsAStoredMessage) {
    const uint8_t a = SignIn(Alice), b = SignIn(Bob), c = SignIn(Cyril);
    for (uint32_t i = 0; i < 256; ++i) {
        // Alice alone takes all 256 sequence values, so Cyril's message below has to be held.
        ASSERT_EQ(Relay.HandleFrame(ChatSend(a, b, "t", i), a, Alice).size(), 1u);
    }
    EXPECT_TRUE(Relay.HandleFrame(ChatSend(c, b, "from cyril", 9), c, Cyril).empty());
    SignOut(Cyril);
    // Its id may be someone else's by now: it is handed over with cyril's login instead.
    const TOutgoingList out = Relay.HandleFrame(Frame({mcChatAck, b, 0}), b, Bob);
    // The acknowledgement frees a value and releases the held message. A sender who is still
    // signed in would have it sent as a normal chat message with that value, as in the test with
    // all values in flight.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Target, a);
    EXPECT_EQ(out[0].Payload, IdFrame(mcChatDelivered, 0));
    EXPECT_EQ(out[1].Target, b);
    TStored m;
    ASSERT_TRUE(ReadStored(out[1].Payload, m));
    // The login is taken from the account that sent the message, so it stays right even when the
    // session id has passed to someone else.
    EXPECT_EQ(m.Login, "cyril");
    EXPECT_EQ(m.Text, "from cyril");
    EXPECT_EQ(Relay.HeldCount(), 0u);
}
