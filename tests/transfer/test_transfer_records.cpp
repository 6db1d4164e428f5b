// The session side of file transfer: offers taken or refused, answers taken only from the
// transfer's peer, and the exact frames sent back.
#include <gtest/gtest.h>

#include <map>

#include "session/wire/message_codes.h"
#include "transfer/transfer_records.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The table is wired to plain containers: what it sends lands in Sent, and contacts are looked up
// in Contacts. GoogleTest builds a new fixture for every test, so no records carry over.
class TransferTable : public ::testing::Test {
protected:
    uint8_t Own = 0x10;
    std::vector<TBytes> Sent;
    // The fields are id, online, blocked, login and shown name. Contacts and Own must stay
    // declared above Table, whose initializer refers to them.
    std::map<uint8_t, TContactView> Contacts{
        {0x20, {0x20, true, false, "bert", "Bertík"}},
        {0x21, {0x21, true, false, "cita", ""}},
        {0x22, {0x22, false, false, "dan", ""}},   // offline
        {0x23, {0x23, true, true, "eva", ""}},     // blocked
    };
    TTransferTable Table{Own, [this](const TTransferBytes& b) { Sent.push_back(b); },
                         [this](uint8_t id) -> std::optional<TContactView> {
                             // Uses find and not indexing, which would add an unknown id to the
                             // map and turn a stranger into a contact.
                             auto it = Contacts.find(id);
                             if (it == Contacts.end())
                                 return std::nullopt;
                             return it->second;
                         }};

    // Builds an offer addressed to this side. Key and IV keep their defaults, since these tests
    // look only at the contact, the id, the name and the size.
    TBytes OfferFrom(uint8_t sender, TTransferId id, const std::string& name, int64_t size = 100) {
        TFileOffer o;
        o.SenderId = sender;
        o.ReceiverId = Own;
        o.Id = id;
        o.Size = size;
        o.FileName = name;
        return BuildFileOffer(o);
    }
};

TEST_F(TransferTable, IncomingOffersByContact) {
    struct TCase {
        uint8_t Sender;
        TTransferTable::TOfferOutcome Outcome;
        std::vector<TBytes> Replies;
    };
    const TTransferId id{1, 2};
    // Offline and unknown contacts get two replies, the refusal first and then the notice that
    // transfers are not allowed. A blocked contact gets the bare refusal, so it isn't told more.
    // Replies carry this side's id before the peer's.
    const TCase cases[] = {
        {0x20, TTransferTable::TOfferOutcome::Created, {}},
        {0x22, TTransferTable::TOfferOutcome::NotAllowed,
         {{mcFileRefuse, 0x10, 0x22, 1, 2}, {mcFileNotAllowed, 0x10, 0x22, 1, 2}}},
        {0x44, TTransferTable::TOfferOutcome::NotAllowed,
         {{mcFileRefuse, 0x10, 0x44, 1, 2}, {mcFileNotAllowed, 0x10, 0x44, 1, 2}}},
        {0x23, TTransferTable::TOfferOutcome::Blocked, {{mcFileRefuse, 0x10, 0x23, 1, 2}}},
    };
    for (const auto& c : cases) {
        Sent.clear();
        // Every case uses the same transfer id, so a record left by the case before could change
        // the outcome.
        Table.Clear();
        const auto f = OfferFrom(c.Sender, id, "../../x");
        EXPECT_EQ(Table.OnFileOffer(f.data(), f.size()), c.Outcome) << int(c.Sender);
        EXPECT_EQ(Sent, c.Replies) << int(c.Sender);
    }
    Table.Clear();
    const auto f = OfferFrom(0x20, id, "a\\b");
    ASSERT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Created);
    const TTrans* r = Table.Find(id);
    ASSERT_TRUE(r);
    // The record keeps only the last part of the offered path, already cut when the offer is
    // taken. The peer's name is the shown name with the login in brackets.
    EXPECT_EQ(r->FilePath, "b");
    EXPECT_EQ(r->PeerName, "Bertík (bert)");
    EXPECT_EQ(r->PeerLogin, "bert");
    // Direction 2 marks a transfer that comes in.
    EXPECT_EQ(r->Direction, 2);
    EXPECT_EQ(r->Size, 100);
}

