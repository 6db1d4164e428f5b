// The transfer records (TTrans) keyed by the two-byte id, the rows of the transfers window,
// and the session side of every file message: which offers are taken, which answers count
// (only those of the transfer's own peer) and the frames sent back. Plain code: the contact
// list, the sending of frames and the folder rules are given by the owner.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/transfer_messages.h"
#include "transfer/udp_transfer_engine.h"  // TTransferState

struct TTrans {
    uint8_t IdHi = 0, IdLo = 0;
    uint8_t Direction = 0;  // 1 sending, 2 receiving
    TTransferState State = TTransferState::Waiting;
    std::string FilePath;
    int64_t Size = 0;
    std::string PeerName;   // as shown: "alias (login)" or the login
    std::string PeerLogin;  // bare login (relay token)
    uint8_t PeerId = 0;
    uint16_t LocalPort = 0;
    TTransferKey Key{};
    TTransferIV IV{};
    int64_t ResumeOffset = 0;
    int WindowBlocks = 0;
    std::vector<std::string> PeerAddrs;
    uint16_t PeerLocalPort = 0;
    bool HoldReads = true;
    bool EndpointsKnown = false;  // acceptance (sender) or endpoints (receiver) arrived

    TTransferId Id() const { return {IdHi, IdLo}; }
    // Live: a state in which the id must not be drawn or replaced by another contact's offer.
    bool Live() const;
};

struct TTransRow {
    bool Removed = false;
    uint8_t IdHi = 0, IdLo = 0;
};

struct TContactView {
    uint8_t Id = 0;
    bool Online = false;
    bool Blocked = false;
    std::string Login, Alias;
    std::string Shown() const { return Alias.empty() ? Login : Alias + " (" + Login + ")"; }
};

class TTransferTable {
public:
    using TSend = std::function<void(const TTransferBytes&)>;
    using TFindContact = std::function<std::optional<TContactView>(uint8_t sessionId)>;

    TTransferTable(uint8_t& ownSessionId, TSend send, TFindContact findContact)
        : Own(ownSessionId), Send(std::move(send)), FindContact(std::move(findContact)) {}

    TTrans* Find(TTransferId id) const { return Records[size_t(id.Index())].get(); }
    void Free(TTransferId id) { Records[size_t(id.Index())].reset(); }
    void Clear();  // the session's disconnect clean-up
    // First removed row, else a new one; its index.
    int TakeRow(TTransferId id);
    std::vector<TTransRow>& Rows() { return TransferRows; }

    // Outgoing offer of a file already measured: draws the id, fresh key and IV from the strong
    // generator, creates the record and sends mcFileOffer. Empty when the size cannot be
    // offered or no id is free.
    std::optional<TTransferId> Offer(const std::string& path, int64_t size,
                                     const TContactView& to,
                                     std::optional<TTransferId> callId = std::nullopt);

    // What an incoming offer leads to.
    enum class TOfferOutcome { Refused, NotAllowed, Blocked, Created };
    // Checks the sender; a live transfer of another contact under the same id refuses the
    // offer. Created: a receiving record in state Waiting holding the safe file name.
    TOfferOutcome OnFileOffer(const uint8_t* p, size_t len);
    // The receiver's acceptance of a record: opens nothing itself; sends mcFileAccept with the
    // record's resume offset and the announced endpoints (window byte 63).
    bool SendAccept(TTransferId id, const std::vector<std::string>& addresses, uint16_t port);
    void SendRefuse(TTransferId id);  // and frees the record

    // Answers. Each returns the record when it was taken (only from the record's peer).
    TTrans* OnFileAccept(const uint8_t* p, size_t len, const std::vector<std::string>& addresses,
                         uint16_t port);  // sender: stores, answers mcTransferEndpoints
    TTrans* OnTransferEndpoints(const uint8_t* p, size_t len);  // receiver
    TTrans* OnFileRefuse(const uint8_t* p, size_t len);
    TTrans* OnTransferCancel(const uint8_t* p, size_t len);

private:
    TTrans* PeerRecord(TTransferId id, uint8_t from) const;
    void Notice(uint8_t code, uint8_t peer, TTransferId id);

    uint8_t& Own;
    TSend Send;
    TFindContact FindContact;
    std::array<std::unique_ptr<TTrans>, 65536> Records;
    std::vector<TTransRow> TransferRows;
};
