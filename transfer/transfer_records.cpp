/*
 * Keeps one record per transfer id and updates it as session frames arrive. On the sending side
 * Offer creates the record, and OnFileAccept stores the receiver's endpoints and answers with
 * ours; on the receiving side OnFileOffer creates it, SendAccept answers, and OnTransferEndpoints
 * completes it. The table owns the records, so a TTrans pointer it hands out lasts only until that
 * id is freed, cleared or replaced. There is no lock, so calls must not overlap.
 */
#include "transfer/transfer_records.h"

#include <QString>

#include "app/utils/wire_text.h"
#include "crypto/random.h"
#include "session/wire/message_codes.h"
#include "transfer/safe_file_name.h"
#include "transfer/transfer_id.h"

// A state not listed here counts as live, so a new end state must be added or its id stays taken.
bool TTrans::Live() const {
    switch (State) {
        case TTransferState::Stopped:
        case TTransferState::Finished:
        case TTransferState::DirectFailed:
        case TTransferState::Terminated:
        case TTransferState::Rejected:
        case TTransferState::Cancelled:
            return false;
        default:
            return true;
    }
}

void TTransferTable::Clear() {
    for (auto& r : Records)
        r.reset();
    TransferRows.clear();
}

// Reusing a removed row keeps the indexes of the other rows unchanged. A new row may move the
// vector's storage, so callers should keep the index, not a pointer to the row.
int TTransferTable::TakeRow(TTransferId id) {
    for (size_t i = 0; i < TransferRows.size(); ++i) {
        if (TransferRows[i].Removed) {
            TransferRows[i] = {false, id.Hi, id.Lo};
            return int(i);
        }
    }
    TransferRows.push_back({false, id.Hi, id.Lo});
    return int(TransferRows.size() - 1);
}

void TTransferTable::Notice(uint8_t code, uint8_t peer, TTransferId id) {
    if (Send)
        Send(BuildTransferNotice(code, Own, peer, id));
}

std::optional<TTransferId> TTransferTable::Offer(const std::string& path, int64_t size,
                                                 const TContactView& to,
                                                 std::optional<TTransferId> callId) {
    if (size < 0 || size > MaxOfferSize || to.Id == 0)
        return std::nullopt;
    // Only live records block an id. A finished one may be drawn again, and its record is then
    // replaced below.
    const auto id = DrawTransferId(
        [this](TTransferId t) {
            const TTrans* r = Find(t);
            return r && r->Live();
        },
        callId);
    if (!id)
        return std::nullopt;
    auto rec = std::make_unique<TTrans>();
    rec->IdHi = id->Hi;
    rec->IdLo = id->Lo;
    rec->Direction = 1;
    rec->State = TTransferState::Waiting;
    rec->FilePath = path;
    rec->Size = size;
    rec->PeerName = to.Shown();
    rec->PeerLogin = to.Login;
    rec->PeerId = to.Id;
    // The receiver learns the key and IV from the offer, so the record and the frame must carry
    // the same bytes.
    RandomBytes(rec->Key.data(), rec->Key.size());
    RandomBytes(rec->IV.data(), rec->IV.size());
    TFileOffer o;
    o.SenderId = Own;
    o.ReceiverId = to.Id;
    o.Id = *id;
    o.Size = size;
    o.Key = rec->Key;
    o.IV = rec->IV;
    // Either kind of slash ends the folder part, so only the file's own name is sent, not where it
    // lies on this machine.
    const size_t cut = path.find_last_of("/\\");
    // Local paths are UTF-8; the offer carries the name as 8-bit text.
    o.FileName = ToCp1250(QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1)));
    // The record is stored before the offer goes out, so that an answer finds it.
    Records[size_t(id->Index())] = std::move(rec);
    if (Send)
        Send(BuildFileOffer(o));
    return id;
}

TTransferTable::TOfferOutcome TTransferTable::OnFileOffer(const uint8_t* p, size_t len) {
    const auto o = ParseFileOffer(p, len);
    if (!o || o->SenderId == 0)
        return TOfferOutcome::Refused;
    const auto contact = FindContact ? FindContact(o->SenderId) : std::nullopt;
    // A blocked contact who is online gets the refusal alone. One who is offline falls through to
    // the next check and gets both notices, like an unknown sender.
    if (contact && contact->Online && contact->Blocked) {
        Notice(mcFileRefuse, o->SenderId, o->Id);
        return TOfferOutcome::Blocked;
    }
    if (!contact || !contact->Online) {
        Notice(mcFileRefuse, o->SenderId, o->Id);
        Notice(mcFileNotAllowed, o->SenderId, o->Id);
        return TOfferOutcome::NotAllowed;
    }
    if (TTrans* old = Find(o->Id)) {
        // An id still live with another contact (or our own outgoing one) is not taken over.
        if (old->Live() && (old->PeerId != o->SenderId || old->Direction != 2)) {
            Notice(mcFileRefuse, o->SenderId, o->Id);
            return TOfferOutcome::Refused;
        }
        // Reached for a record that has ended or for a repeated offer from the same contact, whose
        // earlier receiving record is replaced even if live.
        Free(o->Id);
    }
    auto rec = std::make_unique<TTrans>();
    rec->IdHi = o->Id.Hi;
    rec->IdLo = o->Id.Lo;
    rec->Direction = 2;
    rec->State = TTransferState::Waiting;
    // Provisional: the name only, as a local (UTF-8) name.
    rec->FilePath = SafeFileName(FromCp1250(o->FileName).toStdString());
    rec->Size = o->Size;
    rec->Key = o->Key;
    rec->IV = o->IV;
    rec->PeerName = contact->Shown();
    rec->PeerLogin = contact->Login;
    rec->PeerId = o->SenderId;
    Records[size_t(o->Id.Index())] = std::move(rec);
    return TOfferOutcome::Created;
}