TEST_F(TransferTable, AnOfferDoesNotTakeOverAnotherContactsLiveId) {
    const TTransferId id{5, 6};
    auto f = OfferFrom(0x20, id, "one");
    ASSERT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Created);
    Sent.clear();
    // A second contact offers under an id that is still in use. It alone gets the refusal, and the
    // first record stays as it was.
    f = OfferFrom(0x21, id, "two");
    EXPECT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Refused);
    EXPECT_EQ(Sent, (std::vector<TBytes>{{mcFileRefuse, 0x10, 0x21, 5, 6}}));
    EXPECT_EQ(Table.Find(id)->FilePath, "one");
    // The same contact reusing its id replaces the old record.
    f = OfferFrom(0x20, id, "three");
    EXPECT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Created);
    EXPECT_EQ(Table.Find(id)->FilePath, "three");
}

TEST_F(TransferTable, OutgoingOfferAcceptanceAndEndpoints) {
    // The full local path is handed in, but only its last part, "a b.txt", goes into the frame.
    const auto id = Table.Offer("/home/u/a b.txt", 5000, Contacts[0x21]);
    ASSERT_TRUE(id);
    ASSERT_EQ(Sent.size(), 1u);
    const auto offer = ParseFileOffer(Sent[0].data(), Sent[0].size());
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->FileName, "a b.txt");
    EXPECT_EQ(offer->SenderId, 0x10);
    EXPECT_EQ(offer->ReceiverId, 0x21);
    EXPECT_EQ(offer->Size, 5000);
    // The key sent to the peer has to be the one kept in the record, or the two sides could not
    // read each other's data.
    EXPECT_EQ(offer->Key, Table.Find(*id)->Key);
    EXPECT_NE(offer->Key, TTransferKey{});

    // An acceptance from another contact is ignored; from the peer it is answered.
    TFileAccept a;
    // 0x20 is a known contact but not the peer of this transfer. Its acceptance is otherwise well
    // formed, so only the check against the record can stop it, and it gets no reply.
    a.ReceiverId = 0x20;
    a.SenderId = 0x10;
    a.Id = *id;
    a.ResumeOffset = 10;
    a.Endpoints = TEndpointList{{"10.0.0.5"}, 4000, std::nullopt};
    auto bytes = BuildFileAccept(a);
    Sent.clear();
    EXPECT_FALSE(Table.OnFileAccept(bytes.data(), bytes.size(), {"10.0.0.1"}, 3000));
    EXPECT_TRUE(Sent.empty());
    a.ReceiverId = 0x21;
    bytes = BuildFileAccept(a);
    // The port 0x0BB8 is 3000 and shows up as 0x0B, 0xB8 in the reply below.
    TTrans* r = Table.OnFileAccept(bytes.data(), bytes.size(), {"10.0.0.1"}, 0x0BB8);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ResumeOffset, 10);
    EXPECT_EQ(r->PeerAddrs, std::vector<std::string>{"10.0.0.5"});
    EXPECT_EQ(r->PeerLocalPort, 4000);
    // The acceptance carried no window byte, so the record holds 0. The reply still ends with a
    // window byte of 7, which stands for 256 blocks.
    EXPECT_EQ(r->WindowBlocks, 0);
    const TBytes endpoints = {mcTransferEndpoints, 0x10, 0x21, id->Hi, id->Lo, '1', '0', '.',
                              '0', '.', '0', '.', '1', 0xFF, 0, 0x0B, 0xB8, 7};
    EXPECT_EQ(Sent, std::vector<TBytes>{endpoints});
}