bool TTransferTable::SendAccept(TTransferId id, const std::vector<std::string>& addresses,
                                uint16_t port) {
    TTrans* r = Find(id);
    if (!r || r->Direction != 2)
        return false;
    // A LocalPort other than 0 marks the record as accepted: OnTransferEndpoints ignores the
    // sender's answer while it is 0.
    r->LocalPort = port;
    r->HoldReads = true;
    TFileAccept a;
    a.ReceiverId = Own;
    a.SenderId = r->PeerId;
    a.Id = id;
    a.ResumeOffset = r->ResumeOffset;
    a.Endpoints = TEndpointList{addresses, port, ReceiverWindowByte};
    if (Send)
        Send(BuildFileAccept(a));
    return true;
}

void TTransferTable::SendRefuse(TTransferId id) {
    if (TTrans* r = Find(id)) {
        // The notice needs PeerId from the record, so it must go before Free destroys it.
        Notice(mcFileRefuse, r->PeerId, id);
        Free(id);
    }
}

// Looks a record up for a frame's sender and gives null unless that sender is the transfer's peer.
// Session id 0 never matches, since it is also the default PeerId of a record.
TTrans* TTransferTable::PeerRecord(TTransferId id, uint8_t from) const {
    TTrans* r = Find(id);
    return r && r->PeerId == from && from != 0 ? r : nullptr;
}

TTrans* TTransferTable::OnFileAccept(const uint8_t* p, size_t len,
                                     const std::vector<std::string>& addresses, uint16_t port) {
    const auto a = ParseFileAccept(p, len);
    if (!a)
        return nullptr;
    const uint8_t from = a->ReceiverId;
    if (!FindContact || !FindContact(from)) {
        if (Send)
            Send({mcUnknownSender, Own, from});
        Notice(mcTransferCancel, from, a->Id);
        return nullptr;
    }
    TTrans* r = Find(a->Id);
    // A missing or ended transfer is answered with a cancel, so the peer does not wait for it. The
    // mismatches checked next are dropped without an answer.
    if (!r || r->State == TTransferState::Finished || r->State == TTransferState::Stopped) {
        Notice(mcTransferCancel, from, a->Id);
        return nullptr;
    }
    if (r->PeerId != from || r->Direction != 1 || r->State != TTransferState::Waiting)
        return nullptr;  // not this transfer's receiver, or answered already
    // An offset equal to the size is valid and means nothing is left to send. For a file of 1000
    // bytes, 0 to 1000 pass, while -1 and 1001 cancel the transfer.
    if (a->ResumeOffset < 0 || a->ResumeOffset > r->Size) {
        r->State = TTransferState::Cancelled;
        Notice(mcTransferCancel, from, a->Id);
        return nullptr;
    }
    r->ResumeOffset = a->ResumeOffset;
    if (a->Endpoints) {
        r->PeerAddrs = a->Endpoints->Addresses;
        r->PeerLocalPort = a->Endpoints->Port;
        // Without a window byte WindowBlocks keeps its value, 0 in a new record, and the answer
        // below then carries byte 7, which stands for 256 blocks. A byte of 63 gives 2048 blocks
        // and is answered with 63.
        if (a->Endpoints->WindowByte)
            r->WindowBlocks = WindowBlocksOf(a->Endpoints->WindowByte);
    }
    r->EndpointsKnown = true;
    r->LocalPort = port;
    TTransferEndpoints e;
    e.SenderId = Own;
    e.ReceiverId = from;
    e.Id = a->Id;
    e.Endpoints = {addresses, port, WindowByteOf(r->WindowBlocks)};
    if (Send)
        Send(BuildTransferEndpoints(e));
    return r;
}

TTrans* TTransferTable::OnTransferEndpoints(const uint8_t* p, size_t len) {
    const auto e = ParseTransferEndpoints(p, len);
    if (!e)
        return nullptr;
    if (!FindContact || !FindContact(e->SenderId)) {
        if (Send)
            Send({mcUnknownSender, Own, e->SenderId});
        Notice(mcTransferCancel, e->SenderId, e->Id);
        return nullptr;
    }
    TTrans* r = PeerRecord(e->Id, e->SenderId);
    // Endpoints count once, and only for a receiving record that SendAccept has given a port. A
    // repeat cannot change the addresses after that.
    if (!r || r->Direction != 2 || r->LocalPort == 0 || r->EndpointsKnown)
        return nullptr;
    r->PeerAddrs = e->Endpoints.Addresses;
    r->PeerLocalPort = e->Endpoints.Port;
    r->WindowBlocks = WindowBlocksOf(e->Endpoints.WindowByte);
    r->EndpointsKnown = true;
    return r;
}

TTrans* TTransferTable::OnFileRefuse(const uint8_t* p, size_t len) {
    const auto n = ParseTransferNotice(mcFileRefuse, p, len);
    if (!n)
        return nullptr;
    TTrans* r = PeerRecord(n->Id, n->FromId);
    // Only our own offer that still waits can be rejected; a late refusal leaves the record as it
    // is.
    if (!r || r->State != TTransferState::Waiting || r->Direction != 1)
        return nullptr;
    r->State = TTransferState::Rejected;
    return r;
}

TTrans* TTransferTable::OnTransferCancel(const uint8_t* p, size_t len) {
    const auto n = ParseTransferNotice(mcTransferCancel, p, len);
    if (!n)
        return nullptr;
    TTrans* r = PeerRecord(n->Id, n->FromId);
    // Either side may cancel at any stage, so the direction and state are not checked, only the
    // peer. The record stays in the table for the caller to free.
    if (!r)
        return nullptr;
    r->State = TTransferState::Cancelled;
    return r;
}