TEST_F(TransferTable, AcceptanceEdgeCases) {
    struct TCase {
        const char* What;
        int64_t Offset;
        uint8_t From;
        bool Taken;
        std::vector<TBytes> Replies;  // after the id bytes are filled in
    };
    // An offset equal to the size is taken, since it only means the receiver already has the whole
    // file; 5001 of 5000 is cancelled. An unknown sender gets two replies in a fixed order, the
    // cancel last.
    for (const auto& c : {TCase{"offset past the size", 5001, 0x21, false, {{mcTransferCancel}}},
                          TCase{"negative offset", -1, 0x21, false, {{mcTransferCancel}}},
                          TCase{"whole file", 5000, 0x21, true, {{mcTransferEndpoints}}},
                          TCase{"unknown sender", 0, 0x55, false,
                                {{mcUnknownSender}, {mcTransferCancel}}}}) {
        Sent.clear();
        Table.Clear();
        const auto id = Table.Offer("f", 5000, Contacts[0x21]);
        // Drops the offer frame that Offer has just sent, so that only the replies to the
        // acceptance are counted.
        Sent.clear();
        TFileAccept a;
        a.ReceiverId = c.From;
        a.SenderId = Own;
        a.Id = *id;
        a.ResumeOffset = c.Offset;
        const auto bytes = BuildFileAccept(a);
        EXPECT_EQ(Table.OnFileAccept(bytes.data(), bytes.size(), {}, 1) != nullptr, c.Taken)
            << c.What;
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(Sent.size(), c.Replies.size()) << c.What;
        // Only the code of each reply is compared; the transfer id is drawn anew for every case
        // and can't be written in the table.
        for (size_t i = 0; i < Sent.size(); ++i)
            EXPECT_EQ(Sent[i][0], c.Replies[i][0]) << c.What;
    }
    // An acceptance for an id without a record gets the cancel only.
    Sent.clear();
    // The frame has its full 13 bytes and comes from a known contact, so nothing but the absent
    // record leads to the cancel.
    const TBytes stray = {mcFileAccept, 0x21, 0x10, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(Table.OnFileAccept(stray.data(), stray.size(), {}, 1));
    EXPECT_EQ(Sent, (std::vector<TBytes>{{mcTransferCancel, 0x10, 0x21, 9, 9}}));
}

TEST_F(TransferTable, RefuseAndCancelOnlyFromThePeer) {
    const auto id = *Table.Offer("f", 10, Contacts[0x21]);
    // Two frames of each kind differ only in the sender: 0x20 is a contact without a part in this
    // transfer, 0x21 is its peer.
    const TBytes refuseOther = {mcFileRefuse, 0x20, 0x10, id.Hi, id.Lo};
    const TBytes refusePeer = {mcFileRefuse, 0x21, 0x10, id.Hi, id.Lo};
    const TBytes cancelOther = {mcTransferCancel, 0x20, 0x10, id.Hi, id.Lo};
    const TBytes cancelPeer = {mcTransferCancel, 0x21, 0x10, id.Hi, id.Lo};
    EXPECT_FALSE(Table.OnFileRefuse(refuseOther.data(), refuseOther.size()));
    EXPECT_FALSE(Table.OnTransferCancel(cancelOther.data(), cancelOther.size()));
    EXPECT_EQ(Table.Find(id)->State, TTransferState::Waiting);
    // A refusal of a running transfer does not change it.
    Table.Find(id)->State = TTransferState::Direct;
    EXPECT_FALSE(Table.OnFileRefuse(refusePeer.data(), refusePeer.size()));
    EXPECT_EQ(Table.Find(id)->State, TTransferState::Direct);
    Table.Find(id)->State = TTransferState::Waiting;
    EXPECT_TRUE(Table.OnFileRefuse(refusePeer.data(), refusePeer.size()));
    EXPECT_EQ(Table.Find(id)->State, TTransferState::Rejected);
    // Unlike a refusal, a cancel is not tied to the waiting state: here it moves a record that is
    // already rejected on to cancelled.
    EXPECT_TRUE(Table.OnTransferCancel(cancelPeer.data(), cancelPeer.size()));
    EXPECT_EQ(Table.Find(id)->State, TTransferState::Cancelled);
}

TEST_F(TransferTable, ReceiverAcceptsAndTakesEndpointsOnce) {
    const TTransferId id{7, 8};
    const auto f = OfferFrom(0x20, id, "x");
    ASSERT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Created);
    // Set before the acceptance is sent, because the frame takes its offset from the record:
    // 0x0102 becomes 0x02, 0x01 and six zero bytes.
    Table.Find(id)->ResumeOffset = 0x0102;
    Sent.clear();
    ASSERT_TRUE(Table.SendAccept(id, {"1.2.3.4"}, 0x1234));
    // This side is the receiver now, so its own id leads. The last byte, 63, announces a window of
    // 2048 blocks.
    const TBytes accept = {mcFileAccept, 0x10, 0x20, 7, 8, 0x02, 0x01, 0, 0, 0, 0, 0, 0,
                           '1', '.', '2', '.', '3', '.', '4', 0xFF, 0, 0x12, 0x34, 63};
    EXPECT_EQ(Sent, std::vector<TBytes>{accept});
    // An empty address list is just the closing zero, followed by port and window. The sender is
    // wrong here, so the peer's own message can still be taken afterwards.
    const TBytes fromOther = {mcTransferEndpoints, 0x21, 0x10, 7, 8, 0, 0x10, 0x00, 63};
    EXPECT_FALSE(Table.OnTransferEndpoints(fromOther.data(), fromOther.size()));
    const TBytes fromPeer = {mcTransferEndpoints, 0x20, 0x10, 7, 8, '9', '.', '9', '.', '9',
                             '.', '9', 0xFF, 0, 0x10, 0x00, 63};
    TTrans* r = Table.OnTransferEndpoints(fromPeer.data(), fromPeer.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->PeerAddrs, std::vector<std::string>{"9.9.9.9"});
    EXPECT_EQ(r->PeerLocalPort, 0x1000);
    EXPECT_EQ(r->WindowBlocks, 2048);
    // The same frame a second time is turned down, so endpoints once taken can't be replaced in
    // the middle of a transfer.
    EXPECT_FALSE(Table.OnTransferEndpoints(fromPeer.data(), fromPeer.size()));
    // Refusing frees the record.
    Table.SendRefuse(id);
    EXPECT_EQ(Table.Find(id), nullptr);
}

TEST_F(TransferTable, RowsAreReused) {
    // TakeRow returns the row's index. A row marked Removed is used again before the table grows,
    // so after row 0 is freed the next id goes there and the one after it gets row 2.
    EXPECT_EQ(Table.TakeRow({1, 1}), 0);
    EXPECT_EQ(Table.TakeRow({1, 2}), 1);
    Table.Rows()[0].Removed = true;
    EXPECT_EQ(Table.TakeRow({1, 3}), 0);
    // The reused row must carry the new id, otherwise a lookup would still find the old transfer.
    EXPECT_EQ(Table.Rows()[0].IdLo, 3);
    EXPECT_EQ(Table.TakeRow({1, 4}), 2);
}

}  // namespace

// The name travels as 8-bit text (code page 1250) while local paths are UTF-8.
TEST_F(TransferTable, FileNamesAreEightBitTextOnTheWire) {
    const std::string czech = "šťáva ů.txt";                   // UTF-8
    // Each of the four accented letters takes one byte here and two in UTF-8, so 11 bytes stand
    // for 15. A name sent without conversion would differ in both length and content.
    const TBytes wire = {0x9A, 0x9D, 0xE1, 'v', 'a', ' ', 0xF9, '.', 't', 'x', 't'};  // 1250
    ASSERT_TRUE(Table.Offer("/home/u/" + czech, 10, Contacts[0x21]));
    ASSERT_EQ(Sent.size(), 1u);
    const auto offer = ParseFileOffer(Sent[0].data(), Sent[0].size());
    ASSERT_TRUE(offer);
    // The outgoing direction: the name is cut from the path and converted before it enters the
    // frame.
    EXPECT_EQ(TBytes(offer->FileName.begin(), offer->FileName.end()), wire);

    const TTransferId id{7, 8};
    // The other direction: the 8-bit name from the peer has to be turned back into UTF-8 before it
    // is stored as a local path.
    const auto f = OfferFrom(0x20, id, std::string(wire.begin(), wire.end()));
    ASSERT_EQ(Table.OnFileOffer(f.data(), f.size()), TTransferTable::TOfferOutcome::Created);
    EXPECT_EQ(Table.Find(id)->FilePath, czech);
}
